#pragma once
// The 16-bit build's short (8.3) names: its file search reports every entry of a directory by a
// short alias, and file operations take such an alias for the entry it stands for.
//
// Aliases depend only on the set of names in the directory, never on the listing's order. Files
// that share their name up to the extension share the alias's first part ("Long Orders.DB" and
// "Long Orders.PX" become "LONGOR~1.DB" and "LONGOR~1.PX"), so a table's companion files are
// found by its alias; stems that differ only in ASCII case count as one, as companion files are
// found without regard to case. A name that is already an 8.3 name keeps it, upper-cased.

#include <QString>
#include <QStringList>

// The alias of each name (names are the entries of one directory, without "." and "..").
QStringList ShortNames(const QStringList& names);

// The path of the entry a path names: in the 16-bit build, a last component that is no entry of
// its directory but an entry's alias (ASCII case ignored) is replaced by that entry's name.
// Anything else, and every path in the 32-bit build, comes back unchanged.
QString LongFileName(const QString& path);

// The path with its last component replaced by the alias of the entry it names (the entry of
// that name, else the one whose alias it is, else one of that name in another ASCII case), in the
// 16-bit build; unchanged when there is none, and always in the 32-bit build.
QString ShortFileName(const QString& path);

// Every entry of the directory but "." and ".." (empty when it cannot be read).
QStringList DirectoryEntries(const QString& dir);
