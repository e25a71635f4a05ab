// Paradox tables (.DB) with their primary index (.PX), memo file (.MB) and secondary indexes.

#include <algorithm>
#include <cstring>
#include <numeric>

#include "core/AtomicWriter.h"
#include "core/Collation.h"
#include "core/Format.h"
#include "paradox/PxFile.h"
#include "paradox/Secondary.h"

namespace dbe {
namespace {

using namespace px;

// Cuts at the last dot, so "a.b.DB" gives "a.b"; a name without a dot comes back whole.
std::string Stem(const std::string& name) {
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// One lower-case ASCII letter after the last dot is enough: "orders.db" and "orders.Db" give true,
// "orders.DB" and a name without an extension give false. PxFinalName uses the answer to give a
// new index file matching case.
bool LowerCaseExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    for (std::size_t i = dot + 1; i < name.size(); ++i)
        if (name[i] >= 'a' && name[i] <= 'z') return true;
    return false;
}

// Splits on ";" and trims spaces around each name, so "Id; Line" gives "Id" and "Line". Spaces
// inside a name stay.
std::vector<std::string> SplitFields(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == ';') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // An empty text gives no names, which CheckPrimaryFields reports as such. After a ";" the last
    // piece is kept even when empty, so "Id;" gives two names, the second one empty.
    if (!cur.empty() || !out.empty()) out.push_back(cur);
    for (auto& f : out) {
        while (!f.empty() && f.front() == ' ') f.erase(f.begin());
        while (!f.empty() && f.back() == ' ') f.pop_back();
    }
    return out;
}

bool SameNameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

class ParadoxTable final : public TableFormat {
public:
    // The defaults let later code call progress->Step without a null test and build paths by plain
    // concatenation. An empty directory stays empty rather than turning into "/".
    explicit ParadoxTable(const FormatContext& ctx) : ctx_(ctx) {
        if (!ctx_.progress) ctx_.progress = NoProgress();
        if (!ctx_.directory.empty() && ctx_.directory.back() != '/') ctx_.directory += '/';
    }

    // The mode is stored before Load because Load decides by it which defects fail the open and
    // which are left for a rebuild.
    Status Open(OpenMode mode) override {
        mode_ = mode;
        Status st = Load(true);
        if (!st.ok() && st.table().empty()) st.withTable(ctx_.fileName);
        return st;
    }

    // The record count is that of the records loaded, so after a recovery from a damaged chain it
    // tells what was recovered, not what the header claims.
    TableInfo Info() const override {
        TableInfo ti;
        ti.kind = TableFormatKind::kParadox;
        ti.recordCount = std::uint32_t(recs_.count());
        for (const auto& f : h_.fields) ti.fields.push_back({f.name, TypeLetter(f.type), int(f.sizeByte)});
        ti.version = h_.version;
        return ti;
    }

    std::vector<IndexDesc> Indexes() const override {
        std::vector<IndexDesc> out;
        if (keyed()) {
            IndexDesc d;
            d.fields = KeyFieldsText(h_.keyFieldCount);
            d.options = kIxPrimary | kIxUnique;
            out.push_back(d);
        }
        for (const auto& s : secondaries_) out.push_back(s.desc);
        for (const auto& s : staged_) out.push_back(s.desc);
        return out;
    }

    // Converts the records already in memory, in chain order, without reading the file again. The
    // deleted flag stays at its default, false.
    Status ReadRecords(std::vector<Record>* out) override {
        out->clear();
        out->reserve(recs_.count());
        for (std::size_t i = 0; i < recs_.count(); ++i) {
            Record r;
            for (const auto& f : h_.fields) r.values.push_back(FieldText(f, recs_.at(i) + f.offset));
            out->push_back(std::move(r));
        }
        return Status::Ok();
    }

    Status CanBuild(const IndexDesc& desc) override {
        if (IsPrimary(desc)) {
            int n = 0;
            DBE_RETURN_IF_ERROR(Tagged(CheckPrimaryFields(desc, &n)));
            std::vector<std::uint32_t> order;
            return Dictionary(n) ? PrimaryOrder(n, &order) : Status::Ok();
        }
        DBE_RETURN_IF_ERROR(Tagged(paradox::CanBuildSecondary(h_, desc)));
        // Under a dictionary order the keys themselves decide whether the index can be written.
        return Tagged(paradox::CanBuildSecondaryOn(ctx_, h_, recs_, desc, Readings()));
    }

