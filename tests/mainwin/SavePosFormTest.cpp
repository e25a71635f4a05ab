// Saved window positions: restoring, the on-screen test, centring, the compact state, closing.
#include <QWindow>
#include <QDir>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <filesystem>
#include <optional>

#include "MainWinFixture.h"
#include "RunSettings.h"
#include "SavePosForm.h"
#include "SysUtils.h"
#include "ui_MainForm.h"

// A resizable window of its own class, as the editor is.
class TSizedTestForm : public TSavePosSizeForm {
    Q_OBJECT
public:
    // The designed size of 400 by 300 is set before the placing steps, so it is what remains when
    // the stored entry gives no usable size. The ini file has to be written before an object is
    // made.
    TSizedTestForm() {
        resize(400, 300);
        Loaded();
        PlaceForm();
    }
};

namespace {

// The whole screen is measured, not just the part that panels leave free.
QSize Screen() { return QGuiApplication::primaryScreen()->geometry().size(); }

// A window larger than the screen would get a negative corner, which the lower bound of 0
// prevents: 1280 wide on a screen of 800 gives -240, hence 0. A width of 310 there gives 245.
QPoint Centred(QSize size) {
    return {std::max((Screen().width() - size.width()) / 2, 0), std::max((Screen().height() - size.height()) / 2, 0)};
}

std::string WindowPos(const std::string& key, const std::string& value) {
    return "[WindowPos]\n" + key + "=" + value + "\n";
}

}  // namespace

TEST_F(MainWinTest, TheMainWindowComesBackWhereItWasOrCentred) {
    const QSize size(310, 390);
    const QPoint centred = Centred(size);
    // The last left edge still accepted: the window may stick out by five pixels. On a screen 800
    // wide that is 800 - 310 + 5 = 495, while 496 already centres the window.
    const int right = Screen().width() - size.width() + 5;
    const int bottom = Screen().height() - size.height() + 5;
    struct Case {
        std::string value;  // empty: no key
        QPoint expected;
    };
    // The same five pixels hold at the left and top, so -5 is kept and -6 is not. One bad
    // coordinate gives up both, and text that does not hold two numbers counts as no position.
    const Case cases[] = {
        {"", centred},
        {"100,50", {100, 50}},
        {"-5,-5", {-5, -5}},
        {"-6,0", centred},
        {"0,-6", centred},
        {std::to_string(right) + ",0", {right, 0}},
        {std::to_string(right + 1) + ",0", centred},
        {"0," + std::to_string(bottom), {0, bottom}},
        {"0," + std::to_string(bottom + 1), centred},
        {"ab,cd", centred},
        {"100", centred},
        {"100,", centred},
        {",20", centred},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The section exists but holds another window's key only, which tests an absent key rather
        // than an absent file.
        WriteIni(c.value.empty() ? "[WindowPos]\nEditTextForm=1,1\n" : WindowPos("MainForm", c.value));
        delete form_.data();
        EXPECT_EQ(Create().pos(), c.expected);
        // An unreadable position is ignored silently, without a message box.
        EXPECT_TRUE(BoxTexts().empty());
    }
}

