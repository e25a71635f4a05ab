#include "ShortNames.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <vector>

#include "SysUtils.h"
#include "Variant.h"

namespace {

bool ValidShortChar(QChar c) {
    const char16_t u = c.unicode();
    if ((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')) return true;
    return QStringView(u"!#$%&'()-@^_`{}~").contains(c);
}

bool ValidPart(const QString& s, qsizetype maxLen) {
    return !s.isEmpty() && s.size() <= maxLen && std::all_of(s.begin(), s.end(), ValidShortChar);
}

// Upper-cased, blanks and dots dropped, anything else that a short name cannot hold as "_".
QString Sanitize(const QString& s) {
    QString out;
    for (QChar c : UpperCaseAscii(s)) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('.')) continue;
        out += ValidShortChar(c) ? c : QLatin1Char('_');
    }
    return out;
}

struct Split {
    QString stem, ext;
};

// The stem is everything before the last dot, leading dots not counting as one.
Split SplitName(const QString& name) {
    qsizetype lead = 0;
    while (lead < name.size() && name[lead] == QLatin1Char('.')) ++lead;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < lead) return {name, {}};
    return {name.left(dot), name.mid(dot + 1)};
}

struct Group {
    QString stem;               // upper-cased
    std::vector<int> members;   // indexes into the names
    QString base;
};

}  // namespace

QStringList ShortNames(const QStringList& names) {
    QStringList aliases(names.size());
    std::vector<Split> parts;
    std::vector<QString> keys, exts;   // upper-cased stem, the alias's extension
    for (const QString& n : names) {
        parts.push_back(SplitName(n));
        keys.push_back(UpperCaseAscii(parts.back().stem));
        exts.push_back(Sanitize(parts.back().ext).left(3));
    }
    // Files whose stems differ only in ASCII case form a group, as companion files are found
    // without regard to case. Within a group each alias extension goes to one file only,
    // preferring the file whose name already is the alias; the others are groups of their own.
    auto rank = [&](int i) {
        if (parts[i].stem == keys[i] && parts[i].ext == exts[i]) return 0;
        return UpperCaseAscii(parts[i].ext) == exts[i] ? 1 : 2;
    };
    std::vector<int> order(names.size());
    for (int i = 0; i < int(names.size()); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        if (keys[a] != keys[b]) return keys[a] < keys[b];
        if (rank(a) != rank(b)) return rank(a) < rank(b);
        return names[a] < names[b];
    });
    std::vector<Group> groups, strays;
    QSet<QString> usedExts;
    for (int i : order) {
        if (groups.empty() || groups.back().stem != keys[i]) {
            groups.push_back({keys[i], {}, {}});
            usedExts.clear();
        }
        if (usedExts.contains(exts[i])) {
            strays.push_back({keys[i], {i}, {}});
        } else {
            usedExts.insert(exts[i]);
            groups.back().members.push_back(i);
        }
    }

    // A stem that is short once upper-cased is the alias's first part; no other group has it.
    QSet<QString> taken;
    for (Group& g : groups)
        if (ValidPart(g.stem, 8)) {
            g.base = g.stem;
            taken.insert(g.base);
        }
    for (Group& g : strays) groups.push_back(std::move(g));
    // The rest: the first letters and "~" with the lowest free number.
    for (Group& g : groups) {
        if (!g.base.isEmpty()) continue;
        QString basis = Sanitize(g.stem);
        if (basis.isEmpty()) basis = QStringLiteral("_");
        for (int n = 1;; ++n) {
            const QString tail = QLatin1Char('~') + QString::number(n);
            const QString candidate = basis.left(std::max<qsizetype>(1, 8 - tail.size())) + tail;
            if (!taken.contains(candidate)) {
                g.base = candidate;
                taken.insert(candidate);
                break;
            }
        }
    }
    for (const Group& g : groups)
        for (int i : g.members) aliases[i] = exts[i].isEmpty() ? g.base : g.base + QLatin1Char('.') + exts[i];
    return aliases;
}

QStringList DirectoryEntries(const QString& dir) {
    QStringList names;
    DIR* d = ::opendir(QFile::encodeName(dir.isEmpty() ? QStringLiteral(".") : dir).constData());
    if (!d) return names;
    while (dirent* e = ::readdir(d)) {
        const QString name = QFile::decodeName(e->d_name);
        if (name != QLatin1String(".") && name != QLatin1String("..")) names << name;
    }
    ::closedir(d);
    return names;
}

QString LongFileName(const QString& path) {
    if constexpr (!classlib::kIs16Bit) return path;
    const QString name = ExtractFileName(path);
    if (name.isEmpty()) return path;
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0) return path;
    const QString dir = ExtractFilePath(path);
    const QStringList entries = DirectoryEntries(dir);
    const QStringList aliases = ShortNames(entries);
    const QString want = UpperCaseAscii(name);
    for (qsizetype i = 0; i < aliases.size(); ++i)
        if (aliases[i] == want) return dir + entries[i];
    return path;
}

QString ShortFileName(const QString& path) {
    if constexpr (!classlib::kIs16Bit) return path;
    const QString name = ExtractFileName(path);
    if (name.isEmpty()) return path;
    const QString dir = ExtractFilePath(path);
    const QStringList entries = DirectoryEntries(dir);
    const QStringList aliases = ShortNames(entries);
    const QString upper = UpperCaseAscii(name);
    qsizetype found = entries.indexOf(name);
    for (qsizetype i = 0; found < 0 && i < entries.size(); ++i)
        if (aliases[i] == upper) found = i;
    for (qsizetype i = 0; found < 0 && i < entries.size(); ++i)
        if (UpperCaseAscii(entries[i]) == upper) found = i;
    return found < 0 ? path : dir + aliases[found];
}
