// The program's string table.
#include "StringTable.h"

#include "Variant.h"

namespace {

// One row of the table. The text points to a string literal, which lives as long as the program,
// so a row owns nothing and nobody may free what the lookup hands out.
struct Entry {
    int id;
    const char16_t* text;
};

// Both builds use id 16400 for this message, and the wording is picked at compile time from
// classlib::kIs16Bit. Both variants take exactly one %s, the file name, and must stay alike in
// that, because the same call fills either of them.
constexpr const char16_t* kFileTooBig = classlib::kIs16Bit ? u"The size of file %s is greater than 32Kb"
                                                           : u"The size of file %s is greater than 56Kb";

// Texts with % are templates: the number, order and kind of their placeholders must match the
// arguments given, so 16394 needs a text and then a number. A literal percent sign would have to
// be doubled. Ids have gaps, for instance between 16405 and 16413, and cannot serve as an array
// index. Month m is at 65487 + m, so March is 65490. Short day names start at 65504 and long ones
// at 65511, both with Sunday first, so with Sunday as day 1 they are at 65503 + day and 65510 +
// day.
constexpr Entry kTable[] = {
    {16384, u"Parameter %s in initialization file %s is invalid"},
    {16385, u"Parameter %s in configuration file %s is invalid"},
    {16386, u"No files for processing in the directory %s"},
    {16387, u"Database directory %s does not exist. When running under Windows95 or Windows NT make sure to use the short file names"},
    {16388, u"Error while reading section entries from configuration file %s"},
    {16389, u"Error while writing %s entry into configuration file %s"},
    {16390, u"No table entries for processing in the configuration file %s"},
    {16391, u"Section %s contains no entry for the number of indices or invalid indices number"},
    {16392, u"Section %s contains an invalid primary index definition.\r\nTip: primary should be defined as a first index, contain empty name entry, and not combined with other options except 'Unique'"},
    {16393, u"Section %s contains invalid entry %s in the index options"},
    {16394, u"Section %s contains 'Expression' index option incompatible with Paradox tables (index No.%d)"},
    {16395, u"Section %s contains 'Primary' or 'CaseInsensitive' index option incompatible with dBase tables (index No.%d)"},
    {16396, u"File %s has a Read only attribute"},
    {16397, u"Configuration file name or path %s is incorrectly specified in command line"},
    {16398, u"Configuration file %s does not exist"},
    {16399, u"Log file %s does not exist"},
    {16400, kFileTooBig},
    {16401, u"Section %s contains no valid Paradox or dBase file extension"},
    {16402, u"Error while deleting MDX byte in table %s"},
    {16403, u"Number of existing indices does not match the configuration file definition"},
    {16404, u"Existing index <%s> does not match the one defined in configuration file"},
    {16405, u"Error while packing table %s. Probably the problem is rised due to a bug in BDE 3.0 while packing table with several referential integrity constraints"},
    {16413, u"File %s already exists. Overwrite?"},
    {16414, u"Save file %s ?"},
    {16415, u"Delete file %s ?"},
    // The configuration file's comment block; each line carries its own line end.
    {16416, u"; * OperationMode\r\n"},
    {16417, u";    0 - start Ordalo in interactive mode;\r\n"},
    {16418, u";    1 - verify the integrity of Paradox and dBase indices;\r\n"},
    {16419, u";    2 - verify the integrity and rebuild the corrupt indices only;\r\n"},
    {16420, u";    3 - unconditional rebuilding of all indices defined in configuration file;\r\n"},
    {16421, u";    4 - pack tables;\r\n"},
    {16422, u"; * Database - directory that contains Paradox and/or dBase tables\r\n"},
    {16423, u"; * LogFile - file to write the logged events to\r\n"},
    {16424, u"; * IndicesTotal - total number of indices for the table\r\n"},
    {16425, u"; * NameX - name of the index number X. Leave it blank for the Paradox\r\n"},
    {16426, u";   primary index. Primary index must be the first index in the list;\r\n"},
    {16427, u"; * FieldsX - either a set of fields comprising index, separated by\r\n"},
    {16428, u";   semicolons or an index expression (valid for dBase table only provided\r\n"},
    {16429, u";   that Expression is included in Options entry);\r\n"},
    {16430, u"; * OptionsX - set of index characteristics separated by semicolon.\r\n"},
    {16431, u";   Valid values depend on table format.\r\n"},
    {16432, u";   Paradox prior to version 7.0:\r\n"},
    {16433, u";     - Primary and Unique for the primary index;\r\n"},
    {16434, u";     - either CaseInsensitive or blank for the secondary.\r\n"},
    {16435, u";   Paradox version 7.0:\r\n"},
    {16436, u";     - Primary and Unique for the primary index;\r\n"},
    {16437, u";     - either blank or any combination of CaseInsensitive, Descending,\r\n"},
    {16438, u";       and Unique options for the secondary.\r\n"},
    {16439, u";   dBase:\r\n"},
    {16440, u";     - any combination of Descending, Unique, and Expression options.\r\n"},
    // English month and day names, whatever the locale.
    {65488, u"January"}, {65489, u"February"}, {65490, u"March"}, {65491, u"April"},
    {65492, u"May"}, {65493, u"June"}, {65494, u"July"}, {65495, u"August"},
    {65496, u"September"}, {65497, u"October"}, {65498, u"November"}, {65499, u"December"},
    {65504, u"Sun"}, {65505, u"Mon"}, {65506, u"Tue"}, {65507, u"Wed"},
    {65508, u"Thu"}, {65509, u"Fri"}, {65510, u"Sat"},
    {65511, u"Sunday"}, {65512, u"Monday"}, {65513, u"Tuesday"}, {65514, u"Wednesday"},
    {65515, u"Thursday"}, {65516, u"Friday"}, {65517, u"Saturday"},
};

}  // namespace

// Scans the rows from the top and stops at the first match, so the rows need no sorting, but a
// second row with the same id would never be reached. The returned pointer refers to static text
// that stays valid for the whole run.
const char16_t* FindStringResource(int id) {
    for (const Entry& e : kTable)
        if (e.id == id) return e.text;
    // An id that falls in one of the gaps ends up here, so a caller has to test for null before
    // using the text.
    return nullptr;
}