    // As the rebuild goes: the index files gone, each index added in turn (a primary index rewrites
    // the secondary ones under its key), then all of them rebuilt.
    Status CanBuildSet(const std::vector<IndexDesc>& descs) override {
        int n = keyed() ? h_.keyFieldCount : 0;
        std::vector<paradox::SecondaryIndex> built;
        const auto checkAll = [&]() -> Status {
            std::vector<std::uint32_t> order;
            bool sorted = true;
            DBE_RETURN_IF_ERROR(PlanPrimary(n, &order, &sorted));
            const Header h = KeyedBy(n);
            for (const auto& s : built)
                DBE_RETURN_IF_ERROR(
                    Tagged(paradox::CheckBuildSecondary(ctx_, h, recs_, s.desc, built, Readings(), nullptr)));
            return Status::Ok();
        };
        for (const IndexDesc& desc : descs) {
            if (IsPrimary(desc)) {
                DBE_RETURN_IF_ERROR(Tagged(CheckPrimaryFields(desc, &n)));
                DBE_RETURN_IF_ERROR(checkAll());
                continue;
            }
            paradox::SecondaryIndex added;
            DBE_RETURN_IF_ERROR(
                Tagged(paradox::CheckBuildSecondary(ctx_, KeyedBy(n), recs_, desc, built, Readings(), &added)));
            auto same = std::find_if(built.begin(), built.end(),
                                     [&](const paradox::SecondaryIndex& s) { return s.xFile == added.xFile; });
            if (same != built.end()) *same = std::move(added);
            else built.push_back(std::move(added));
        }
        return checkAll();
    }

    Status AddIndex(const IndexDesc& desc) override {
        if (mode_ != OpenMode::kReadWriteExclusive)
            return Tagged(Status(kErrNeedExclusive, "adding an index needs the table open exclusively"));
        if (IsPrimary(desc)) {
            int n = 0;
            DBE_RETURN_IF_ERROR(Tagged(CheckPrimaryFields(desc, &n)));

            return Tagged(Rebuild(n, /*pack=*/false, n != h_.keyFieldCount));
        }
        DBE_RETURN_IF_ERROR(Tagged(paradox::CanBuildSecondary(h_, desc)));
        // Its entries name data blocks, so the data file is made sound first.
        if (dataDamaged_) DBE_RETURN_IF_ERROR(Tagged(Rebuild(keyed() ? h_.keyFieldCount : 0, false, true)));
        AtomicWriter writer(ctx_.env, ctx_.directory);
        DBE_RETURN_IF_ERROR(
            Tagged(paradox::BuildSecondary(ctx_, h_, recs_, PxCounter(), desc, secondaries_, &writer, 0, Readings())));
        DBE_RETURN_IF_ERROR(Tagged(writer.Commit()));
        // The data file was not written: the records in memory are still what it holds.
        return Tagged(LoadIndexes(false));
    }

    // Staged only where adding the index now would write nothing but its own files, and could not
    // fail on what the records hold; anything else is added at once, after what is staged.
    Status StageIndex(const IndexDesc& desc) override {
        if (mode_ != OpenMode::kReadWriteExclusive || dataDamaged_) return AddNow(desc);
        // Under a dictionary sort order the keys decide whether the build can go ahead.
        if (Collation() && !Collation()->bytewise()) return AddNow(desc);
        if (IsPrimary(desc)) {
            int n = 0;
            DBE_RETURN_IF_ERROR(Tagged(CheckPrimaryFields(desc, &n)));
            if (!keyed() || n != h_.keyFieldCount || !staged_.empty() || !InKeyOrder(n)) return AddNow(desc);
            for (const auto& s : secondaries_)
                DBE_RETURN_IF_ERROR(Tagged(WithIndex(paradox::CanBuildSecondary(h_, s.desc), s.xFile)));
            stagedPrimary_ = true;
            return Status::Ok();
        }
        if (desc.options & (kIxUnique | kIxCaseInsensitive)) return AddNow(desc);
        std::vector<paradox::SecondaryIndex> all = secondaries_;
        all.insert(all.end(), staged_.begin(), staged_.end());
        for (const auto& s : all)
            if (s.desc.name == desc.name) return AddNow(desc);
        paradox::SecondaryIndex planned;
        DBE_RETURN_IF_ERROR(Tagged(paradox::PlanSecondary(ctx_, h_, desc, all, &planned)));
        staged_.push_back(std::move(planned));
        return Status::Ok();
    }

    Status BuildStaged() override {
        if (stagedPrimary_) {
            stagedPrimary_ = false;
            DBE_RETURN_IF_ERROR(Tagged(Rebuild(h_.keyFieldCount, false, false)));
        }
        std::vector<paradox::SecondaryIndex> staged;
        staged.swap(staged_);
        for (const auto& s : staged) DBE_RETURN_IF_ERROR(AddIndex(s.desc));
        return Status::Ok();
    }

