#pragma once
// A rebuild deletes a table's index files before it writes new ones. Until the new set is in place
// the old files are kept in a folder beside the table ("~NAME.rebuild", a second name of each file),
// so that a rebuild that fails, or a program that is killed, leaves the table as it was.

#include <QString>
#include <QStringList>
#include <memory>

class TRebuildAside {
public:
    // Keeps the table's index files (what DeleteIndexFiles takes), its data file and its memo file
    // aside; `table` is the data file's name as the directory `dir` has it. Whatever an earlier
    // rebuild left is dealt with first. Raises EInOutError when the files cannot be kept.
    static std::unique_ptr<TRebuildAside> Begin(const QString& dir, const QString& table);

    // The new set is in place: the kept files go.
    void Commit();
    // Puts the kept files back and removes index files the rebuild made; never raises. Whatever
    // could not be put back stays aside for the next run.
    void Restore() noexcept;

    // The folder's name for a table.
    static QString FolderName(const QString& table);

private:
    TRebuildAside(QString dir, QString table) : dir_(std::move(dir)), table_(std::move(table)) {}
    QString dir_, table_;
};

// What a rebuild of the table left: the old files are put back when the rebuild had not finished,
// the folder goes in any case. True when there was a folder; never raises. The caller holds the
// table's lock.
bool RecoverRebuildLeftover(const QString& dir, const QString& table) noexcept;

// Whether a rebuild of the table left its folder.
bool HasRebuildLeftover(const QString& dir, const QString& table);
// The tables of `dir` whose rebuild left a folder (names of data files that are there).
QStringList RebuildLeftovers(const QString& dir);
