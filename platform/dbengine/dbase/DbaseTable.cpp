// dBase tables (.DBF) with their production index (.MDX) and memo file (.DBT).

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/AtomicWriter.h"
#include "core/Digest.h"
#include "core/Format.h"
#include "dbase/Dbf.h"
#include "dbase/Key.h"
#include "dbase/Mdx.h"

namespace dbe {
namespace {

using namespace dbase;

// Marks "no entry" in CheckRecords' tables of entry positions, where 0 is a valid position. Its
// binary search also uses it to stand for the key being looked up.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Two hex digits for messages: 3 gives "0x03". The mask keeps the result at four characters, so it
// fits the buffer.
std::string Hex2(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", v & 0xFF);
    return buf;
}

// Judges by the first character after the last dot alone: "a.dbf" gives true, "A.DBF", "a." and
// "a" give false.
bool LowerCaseExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot != std::string::npos && dot + 1 < name.size() && name[dot + 1] >= 'a' && name[dot + 1] <= 'z';
}

// Sorts a tag's keys into tag order, equal keys by ascending record number; unique tags keep the
// first record of each key.
void SortTag(const TagDef& def, TagKeys* keys) {
    const std::size_t n = keys->size(), len = std::size_t(def.keyLength);
    // The record number rides along, so that ties (a date tag is nearly all ties) are settled
    // without a look elsewhere in memory.
    struct Item {
        // The key's first 8 bytes as one big-endian number, so that most comparisons need no
        // access to the key bytes.
        std::uint64_t prefix;
        std::uint32_t recno;
        std::uint32_t index;
    };
    std::vector<Item> items(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* k = keys->keys.data() + i * len;
        std::uint64_t p = 0;
        // Shifting the first byte in first makes integer order equal to byte order. Short keys are
        // filled with zeros: the 2-byte key "AB" becomes 0x4142000000000000. All keys of a tag
        // have the same length, so the filling cannot make two different keys equal.
        for (std::size_t b = 0; b < 8; ++b) p = (p << 8) | (b < len ? k[b] : 0);
        items[i] = Item{p, keys->recnos[i], std::uint32_t(i)};
    }
    const std::uint8_t* base = keys->keys.data();
    auto keyCompare = [&](const Item& a, const Item& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
        // Equal prefixes settle the first 8 bytes, so only the rest is compared. A 12-byte key has
        // 4 bytes left here, a key of 8 bytes or fewer has none.
        return len > 8 ? std::memcmp(base + std::size_t(a.index) * len + 8, base + std::size_t(b.index) * len + 8, len - 8) : 0;
    };
    const bool desc = def.descending;
    // Descending order turns round the key comparison only; equal keys still go by ascending
    // record number, which is what lets the loop below keep the lowest record of each key in both
    // directions.
    std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
        const int c = keyCompare(a, b);
        if (c != 0) return desc ? c > 0 : c < 0;
        return a.recno < b.recno;
    });
    TagKeys sorted;
    sorted.keys.resize(n * len);
    sorted.recnos.resize(n);
    const bool unique = def.unique || def.distinct;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Comparing with the previous sorted item is enough even if that one was itself dropped,
        // since equal keys are adjacent. Keys A (record 3), A (record 1), B (record 2) sort to A1,
        // A3, B2 and leave A1 and B2.
        if (unique && i > 0 && keyCompare(items[i - 1], items[i]) == 0) continue;
        std::memcpy(sorted.keys.data() + kept * len, base + std::size_t(items[i].index) * len, len);
        sorted.recnos[kept++] = items[i].recno;
    }
    sorted.keys.resize(kept * len);
    sorted.recnos.resize(kept);
    sorted.digits = keys->digits;
    *keys = std::move(sorted);
}

// One open table and its index. Open fills `header_` and `tags_`; the index operations then
// compile the tags into KeyMakers, run once over the records to collect keys, sort them and write
// a whole new MDX. A shared open checks the index against the records, while an exclusive open
// accepts a damaged one so that it can be rebuilt. Operations that change files go through
// NeedExclusive, directly or by way of NewTag; BuildStaged relies on StageIndex having done so.
class DbaseTable final : public TableFormat {
public:
    explicit DbaseTable(const FormatContext& ctx) : ctx_(ctx) {
        if (!ctx_.progress) ctx_.progress = NoProgress();
        const std::size_t dot = ctx_.fileName.rfind('.');
        // "ORDERS.DBF" gives "ORDERS". Without a dot `rfind` returns npos and the whole name is
        // taken.
        base_ = ctx_.fileName.substr(0, dot);
    }