    // Keeps the present key and asks for every secondary index. The data file is rewritten only
    // when Rebuild finds its records out of order or its chain damaged.
    Status RebuildAll() override {
        if (mode_ != OpenMode::kReadWriteExclusive)
            return Tagged(Status(kErrNeedExclusive, "rebuilding indexes needs the table open exclusively"));
        return Tagged(Rebuild(keyed() ? h_.keyFieldCount : 0, false, true));
    }

    Status Pack() override {
        if (mode_ != OpenMode::kReadWriteExclusive)
            return Tagged(Status(kErrNeedExclusive, "packing needs the table open exclusively"));
        // Its files would stay beside data blocks that moved, and it could not be rebuilt.
        DBE_RETURN_IF_ERROR(Tagged(lostIndex_));
        // An unkeyed table's stray key-field count is not a key: the rewrite clears it.
        return Tagged(Rebuild(keyed() ? h_.keyFieldCount : 0, true, true));
    }

private:
    Status AddNow(const IndexDesc& desc) {
        DBE_RETURN_IF_ERROR(BuildStaged());
        return AddIndex(desc);
    }

    bool InKeyOrder(int n) const {
        const std::size_t len = std::size_t(KeyLength(n));
        for (std::size_t i = 1; i < recs_.count(); ++i)
            if (std::memcmp(recs_.at(i - 1), recs_.at(i), len) >= 0) return false;
        return true;
    }

    // The .PX's byte 0x2C as the secondary indexes must copy it (the table's counter when unkeyed).
    std::uint8_t PxCounter() const {
        // The .PX header counts only after the index passed its checks; with a missing or unsound
        // .PX the table's own counter stands in.
        return keyed() && pxSound_ ? pxHeader_.parentCounter : h_.ownCounter;
    }

    bool keyed() const { return h_.fileType == kKeyedTable && h_.keyFieldCount > 0; }

    // The table's header as it stands once its primary key is `n` fields (0: unkeyed).
    Header KeyedBy(int n) const {
        Header h = h_;
        h.fileType = n > 0 ? kKeyedTable : kUnkeyedTable;
        h.keyFieldCount = std::uint16_t(n);
        return h;
    }
    static bool IsPrimary(const IndexDesc& d) { return (d.options & kIxPrimary) || d.name.empty(); }

    // Fills in the table name only where it is empty, so a more exact name set deeper down
    // survives and nested calls do no harm.
    Status Tagged(Status st) const {
        if (!st.ok() && st.table().empty()) st.withTable(ctx_.fileName);
        return st;
    }

    std::string KeyFieldsText(int n) const {
        std::string s;
        for (int i = 0; i < n && i < int(h_.fields.size()); ++i) s += (i ? ";" : "") + h_.fields[std::size_t(i)].name;
        return s;
    }

    bool AlphaInKey(int n) const {
        for (int i = 0; i < n && i < int(h_.fields.size()); ++i)
            if (h_.fields[std::size_t(i)].type == kAlpha) return true;
        return false;
    }

    const coll::Collation* Collation() const { return coll::ForParadox(h_.sortOrderId, h_.sortOrder); }

    // Key order is checked and written only where the collation is reproduced.
    bool OrderKnown(int n) const { return !AlphaInKey(n) || Collation() != nullptr; }

    // Keys of the first `n` fields compare under a dictionary sort order.
    bool Dictionary(int n) const {
        const coll::Collation* c = Collation();
        return c && !c->bytewise() && AlphaInKey(n);
    }

    std::vector<coll::KeyPart> KeyParts(int n) const {
        std::vector<coll::KeyPart> parts;
        for (int i = 0; i < n; ++i) {
            const Field& f = h_.fields[std::size_t(i)];
            parts.push_back({f.offset, f.size, f.type == kAlpha, false});
        }
        return parts;
    }

    coll::RecordAt RecordsAt() const {
        return [this](std::size_t i) { return recs_.at(i); };
    }

