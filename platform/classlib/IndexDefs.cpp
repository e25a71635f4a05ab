/*
 * Adds and finds index definitions by name through one shared search, so the duplicate check and
 * the lookups agree on which names are equal.
 */
#include "IndexDefs.h"

#include "SysUtils.h"

TIndexDef& TIndexDefs::Add(const QString& name, const QString& fields, TIndexOptions options) {
    if (IndexOf(name) >= 0) throw EDatabaseError(Format(QStringLiteral("Duplicate index name '%s'"), name));
    items_.push_back(TIndexDef{name, fields, options});
    // The reference points into the vector and lasts only until the next Add or Clear.
    return items_.back();
}

int TIndexDefs::IndexOf(const QString& name) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].Name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

const TIndexDef* TIndexDefs::Find(const QString& name) const {
    const int i = IndexOf(name);
    return i < 0 ? nullptr : &items_[std::size_t(i)];
}