    Status Open(OpenMode mode) override;
    TableInfo Info() const override;
    std::vector<IndexDesc> Indexes() const override;
    Status ReadRecords(std::vector<Record>* out) override;
    Status CanBuild(const IndexDesc& desc) override;
    Status CanBuildSet(const std::vector<IndexDesc>& descs) override;
    Status AddIndex(const IndexDesc& desc) override;
    Status StageIndex(const IndexDesc& desc) override;
    Status BuildStaged() override;
    Status RebuildAll() override;
    Status Pack() override;

private:
    const std::string& table() const { return ctx_.fileName; }
    // Joins without adding a separator, so a directory that is not empty must already end in one.
    std::string Path(const std::string& name) const { return ctx_.directory + name; }
    Status Err(Code code, std::string what, const std::string& index = {}) const {
        return Status(code, std::move(what), table(), index);
    }
    Status OpenFiles(OpenMode mode);
    Status CheckIndex(const Mdx& mdx, RandomAccessFile& file);
    Status InIndexFile(Status st) const;
    Status CheckRecords(const std::vector<MdxTag>& tags, const std::vector<TagKeys>& stored,
                        const std::vector<std::unique_ptr<KeyMaker>>& makers, const std::vector<bool>& ordered,
                        bool* digestsAgree);
    Status TagFromDesc(const IndexDesc& desc, TagDef* def, std::unique_ptr<KeyMaker>* maker);
    Status NewTag(const IndexDesc& desc, const std::vector<TagDef>& beside, TagDef* def);
    Status PrepareTags(std::vector<TagDef>* defs, std::vector<std::unique_ptr<KeyMaker>>* makers);
    Status WriteIndex(std::vector<TagDef> defs);
    // What a new MDX keeps of the one it replaces.
    struct Kept {
        std::vector<DigitCount> digits;   // per tag
        std::vector<std::uint8_t> keyFieldsByte;   // per tag: byte 480
        bool countTags = false;           // header byte 30
    };
    Kept FromReplacedIndex(const std::vector<TagDef>& defs) const;
    Status SetProductionFlag(bool on);
    std::string MdxFileName() const;
    // The guard for changes to the table. It tells a table that is not open apart from one opened
    // in the wrong mode.
    Status NeedExclusive() const {
        if (!opened_) return Err(kErrInvalidHandle, "the table is not open");
        if (mode_ != OpenMode::kReadWriteExclusive) return Err(kErrNeedExclusive, "the table is open read-only");
        return Status::Ok();
    }

    FormatContext ctx_;
    std::string base_;
    OpenMode mode_ = OpenMode::kReadOnlyShared;
    bool opened_ = false;
    std::unique_ptr<RandomAccessFile> dbf_;
    // The header as last read from or written to the file. SetProductionFlag and Pack must keep it
    // in step, because record counts, flags and the raw bytes of the next header are taken from
    // here.
    DbfHeader header_;
    std::string mdxName_;          // as found in the directory; "" when there is none
    std::vector<TagDef> tags_;     // the production index's tags, staged ones included
    bool staged_ = false;          // tags_ holds tags the MDX does not have yet
    // Kept as a status and not returned by Open, so that an exclusive open succeeds on a damaged
    // index; Pack returns it before it touches anything.
    Status lostIndex_;             // why tags the table has could not be read (exclusive opens)
    int mdxVersion_ = 2;
};

Status DbaseTable::Open(OpenMode mode) {
    mode_ = mode;
    // Stays false until OpenFiles has succeeded, so after a failed open ReadRecords, CanBuild and
    // the changing operations refuse to run.
    opened_ = false;
    tags_.clear();
    lostIndex_ = Status::Ok();
    DBE_RETURN_IF_ERROR(OpenFiles(mode));
    opened_ = true;
    return Status::Ok();
}

// Reads the header, finds the index and loads its tags. In shared mode any fault in memo, index or
// records fails the open; in exclusive mode faults of the index contents or a missing index go to
// `lostIndex_` and the open succeeds.
Status DbaseTable::OpenFiles(OpenMode mode) {
    const bool exclusive = mode == OpenMode::kReadWriteExclusive;
    // Read-only even for exclusive opens: the data file is only ever written by SetProductionFlag.
    Status st = ctx_.env->Open(Path(table()), false, LockKind::kNone, &dbf_);
    if (!st.ok()) return st.withTable(table());
    DBE_RETURN_IF_ERROR(ReadDbfHeader(*dbf_, table(), &header_));
    mdxVersion_ = header_.family == DbfFamily::kDbase7 ? 3 : 2;
    // Finds the index under any letter case; from here on `mdxName_` holds the spelling used in
    // the directory, which WriteIndex reuses for the new file.
    mdxName_ = FindFileNoCase(ctx_.env, ctx_.directory, base_ + ".MDX");
    const std::string cdx = FindFileNoCase(ctx_.env, ctx_.directory, base_ + ".CDX");
    // A structural CDX would go stale on a pack; the engine does not maintain that format.
    if ((header_.flags & 0x01) && mdxName_.empty() && !cdx.empty())
        return Err(kErrNotSupported, "the table's structural index " + cdx +
                   " is a FoxPro compound index, which the engine does not maintain");
    if (header_.family == DbfFamily::kFoxPro) mdxName_.clear();

    // An exclusive open skips this; Pack makes its own memo check before it copies records.
    if (!exclusive) DBE_RETURN_IF_ERROR(CheckMemos(ctx_.env, ctx_.directory, table(), *dbf_, header_));

    if (!header_.hasProductionFlag()) {
        mdxName_.clear();   // an MDX the table does not declare is not its index
        // With no tags to compare, the check comes down to one pass over the records that verifies
        // their deletion flags. The file argument is then not read.
        return exclusive ? Status::Ok() : CheckIndex(Mdx{}, *dbf_);
    }
    if (mdxName_.empty()) {
        Status missing = Err(kErrIndexMissing, "production index " + base_ + ".MDX is missing");
        if (!exclusive) return missing;
        lostIndex_ = missing;
        return Status::Ok();
    }
    std::unique_ptr<RandomAccessFile> file;
    st = ctx_.env->Open(Path(mdxName_), false, LockKind::kNone, &file);
    if (!st.ok()) return st.withTable(table());
    Mdx mdx;
    // The third argument asks for a lenient read in exclusive mode, where a partly damaged index
    // still yields the tags that can be read.
    st = ReadMdx(*file, table(), exclusive, &mdx);
    if (exclusive) {
        // About to be rebuilt: keep what could be read of the definitions, and why any is lost.
        if (st.ok()) {
            for (const MdxTag& t : mdx.tags) tags_.push_back(t.def);
            Mdx strict;
            // The second, strict read is made for its status alone: `strict` is dropped, the tags
            // come from the lenient read, and whatever the strict read objects to becomes
            // `lostIndex_`.
            st = ReadMdx(*file, table(), false, &strict);
        }
        lostIndex_ = InIndexFile(st);
        return Status::Ok();
    }
    DBE_RETURN_IF_ERROR(InIndexFile(st));
    // Runs before `tags_` is filled, so a shared open that finds the index out of date reports no
    // tags.
    DBE_RETURN_IF_ERROR(InIndexFile(CheckIndex(mdx, *file)));
    for (const MdxTag& t : mdx.tags) tags_.push_back(t.def);
    return Status::Ok();
}

