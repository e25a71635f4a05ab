/*
 * Turns engine status codes into the text a user reads. CodeText maps a code to a fixed sentence,
 * and Status::message starts from that sentence and appends whatever context the status carries.
 */
#include "dbengine/Status.h"

namespace dbe {

// The returned pointers are string literals, so callers need not free or copy them.
const char* CodeText(Code code) {
    switch (code) {
    case kOk: return "Success";
    case kErrInitFailed: return "The engine could not start";
    case kErrNotStarted: return "The engine is not started";
    case kErrOutOfMemory: return "Not enough memory";
    case kErrIo: return "File input/output error";
    case kErrDiskFull: return "Disk is full";
    case kErrNoSuchTable: return "Table does not exist";
    case kErrNoSuchDirectory: return "Directory does not exist";
    case kErrIndexMissing: return "Index file does not exist";
    case kErrMemoMissing: return "Memo file does not exist";
    case kErrCorruptHeader: return "Corrupt table header";
    case kErrCorruptData: return "Corrupt table data";
    case kErrCorruptIndex: return "Corrupt index";
    case kErrIndexOutOfDate: return "Index is out of date";
    case kErrCorruptMemo: return "Corrupt memo file";
    case kErrTableBusy: return "Table is busy";
    case kErrNeedExclusive: return "Table must be open exclusively";
    case kErrInvalidHandle: return "Invalid handle";
    case kErrInvalidParam: return "Invalid parameter";
    case kErrUnknownField: return "Field does not exist";
    case kErrDuplicateIndex: return "Index already exists";
    case kErrPrimaryNotLeading: return "Primary index fields must be the table's first fields";
    case kErrExpression: return "Index expression cannot be evaluated";
    case kErrCollation: return "Sort order is not supported";
    case kErrNotSupported: return "Not supported";
    case kErrKeyViolation: return "Key violation";
    case kErrNoIndex: return "Index does not exist";
    case kErrPasswordProtected: return "Table is password-protected";
    case kErrCancelled: return "Operation cancelled";
    }
    // Reached for a value without a case above, so the result is not null even for an unknown
    // code.
    return "Engine error";
}

// Empty parts are left out together with their separators. With code kErrNoIndex, detail "x",
// table "A.DBF" and no index the result is "Index does not exist: x. Table: A.DBF".
std::string Status::message() const {
    std::string m = CodeText(code_);
    if (!detail_.empty()) m += ": " + detail_;
    if (!table_.empty()) m += ". Table: " + table_;
    if (!index_.empty()) m += ". Index: " + index_;
    return m;
}

}  // namespace dbe
