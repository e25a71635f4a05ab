#pragma once
// Access to the shared fixture tables (../shared/fixtures beside the checkout).
// They are read in place; tests that change files work on a temporary copy.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace testsupport {

// The fixture folder; empty when it is absent (a user's fresh clone).
std::filesystem::path FixturesDir();

// A fresh, empty temporary directory, removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// Copies the fixture subfolder `sub` (e.g. "dbdemos") into `dest`; returns dest.
std::filesystem::path CopyFixtureDir(const std::string& sub, const std::filesystem::path& dest);

// Copies the files of one table (every file with the table's base name, any case) into `dest`.
void CopyFixtureTable(const std::string& sub, const std::string& tableFile, const std::filesystem::path& dest);

std::string ReadFileBytes(const std::filesystem::path& p);
void WriteFileBytes(const std::filesystem::path& p, const std::string& bytes);

}  // namespace testsupport

// Skips the current test when the fixture folder is not there.
#define ORDALO_REQUIRE_FIXTURES()                                                       \
    do {                                                                                \
        if (::testsupport::FixturesDir().empty())                                       \
            GTEST_SKIP() << "fixture tables not found (../shared/fixtures is absent)"; \
    } while (0)