// An index fault names the index file too, not only the tag.
Status DbaseTable::InIndexFile(Status st) const {
    // Only index faults are reworded; others, such as a failed read, pass through as they are.
    if (st.ok() || (st.code() != kErrCorruptIndex && st.code() != kErrIndexOutOfDate)) return st;
    std::string what = st.detail();
    const std::string generic = "MDX file: ";
    // `rfind` with position 0 tests for a prefix. With `mdxName_` "A.MDX", the detail "MDX file:
    // bad block" becomes "A.MDX: bad block", so the file is not mentioned twice.
    if (what.rfind(generic, 0) == 0) what.erase(0, generic.size());
    return Status(st.code(), mdxName_ + ": " + what, st.table().empty() ? table() : st.table(), st.index());
}

// Verifies a whole index for a shared open: language, tag definitions, tree structure, then
// contents against the records. The order matters, since the later steps use the makers and
// entries that the earlier ones produce.
Status DbaseTable::CheckIndex(const Mdx& mdx, RandomAccessFile& file) {
    // A language of 0 in the index is taken as not stated and accepted.
    if (!mdx.tags.empty() && mdx.language != 0 && mdx.language != header_.languageId)
        return Err(kErrIndexOutOfDate, "the index was built for language driver " + Hex2(mdx.language) +
                   " but the table has " + Hex2(header_.languageId));
    std::vector<std::unique_ptr<KeyMaker>> makers;
    std::vector<bool> ordered;
    for (const MdxTag& t : mdx.tags) {
        // Create may change the definition it is given, so it gets a copy and `mdx.tags` stays as
        // read from the file.
        TagDef def = t.def;
        std::unique_ptr<KeyMaker> km;
        Status st = KeyMaker::Create(header_, &def, true, &km);
        if (!st.ok()) return Err(st.code(), "tag " + t.def.name + ": " + st.detail(), t.def.name);
        makers.push_back(std::move(km));
        // Character keys are in an order we can judge only for binary language drivers.
        ordered.push_back(t.def.keyType != 'C' || header_.binaryCollation());
    }
    // One map goes through MarkTagHeaders and then every WalkTag call, so marks made for the
    // headers and for earlier tags are seen when later tags are walked. The headers must therefore
    // be marked first.
    std::vector<bool> used;
    Status st = MarkTagHeaders(mdx, &used);
    if (!st.ok()) return st.withTable(table());
    std::vector<TagKeys> stored(mdx.tags.size());
    for (std::size_t i = 0; i < mdx.tags.size(); ++i) {
        st = WalkTag(file, mdx, mdx.tags[i], header_.recordCount, ordered[i], &used, &stored[i]);
        if (!st.ok()) return st.withTable(table());
    }
    // The digests settle a sound index in one sequential pass; any doubt goes to the exact
    // comparison, which names the first difference.
    bool agree = false;
    // An error in the first pass is not returned directly, because a digest tag cannot say which
    // record differs. The second pass, without digests, checks all tags exactly and its result is
    // final.
    if (CheckRecords(mdx.tags, stored, makers, ordered, &agree).ok() && agree) return Status::Ok();
    return CheckRecords(mdx.tags, stored, makers, ordered, nullptr);
}

