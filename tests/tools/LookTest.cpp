// Each tool window as it first shows: every control inside the window, every text whole, nothing
// on a group box's frame line.
#include <QPointer>
#include <QTest>

#include "AboutDlg.h"
#include "DateTime.h"
#include "EditText.h"
#include "Look.h"
#include "Main.h"
#include "PathSlct.h"
#include "Setdate.h"
#include "Settime.h"
#include "StartUp.h"
#include "ToolsFixture.h"
#include "TypingMode.h"

namespace {

class LookTest : public ToolsTest {};

template <class TForm>
void ShowAndCheck(const char* name) {
    TForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const std::string shot = std::string(name) + (classlib::kIs16Bit ? "16" : "32");
    CheckTextsFit(&form, shot.c_str());
}

TEST_F(LookTest, EveryTextShowsWhole) {
    SetProgramDir(Dir());
    QPointer<TMainForm> main = new TMainForm;
    SetClock(2024, 5, 15, 14, 30, 5);
    Write("t.log", "line 1\r\nline 2\r\n");
    EditFileName = Path("t.log");
    EditingConfig = false;
    InsertMode = false;   // "Overwrite", the longer typing-mode text
    ShowAndCheck<TEditTextForm>("EditTextForm");
    EditingConfig = true;
    Write("t.cfg", "[Settings]\r\n");
    EditFileName = Path("t.cfg");
    ShowAndCheck<TEditTextForm>("EditTextFormCfg");
    ShowAndCheck<TAboutBox>("AboutBox");
    SelectedDate = EncodeDate(2024, 5, 15);
    ShowAndCheck<TSetDateForm>("SetDateForm");
    ShowAndCheck<TSetTimeForm>("SetTimeForm");
    SelectedPath = Dir();
    ShowAndCheck<TPathSelectDlg>("PathSelectDlg");
    delete main.data();
    SetProgramDir(QString());
}

}  // namespace
