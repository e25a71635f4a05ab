/*
 * Supplies tests with files to work on. The fixture folder is fixed when the program is built, and
 * the copying functions take whole subfolders or the files of a single table from it into a
 * directory of the caller's choice. A temporary directory lives as long as its object, so that
 * object must outlast every use of the copies. Reading and writing are binary, which keeps line
 * ends as they are.
 */
#include "Fixtures.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testsupport {

fs::path FixturesDir() {
    fs::path p(ORDALO_FIXTURES_DIR);
    std::error_code ec;
    // The error code form of the query turns an absent folder into an empty path instead of an
    // exception.
    return fs::is_directory(p, ec) ? p : fs::path();
}

TempDir::TempDir() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path p = fs::temp_directory_path() / ("ordalo-test-" + std::to_string(rd()));
        std::error_code ec;
        // False also when the name is already taken, so an existing directory is never adopted and
        // a new number is drawn.
        if (fs::create_directory(p, ec)) {
            path_ = p;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
    std::error_code ec;
    // A destructor must not throw, so a failed removal is ignored.
    fs::remove_all(path_, ec);
}

fs::path CopyFixtureDir(const std::string& sub, const fs::path& dest) {
    fs::copy(FixturesDir() / sub, dest, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    return dest;
}

static std::string upper(std::string s) {
    // toupper is undefined for negative values, which a plain char can hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

void CopyFixtureTable(const std::string& sub, const std::string& tableFile, const fs::path& dest) {
    const std::string base = upper(fs::path(tableFile).stem().string());
    for (const auto& e : fs::directory_iterator(FixturesDir() / sub)) {
        if (e.is_regular_file() && upper(e.path().stem().string()) == base)
            fs::copy_file(e.path(), dest / e.path().filename(), fs::copy_options::overwrite_existing);
    }
}

std::string ReadFileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFileBytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace testsupport