// One pass over the records: deletion flags, and each tag's entries against the keys computed from
// the records (one entry per qualifying record; unique tags one per distinct key). With
// `digestsAgree`, tags that hold every qualifying record are compared by digest only (the
// (key, record number) pairs of the entries against those of the records), and whether all agreed
// is set there.
Status DbaseTable::CheckRecords(const std::vector<MdxTag>& tags, const std::vector<TagKeys>& stored,
                                const std::vector<std::unique_ptr<KeyMaker>>& makers, const std::vector<bool>& ordered,
                                bool* digestsAgree) {
    const std::uint32_t count = header_.recordCount;
    std::vector<std::vector<std::uint32_t>> where(tags.size());   // record -> leaf entry
    std::vector<std::vector<std::uint32_t>> sortedIdx(tags.size());   // unique tags: entries by key
    std::vector<MultisetDigest> fromIndex(tags.size()), fromRecords(tags.size());
    // A unique tag may rightly have no entry for a record whose key another record holds, so its
    // digest would differ from that of the records. Such tags take the exact path even in the
    // digest pass.
    auto byDigest = [&](const TagDef& d) { return digestsAgree && !(d.unique || d.distinct); };
    for (std::size_t t = 0; t < tags.size(); ++t) {
        const TagDef& d = tags[t].def;
        const TagKeys& k = stored[t];
        if (byDigest(d)) {
            const std::size_t len = std::size_t(d.keyLength);
            // Entries arrive in index order here and in record order below, so the comparison
            // depends on the digest giving the same result for both orders.
            for (std::size_t i = 0; i < k.size(); ++i) fromIndex[t].Add(k.keys.data() + i * len, len, k.recnos[i]);
            continue;
        }
        where[t].assign(std::size_t(count) + 1, kNone);
        // Turns the entry list into a lookup by record number, for which `where[t]` has slots 0 to
        // `count`. A slot already filled means that two entries name the same record.
        for (std::size_t i = 0; i < k.size(); ++i) {
            std::uint32_t& slot = where[t][k.recnos[i]];
            if (slot != kNone)
                return Err(kErrIndexOutOfDate, "tag " + d.name + ": record " + std::to_string(k.recnos[i]) +
                           " appears twice", d.name);
            slot = std::uint32_t(i);
        }
        if (!(d.unique || d.distinct)) continue;
        const std::size_t len = std::size_t(d.keyLength);
        std::vector<std::uint32_t>& idx = sortedIdx[t];
        idx.resize(k.size());
        for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = std::uint32_t(i);
        const std::uint8_t* base = k.keys.data();
        // Sorts positions and not the keys themselves, in ascending byte order whatever the tag's
        // direction. The duplicate test below and the binary search further down both depend on
        // that order.
        std::sort(idx.begin(), idx.end(), [&](std::uint32_t a, std::uint32_t b) {
            return std::memcmp(base + a * len, base + b * len, len) < 0;
        });
        for (std::size_t i = 1; i < idx.size(); ++i)
            if (std::memcmp(base + idx[i - 1] * len, base + idx[i] * len, len) == 0)
                return Err(kErrCorruptIndex, "tag " + d.name + ": key " +
                           KeyForMessage(d.keyType, base + idx[i] * len, int(len)) + " appears twice in a unique tag", d.name);
    }

    std::vector<std::uint8_t> key(100);
    RecordReader reader(*dbf_, header_, table());
    const std::uint8_t* rec = nullptr;
    // Next returns false at the end of the table and on a read error alike; the reader's status,
    // returned last, tells them apart.
    while (reader.Next(&rec)) {
        const std::uint32_t r = reader.recno();
        ctx_.progress->Step(r, count);
        if (rec[0] != ' ' && rec[0] != '*')
            return Err(kErrCorruptData, "record " + std::to_string(r) + " has deletion flag " + Hex2(rec[0]) +
                       " (neither blank nor '*')");
        for (std::size_t t = 0; t < tags.size(); ++t) {
            const TagDef& d = tags[t].def;
            const KeyMaker& km = *makers[t];
            const std::size_t len = std::size_t(d.keyLength);
            // Must mirror the `fromIndex` loop exactly: same key length, same record number,
            // qualifying records only. Any difference would make a sound index fail the digest
            // comparison and cost a second pass.
            if (byDigest(d)) {
                if (!km.Qualifies(rec)) continue;
                km.Key(rec, key.data());
                fromRecords[t].Add(key.data(), len, r);
                continue;
            }
            // The position of this record's entry in the tag, or `kNone`. Together with Qualifies
            // it gives four cases: an entry that should not be there, one that must match the
            // computed key, none and none wanted, and a missing one that only a unique tag may
            // explain.
            const std::uint32_t leaf = where[t][r];
            const auto rs = [r] { return "record " + std::to_string(r); };
            if (!km.Qualifies(rec)) {
                if (leaf != kNone)
                    return Err(kErrIndexOutOfDate, "tag " + d.name + ": " + rs() +
                               " does not meet the FOR condition but has a key", d.name);
                continue;
            }
            km.Key(rec, key.data());
            const TagKeys& k = stored[t];
            if (leaf != kNone) {
                const std::uint8_t* have = k.keys.data() + std::size_t(leaf) * len;
                if (std::memcmp(have, key.data(), len) != 0)
                    return Err(kErrIndexOutOfDate, "tag " + d.name + ": " + rs() + " has key " +
                               KeyForMessage(d.keyType, have, int(len)) + " in the index, but its fields give " +
                               KeyForMessage(d.keyType, key.data(), int(len)), d.name);
                continue;
            }
            if (!(d.unique || d.distinct))
                return Err(kErrIndexOutOfDate, "tag " + d.name + ": " + rs() + " has no key in the index", d.name);
            // Which keys a collation we do not reproduce calls equal is unknown: the record's key may
            // be held under another spelling.
            if (!ordered[t]) continue;
            const std::vector<std::uint32_t>& idx = sortedIdx[t];
            const std::uint8_t* base = k.keys.data();
            // `kNone` stands for the key just computed, and the comparator swaps in `key` wherever
            // it meets that value. If record 5 has key "A" but no entry and record 2 holds "A",
            // the search finds it and record 5 is accepted.
            const bool found = std::binary_search(idx.begin(), idx.end(), kNone, [&](std::uint32_t a, std::uint32_t b) {
                const std::uint8_t* ka = a == kNone ? key.data() : base + a * len;
                const std::uint8_t* kb = b == kNone ? key.data() : base + b * len;
                return std::memcmp(ka, kb, len) < 0;
            });
            if (!found)
                return Err(kErrIndexOutOfDate, "tag " + d.name + ": key " + KeyForMessage(d.keyType, key.data(), int(len)) +
                           " of " + rs() + " is missing from the unique tag", d.name);
        }
    }
    // Unique tags add nothing to either list, so their digests compare equal; they were already
    // proved entry by entry above. The value counts only if the returned status is ok, which
    // CheckIndex tests first.
    if (digestsAgree) *digestsAgree = fromIndex == fromRecords;
    return reader.status();
}