    // The readings of the dictionary sort order the table's sound indexes stand in (both when none
    // tells them apart, or when they contradict each other), remembered for the session.
    unsigned Readings() {
        if (readings_) return readings_;
        unsigned known = coll::kBothCandidates;
        auto narrow = [&](unsigned fits) {
            if (fits && fits != coll::kBothCandidates) known &= fits;
        };
        const coll::Collation* c = Collation();
        if (c && !c->bytewise()) {
            if (keyed() && !dataDamaged_ && Dictionary(h_.keyFieldCount)) narrow(primaryFits_);
            for (const auto& s : secondaries_) {
                unsigned fits = 0;
                if (s.defect.ok() && paradox::CheckSecondary(ctx_, h_, recs_, s, &fits).ok()) narrow(fits);
            }
            const std::string key = ctx_.directory + ctx_.fileName;
            if (ctx_.sortEvidence) {
                auto it = ctx_.sortEvidence->find(key);
                if (it != ctx_.sortEvidence->end()) narrow(it->second);
            }
            if (known == 0)
                known = coll::kBothCandidates;
            else if (known != coll::kBothCandidates && ctx_.sortEvidence)
                (*ctx_.sortEvidence)[key] = known;
        }
        readings_ = known;
        return known;
    }

    // The order of the records under a primary key of `n` fields with Alpha fields under a
    // dictionary sort order; refused where the order is not known.
    Status PrimaryOrder(int n, std::vector<std::uint32_t>* order) {
        Status st = coll::BuildOrder(*Collation(), Readings(), KeyParts(n), RecordsAt(), recs_.count(), order);
        if (!st.ok()) return Status(st.code(), st.detail() + "; the primary index cannot be written", ctx_.fileName,
                                    PxFinalName());
        return st;
    }

    // An existing index keeps the spelling it has on disk, so on a case-sensitive file system the
    // rewrite replaces that file instead of adding a second one. Otherwise "orders.db" gives
    // "orders.px" and "ORDERS.DB" gives "ORDERS.PX".
    std::string PxFinalName() const {
        if (!pxName_.empty()) return pxName_;
        return Stem(ctx_.fileName) + (LowerCaseExtension(ctx_.fileName) ? ".px" : ".PX");
    }

    // Name i must be field i of the table, compared without ASCII case. On success *n is the
    // number of key fields.
    Status CheckPrimaryFields(const IndexDesc& desc, int* n) const {
        const auto names = SplitFields(desc.fields);
        if (names.empty()) return Status(kErrInvalidParam, "the primary index names no fields");
        if (names.size() > 16) return Status(kErrInvalidParam, "a primary index holds at most 16 fields");
        if (desc.options & (kIxDescending | kIxCaseInsensitive | kIxExpression))
            return Status(kErrInvalidParam, "a primary index is ascending and case-sensitive");
        for (std::size_t i = 0; i < names.size(); ++i) {
            auto it = std::find_if(h_.fields.begin(), h_.fields.end(),
                                   [&](const Field& f) { return SameNameNoCase(f.name, names[i]); });
            if (it == h_.fields.end()) return Status(kErrUnknownField, "field \"" + names[i] + "\" does not exist");
            // With fields Id, Line, Qty the text "Id;Line" passes, while "Line;Id" fails at its
            // first name. A repeated name, as in "Id;Id", fails here too, since the search finds
            // field 1 again where field 2 is due.
            if (std::size_t(it - h_.fields.begin()) != i)
                return Status(kErrPrimaryNotLeading, "field \"" + names[i] + "\" is not field " + std::to_string(i + 1) +
                                                         " of the table");
            if (IsBlobType(it->type))
                return Status(kErrInvalidParam, "field \"" + names[i] + "\" cannot be part of a key");
        }
        *n = int(names.size());
        // A key without Alpha fields passes under any sort order, because OrderKnown looks at the
        // collation only for Alpha fields.
        if (!OrderKnown(*n))
            return Status(kErrCollation, "the table's sort order \"" + SortName() +
                                             "\" is not reproduced, so an index on Alpha fields cannot be written");
        return Status::Ok();
    }

    std::string SortName() const {
        return h_.sortOrderId.empty() ? "code " + std::to_string(h_.sortOrder) : h_.sortOrderId;
    }

    // Opens the data file and reads its header.
    Status OpenData() {
        const std::string path = ctx_.directory + ctx_.fileName;
        Status st = PxFile::Open(ctx_.env, path, mode_ == OpenMode::kReadWriteExclusive, LockKind::kNone, &db_);
        if (!st.ok()) return st;
        h_ = db_->header();
        if (h_.fileType != kKeyedTable && h_.fileType != kUnkeyedTable)
            return Status(kErrCorruptHeader, "not a Paradox table (file type " + std::to_string(h_.fileType) + ")");
        if (h_.encrypted())
            return Status(kErrPasswordProtected, "the table is encrypted; it is left unchanged");
        if (h_.fileType == kKeyedTable && h_.keyFieldCount == 0)
            return Status(kErrCorruptHeader, "a keyed table with no key fields");
        for (int i = 0; i < h_.keyFieldCount; ++i)
            if (IsBlobType(h_.fields[std::size_t(i)].type))
                return Status(kErrCorruptHeader, "key field " + std::to_string(i + 1) + " is a BLOB field");
        return Status::Ok();
    }

