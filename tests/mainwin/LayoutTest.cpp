// The main window as its layout file builds it: controls, texts, Tags, places, tab order.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTest>

#include "MainWinFixture.h"
#include "ui_MainForm.h"

namespace {

struct ControlCase {
    const char* name;
    QRect rect;        // within its panel
    const char* text;  // nullptr: not checked
    int tag;
};

// Check boxes, radio buttons and push buttons are all QAbstractButton, so three casts cover the
// kinds with a text here. Any other widget gives a null string, and a table row that expects text
// for it fails.
QString TextOf(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    return QString();
}

}  // namespace

TEST_F(MainWinTest, ControlsStandWhereTheLayoutPutsThem) {
    TMainForm& form = Create();
    const ControlCase cases[] = {
        {"Bevel2", {9, 8, 293, 127}, nullptr, 0},
        {"DirEdit", {17, 28, 248, 21}, nullptr, 2},
        {"DataPathButton", {270, 28, 23, 21}, nullptr, 2},
        {"CfgEdit", {17, 67, 248, 21}, nullptr, 2},
        {"CfgFileButton", {270, 67, 23, 21}, nullptr, 2},
        {"LogEdit", {17, 106, 248, 21}, nullptr, 2},
        {"LogFileButton", {270, 106, 23, 21}, nullptr, 2},
        {"EditCfgButton", {12, 140, 55, 24}, "Con&fig file", 2},
        {"ViewLogButton", {70, 140, 55, 24}, "&Log file", 2},
        {"DeleteLogButton", {128, 140, 55, 24}, "D&el Log", 2},
        {"HelpButton", {186, 140, 55, 24}, "&Help", 2},
        {"AboutButton", {244, 140, 55, 24}, "&About", 2},
        {"RadioGroup", {9, 166, 293, 98}, " Operation &mode ", 2},
        {"Bevel1", {9, 262, 293, 43}, nullptr, 0},
        {"AddCommentsCheckBox", {18, 267, 279, 17}, " Add comments to configuration file while creation", 2},
        {"LogEventsCheckBox", {18, 283, 274, 17}, " Log events in interactive mode", 2},
        {"StartButton", {17, 3, 67, 24}, "&Start now", 1},
        {"StartLaterButton", {87, 3, 67, 24}, "S&tart later", 1},
        {"ExitButton", {157, 3, 67, 24}, "E&xit", 1},
        {"CancelButton", {227, 3, 67, 24}, "&Cancel", 0},
        {"Gauge", {1, 32, 308, 14}, nullptr, 0},
    };
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto* w = form.findChild<QWidget*>(QString::fromLatin1(c.name));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), c.rect);
        if (c.text) {
            EXPECT_EQ(TextOf(w), QString::fromLatin1(c.text));
        }
        // Tags steer the run states: controls with 1 are hidden and those with 2 disabled while a
        // run or a wait is on. The table has 3 of the first and 14 of the second, the counts that
        // RunStatesTest.cpp relies on.
        EXPECT_EQ(w->property("Tag").toInt(), c.tag);
    }
    // Labels grow to their text from their designed corner and name their edit.
    const struct { const char* name; QPoint at; const char* text; QWidget* buddy; } labels[] = {
        {"DirLabel", {20, 12}, "&Databse directory", form.Controls()->DirEdit},
        {"CfgLabel", {20, 51}, "Co&nfiguration file name", form.Controls()->CfgEdit},
        {"LogLabel", {20, 90}, "L&og file name", form.Controls()->LogEdit},
        {"CommentLabel1", {34, 307}, " * Does not work with already damaged indices", nullptr},
        {"CommentLabel2", {33, 320}, "** Requires configuration file to exist", nullptr},
    };
    for (const auto& l : labels) {
        SCOPED_TRACE(l.name);
        auto* label = form.findChild<QLabel*>(QString::fromLatin1(l.name));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->pos(), l.at);
        EXPECT_EQ(label->text(), QString::fromLatin1(l.text));
        // The buddy receives the focus when the letter marked with & is pressed with Alt; the two
        // notes have no such letter and no buddy.
        EXPECT_EQ(label->buddy(), l.buddy);
        EXPECT_GE(label->width(), label->sizeHint().width());  // the whole text shows
    }

    const Ui::MainForm& ui = *form.Controls();
    // The two panels fill the window without a gap: 343 + 47 = 390.
    EXPECT_EQ(form.size(), QSize(310, 390));
    EXPECT_EQ(ui.TopPanel->geometry(), QRect(0, 0, 310, 343));
    EXPECT_EQ(ui.BottomPanel->geometry(), QRect(0, 343, 310, 47));
    EXPECT_EQ(ui.TopPanel->property("HelpContext").toInt(), 2);
    // Qt keeps a resize within these limits, so a change of height, such as the compact look of 49
    // while waiting, has to move them as well.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());  // not resizable
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    // pixelSize is -1 for a font given in points, so this also holds the font to pixels, the unit
    // of the fixed rectangles above.
    EXPECT_EQ(form.font().pixelSize(), 11);

    const char* items[] = {" Scan database and create configuration file*", " Check for corrupt indices",
                           " Check and rebuild only corrupt indices**", " Unconditional rebuild of all indices**",
                           " Pack tables"};
    // button(i) looks up by the id in the button group, so this ties ids 0 to 4 to the operation
    // modes that the INI file stores and ScheduleText names.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(form.RadioItems()->button(i)->text(), QString::fromLatin1(items[i]));

    // At design: mode 1, comments disabled, Cancel disabled, gauge hidden at 0 of 100.
    EXPECT_EQ(form.RadioGroupItemIndex(), 1);
    EXPECT_FALSE(ui.AddCommentsCheckBox->isEnabled());
    EXPECT_FALSE(ui.AddCommentsCheckBox->isChecked());
    EXPECT_FALSE(ui.LogEventsCheckBox->isChecked());
    EXPECT_FALSE(ui.CancelButton->isEnabled());
    EXPECT_TRUE(ui.Gauge->isHidden());
    EXPECT_EQ(ui.Gauge->maximum(), 100);
    EXPECT_TRUE(ui.StartButton->isDefault());
    // With no focus policy the three buttons stay out of the tab order below, and a click on one
    // leaves the focus where it was.
    for (QWidget* speed : {static_cast<QWidget*>(ui.DataPathButton), static_cast<QWidget*>(ui.CfgFileButton),
                           static_cast<QWidget*>(ui.LogFileButton)})
        EXPECT_EQ(speed->focusPolicy(), Qt::NoFocus);
}