TableInfo DbaseTable::Info() const {
    TableInfo info;
    info.kind = TableFormatKind::kDbase;
    info.recordCount = header_.recordCount;
    info.version = header_.version;
    for (const DbfField& f : header_.fields) info.fields.push_back(FieldInfo{f.name, f.type, f.length});
    return info;
}

// The reverse of TagFromDesc, staged tags included. A tag whose expression is just a field comes
// back as a field index, even if it was asked for with kIxExpression.
std::vector<IndexDesc> DbaseTable::Indexes() const {
    std::vector<IndexDesc> out;
    for (const TagDef& t : tags_) {
        IndexDesc d;
        d.name = t.name;
        const int plain = PlainFieldOf(header_, t.expression);
        if (plain >= 0) {
            d.fields = header_.fields[std::size_t(plain)].name;
        } else {
            d.fields = t.expression;
            d.options |= kIxExpression;
        }
        if (t.unique) d.options |= kIxUnique;
        if (t.descending) d.options |= kIxDescending;
        if (t.distinct) d.options |= kIxPrimary;
        d.forCondition = t.forExpression;
        out.push_back(std::move(d));
    }
    return out;
}

// Returns deleted records too, marked as such, in file order. After a read error `out` holds the
// records read before it, and the status reports the failure.
Status DbaseTable::ReadRecords(std::vector<Record>* out) {
    if (!opened_) return Err(kErrInvalidHandle, "the table is not open");
    out->clear();
    out->reserve(header_.recordCount);
    RecordReader reader(*dbf_, header_, table());
    const std::uint8_t* rec = nullptr;
    while (reader.Next(&rec)) {
        Record r;
        r.deleted = rec[0] == '*';
        for (const DbfField& f : header_.fields) r.values.push_back(FieldText(f, rec));
        out->push_back(std::move(r));
    }
    return reader.status();
}

// Turns a request into a compiled tag definition, checking name, options and expression in turn.
// It writes no file and does not look at the existing tags; NewTag does that.
Status DbaseTable::TagFromDesc(const IndexDesc& desc, TagDef* def, std::unique_ptr<KeyMaker>* maker) {
    if (header_.family == DbfFamily::kFoxPro)
        return Err(kErrNotSupported, "FoxPro tables have no MDX production index", desc.name);
    const std::size_t maxName = mdxVersion_ >= 3 ? 32 : 10;
    if (desc.name.empty() || desc.name.size() > maxName)
        return Err(kErrInvalidParam, "a tag name has 1 to " + std::to_string(maxName) + " characters", desc.name);
    TagDef d;
    for (char c : desc.name) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return Err(kErrInvalidParam, "tag name " + desc.name + " holds a character other than letters, digits "
                       "and '_'", desc.name);
        // Names are stored in upper case, so NewTag can find duplicates with a plain comparison:
        // "name" and "NAME" become the same tag.
        d.name += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
    if (desc.options & kIxCaseInsensitive)
        return Err(kErrNotSupported, "dBase tags have no case-insensitive option; use an UPPER() expression", desc.name);
    if ((desc.options & kIxPrimary) && header_.family != DbfFamily::kDbase7)
        return Err(kErrNotSupported, "only dBase 7 tables have primary tags", desc.name);
    if (desc.options & kIxExpression) {
        d.expression = desc.fields;
    } else {
        if (desc.fields.find(';') != std::string::npos)
            return Err(kErrNotSupported, "a dBase tag on several fields is an expression index (such as A+B)", desc.name);
        if (header_.FieldIndex(desc.fields) < 0)
            return Err(kErrUnknownField, "the table has no field " + desc.fields, desc.name);
        // Takes the field's spelling from the header and not from the request, so that the stored
        // expression matches the table.
        d.expression = header_.fields[std::size_t(header_.FieldIndex(desc.fields))].name;
    }
    if (d.expression.empty() || d.expression.size() > 220)
        return Err(kErrExpression, "a key expression has 1 to 220 characters", desc.name);
    if (desc.forCondition.size() > 220)
        return Err(kErrExpression, "a FOR condition has at most 220 characters", desc.name);
    d.forExpression = desc.forCondition;
    d.unique = (desc.options & kIxUnique) != 0;
    d.descending = (desc.options & kIxDescending) != 0;
    d.distinct = (desc.options & kIxPrimary) != 0;
    *def = std::move(d);
    // PrepareTags works on a list, so the tag goes in as a list of one and is copied back, since
    // compiling completes the definition.
    std::vector<TagDef> one{*def};
    std::vector<std::unique_ptr<KeyMaker>> makers;
    DBE_RETURN_IF_ERROR(PrepareTags(&one, &makers));
    *def = one[0];
    if (maker) *maker = std::move(makers[0]);
    return Status::Ok();
}

