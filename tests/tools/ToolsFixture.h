#pragma once
// A temporary program directory with its INI, the message boxes answered from a queue, the clock
// and the current directory restored after each test.

#include <QString>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Fixtures.h"

class ToolsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString Dir() const;                         // the temporary directory, with its separator
    QString Path(const std::string& name) const;
    void Write(const std::string& name, const std::string& bytes) const;
    std::string Read(const std::string& name) const;
    bool Exists(const std::string& name) const;

    testsupport::TempDir dir_;

private:
    QString cwd_;
};

// The texts of the message boxes shown since SetUp, in order.
std::vector<QString> BoxTexts();

// Runs fn from inside the next modal loop that starts (the dialog is open then).
void WhenModal(std::function<void()> fn);

// Sets the clock to a fixed local date and time.
void SetClock(int year, int month, int day, int hour, int min, int sec);

// Lets deferred deletions and posted events run.
void FlushEvents();