// Follows Qt's focus chain instead of sending Tab keys, which would pass over controls that are
// disabled at the start, here the comments box and Cancel.
TEST_F(MainWinTest, TabGoesThroughTheControlsInTheirOrder) {
    TMainForm& form = CreateShown();
    // No widget has the application focus until the window is active, so the next check depends on
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    const Ui::MainForm& ui = *form.Controls();
    EXPECT_EQ(QApplication::focusWidget(), ui.DirEdit);  // the focus starts in the directory edit

    const QWidget* order[] = {ui.DirEdit, ui.CfgEdit, ui.LogEdit, ui.EditCfgButton, ui.ViewLogButton,
                              ui.DeleteLogButton, ui.HelpButton, ui.AboutButton, ui.RadioItem0,
                              ui.RadioItem1, ui.RadioItem2, ui.RadioItem3, ui.RadioItem4,
                              ui.AddCommentsCheckBox, ui.LogEventsCheckBox, ui.StartButton,
                              ui.StartLaterButton, ui.ExitButton, ui.CancelButton};
    QWidget* w = ui.DirEdit;
    for (const QWidget* expected : order) {
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->objectName(), expected->objectName());
        // The chain also holds panels, labels and other widgets that take no Tab, and the loop
        // skips them. The null test ends it if the chain breaks, and the ASSERT above then reports
        // it.
        do
            w = w->nextInFocusChain();
        while (w && !(w->focusPolicy() & Qt::TabFocus));
    }
}
