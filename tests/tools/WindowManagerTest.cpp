// The windows under a real X server with a window manager, where they have frames: the editor
// comes back in the outer place and size it was closed with, the main window at its outer place,
// and every window shows its texts whole (with ORDALO_SHOT_DIR set, a picture of each, frame and all).
#include <QAction>
#include <QPointer>
#include <QTest>
#include <QWindow>

#include <ostream>

#include "AboutDlg.h"
#include "DateTime.h"
#include "EditText.h"
#include "IniFiles.h"
#include "Look.h"
#include "Main.h"
#include "PathSlct.h"
#include "RunSettings.h"
#include "Setdate.h"
#include "Settime.h"
#include "StartUp.h"
#include "ToolsFixture.h"
#include "WmTest.h"

void PrintTo(const QRect& r, std::ostream* os) { *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height(); }
void PrintTo(const QPoint& p, std::ostream* os) { *os << p.x() << "," << p.y(); }

namespace {

class WindowManagerTest : public ToolsTest {
protected:
    void SetUp() override {
        ToolsTest::SetUp();
        if (!WindowManagerRunning())
            GTEST_SKIP() << "needs Xvfb and openbox";
    }
    void SavePlace(const QString& key, const QString& value) {
        TIniFile(RunSettings.IniFileName).WriteString(QStringLiteral("WindowPos"), key, value);
    }
    QString SavedPlace(const QString& key) {
        return TIniFile(RunSettings.IniFileName).ReadString(QStringLiteral("WindowPos"), key, QString());
    }
};

// Waits (at most 5 s) until the window manager has framed the window.
bool Framed(QWidget& w) {
    return QTest::qWaitFor([&] { return w.windowHandle() && !w.windowHandle()->frameMargins().isNull(); }, 5000);
}

// The frame once it is where asked, or after 5 s wherever it is.
QRect FramedAt(QWidget& w, const QRect& wanted) {
    (void)QTest::qWaitFor([&] { return w.frameGeometry() != w.geometry() && w.frameGeometry() == wanted; }, 5000);
    return w.frameGeometry();
}

TEST_F(WindowManagerTest, EditorComesBackInTheOuterPlaceAndSizeItWasClosedWith) {
    Write("t.cfg", "x\r\n");
    EditFileName = Path("t.cfg");
    SavePlace(QStringLiteral("EditTextForm"), QStringLiteral("100,80,507,415"));
    QRect wanted(100, 80, 507, 415);
    for (int opening = 0; opening < 3; ++opening) {
        SCOPED_TRACE(opening);
        WhenModal([&] {
            ASSERT_NE(EditTextForm, nullptr);
            EXPECT_EQ(FramedAt(*EditTextForm, wanted), wanted);
            if (opening == 1) {   // the user moves and sizes it by its frame
                wanted = QRect(140, 60, 560, 380);
                const QSize frame = EditTextForm->frameGeometry().size() - EditTextForm->size();
                EditTextForm->move(wanted.topLeft());
                EditTextForm->resize(wanted.size() - frame);
                EXPECT_EQ(FramedAt(*EditTextForm, wanted), wanted);
            }
            EditTextForm->Item("CloseItem")->trigger();
        });
        ShowEditTextForm();
        EXPECT_EQ(SavedPlace(QStringLiteral("EditTextForm")),
                  QStringLiteral("%1,%2,%3,%4").arg(wanted.x()).arg(wanted.y()).arg(wanted.width()).arg(wanted.height()));
    }
}

TEST_F(WindowManagerTest, MainWindowComesBackAtItsOuterPlace) {
    SetProgramDir(Dir());
    RunSettings.IniFileName = Dir() + QString::fromLatin1(classlib::kAppTitle) + QStringLiteral(".INI");
    SavePlace(QStringLiteral("MainForm"), QStringLiteral("60,50"));
    QPointer<TMainForm> main = new TMainForm;
    main->show();
    ASSERT_TRUE(Framed(*main));
    EXPECT_EQ(FramedAt(*main, QRect(QPoint(60, 50), main->frameGeometry().size())).topLeft(), QPoint(60, 50));
    delete main.data();
    SetProgramDir(QString());
}

TEST_F(WindowManagerTest, EveryWindowShowsItsTextsWhole) {
    SetClock(2024, 5, 15, 14, 30, 5);
    CheckEveryWindow(Dir(), "framed-", [](QWidget& w) {
        EXPECT_TRUE(Framed(w));
        QTest::qWait(200);   // a size taken again with the frame settles before the picture
    });
}

}  // namespace
