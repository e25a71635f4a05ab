/*
 * Checks what the event log writes to disk, mostly by comparing the file's bytes. LogFixture
 * points the global RunSettings at a file in a temporary directory, installs a FakeRunView as
 * MainForm and freezes the clock, so an expected line is a fixed stamp, a text and CRLF. The tests
 * switch logging on through view.logEvents or RunSettings.ForceLog, call LogEvent and LogStage,
 * and then read the file back.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "DateTime.h"
#include "EventLog.h"
#include "FakeRunView.h"
#include "Fixtures.h"
#include "RunSettings.h"
#include "Variant.h"

using testsupport::ReadFileBytes;
using testsupport::TempDir;

namespace {

struct LogFixture : ::testing::Test {
    TempDir dir;
    std::filesystem::path file = dir.path() / "run.log";
    FakeRunView view;

    void SetUp() override {
        // The settings are global, so a fresh value drops what an earlier test left there, such as
        // ForceLog.
        RunSettings = TRunSettings{};
        RunSettings.LogFileName = QString::fromStdString(file.string());
        MainForm = &view;
        SetNowHook([] { return EncodeDate(2024, 3, 5) + EncodeTime(7, 8, 9, 0); });
    }
    void TearDown() override {
        // The view dies with the fixture, so the global pointer to it must not outlive the test.
        MainForm = nullptr;
        SetNowHook({});
    }
};

constexpr const char* kStamp = "03/05/24 07:08:09 ";

}  // namespace

TEST_F(LogFixture, NothingIsWrittenUnlessTheBoxOrForceLogSaysSo) {
    LogEvent(LogSwitchTexts[1]);
    // Without a main form there is no box to ask, and with ForceLog off the event is still
    // dropped.
    MainForm = nullptr;
    LogEvent(LogSwitchTexts[1]);
    EXPECT_FALSE(std::filesystem::exists(file));

    // MainForm is still null here, which shows that ForceLog is enough on its own.
    RunSettings.ForceLog = true;
    LogEvent(QStringLiteral("forced"));
    MainForm = &view;
    RunSettings.ForceLog = false;
    view.logEvents = true;
    LogEvent(QStringLiteral("checked"));
    EXPECT_EQ(ReadFileBytes(file), std::string(kStamp) + "forced\r\n" + kStamp + "checked\r\n");
}

TEST_F(LogFixture, RunsAreSetApartAndLinesOnlyAppended) {
    view.logEvents = true;
    for (int run = 0; run < 2; ++run) {
        LogEvent(LogSwitchTexts[1]);
        LogStage(QStringLiteral("ORDERS.DB"), 1);
        // The CRLF inside the message is kept: the message gets one stamp, and "Tip: x" starts a
        // line without one.
        LogEvent(QStringLiteral("Error: Section A.DB contains an invalid primary index definition.\r\nTip: x"));
        LogStage(QStringLiteral("ORDERS.DB"), 5);
        LogEvent(LogSwitchTexts[0]);
    }
    const std::string one = std::string(kStamp) + "Start logging\r\n" + kStamp + "Checking table ORDERS.DB\r\n" + kStamp +
                            "Error: Section A.DB contains an invalid primary index definition.\r\nTip: x\r\n" + kStamp +
                            "Ok\r\n" + kStamp + "Stop logging\r\n\r\n";
    // Had the second run truncated the file, only one copy would be left.
    EXPECT_EQ(ReadFileBytes(file), one + one);
}

TEST_F(LogFixture, StageLinesNameTheTableForStagesZeroToThree) {
    view.logEvents = true;
    // Stages 4 to 7 are the outcomes of stages 0 to 3 in the same order: 1 gives "Checking table
    // t.dbf" and 5 gives "Ok".
    for (int stage = 0; stage < 8; ++stage) LogStage(QStringLiteral("t.dbf"), stage);
    std::string expected;
    for (const char* text : {"Analyzing table t.dbf", "Checking table t.dbf", "Fixing table t.dbf", "Packing table t.dbf",
                             "Complete", "Ok", "Fixed", "Packed"})
        expected += std::string(kStamp) + text + "\r\n";
    EXPECT_EQ(ReadFileBytes(file), expected);
}

TEST_F(LogFixture, FailuresAreSwallowed) {
    view.logEvents = true;
    RunSettings.LogFileName = QString::fromStdString((dir.path() / "nodir" / "x.log").string());
    EXPECT_NO_THROW(LogEvent(QStringLiteral("lost")));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "nodir"));
    RunSettings.LogFileName.clear();
    EXPECT_NO_THROW(LogEvent(QStringLiteral("lost")));

    // A file deleted meanwhile is created again.
    RunSettings.LogFileName = QString::fromStdString(file.string());
    LogEvent(QStringLiteral("a"));
    std::filesystem::remove(file);
    LogEvent(QStringLiteral("b"));
    EXPECT_EQ(ReadFileBytes(file), std::string(kStamp) + "b\r\n");
}

TEST_F(LogFixture, LongLinesAreCutOnlyInThe16BitBuild) {
    view.logEvents = true;
    const QString message = QStringLiteral("Error: ") + QString(250, QLatin1Char('m'));
    LogEvent(message);
    const std::string line = ReadFileBytes(file);
    const std::size_t full = std::string(kStamp).size() + std::size_t(message.size());
    // The stamp has 18 characters and the message 7 + 250 = 257, so a full line has 275. With the
    // CRLF the file holds 277 bytes, or 255 + 2 = 257 when cut.
    EXPECT_EQ(line.size(), (classlib::kIs16Bit ? 255 : full) + 2);
}