TEST_F(MainWinTest, ASizedWindowRestoresItsSize) {
    // No main window is made in this test, so the ini file is named by hand before the first form
    // looks for its entry.
    RunSettings.IniFileName = IniPath();
    struct Case {
        std::string value;
        QPoint pos;
        QSize size;
    };
    // With three numbers the position still counts. One unreadable number in a full set of four
    // spoils the position too, so the last case is centred although 10,20 could be read.
    const Case cases[] = {
        {"10,20,500,350", {10, 20}, {500, 350}},
        {"10,20,600", {10, 20}, {400, 300}},  // three numbers: the designed size stays
        // larger than the screen: every digit comes back, and the window is centred in that size
        {"0,0,1280,1000", Centred({1280, 1000}), {1280, 1000}},
        {"10,20,x,350", Centred({400, 300}), {400, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        WriteIni(WindowPos("SizedTestForm", c.value));
        TSizedTestForm form;
        EXPECT_EQ(form.pos(), c.pos);
        EXPECT_EQ(form.size(), c.size);
    }
    TSizedTestForm form;
    form.move(7, 8);
    form.resize(420, 310);
    form.SavePosition();
    // The key is the class name without its leading T, and the value is left, top, width and
    // height.
    EXPECT_NE(ReadIni().find("SizedTestForm=7,8,420,310"), std::string::npos);
}

TEST_F(MainWinTest, CompactSavesOnceAndComesBackToTheSavedPlace) {
    TMainForm& form = CreateShown();
    form.move(120, 80);
    form.SetCompact(true);
    EXPECT_TRUE(form.FCompact());
    EXPECT_EQ(form.height(), 49);
    // Pending events must run before the panel's geometry is read. Its top of 2 and height of 47
    // add up to the window's 49.
    QCoreApplication::processEvents();
    EXPECT_EQ(form.Controls()->BottomPanel->geometry(), QRect(0, 2, 310, 47));
    EXPECT_NE(ReadIni().find("MainForm=120,80"), std::string::npos);

    // The file now names a place where the window is not. A second save would overwrite it with
    // the window's own position, so finding 30,40 shows that none took place.
    WriteIni(WindowPos("MainForm", "30,40"));
    form.SetCompact(true);  // no change: nothing saved
    EXPECT_NE(ReadIni().find("MainForm=30,40"), std::string::npos);

    // Moved away first, so that 30,40 can only come from the ini file and not from where the
    // window happens to be.
    form.move(0, 0);
    form.SetCompact(false);
    EXPECT_FALSE(form.FCompact());
    EXPECT_EQ(form.pos(), QPoint(30, 40));
    EXPECT_EQ(form.height(), 390);
}

TEST_F(MainWinTest, ClosingSavesThePositionThenTheSettings) {
    // through the frame and through Exit alike
    for (bool frame : {true, false}) {
        SCOPED_TRACE(frame ? "frame" : "Exit");
        // Without the file of the previous round, whatever is found below was written by this
        // close.
        std::filesystem::remove(IniPath().toStdString());
        TMainForm& form = CreateShown();
        form.move(40, 30);
        if (frame)
            form.windowHandle()->close();   // the road of the close box and Alt+F4
        else
            form.Controls()->ExitButton->click();
        // No event loop runs here to carry out a deferred deletion, so it is asked for explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(form_.isNull());  // the main window is freed
        const std::string ini = ReadIni();
        EXPECT_NE(ini.find("MainForm=40,30"), std::string::npos);
        EXPECT_NE(ini.find("OperationMode=1"), std::string::npos);
    }
}

TEST_F(MainWinTest, AnUnwritableIniKeepsTheWindowOpen) {
    TMainForm& form = CreateShown();
    // A directory bearing the ini file's name makes writing fail whatever rights the user has.
    ASSERT_TRUE(QDir().mkpath(IniPath()));
    const QString positionError = QStringLiteral("Unable to write to ") + IniPath() + QLatin1Char('.');
    form.close();
    form.Controls()->ExitButton->click();
    // Both roads stop at the saving of the position, one message each.
    EXPECT_EQ(BoxTexts(), (std::vector<QString>{positionError, positionError}));
    EXPECT_TRUE(form.isVisible());
    // a close that reaches the close handler directly fails at the first key of the settings
    try {
        form.Close();
        ADD_FAILURE() << "closed";
    } catch (const Exception& e) {
        // The message names a settings key, so this road fails in the settings and not in the
        // position.
        EXPECT_EQ(e.Message(), QStringLiteral("Error while writing OperationMode entry into configuration file ") +
                                   IniPath());
    }
    EXPECT_TRUE(form.isVisible());
}

TEST(PositionTextToInt, ConvertsAsTheRunTimeLibraryDoes) {
    struct Case {
        const char* text;
        std::optional<int> value;
    };
    // Leading blanks and a $ for hexadecimal are accepted ($1F is 16 + 15 = 31), trailing blanks
    // are not. The lowest int is written as a subtraction because 2147483648 does not fit an int
    // literal.
    const Case cases[] = {{"0", 0},        {"-5", -5},   {"1000", 1000}, {" 12", 12},    {"$1F", 31},
                          {"", {}},        {"ab", {}},   {"12 ", {}},    {"1,2", {}},    {"-", {}},
                          {"2147483647", 2147483647},    {"2147483648", {}}, {"-2147483648", -2147483647 - 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.value) {
            EXPECT_EQ(PositionTextToInt(QString::fromLatin1(c.text)), *c.value);
        } else {
            EXPECT_THROW(PositionTextToInt(QString::fromLatin1(c.text)), EConvertError);
        }
    }
}

#include "SavePosFormTest.moc"
