/*
 * Wraps the table engine's handles and status codes in session and table objects that raise
 * exceptions. A table gets its database handle from the shared Session, which starts the engine on
 * demand and remembers each connected directory. Engine results pass through Check, and local
 * handles are stored in members only after success, so a failed open leaves a table closed.
 */
#include "DBTables.h"

#include <QDir>
#include <QFile>

#include "ShortNames.h"
#include "Variant.h"

TSession Session;

namespace {

dbe::Engine& Eng() { return dbe::DefaultEngine(); }

// The engine's text for a user: what is wrong, with the table and index it concerns.
QString StatusText(const dbe::Status& status) { return FromEngineText(status.message()); }

// The bits pass unchanged in both directions, so TIndexOptions and the engine have to number their
// options alike.
std::uint8_t ToEngineOptions(TIndexOptions options) { return options.Bits(); }
TIndexOptions FromEngineOptions(std::uint8_t options) { return TIndexOptions::FromBits(options); }

}  // namespace

std::string EngineFileName(const QString& name) { return QFile::encodeName(name).toStdString(); }
// The engine hands names and fields over as the table stores them, in the table's code page; one
// character per byte keeps them exact both ways.
std::string EngineText(const QString& text) { return text.toLatin1().toStdString(); }
// Passing the length keeps any zero bytes inside the text, where a plain C string would end.
QString FromEngineText(const std::string& text) { return QString::fromLatin1(text.data(), qsizetype(text.size())); }

void DbiError(const dbe::Status& status) { throw EDBEngineError(status.code(), StatusText(status)); }

void Check(const dbe::Status& status) {
    if (!status.ok())
        DbiError(status);
}

void TSession::Open() {
    if (Eng().started())
        return;
    // The engine variant is fixed at build time and applies to the whole process, because a
    // started engine is not started again.
    const dbe::Status st = Eng().Start(classlib::kIs16Bit ? dbe::EngineVariant::k16 : dbe::EngineVariant::k32);
    if (!st.ok()) {
        // The code is shown as at least four upper-case hexadecimal digits: 10 becomes "000A".
        const QString hex = QString::number(st.code(), 16).toUpper().rightJustified(4, QLatin1Char('0'));
        const QString text =
            QStringLiteral("An error occurred while attempting to initialize the Borland Database Engine (error $%1)")
                .arg(hex);
        throw EDBEngineError(st.code(), text);
    }
}

bool TSession::Active() const { return Eng().started(); }

// The key is the directory as spelled, so the same directory with and without a trailing separator
// makes two entries. A failed connection is not remembered, and the next call tries again.
dbe::hDBIDb TSession::DatabaseHandle(const QString& directory) {
    Open();
    const std::string dir = EngineFileName(directory);
    if (auto it = databases_.find(dir); it != databases_.end())
        return it->second;
    dbe::hDBIDb db = nullptr;
    Check(Eng().OpenDatabase(dir, &db));
    databases_.emplace(dir, db);
    return db;
}

TTable::~TTable() { Close(); }

// The 16-bit build looks the name up by its full path, then cuts the directory off again, because
// the engine gets the directory through the database handle.
QString TTable::EngineTableName() const {
    if constexpr (!classlib::kIs16Bit) return TableName;
    const QString dir = DatabaseName.endsWith(kPathDelim) ? DatabaseName : DatabaseName + kPathDelim;
    return ExtractFileName(LongFileName(dir + TableName));
}

// Opening an open table does nothing, so a change to Exclusive or TableName takes effect only
// after Close.
void TTable::Open() {
    if (Active())
        return;
    dbe::hDBIDb db = DBHandle();
    // The engine opens either way: a read-write open is always exclusive, a shared one read-only.
    const dbe::OpenMode mode = Exclusive ? dbe::OpenMode::kReadWriteExclusive : dbe::OpenMode::kReadOnlyShared;
    dbe::hDBICur cursor = nullptr;
    Check(Eng().OpenTable(db, EngineFileName(EngineTableName()), mode, &cursor));
    cursor_ = cursor;
}

// The engine's result is ignored and the cursor cleared, which lets the destructor call this
// without raising and makes a second call harmless.
void TTable::Close() {
    if (!cursor_)
        return;
    Eng().CloseTable(cursor_);
    cursor_ = nullptr;
}

dbe::hDBIDb TTable::DBHandle() { return Session.DatabaseHandle(DatabaseName); }

void TTable::UpdateIndexDefs() {
    std::vector<dbe::IndexDesc> descs;
    if (Active()) {
        Check(Eng().GetIndexDescs(cursor_, &descs));
    } else {
        dbe::hDBICur cursor = nullptr;
        Check(Eng().OpenTable(DBHandle(), EngineFileName(EngineTableName()), dbe::OpenMode::kReadOnlyShared, &cursor));
        const dbe::Status st = Eng().GetIndexDescs(cursor, &descs);
        // The temporary cursor is closed before the status is checked; raising first would leave
        // the table open in the engine.
        Eng().CloseTable(cursor);
        Check(st);
    }
    // The old definitions are dropped only once the new ones have been read, so a failure leaves
    // the list as it was.
    indexDefs_.Clear();
    for (const dbe::IndexDesc& d : descs)
        indexDefs_.Add(FromEngineText(d.name), FromEngineText(d.fields), FromEngineOptions(d.options));
}

// IndexDefs does not change here; UpdateIndexDefs has to be called to see the new index.
void TTable::AddIndex(const QString& name, const QString& fields, TIndexOptions options) {
    if (!Active())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
    dbe::IndexDesc desc;
    desc.name = EngineText(name);
    desc.fields = EngineText(fields);
    desc.options = ToEngineOptions(options);
    Check(Eng().AddIndex(cursor_, desc));
}
