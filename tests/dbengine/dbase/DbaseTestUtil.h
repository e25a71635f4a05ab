#pragma once
// Helpers for the dBase format tests: opening a table through the format, reading an MDX's tags
// as the file has them, and writing small tables of our own.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Format.h"
#include "dbase/Mdx.h"

namespace dbasetest {

// A progress that counts calls and answers "stop" from call `stopAt` on (0: never).
class CountingProgress : public dbe::Progress {
public:
    explicit CountingProgress(int stopAt = 0) : stopAt_(stopAt) {}
    bool Step(std::uint64_t, std::uint64_t) override { return ++steps_ < stopAt_ || stopAt_ == 0; }
    bool Text(const std::string&) override { return true; }
    int steps() const { return steps_; }

private:
    int stopAt_;
    int steps_ = 0;
};

struct Opened {
    dbe::Status status;
    std::unique_ptr<dbe::TableFormat> table;
};

Opened OpenDbf(const std::filesystem::path& dir, const std::string& file, dbe::OpenMode mode,
               dbe::Progress* progress = nullptr, dbe::Env* env = nullptr);

// Every tag's leaf entries as the MDX holds them (tree order), read without checks of order.
struct FileTag {
    dbe::dbase::TagDef def;
    dbe::dbase::TagKeys keys;
};
std::vector<FileTag> ReadTags(const std::filesystem::path& mdx, std::uint32_t recordCount);

// A small dBase IV table (version 0x03, or 0x8B with memo fields) written from field specs and rows
// of already formatted field text (padded here: C left-aligned, others right-aligned).
struct FieldSpec {
    std::string name;
    char type;
    int length;
    int decimals = 0;
};
struct Row {
    bool deleted = false;
    std::vector<std::string> values;
};
void WriteDbf(const std::filesystem::path& path, const std::vector<FieldSpec>& fields, const std::vector<Row>& rows,
              std::uint8_t language = 0x1B, bool memo = false);

std::vector<dbe::Record> Records(dbe::TableFormat& table);

}  // namespace dbasetest