    // After the data file was written from `records` (in that order, as many to a block as fit):
    // its header is read again, and its records and chain are taken as written, not read back.
    Status AdoptWritten(RecordSet records) {
        db_.reset();
        chain_.clear();
        recs_ = RecordSet();
        dataDamaged_ = false;
        DBE_RETURN_IF_ERROR(OpenData());
        const std::size_t cap = std::size_t(h_.capacity()), count = records.count();
        for (std::size_t first = 0, b = 1; first < count; first += cap, ++b) {
            BlockInfo bi;
            bi.number = std::uint16_t(b);
            bi.prev = std::uint16_t(b - 1);
            bi.next = first + cap < count ? std::uint16_t(b + 1) : 0;
            bi.records = int(std::min(cap, count - first));
            bi.addDataSize = std::int16_t((bi.records - 1) * h_.recordSize);
            bi.firstRecord = std::uint32_t(first);
            chain_.push_back(bi);
        }
        recs_ = std::move(records);
        return LoadIndexes(false);
    }

    // Reads the table (and with `check`, checks it and its indexes as the open mode asks).
    Status Load(bool check) {
        db_.reset();
        chain_.clear();
        recs_ = RecordSet();
        dataDamaged_ = false;
        DBE_RETURN_IF_ERROR(OpenData());
        Status data = ReadBlocks();
        if (!data.ok()) {
            // An exclusive open is the road to a rebuild: it goes on with the records that can be
            // recovered without a guess, and the next rebuild writes the data file anew.
            if (data.code() != kErrCorruptData || mode_ != OpenMode::kReadWriteExclusive) return data;
            chain_.clear();
            recs_ = RecordSet();
            DBE_RETURN_IF_ERROR(db_->RecoverChain(keyed() ? h_.keyLength() : 0, &chain_, &recs_));
            dataDamaged_ = true;
        }
        return LoadIndexes(check);
    }

    // Reads the indexes beside the records in memory (and with `check`, checks them as the open
    // mode asks).
    Status LoadIndexes(bool check) {
        secondaries_.clear();
        pxName_.clear();
        pxHeader_ = Header();
        pxSound_ = false;
        lostIndex_ = Status::Ok();
        primaryFits_ = 0;
        readings_ = 0;
        const bool strict = mode_ == OpenMode::kReadOnlyShared;
        pxName_ = FindFileNoCase(ctx_.env, ctx_.directory, Stem(ctx_.fileName) + ".PX");
        if (keyed()) {
            Status px = CheckPrimary();
            Status order = CheckKeyOrder();
            if (!order.ok()) px = order;
            pxSound_ = px.ok() && !dataDamaged_;
            if (check && strict && !px.ok()) return px;
        } else if (!pxName_.empty() && check && strict) {
            return Status(kErrCorruptIndex, "a primary index beside a table without a key", ctx_.fileName, pxName_);
        }

        std::vector<paradox::SecondaryIndex> found;
        DBE_RETURN_IF_ERROR(paradox::FindSecondaryIndexes(ctx_, h_, &found));
        for (auto& s : found) {
            if (!s.defect.ok()) {
                if (check && strict) return WithIndex(s.defect, s.xFile);
                // Kept where its definition is known: it is reported and rebuilt like the others.
                if (!s.definitionRead) {
                    if (lostIndex_.ok()) lostIndex_ = WithIndex(s.defect, s.xFile);
                    continue;
                }
            }
            if (check && strict) {
                Status cs = paradox::CheckSecondary(ctx_, h_, recs_, s);
                if (!cs.ok()) return WithIndex(cs, s.xFile);
            }
            secondaries_.push_back(std::move(s));
        }
        return Status::Ok();
    }

    Status ReadBlocks() {
        DBE_RETURN_IF_ERROR(db_->ReadChain(&chain_, &recs_));
        std::vector<std::uint16_t> free;
        DBE_RETURN_IF_ERROR(db_->ReadFreeList(&free));
        // Block numbers start at 1, so one extra flag lets a number serve directly as its index.
        // This relies on the chain and free list holding no number above fileBlocks.
        std::vector<bool> inChain(std::size_t(h_.fileBlocks) + 1, false);
        for (const auto& b : chain_) inChain[b.number] = true;
        for (auto f : free)
            if (inChain[f]) return Status(kErrCorruptData, "block " + std::to_string(f) + " is both in use and free");
        return Status::Ok();
    }

