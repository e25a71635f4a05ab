#pragma once
// The .MDX production index: file header, tag table, tag headers and each tag's B-tree.
// Version 2 (dBase IV and 5: 32-byte tag entries) and version 3 (dBase 7: 43-byte entries, the
// header area running to page 6) share everything else.

#include <cstdint>
#include <string>
#include <vector>

#include "dbase/Key.h"
#include "dbengine/Env.h"

namespace dbe::dbase {

constexpr int kMaxTags = 47;

struct MdxTag {
    TagDef def;
    std::uint32_t headerPage = 0;
    std::uint32_t rootPage = 0;
    int maxKeys = 0;
    int itemLength = 0;
    std::uint8_t keyFieldsByte = 0;   // tag header byte 480
};

struct Mdx {
    int version = 2;
    int pagesPerBlock = 2;
    std::uint32_t blockSize = 1024;
    std::uint32_t pagesInFile = 0;
    std::uint32_t firstBlockPage = 4;
    std::uint8_t language = 0;
    std::uint8_t tagCounter = 0;   // header byte 30
    std::uint64_t fileSize = 0;
    std::vector<MdxTag> tags;
};

// Reads the file header, the tag table and every tag header. With `tolerant`, a tag whose entry or
// header is unsound is left out rather than failing the read (a damaged file header still fails).
Status ReadMdx(RandomAccessFile& file, const std::string& table, bool tolerant, Mdx* out);

// A tag's leaf entries in tree order: keys in order form (keyLength bytes each) and record numbers.
struct TagKeys {
    std::vector<std::uint8_t> keys;
    std::vector<std::uint32_t> recnos;
    DigitCount digits;   // numeric keys read from a file: the digit count their stored bytes follow
    std::size_t size() const { return recnos.size(); }
};

// Marks every tag's header block as used (before walking the trees); two tags sharing one fails.
Status MarkTagHeaders(const Mdx& mdx, std::vector<bool>* used);

// Walks one tag's tree: every block inside the file and visited once (`used` is shared by all tags
// of the file, one flag per block), key counts within bounds, leaf record numbers in 1..recordCount.
// With `ordered`, also keys in tag order (strictly for unique tags) and separators bounding their
// children.
Status WalkTag(RandomAccessFile& file, const Mdx& mdx, const MdxTag& tag, std::uint32_t recordCount, bool ordered,
               std::vector<bool>* used, TagKeys* out);

// One tag to write: its definition and its keys sorted in tag order (order form).
struct TagBuild {
    TagDef def;
    TagKeys keys;
    DigitCount digits;   // numeric keys: the digit count to write
    // Tag header byte 480, in the state a writer saves there: the engine writes 1 for a key of one
    // field, dBase its key's field count.
    std::uint8_t keyFieldsByte = 0;
};

// Writes a fresh MDX: header, tag table with its name tree, then per tag its header and its nodes,
// leaves first and the root last. `countTags`: header byte 30 holds the tag count + 1 (dBase 7 and
// the engine write it so), else 0 (dBase IV and 5).
Status WriteMdx(RandomAccessFile& file, int version, const std::string& tableBaseName, std::uint8_t language,
                const std::vector<TagBuild>& tags, bool countTags);

}  // namespace dbe::dbase