// Compiles every tag and refuses what cannot be written faithfully, before any file changes.
Status DbaseTable::PrepareTags(std::vector<TagDef>* defs, std::vector<std::unique_ptr<KeyMaker>>* makers) {
    makers->clear();
    for (TagDef& d : *defs) {
        std::unique_ptr<KeyMaker> km;
        Status st = KeyMaker::Create(header_, &d, false, &km);
        if (!st.ok()) return Err(st.code(), "tag " + d.name + ": " + st.detail(), d.name);
        // CheckIndex can still accept such a tag for reading, but writing it needs the exact
        // order. As every write holds all tags, one such tag also stops the adding of a numeric
        // tag, a rebuild and a pack.
        if (d.keyType == 'C' && !header_.binaryCollation()) {
            const std::string driver = header_.languageName.empty() ? Hex2(header_.languageId) : header_.languageName;
            return Err(kErrCollation, "tag " + d.name + ": character keys of language driver " + driver +
                       " sort in an order the engine does not reproduce", d.name);
        }
        makers->push_back(std::move(km));
    }
    return Status::Ok();
}

// Needs no exclusive open and tests the tag on its own: a name already in use is not noticed here
// but in NewTag.
Status DbaseTable::CanBuild(const IndexDesc& desc) {
    if (!opened_) return Err(kErrInvalidHandle, "the table is not open");
    TagDef def;
    return TagFromDesc(desc, &def, nullptr);
}

// The tag `desc` asks for, refusing what one MDX cannot hold beside the tags `beside`.
Status DbaseTable::NewTag(const IndexDesc& desc, const std::vector<TagDef>& beside, TagDef* def) {
    DBE_RETURN_IF_ERROR(NeedExclusive());
    DBE_RETURN_IF_ERROR(TagFromDesc(desc, def, nullptr));
    for (const TagDef& t : beside)
        if (t.name == def->name) return Err(kErrDuplicateIndex, "the table already has a tag " + def->name, def->name);
    if (beside.size() >= std::size_t(kMaxTags))
        return Err(kErrInvalidParam, "an MDX holds at most " + std::to_string(kMaxTags) + " tags", def->name);
    return Status::Ok();
}

// The tags go into one new MDX, so the set is judged as a whole (names, count).
Status DbaseTable::CanBuildSet(const std::vector<IndexDesc>& descs) {
    // Starts empty and leaves `tags_` alone, so the requests are judged against one another and
    // nothing is staged.
    std::vector<TagDef> defs;
    for (const IndexDesc& desc : descs) {
        TagDef def;
        DBE_RETURN_IF_ERROR(NewTag(desc, defs, &def));
        defs.push_back(std::move(def));
    }
    return Status::Ok();
}

Status DbaseTable::AddIndex(const IndexDesc& desc) {
    TagDef def;
    DBE_RETURN_IF_ERROR(NewTag(desc, tags_, &def));
    // Works on a copy: if the write fails before its commit, `tags_` still describes the old
    // index.
    std::vector<TagDef> defs = tags_;
    defs.push_back(def);
    return WriteIndex(std::move(defs));
}

// Every MDX write holds all tags, so the last write alone decides what the file holds.
Status DbaseTable::StageIndex(const IndexDesc& desc) {
    TagDef def;
    DBE_RETURN_IF_ERROR(NewTag(desc, tags_, &def));
    // Entering the tag at once lets the next NewTag see its name and count it. Until BuildStaged
    // runs, Indexes reports a tag that the file does not hold.
    tags_.push_back(std::move(def));
    staged_ = true;
    return Status::Ok();
}

Status DbaseTable::BuildStaged() {
    if (!staged_) return Status::Ok();
    return WriteIndex(tags_);
}

Status DbaseTable::RebuildAll() {
    DBE_RETURN_IF_ERROR(NeedExclusive());
    if (header_.family == DbfFamily::kFoxPro) return Status::Ok();
    // With no tags this only clears the production flag; see the empty case in WriteIndex.
    return WriteIndex(tags_);
}

std::string DbaseTable::MdxFileName() const {
    if (!mdxName_.empty()) return mdxName_;
    // An MDX that the table does not declare may still be there. Taking over its name replaces
    // that file instead of putting a second one beside it that differs only in case.
    const std::string found = FindFileNoCase(ctx_.env, ctx_.directory, base_ + ".MDX");
    if (!found.empty()) return found;
    // A new file follows the table's case: "a.dbf" gets "a.mdx", "A.DBF" gets "A.MDX".
    return base_ + (LowerCaseExtension(table()) ? ".mdx" : ".MDX");
}

Status DbaseTable::SetProductionFlag(bool on) {
    // Only bit 0x01 changes; the other flag bits are kept. From 0x02, switching on gives 0x03 and
    // switching off again gives 0x02.
    const std::uint8_t flags = std::uint8_t(on ? (header_.flags | 0x01) : (header_.flags & ~0x01));
    if (flags == header_.flags) return Status::Ok();
    std::unique_ptr<RandomAccessFile> f;
    // `dbf_` is open for reading only, so the single byte at offset 28 goes through a second,
    // writable handle.
    Status st = ctx_.env->Open(Path(table()), true, LockKind::kNone, &f);
    if (st.ok()) st = f->Write(28, &flags, 1);
    if (st.ok()) st = f->Sync();
    if (!st.ok()) return st.withTable(table());
    // The header in memory follows only after write and sync have succeeded. The raw copy must
    // change as well, because Pack builds the new file's header from it.
    header_.flags = flags;
    header_.raw[28] = char(flags);
    return Status::Ok();
}

