/*
 * Measures the controls of shown windows against the space they have and reports each misfit as a
 * test failure. CheckEveryWindow prepares the globals and files a window reads, then ShowAndCheck
 * builds the window, waits until it is exposed, lets the caller's settle function run and passes
 * it to CheckTextsFit. The order matters, because the forms are constructed from those globals.
 * Failures do not stop the run, so one pass reports on the later windows too.
 */
#include "Look.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QPointer>
#include <QTest>
#include <QWindow>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include "AboutDlg.h"
#include "DateTime.h"
#include "EditText.h"
#include "Fixtures.h"
#include "GroupFrame.h"
#include "Main.h"
#include "PathSlct.h"
#include "Setdate.h"
#include "Settime.h"
#include "StartUp.h"
#include "TypingMode.h"

namespace {

// Turns a caption into what is drawn: "&&" is a literal ampersand, a single "&" marks the shortcut
// letter. The placeholder keeps the doubled ones from being removed, so "A && &B" gives "A & B".
QString Shown(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    return text.replace(QChar(1), QLatin1Char('&'));
}

// The lines a group box draws, as thin rectangles in its own coordinates.
std::vector<QRect> FrameLines(QGroupBox* box) {
    QStyleOptionGroupBox opt;
    opt.initFrom(box);
    opt.text = box->title();
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    // A box with its own group frame is asked for that rectangle; for others the style works it
    // out from the title and font.
    const QRect frame = HasGroupFrame(box)
                            ? GroupFrameRect(box)
                            : box->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxFrame, box);
    // Each line is two pixels thick. QRect's bottom and right are the last pixels inside, so with
    // top 0 and height 10 bottom is 9 and the lower line covers rows 8 and 9.
    return {QRect(frame.left(), frame.top(), frame.width(), 2), QRect(frame.left(), frame.bottom() - 1, frame.width(), 2),
            QRect(frame.left(), frame.top(), 2, frame.height()), QRect(frame.right() - 1, frame.top(), 2, frame.height())};
}

}  // namespace

QRect InParent(const QWidget* w, const QWidget* ancestor) { return QRect(w->mapTo(ancestor, QPoint(0, 0)), w->size()); }

void CheckTextsFit(QWidget* window, const char* name) {
    SCOPED_TRACE(name);
    const QList<QWidget*> all = window->findChildren<QWidget*>();
    for (QWidget* w : all) {
        // Pages and controls hidden on purpose are passed over, since their geometry need not be
        // settled.
        if (!w->isVisibleTo(window))
            continue;
        const std::string id = w->objectName().toStdString();
        EXPECT_TRUE(window->rect().contains(InParent(w, window))) << id;
        const QFontMetrics metrics(w->font());
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->wordWrap() && !label->text().isEmpty()) {
            EXPECT_LE(metrics.horizontalAdvance(Shown(label->text())), label->contentsRect().width()) << id;
            EXPECT_LE(metrics.height(), label->height() + 1) << id;
        } else if (auto* push = qobject_cast<QPushButton*>(w)) {
            // A button needs six pixels more than its text.
            EXPECT_LE(metrics.horizontalAdvance(Shown(push->text())) + 6, push->width()) << id;
        } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
            // The size hint is used here because it includes the round indicator and the gap
            // beside it.
            EXPECT_LE(radio->sizeHint().width(), radio->width()) << id;
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            // its own controls and those beside it
            QList<QWidget*> near = box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
            if (box->parentWidget())
                near += box->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
            for (QWidget* other : near) {
                // a bevel beside the box is drawing, not a control
                const bool bevel = QByteArray(other->metaObject()->className()) == "QFrame" &&
                                   other->findChildren<QWidget*>().isEmpty();
                if (other == box || bevel || !other->isVisibleTo(window) || other->isWindow())
                    continue;
                // Brought into the box's own coordinates by way of the window, because the other
                // control may be a child or a sibling of the box.
                const QRect at(box->mapFrom(window, other->mapTo(window, QPoint(0, 0))), other->size());
                for (const QRect& line : FrameLines(box))
                    EXPECT_FALSE(line.intersects(at)) << other->objectName().toStdString() << " on the frame of " << id;
            }
        }
    }
    const QByteArray dir = qgetenv("ORDALO_SHOT_DIR");
    // The checks are finished by now; without the variable no picture is written.
    if (dir.isEmpty())
        return;
    const QString file = QString::fromLocal8Bit(dir) + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png");
    // on a real screen the picture takes the window manager's frame in too
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        const QRect frame = window->windowHandle()->frameGeometry();
        window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).save(file);
    } else {
        window->grab().save(file);
    }
}

namespace {

// A failed wait returns from this function alone, so the caller goes on with its next window. The
// build's suffix keeps the pictures of the two builds apart.
template <class TForm>
void ShowAndCheck(const char* prefix, const char* name, const std::function<void(QWidget&)>& settle) {
    TForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    settle(form);
    const std::string shot = std::string(prefix) + name + (classlib::kIs16Bit ? "16" : "32");
    CheckTextsFit(&form, shot.c_str());
}

}  // namespace

void CheckEveryWindow(const QString& dir, const char* prefix, const std::function<void(QWidget&)>& settle) {
    SetProgramDir(dir);
    ShowAndCheck<TMainForm>(prefix, "MainForm", settle);
    // Created after the first check, whose main form is already destroyed by then. It stays alive
    // until the tool windows are done.
    QPointer<TMainForm> main = new TMainForm;   // the tool windows' owner, hidden
    testsupport::WriteFileBytes((dir + QStringLiteral("t.log")).toStdString(), "line 1\r\nline 2\r\n");
    EditFileName = dir + QStringLiteral("t.log");
    EditingConfig = false;
    InsertMode = false;   // "Overwrite", the longer typing-mode text
    ShowAndCheck<TEditTextForm>(prefix, "EditTextForm", settle);
    testsupport::WriteFileBytes((dir + QStringLiteral("t.cfg")).toStdString(), "[Settings]\r\n");
    EditFileName = dir + QStringLiteral("t.cfg");
    EditingConfig = true;
    ShowAndCheck<TEditTextForm>(prefix, "EditTextFormCfg", settle);
    ShowAndCheck<TAboutBox>(prefix, "AboutBox", settle);
    // The date dialog is opened without its usual entry function, so the date it starts from is
    // set here.
    SelectedDate = EncodeDate(2024, 5, 15);
    ShowAndCheck<TSetDateForm>(prefix, "SetDateForm", settle);
    ShowAndCheck<TSetTimeForm>(prefix, "SetTimeForm", settle);
    SelectedPath = dir;
    ShowAndCheck<TPathSelectDlg>(prefix, "PathSelectDlg", settle);
    // The form goes while the program directory is still set; the directory is reset last.
    delete main.data();
    SetProgramDir(QString());
}