    // Names the index file only where the status does not name one yet.
    static Status WithIndex(Status st, const std::string& file) {
        if (st.index().empty()) st.withIndex(file);
        return st;
    }

    // Key fields lead the record, so the sum is also the length of the key at the record's start:
    // sizes 10 and 4 give 14, and comparing the first 14 bytes compares the keys.
    int KeyLength(int n) const {
        int len = 0;
        for (int i = 0; i < n; ++i) len += h_.fields[std::size_t(i)].size;
        return len;
    }

    // Records of a keyed table stand in strictly ascending key order.
    Status CheckKeyOrder() {
        if (!OrderKnown(h_.keyFieldCount)) return Status::Ok();
        const std::size_t len = std::size_t(KeyLength(h_.keyFieldCount));
        if (Dictionary(h_.keyFieldCount)) {
            std::size_t i = 0;
            primaryFits_ = coll::AscendingUnder(*Collation(), KeyParts(h_.keyFieldCount), RecordsAt(), recs_.count(), &i);
            if (primaryFits_) return Status::Ok();
            const bool repeat = std::memcmp(recs_.at(i - 1), recs_.at(i), len) == 0;
            return Status(kErrCorruptIndex,
                          "record " + std::to_string(i + 1) + " (in data block " + std::to_string(recs_.block[i]) +
                              (repeat ? ") repeats the key of the record before it"
                                      : ") stands out of key order under either reading of the sort order \"" +
                                            std::string(Collation()->name()) + "\""),
                          ctx_.fileName, PxFinalName());
        }
        for (std::size_t i = 1; i < recs_.count(); ++i) {
            const int c = std::memcmp(recs_.at(i - 1), recs_.at(i), len);
            if (c >= 0)
                return Status(kErrCorruptIndex,
                              "record " + std::to_string(i + 1) + " (in data block " + std::to_string(recs_.block[i]) +
                                  (c == 0 ? ") repeats the key of the record before it"
                                          : ") stands out of key order"),
                              ctx_.fileName, PxFinalName());
        }
        return Status::Ok();
    }

    // Checks in turn that the .PX exists, opens, has the right type and header, and that its tree
    // agrees with the data blocks. It needs chain_ and recs_, so Load calls it after reading or
    // recovering them.
    Status CheckPrimary() {
        if (pxName_.empty())
            return Status(kErrIndexMissing, "the primary index " + PxFinalName() + " of a keyed table is missing",
                          ctx_.fileName, PxFinalName());
        std::unique_ptr<PxFile> px;
        Status st = PxFile::Open(ctx_.env, ctx_.directory + pxName_, false, LockKind::kNone, &px);
        // A bad header in the .PX is reported as a corrupt index, so it is not mistaken for a bad
        // table header. Other codes pass through, with table and index named.
        auto fault = [&](Status s) {
            if (s.code() == kErrCorruptHeader) s = Status(kErrCorruptIndex, "header: " + s.detail());
            return Status(s.code(), s.detail(), ctx_.fileName, pxName_);
        };
        if (!st.ok()) return fault(st);
        // Stored before the type is known to be right, which is why Rebuild tests fileType before
        // it reuses anything from it.
        pxHeader_ = px->header();
        if (pxHeader_.fileType != kPrimaryIndex)
            return fault(Status(kErrCorruptIndex, "not a primary index (file type " + std::to_string(pxHeader_.fileType) + ")"));
        DBE_RETURN_IF_ERROR(fault_ok(CheckIndexHeader(pxHeader_, h_), fault));
        IndexTree tree;
        DBE_RETURN_IF_ERROR(fault_ok(px->ReadIndexTree(&tree), fault));
        // The expected leaf entries are computed from the data blocks and compared with those in
        // the tree, so a well-formed index that is out of date fails as well.
        DBE_RETURN_IF_ERROR(fault_ok(CompareLeaves(tree, LeavesFromChain(chain_, recs_, h_.keyLength())), fault));
        return Status::Ok();
    }

    template <class F>
    static Status fault_ok(Status st, F&& fault) {
        return st.ok() ? st : fault(st);
    }