// A new MDX follows the conventions of its writer that the file it replaces shows, so that the
// programs reading it find the bytes they wrote: a numeric tag keeps the digit count its keys show
// (a new tag, or one whose old keys cannot be read, gets the rounded count), a tag header keeps its
// byte 480 (a new tag gets the engine's: 1 for a key of one field), and header byte 30 keeps
// counting the tags or stays 0.
DbaseTable::Kept DbaseTable::FromReplacedIndex(const std::vector<TagDef>& defs) const {
    Kept out;
    out.digits.resize(defs.size());
    // Defaults for tags with no counterpart in the old file. They also stand if that file is
    // absent or unreadable, which is not an error here.
    for (const TagDef& d : defs) out.keyFieldsByte.push_back(PlainFieldOf(header_, d.expression) >= 0 ? 1 : 0);
    out.countTags = mdxVersion_ >= 3;
    std::unique_ptr<RandomAccessFile> file;
    Mdx mdx;
    if (mdxName_.empty() || !ctx_.env->Open(Path(mdxName_), false, LockKind::kNone, &file).ok() ||
        !ReadMdx(*file, table(), true, &mdx).ok())
        return out;
    out.countTags = mdx.tagCounter != 0;
    for (std::size_t i = 0; i < defs.size(); ++i)
        for (const MdxTag& t : mdx.tags) {
            // A match needs name, expression and key type: a tag that kept its name but got
            // another expression counts as new. As `keyType` is compared, `defs` must have been
            // through PrepareTags.
            if (t.def.name != defs[i].name || t.def.expression != defs[i].expression || t.def.keyType != defs[i].keyType)
                continue;
            out.keyFieldsByte[i] = t.keyFieldsByte;
            if (t.def.keyType != 'N') continue;
            std::vector<bool> used;
            TagKeys keys;
            // If the old keys cannot be walked, the tag just keeps its default digits. Each tag
            // gets a fresh `used` map, so the walks do not affect one another.
            if (WalkTag(*file, mdx, t, header_.recordCount, false, &used, &keys).ok()) out.digits[i] = keys.digits;
        }
    return out;
}

// Builds every tag from the records and writes a fresh MDX beside the old one, then puts it in place.
Status DbaseTable::WriteIndex(std::vector<TagDef> defs) {
    std::vector<std::unique_ptr<KeyMaker>> makers;
    DBE_RETURN_IF_ERROR(PrepareTags(&defs, &makers));
    // With no tags no MDX is written; clearing the flag is enough, since OpenFiles ignores an
    // index that the table does not declare.
    if (defs.empty()) return SetProductionFlag(false);

    std::vector<TagBuild> builds(defs.size());
    // Has to run before the commit below, while the old MDX is still in place to be read.
    const Kept conventions = FromReplacedIndex(defs);
    for (std::size_t t = 0; t < defs.size(); ++t) {
        builds[t].def = defs[t];
        builds[t].digits = conventions.digits[t];
        builds[t].keyFieldsByte = conventions.keyFieldsByte[t];
        // Room for the case that every record qualifies: 1000 records with 8-byte keys reserve
        // 8000 bytes. Keys lie end to end, so entry i starts at i times `keyLength`, the layout
        // that SortTag expects.
        builds[t].keys.keys.reserve(std::size_t(header_.recordCount) * std::size_t(defs[t].keyLength));
        builds[t].keys.recnos.reserve(header_.recordCount);
    }
    ctx_.progress->Text("Building the indexes of " + table());
    RecordReader reader(*dbf_, header_, table());
    const std::uint8_t* rec = nullptr;
    std::vector<std::uint8_t> key(100);
    while (reader.Next(&rec)) {
        ctx_.progress->Step(reader.recno(), header_.recordCount);
        for (std::size_t t = 0; t < defs.size(); ++t) {
            if (!makers[t]->Qualifies(rec)) continue;
            makers[t]->Key(rec, key.data());
            TagKeys& k = builds[t].keys;
            k.keys.insert(k.keys.end(), key.data(), key.data() + defs[t].keyLength);
            k.recnos.push_back(reader.recno());
        }
    }
    // Without this test a read error would pass for the end of the table, and an index covering
    // only part of the records would be put in place.
    DBE_RETURN_IF_ERROR(reader.status());
    for (TagBuild& b : builds) SortTag(b.def, &b.keys);

    const std::string name = MdxFileName();
    AtomicWriter writer(ctx_.env, ctx_.directory);
    RandomAccessFile* out = nullptr;
    Status st = writer.Create(name, &out);
    if (st.ok()) st = WriteMdx(*out, mdxVersion_, base_, header_.languageId, builds, conventions.countTags);
    if (st.ok()) st = writer.Commit();
    if (!st.ok()) return st.withTable(table());
    // The object changes only after the commit, so a failed write leaves it describing the old
    // index.
    mdxName_ = name;
    tags_ = std::move(defs);
    staged_ = false;
    // The flag comes last: an interruption before it leaves an MDX that the table does not
    // declare, which OpenFiles ignores. The other order could leave a table that declares an index
    // it does not have.
    return SetProductionFlag(true);
}

