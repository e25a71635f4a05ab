#pragma once
// A main window in a temporary program directory, with the run, the program's end, the clock and
// the message boxes replaced, so that tests see what the window does without ending the process.

#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "Fixtures.h"
#include "Main.h"

class MainWinTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The window as the program block creates it (placed, hooks installed, not shown).
    TMainForm& Create();
    // Created, shown and started up (the posted start-up event handled).
    TMainForm& CreateShown();

    QString Dir() const;                       // the program directory, with its separator
    QString IniPath() const;                   // Ordalo32.INI there
    void WriteIni(const std::string& text) const;
    std::string ReadIni() const;
    // Lines of a text file without the time stamps (CR LF split; an empty line stays).
    static std::vector<std::string> LogLines(const QString& path);

    testsupport::TempDir dir_;
    QPointer<TMainForm> form_;
    int runs_ = 0;                             // calls of the run
    std::function<void()> onRun_;              // what the run does
    std::vector<int> halts_;                   // exit codes the program would have ended with
};

// The texts of the message boxes shown since SetUp.
std::vector<QString> BoxTexts();

// Sets the clock to the given local date and time.
void SetClock(int year, int month, int day, int hour, int min, int sec, int msec);
