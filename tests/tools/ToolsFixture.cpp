/*
 * Puts the program's global state into a known condition before each test and clears it
 * afterwards, so that settings, hooks and queued answers do not leak from one test to the next.
 * The free functions drive modal dialogs, the clock and the event queue.
 */
#include "ToolsFixture.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <filesystem>

#include "Application.h"
#include "DateTime.h"
#include "Dialogs.h"
#include "EditText.h"
#include "RunSettings.h"
#include "TypingMode.h"

void ToolsTest::SetUp() {
    cwd_ = QDir::currentPath();
    RunSettings = TRunSettings{};
    RunSettings.IniFileName = Path("Ordalo.INI");
    InsertMode = true;
    EditFileName.clear();
    EditingConfig = true;
    SetNowHook({});
    MessageBoxSeam::Reset();
}

void ToolsTest::TearDown() {
    // Pending deletions run first, while the test's directory is still the current one.
    FlushEvents();
    QDir::setCurrent(cwd_);
    SetNowHook({});
    SetFileDialogHook({});
    SetPrintDialogHook({});
    SetApplicationOnException({});
    SetApplicationOnMessage({});
    MessageBoxSeam::Reset();
    RunSettings = TRunSettings{};
}

QString ToolsTest::Dir() const { return QString::fromStdString(dir_.str()) + QLatin1Char('/'); }
QString ToolsTest::Path(const std::string& name) const { return Dir() + QString::fromStdString(name); }

void ToolsTest::Write(const std::string& name, const std::string& bytes) const {
    testsupport::WriteFileBytes(dir_.path() / name, bytes);
}
std::string ToolsTest::Read(const std::string& name) const { return testsupport::ReadFileBytes(dir_.path() / name); }
bool ToolsTest::Exists(const std::string& name) const { return std::filesystem::exists(dir_.path() / name); }

std::vector<QString> BoxTexts() {
    std::vector<QString> texts;
    for (const TMessageBoxCall& call : MessageBoxSeam::Calls())
        texts.push_back(call.Text);
    return texts;
}

// A zero timer fires once an event loop runs, so this must be called before the blocking call that
// opens the dialog.
void WhenModal(std::function<void()> fn) { QTimer::singleShot(0, qApp, std::move(fn)); }

void SetClock(int year, int month, int day, int hour, int min, int sec) {
    const TDateTime t = EncodeDate(year, month, day) + EncodeTime(hour, min, sec, 0);
    SetNowHook([t] { return t; });
}

// processEvents leaves deferred deletions alone, so they are sent explicitly, and once more for
// those queued by the events just handled.
void FlushEvents() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