// Copies the records not marked deleted into a new table file, collects index keys on the way, and
// puts table and index in place with one commit. Errors and cancellation before that point return
// without committing.
Status DbaseTable::Pack() {
    DBE_RETURN_IF_ERROR(NeedExclusive());
    // Packing without them would drop tags whose definitions are lost.
    DBE_RETURN_IF_ERROR(lostIndex_);
    std::vector<TagDef> defs = tags_;
    std::vector<std::unique_ptr<KeyMaker>> makers;
    if (header_.family != DbfFamily::kFoxPro) DBE_RETURN_IF_ERROR(PrepareTags(&defs, &makers));
    // A damaged memo file is reported, not carried into the packed table unnoticed; references
    // of the deleted records go with them.
    DBE_RETURN_IF_ERROR(CheckMemos(ctx_.env, ctx_.directory, table(), *dbf_, header_, true));

    AtomicWriter writer(ctx_.env, ctx_.directory);
    RandomAccessFile* out = nullptr;
    Status st = writer.Create(table(), &out);
    if (!st.ok()) return st.withTable(table());

    std::vector<TagBuild> builds(defs.size());
    const Kept conventions = FromReplacedIndex(defs);
    for (std::size_t t = 0; t < defs.size(); ++t) {
        builds[t].def = defs[t];
        builds[t].digits = conventions.digits[t];
        builds[t].keyFieldsByte = conventions.keyFieldsByte[t];
    }
    std::string buf;
    const std::size_t chunk = std::size_t(1) << 20;
    // The buffer is flushed once it reaches 1 MiB, so before a flush it can exceed that by less
    // than one record; the reserve covers this without reallocation.
    buf.reserve(chunk + header_.recordLength);
    // Records are written from behind the header, which itself is written last because the record
    // count is known only then.
    std::uint64_t offset = header_.headerLength;
    std::uint32_t kept = 0;
    std::vector<std::uint8_t> key(100);
    RecordReader reader(*dbf_, header_, table());
    const std::uint8_t* rec = nullptr;
    const auto cancelled = [&] { return Err(kErrCancelled, "the pack was cancelled; the table is unchanged"); };
    ctx_.progress->Text("Packing " + table());
    while (reader.Next(&rec)) {
        if (!ctx_.progress->Step(reader.recno(), header_.recordCount)) return cancelled();
        if (rec[0] == '*') continue;
        // The new record number, counted from 1. If record 2 of 3 is deleted, old records 1 and 3
        // become 1 and 2, and the index keys must carry these numbers and not those of the reader.
        ++kept;
        buf.append(reinterpret_cast<const char*>(rec), header_.recordLength);
        for (std::size_t t = 0; t < defs.size(); ++t) {
            if (!makers[t]->Qualifies(rec)) continue;
            makers[t]->Key(rec, key.data());
            TagKeys& k = builds[t].keys;
            k.keys.insert(k.keys.end(), key.data(), key.data() + defs[t].keyLength);
            k.recnos.push_back(kept);
        }
        if (buf.size() >= chunk) {
            st = out->Write(offset, buf.data(), buf.size());
            if (!st.ok()) return st.withTable(table());
            offset += buf.size();
            buf.clear();
        }
    }
    DBE_RETURN_IF_ERROR(reader.status());
    // The end-of-file mark follows the last record, so this final write has at least one byte even
    // if no record was kept.
    buf += '\x1A';
    st = out->Write(offset, buf.data(), buf.size());
    if (!st.ok()) return st.withTable(table());

    // Starts from the old header, so field definitions and all bytes not set below carry over
    // unchanged.
    std::string head = header_.raw;
    std::uint8_t today[3];
    TodayBytes(today, false);
    std::memcpy(&head[1], today, 3);
    // The record count, lowest byte first: 300 is written as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) head[4 + std::size_t(i)] = char(kept >> (8 * i));
    // The flag must agree with whether an MDX is written below, or the next open would look for an
    // index that is not there.
    if (header_.family != DbfFamily::kFoxPro)
        head[28] = char(defs.empty() ? (header_.flags & ~0x01) : (header_.flags | 0x01));
    st = out->Write(0, head.data(), head.size());
    if (!st.ok()) return st.withTable(table());

    if (!defs.empty()) {
        if (!ctx_.progress->Step(header_.recordCount, header_.recordCount)) return cancelled();
        for (TagBuild& b : builds) SortTag(b.def, &b.keys);
        RandomAccessFile* mdx = nullptr;
        const std::string mdxName = MdxFileName();
        // Created in the same writer as the table, so one commit covers both. The renumbered
        // records would not match the old index.
        st = writer.Create(mdxName, &mdx);
        if (st.ok()) st = WriteMdx(*mdx, mdxVersion_, base_, header_.languageId, builds, conventions.countTags);
        if (!st.ok()) return st.withTable(table());
        mdxName_ = mdxName;
    }
    // The last point where the pack can be cancelled; after the commit the old table has been
    // replaced.
    if (!ctx_.progress->Step(header_.recordCount, header_.recordCount)) return cancelled();
    st = writer.Commit();
    if (!st.ok()) return st.withTable(table());

    // The packed file replaced the one we had open.
    dbf_.reset();
    // The files are already packed here, so an error from the steps below means only that the new
    // table could not be opened again or its header read.
    tags_ = std::move(defs);
    staged_ = false;
    std::vector<TagDef> keepTags = tags_;
    st = ctx_.env->Open(Path(table()), false, LockKind::kNone, &dbf_);
    // Brings in the new record count and flags; the old header would make later passes expect the
    // deleted records.
    if (st.ok()) st = ReadDbfHeader(*dbf_, table(), &header_);
    tags_ = std::move(keepTags);
    return st.ok() ? Status::Ok() : st.withTable(table());
}

}  // namespace

// The table comes back unopened; Open must succeed before records can be read or indexes built.
std::unique_ptr<TableFormat> MakeDbaseTable(const FormatContext& ctx) { return std::make_unique<DbaseTable>(ctx); }

}  // namespace dbe
