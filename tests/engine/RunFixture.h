#pragma once
// A run over a temporary copy of fixture tables, watched through a RecordingView.

#include <QString>
#include <QStringList>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Fixtures.h"

// The log lines with the engine's error texts replaced by "Error: *" (the program's own messages
// stay as they are).
QStringList MaskEngineErrors(QStringList lines);

// Texts in test failures as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// The run's lines between "Start logging" and "Stop logging" with its empty line.
QStringList Wrapped(const QStringList& body);
#include "ParaUnit.h"
#include "RecordingView.h"
#include "dbengine/Engine.h"

// The names of the files that one snapshot has and the other lacks or holds with other bytes.
std::vector<std::string> ChangedFiles(const std::map<std::string, std::string>& a,
                                      const std::map<std::string, std::string>& b);

class RunFixture : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // The database directory of the run (with its trailing separator) and paths in it.
    QString Dir() const;
    std::filesystem::path DirPath() const { return tmp_.path() / "db"; }
    QString CfgPath() const;
    QString LogPath() const;

    // Copies the files of fixture tables into the database directory.
    void CopyTable(const std::string& sub, const std::string& table);

    // Runs RunProcessing in the given mode from the window; a failure fails the test.
    void Run(int mode);
    // The same, returning the message of what the run raised (empty when it returned normally).
    QString RunCatching(int mode);

    // The log's lines without their time stamps (an empty line stays empty).
    QStringList LogLines() const;

    // The tables in the order the run showed them in the information line.
    QStringList TablesShown() const;

    // Every file of the database directory with its bytes, to show that nothing changed.
    std::map<std::string, std::string> Snapshot() const;

    // The records of a table as the engine reads them.
    std::vector<dbe::Record> Records(const std::string& table) const;

    // The table sections of the configuration file, in file order.
    QStringList CfgSections() const;
    // A table's name as the run shows and writes it: its short alias in the 16-bit build.
    QString Shown(const QString& table) const;

    RecordingView view;

private:
    testsupport::TempDir tmp_;
};
