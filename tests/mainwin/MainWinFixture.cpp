/*
 * Runs the main window in isolation: SetUp resets the global state, points the program at a
 * temporary directory and installs hooks that count runs in runs_ and collect exit codes in
 * halts_. The hooks hold a pointer to the fixture, so TearDown takes them out again, after the
 * window that may call them is gone. Tests create the window after SetUp, with CreateShown also
 * delivering the start-up event. LogLines, BoxTexts and SetClock then let them read the results
 * and set the time.
 */
#include "MainWinFixture.h"

#include <QApplication>
#include <QTest>

#include <fstream>
#include <sstream>

#include "Application.h"
#include "DateTime.h"
#include "Dialogs.h"
#include "RunSettings.h"
#include "StartUp.h"
#include "ToolWindows.h"
#include "TypingMode.h"

void MainWinTest::SetUp() {
    RunSettings = TRunSettings{};
    InsertMode = true;
    SetProgramDir(QString::fromStdString(dir_.str()));
    SetCommandLineParams({});
    SetRunProcessingHook([this] {
        ++runs_;
        if (onRun_)
            onRun_();
    });
    SetHaltHook([this](int code) { halts_.push_back(code); });
    SetNowHook({});
    MessageBoxSeam::Reset();
    for (int i = 0; i < 50; ++i)
        MessageBoxSeam::QueueAnswer(IDOK);  // no box may block a test
}

void MainWinTest::TearDown() {
    delete form_.data();
    // Without a running event loop, objects given to deleteLater would stay; this deletes them
    // now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetRunProcessingHook({});
    SetHaltHook({});
    SetNowHook({});
    ResetCommandLineParams();
    SetProgramDir(QString());
    SetApplicationOnException({});
    SetApplicationOnMessage({});
    MessageBoxSeam::Reset();
    ToolWindows = TToolWindows{[] { return mrCancel; }, [] { return mrCancel; }, [] { return mrCancel; },
                               [](QString&) { return false; }};
    RunSettings = TRunSettings{};
}

TMainForm& MainWinTest::Create() {
    form_ = new TMainForm;
    return *form_;
}

TMainForm& MainWinTest::CreateShown() {
    Create();
    form_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form_.data()));
    QCoreApplication::sendPostedEvents(form_.data(), WM_STARTUP);
    return *form_;
}

QString MainWinTest::Dir() const { return QString::fromStdString(dir_.str()) + QLatin1Char('/'); }
QString MainWinTest::IniPath() const { return Dir() + QStringLiteral("Ordalo32.INI"); }

void MainWinTest::WriteIni(const std::string& text) const {
    testsupport::WriteFileBytes(IniPath().toStdString(), text);
}

std::string MainWinTest::ReadIni() const { return testsupport::ReadFileBytes(IniPath().toStdString()); }

std::vector<std::string> MainWinTest::LogLines(const QString& path) {
    std::vector<std::string> lines;
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // "mm/dd/yy hh:mm:ss " in front of every written line
        const auto stamp = line.find(' ', line.find(' ') + 1);
        lines.push_back(line.empty() || stamp == std::string::npos ? line : line.substr(stamp + 1));
    }
    return lines;
}

std::vector<QString> BoxTexts() {
    std::vector<QString> texts;
    for (const TMessageBoxCall& call : MessageBoxSeam::Calls())
        texts.push_back(call.Text);
    return texts;
}

void SetClock(int year, int month, int day, int hour, int min, int sec, int msec) {
    const TDateTime now = EncodeDate(year, month, day) + EncodeTime(hour, min, sec, msec);
    SetNowHook([now] { return now; });
}