    // Rebuilds the primary index with `n` key fields (0 for an unkeyed table), rewriting the data
    // blocks when they must change (a pack, a new key, records out of order, a damaged chain), and
    // the secondary indexes when `secondaries` is set (always when the data blocks move).
    // What writing the primary index on `n` key fields (0: none) refuses, found before anything is
    // written. *order is the records' key order; *sorted tells whether they already stand in it.
    Status PlanPrimary(int n, std::vector<std::uint32_t>* order, bool* sorted) {
        if (n > 0 && !OrderKnown(n))
            return Status(kErrCollation, "the table's sort order \"" + SortName() +
                                             "\" is not reproduced, so its primary index cannot be written",
                          ctx_.fileName, PxFinalName());
        const std::size_t keyLen = std::size_t(KeyLength(n));
        if (n > 0 && !IndexBlockCodeFor(int(keyLen)))
            return Status(kErrInvalidParam, "the primary key is too long for an index block", ctx_.fileName,
                          PxFinalName());
        order->resize(recs_.count());
        std::iota(order->begin(), order->end(), 0u);
        *sorted = true;
        const auto twice = [&](std::size_t i) {
            return Status(kErrKeyViolation, "two records hold the same primary key (record " +
                                                std::to_string((*order)[i] + 1) + ")",
                          ctx_.fileName, PxFinalName());
        };
        if (n > 0 && Dictionary(n)) {
            DBE_RETURN_IF_ERROR(PrimaryOrder(n, order));
            for (std::size_t i = 0; i < order->size() && *sorted; ++i) *sorted = (*order)[i] == i;
            for (std::size_t i = 1; i < order->size(); ++i)
                if (std::memcmp(recs_.at((*order)[i - 1]), recs_.at((*order)[i]), keyLen) == 0) return twice(i);
        } else if (n > 0) {
            for (std::size_t i = 1; i < recs_.count() && *sorted; ++i)
                if (std::memcmp(recs_.at(i - 1), recs_.at(i), keyLen) >= 0) *sorted = false;
            if (!*sorted) {
                *order = KeyOrder(recs_, int(keyLen));
                for (std::size_t i = 1; i < order->size(); ++i)
                    if (std::memcmp(recs_.at((*order)[i - 1]), recs_.at((*order)[i]), keyLen) == 0) return twice(i);
            }
        }
        return Status::Ok();
    }

