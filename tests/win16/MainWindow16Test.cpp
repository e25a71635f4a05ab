/*
 * Checks the main window's pixel layout, its gauge, its fixed size and the limits it puts on path
 * lengths and log size. The tests create the form through the fixture, drive it by method calls or
 * button clicks, and read back geometry, RunSettings and the recorded message boxes. Boxes are
 * answered from a queue, so an answer has to be queued before the action that shows the box.
 * RunSettings, the program directory and the command line are global and are read while the form
 * is created, so a test that changes them does so first.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "Dialogs.h"
#include "Gauge95.h"
#include "MainWinFixture.h"
#include "NoResizeForm.h"
#include "RunSettings.h"
#include "StartUp.h"
#include "SysUtils.h"
#include "ToolWindows.h"
#include "ui_MainForm.h"

using MainWindow16 = MainWinTest;

TEST_F(MainWindow16, LayoutAndGauge) {
    TMainForm& form = Create();
    const Ui::MainForm& ui = *form.Controls();
    EXPECT_EQ(form.size(), QSize(311, 390));
    EXPECT_EQ(ui.TopPanel->width(), 311);
    EXPECT_EQ(ui.BottomPanel->width(), 311);
    EXPECT_EQ(ui.DirEdit->geometry(), QRect(18, 29, 246, 20));
    EXPECT_EQ(ui.LogFileButton->geometry(), QRect(269, 105, 25, 23));
    EXPECT_EQ(ui.LogLabel->y(), 91);
    EXPECT_EQ(ui.AboutButton->x(), 245);
    EXPECT_EQ(ui.AboutButton->width(), 57);
    EXPECT_EQ(ui.CancelButton->x(), 230);
    EXPECT_EQ(ui.CancelButton->width(), 70);
    EXPECT_EQ(ui.RadioItem3->text(), QStringLiteral(" Unconditional rebuilding of all indices**"));

    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    TGauge95* gauge = form.Gauge16();
    ASSERT_NE(gauge, nullptr);
    EXPECT_EQ(gauge->parentWidget(), ui.BottomPanel);
    EXPECT_EQ(gauge->geometry(), QRect(1, 32, 309, 14));
    EXPECT_EQ(gauge->BevelStyle(), bsNone);
    // 34 boxes of 9 pixels take 306 of the gauge's 309 pixels.
    EXPECT_EQ(gauge->BoxCount(), 34);
    EXPECT_EQ(gauge->BoxWidth(), 9);
    EXPECT_TRUE(gauge->isVisible());
    EXPECT_EQ(gauge->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(ui.Gauge->isVisible());
}

TEST_F(MainWindow16, ProcessingFramesTheGaugeWhichDropsStepsPastItsMaximum) {
    TMainForm& form = CreateShown();
    TGauge95& gauge = *form.Gauge16();
    form.SetProcessing(true);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Ordalo16 [Processing]"));
    EXPECT_EQ(gauge.BevelStyle(), bsLowered);
    EXPECT_TRUE(gauge.isVisible());
    form.GaugeSetMax(5);
    EXPECT_EQ(gauge.MaxValue(), 5);
    // Four single steps reach 4. A step of 2 would give 6, past the maximum of 5, and is dropped
    // whole instead of stopping at 5. The next single step reaches 5 and the one after it is
    // dropped too.
    for (int i = 0; i < 4; ++i) form.GaugeStep();
    form.GaugeStepBy(2);   // would pass the maximum: dropped
    EXPECT_EQ(form.GaugePosition(), 4);
    form.GaugeStep();
    form.GaugeStep();
    EXPECT_EQ(form.GaugePosition(), 5);
    EXPECT_EQ(gauge.FilledBoxes(), 34);

    form.SetProcessing(false);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Ordalo16"));
    EXPECT_EQ(gauge.Progress(), 0);
    EXPECT_EQ(gauge.BevelStyle(), bsNone);
    EXPECT_TRUE(gauge.isVisible());

    // A negative maximum (a count past 32767) keeps the gauge still.
    form.GaugeSetMax(-32768);
    form.GaugeStep();
    EXPECT_EQ(form.GaugePosition(), 0);
}

TEST_F(MainWindow16, WindowKeepsItsSizeAndOnlyTheCompactSwitchChangesIt) {
    TMainForm& form = CreateShown();
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    form.resize(500, 500);
    EXPECT_EQ(form.size(), QSize(311, 390));

    form.SetCompact(true);
    EXPECT_TRUE(form.FCompact());
    // The flag must be down again once the switch is over; the resize that follows shows that the
    // new size is held just as firmly as the old one.
    EXPECT_FALSE(form.FSizing());
    EXPECT_EQ(form.size(), QSize(311, 49));
    form.resize(311, 390);
    EXPECT_EQ(form.size(), QSize(311, 49));
    form.SetCompact(false);
    EXPECT_EQ(form.size(), QSize(311, 390));

    TMinMaxInfo info;
    form.WMGetMinMaxInfo(info);
    // Equal minimum and maximum leave no range to drag the frame through.
    EXPECT_EQ(info.minTrackSize, QSize(form.OuterWidth(), form.OuterHeight()));
    EXPECT_EQ(info.maxTrackSize, info.minTrackSize);
    // The codes tried from 10 to 17 turn into 0, while their neighbours 9 and 18 pass unchanged,
    // which marks both ends of the range.
    for (const auto& [in, out] : {std::pair{9, 9}, {10, 0}, {13, 0}, {17, 0}, {18, 18}, {2, 2}})
        EXPECT_EQ(TNoResizeForm::WMNCHitTest(in), out) << in;
}

TEST_F(MainWindow16, CompactSwitchThatCannotSaveItsPositionStillHoldsTheSize) {
    TMainForm& form = CreateShown();
    // The directories in this path do not exist, so writing the position throws in the middle of
    // the switch. The window must still be full size, with its size held.
    RunSettings.IniFileName = Dir() + QStringLiteral("no/such/dir/Ordalo16.INI");
    EXPECT_THROW(form.SetCompact(true), Exception);
    EXPECT_FALSE(form.FSizing());
    form.resize(500, 500);
    EXPECT_EQ(form.size(), QSize(311, 390));
}

TEST_F(MainWindow16, IniNameAndEditorLimit) {
    TMainForm& form = CreateShown();
    EXPECT_EQ(RunSettings.IniFileName, Dir() + QStringLiteral("Ordalo16.INI"));
    int opened = 0;
    // Replaces the editor by a counter, so the test sees whether it would have been opened.
    ToolWindows.EditText = [&] {
        ++opened;
        return mrOk;
    };
    const QString log = Dir() + QStringLiteral("Run.Log");
    form.SetLogEditText(log);
    // 32758 bytes is the largest log that still opens; one byte more brings the message box, and
    // the counter stays at 1.
    testsupport::WriteFileBytes(log.toStdString(), std::string(32758, 'x'));
    form.Controls()->ViewLogButton->click();
    EXPECT_EQ(opened, 1);
    testsupport::WriteFileBytes(log.toStdString(), std::string(32759, 'x'));
    MessageBoxSeam::Reset();
    MessageBoxSeam::QueueAnswer(IDOK);
    form.Controls()->ViewLogButton->click();
    EXPECT_EQ(opened, 1);
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_TRUE(BoxTexts()[0].contains(QStringLiteral("32Kb"))) << BoxTexts()[0].toStdString();
}

TEST_F(MainWindow16, IniNameIsCutAt79Characters) {
    // With 80 d's the cut at 79 falls before the file name, whatever the length of Dir().
    const QString deep = Dir() + QString(80, QLatin1Char('d')) + QLatin1Char('/');
    SetProgramDir(deep);
    Create();
    EXPECT_EQ(RunSettings.IniFileName, (deep + QStringLiteral("Ordalo16.INI")).left(79));
}

TEST_F(MainWindow16, CommandLinePathsAreCutAt79Characters) {
    // a directory of 91 characters: its first 79 name no directory
    const QString deep = Dir() + QString(90 - Dir().size(), QLatin1Char('d')) + QLatin1Char('/');
    ASSERT_EQ(deep.size(), 91);
    ASSERT_TRUE(QDir().mkpath(deep));
    testsupport::WriteFileBytes((deep + QStringLiteral("x.cfg")).toStdString(), "[Settings]\r\n");
    // a file name that passes 79 characters in a short directory
    const QString shortDir = Dir() + QStringLiteral("s/");
    ASSERT_TRUE(QDir().mkpath(shortDir));
    // Here the directory part survives the cut and exists, so the complaint is about the file and
    // not about the path.
    const QString longName = shortDir + QString(80, QLatin1Char('f')) + QStringLiteral(".cfg");
    const struct {
        QString param, message;
    } cases[] = {
        {deep + QStringLiteral("x.cfg"), QStringLiteral("Configuration file name or path ") + deep.left(79) +
                                             QStringLiteral(" is incorrectly specified in command line.")},
        {longName, QStringLiteral("Configuration file ") + longName.left(79) + QStringLiteral(" does not exist.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.param.toStdString());
        MessageBoxSeam::Reset();
        MessageBoxSeam::QueueAnswer(IDOK);
        // Settings left by the previous case are cleared, and the old form is deleted before a new
        // one reads the command line.
        RunSettings = TRunSettings{};
        SetCommandLineParams({c.param});
        delete form_.data();
        CreateShown();
        EXPECT_EQ(BoxTexts(), std::vector<QString>{c.message});
    }
}
