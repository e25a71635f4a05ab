#pragma once
// Results of the table engine. Every failure is a Status with a 16-bit engine code (the one table
// of codes is below), the table and index concerned and a text that says what is wrong and where.

#include <cstdint>
#include <string>

namespace dbe {

using Code = std::uint16_t;

// The engine's codes. The high byte is the category, as callers may test categories.
enum : Code {
    kOk = 0x0000,

    // 0x21xx: the engine itself
    kErrInitFailed = 0x2101,      // the engine could not start
    kErrNotStarted = 0x2102,      // a call before Start()
    kErrOutOfMemory = 0x2103,

    // 0x22xx: files
    kErrIo = 0x2201,              // a read, write, sync, rename or delete failed
    kErrDiskFull = 0x2202,
    kErrNoSuchTable = 0x2203,     // the data file is not there
    kErrNoSuchDirectory = 0x2204,
    kErrIndexMissing = 0x2205,    // an index file the table declares is not there
    kErrMemoMissing = 0x2206,

    // 0x23xx: damaged or inconsistent files
    kErrCorruptHeader = 0x2301,   // table header not sane or not matching the file size
    kErrCorruptData = 0x2302,     // data blocks or records (block chain, counts)
    kErrCorruptIndex = 0x2303,    // index structure (node, block pointer, level, counts)
    kErrIndexOutOfDate = 0x2304,  // index entries disagree with the records
    kErrCorruptMemo = 0x2305,

    // 0x24xx: sharing
    kErrTableBusy = 0x2401,       // another user holds the table
    kErrNeedExclusive = 0x2402,   // the operation needs the table open exclusively

    // 0x25xx: requests the engine refuses
    kErrInvalidHandle = 0x2501,
    kErrInvalidParam = 0x2502,
    kErrUnknownField = 0x2503,
    kErrDuplicateIndex = 0x2504,
    kErrPrimaryNotLeading = 0x2505, // primary index fields must be the leading fields
    kErrExpression = 0x2506,        // an index expression or FOR condition cannot be evaluated
    kErrCollation = 0x2507,         // the table's sort order / language driver is not reproduced
    kErrNotSupported = 0x2508,      // a format or feature the engine does not handle
    kErrKeyViolation = 0x2509,      // a unique or primary index would hold a key twice
    kErrNoIndex = 0x250A,           // the table has no index of that name

    // 0x26xx: security
    kErrPasswordProtected = 0x2601,

    // 0x27xx: the caller's answer
    kErrCancelled = 0x2701,         // the progress callback asked to stop
};

// A short fixed description of a code ("Table is busy", ...); the codes' one table.
const char* CodeText(Code code);

class Status {
public:
    Status() = default;
    Status(Code code, std::string detail, std::string table = {}, std::string index = {})
        : code_(code), detail_(std::move(detail)), table_(std::move(table)), index_(std::move(index)) {}

    static Status Ok() { return Status(); }

    bool ok() const { return code_ == kOk; }
    Code code() const { return code_; }
    const std::string& detail() const { return detail_; }
    const std::string& table() const { return table_; }
    const std::string& index() const { return index_; }

    Status& withTable(std::string t) { table_ = std::move(t); return *this; }
    Status& withIndex(std::string i) { index_ = std::move(i); return *this; }

    // The whole text for a user: the code's text, the detail, then "Table: ..." and "Index: ...".
    std::string message() const;

private:
    Code code_ = kOk;
    std::string detail_;
    std::string table_;
    std::string index_;
};

#define DBE_RETURN_IF_ERROR(expr)        \
    do {                                 \
        ::dbe::Status _st = (expr);      \
        if (!_st.ok()) return _st;       \
    } while (0)

}  // namespace dbe