    Status Rebuild(int n, bool pack, bool secondaries) {
        std::vector<std::uint32_t> order;
        bool sorted = true;
        DBE_RETURN_IF_ERROR(PlanPrimary(n, &order, &sorted));
        for (const auto& s : secondaries_) DBE_RETURN_IF_ERROR(WithIndex(paradox::CanBuildSecondary(h_, s.desc), s.xFile));
        // Before the records move: the old indexes are read against them.
        const unsigned readings = Readings();

        const std::size_t keyLen = std::size_t(KeyLength(n));
        const bool newKey = n != (keyed() ? h_.keyFieldCount : 0);
        const bool rewriteData = pack || !sorted || newKey || dataDamaged_;
        if (rewriteData) secondaries = true;

        AtomicWriter writer(ctx_.env, ctx_.directory);
        Header nh = h_;
        std::vector<IndexEntry> leaves;
        RecordSet newRecs;
        if (rewriteData) {
            nh.keepLayout = true;
            nh.ownCounter = std::uint8_t(h_.ownCounter + 1);
            nh.fileType = n > 0 ? kKeyedTable : kUnkeyedTable;
            nh.keyFieldCount = std::uint16_t(n);
            nh.modified1 = nh.modified2 = nh.indexUpdate = 0;
            RandomAccessFile* f = nullptr;
            DBE_RETURN_IF_ERROR(writer.Create(ctx_.fileName, &f));
            bool cancelled = false;
            newRecs.recordSize = h_.recordSize;
            // Records in their old order are not copied: the new set borrows the old bytes below.
            const std::size_t rs = std::size_t(h_.recordSize);
            if (!sorted) newRecs.bytes.resize(order.size() * rs);
            newRecs.block.reserve(recs_.count());
            const std::size_t cap = std::size_t(h_.capacity());
            Status st = WriteDataFile(
                f, &nh, order.size(),
                [&](std::size_t first, std::size_t count, std::uint8_t* slots) {
                    for (std::size_t i = first; i < first + count; ++i) {
                        if (pack && !ctx_.progress->Step(i, order.size())) {
                            cancelled = true;
                            return false;
                        }
                        const std::uint8_t* src = recs_.at(order[i]);
                        std::memcpy(slots + (i - first) * rs, src, rs);
                        if (!sorted) std::memcpy(newRecs.bytes.data() + i * rs, src, rs);
                    }
                    newRecs.block.insert(newRecs.block.end(), count, std::uint16_t(first / cap + 1));
                    return true;
                },
                int(keyLen), &leaves);
            if (cancelled) return Cancelled();
            DBE_RETURN_IF_ERROR(st);
        } else {
            leaves = LeavesFromChain(chain_, recs_, int(keyLen));
        }

        if (n > 0) {
            // Keep an existing index's block size; a new one gets the smallest that holds 3 entries.
            std::uint8_t code = pxHeader_.fileType == kPrimaryIndex ? pxHeader_.blockCode : 0;
            if (code && (code * 1024 - 6) / (int(keyLen) + 6) < 3) code = 0;
            if (!code) code = IndexBlockCodeFor(int(keyLen));
            if (!code) return Status(kErrInvalidParam, "the primary key is too long for an index block", ctx_.fileName);
            const std::string finalName = PxFinalName();
            Header ph = MakeIndexHeader(nh, n, kPrimaryIndex, code, finalName);
            if (pxHeader_.raw.size() >= 0x58 && pxHeader_.fileType == kPrimaryIndex) {
                ph.raw = pxHeader_.raw.substr(0, 0x58);   // keeps the values we do not interpret
                ph.autoIncrement = pxHeader_.autoIncrement;
                ph.ownCounter = pxHeader_.ownCounter;
            }
            RandomAccessFile* f = nullptr;
            DBE_RETURN_IF_ERROR(writer.Create(finalName, &f));
            DBE_RETURN_IF_ERROR(Tagged(WriteIndexFile(f, &ph, leaves)));
        } else if (!pxName_.empty()) {
            writer.RemoveOnCommit(pxName_);   // a primary index beside a table without a key
        }
        if (pack && !ctx_.progress->Step(order.size(), order.size())) return Cancelled();

        if (secondaries) {
            // Built over the table as it will be: new blocks, new counters. Records that keep their
            // order are lent to the new set rather than copied, and given back at the end of the block.
            struct Borrow {
                RecordSet* from;
                RecordSet* to;
                bool on;
                ~Borrow() {
                    if (on) from->bytes.swap(to->bytes);
                }
            } borrow{&recs_, &newRecs, rewriteData && sorted};
            if (borrow.on) recs_.bytes.swap(newRecs.bytes);
            const RecordSet& records = rewriteData ? newRecs : recs_;
            const std::uint8_t pxCounter = n > 0 ? nh.ownCounter : PxCounter();
            for (const auto& s : secondaries_)
                DBE_RETURN_IF_ERROR(Tagged(WithIndex(
                    paradox::BuildSecondary(ctx_, nh, records, pxCounter, s.desc, secondaries_, &writer, 0, readings),
                    s.xFile)));
            // Staged indexes stand for their own first build and this one.
            std::vector<paradox::SecondaryIndex> named = secondaries_;
            named.insert(named.end(), staged_.begin(), staged_.end());
            for (const auto& s : staged_)
                DBE_RETURN_IF_ERROR(Tagged(WithIndex(
                    paradox::BuildSecondary(ctx_, nh, records, pxCounter, s.desc, named, &writer, 1, readings),
                    s.xFile)));
        }
        if (pack && !ctx_.progress->Step(order.size(), order.size())) return Cancelled();
        DBE_RETURN_IF_ERROR(Tagged(writer.Commit()));
        if (secondaries) staged_.clear();
        stagedPrimary_ = false;
        if (!rewriteData) return LoadIndexes(false);   // the records in memory are what the file holds
        if (sorted) newRecs.bytes.swap(recs_.bytes);
        return AdoptWritten(std::move(newRecs));
    }

    Status Cancelled() const {
        return Status(kErrCancelled, "the pack was cancelled; the table is as it was", ctx_.fileName);
    }

    FormatContext ctx_;
    OpenMode mode_ = OpenMode::kReadOnlyShared;
    std::unique_ptr<PxFile> db_;
    Header h_;
    std::vector<BlockInfo> chain_;
    RecordSet recs_;
    std::string pxName_;      // as found in the directory; "" when there is none
    Header pxHeader_;         // of the .PX when it could be read
    bool pxSound_ = false;
    bool dataDamaged_ = false;   // records recovered from a damaged chain; the data file is rewritten
    Status lostIndex_;           // a secondary index whose definition could not be read
    unsigned primaryFits_ = 0;   // readings of a dictionary sort order the records stand in
    unsigned readings_ = 0;      // Readings(), once known
    std::vector<paradox::SecondaryIndex> secondaries_;
    std::vector<paradox::SecondaryIndex> staged_;   // added, named, not built yet
    bool stagedPrimary_ = false;                    // the .PX is still to be written
};

}  // namespace

// Only constructs the object; no file is touched until Open.
std::unique_ptr<TableFormat> MakeParadoxTable(const FormatContext& ctx) { return std::make_unique<ParadoxTable>(ctx); }

}  // namespace dbe
