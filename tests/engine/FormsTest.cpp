/*
 * Exercises the form helpers of AppUtils.h on real Qt widgets, so a QApplication has to exist.
 * Modal calls block, so a zero-delay timer set beforehand acts from inside their event loop. The
 * cursor, main form and help handler are application-wide, and the tests leave them at their
 * defaults for the tests that follow.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "AppUtils.h"

namespace {

// Notes the cursor while it is being constructed, then closes itself with mrOk.
struct ProbeDialog : QDialog {
    static inline bool hourglassWhileCreated = false;
    explicit ProbeDialog(QWidget* parent) : QDialog(parent) {
        hourglassWhileCreated = ScreenCursor() == TCursor::crHourGlass && QApplication::overrideCursor();
        // Runs only once the modal loop is turning. Calling done() directly here would come before
        // the dialog is shown, and nothing would end the loop later.
        QTimer::singleShot(0, this, [this] { done(mrOk); });
    }
};

struct FailingDialog : QDialog {
    // The QDialog part is already built when this throws, so unwinding destroys it and the caller
    // gets no object.
    explicit FailingDialog(QWidget* parent) : QDialog(parent) { throw Exception(QStringLiteral("cannot create")); }
};

// With refuse set, the ignored event keeps the widget visible and makes close() return false.
struct Form : QWidget {
    bool refuse = false;
    void closeEvent(QCloseEvent* e) override {
        if (refuse) e->ignore();
        else e->accept();
    }
};

// Deferred deletes wait for control to return to an event loop. No loop runs around a test body,
// so they are delivered by hand.
void DrainDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

}  // namespace

TEST(ShowModalForm, HourglassWhileCreatingThenDefaultAndReleased) {
    SetScreenCursor(TCursor::crHourGlass);   // the hourglass before the call does not survive it
    // A QPointer turns null when its object is destroyed, which tells a released dialog from one
    // that is merely closed.
    QPointer<ProbeDialog> form;
    EXPECT_EQ(ShowModalForm<ProbeDialog>(form), mrOk);
    EXPECT_TRUE(ProbeDialog::hourglassWhileCreated);
    EXPECT_EQ(ScreenCursor(), TCursor::crDefault);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(form.isNull());   // released through the event loop, after the call
    DrainDeletes();
    EXPECT_TRUE(form.isNull());

    FailingDialog* failed = nullptr;
    EXPECT_THROW(ShowModalForm<FailingDialog>(failed), Exception);
    // The variable stays null when the constructor throws, and the cursor override is taken off on
    // that path too.
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(CloseOtherForms, ClosesOtherVisibleFormsAndQuitsHelp) {
    std::vector<int> help;
    // The handler holds a reference to the local list, so it has to be replaced before the test
    // returns.
    SetHelpHandler([&](int command, long) {
        help.push_back(command);
        return true;
    });
    Form main, a, b, hidden;
    SetApplicationMainForm(&main);
    main.show();
    a.show();
    b.show();

    // When the main form only hides, the other forms stay open and help is not told to quit.
    TCloseAction action = caHide;
    CloseOtherForms(action);
    EXPECT_TRUE(a.isVisible());
    EXPECT_TRUE(help.empty());

    // A refused close keeps everything else open, switches the close to none and aborts silently.
    a.refuse = true;
    action = caFree;
    EXPECT_THROW(CloseOtherForms(action), EAbort);
    EXPECT_EQ(action, caNone);
    EXPECT_TRUE(a.isVisible());
    EXPECT_TRUE(help.empty());

    // A form that cannot take the focus does the same.
    a.refuse = false;
    a.setEnabled(false);
    action = caFree;
    EXPECT_THROW(CloseOtherForms(action), EAbort);
    EXPECT_EQ(action, caNone);

    a.setEnabled(true);
    // Shown again in case the failed attempt closed it; on a visible form this changes nothing.
    b.show();
    action = caFree;
    CloseOtherForms(action);
    EXPECT_EQ(action, caFree);
    EXPECT_FALSE(a.isVisible());
    EXPECT_FALSE(b.isVisible());
    EXPECT_TRUE(main.isVisible());
    // The list covers the whole test, so a single HELP_QUIT also proves that the attempts that
    // aborted sent none.
    EXPECT_EQ(help, std::vector<int>{HELP_QUIT});
    SetHelpHandler({});
    SetApplicationMainForm(nullptr);
}

TEST(ActiveEditControl, OnlyControlsThatTakeText) {
    QWidget w;
    auto* layout = new QVBoxLayout(&w);
    auto* edit = new QLineEdit;
    auto* memo = new QPlainTextEdit;
    auto* button = new QPushButton(QStringLiteral("OK"));
    layout->addWidget(edit);
    layout->addWidget(memo);
    layout->addWidget(button);
    w.show();
    // Qt reports a focus widget only within the active window, so the window is activated before
    // setFocus.
    QApplication::setActiveWindow(&w);
    edit->setFocus();
    EXPECT_EQ(ActiveEditControl(), edit);
    memo->setFocus();
    EXPECT_EQ(ActiveEditControl(), memo);
    button->setFocus();
    EXPECT_EQ(ActiveEditControl(), nullptr);
}

TEST(ApplicationMessageBox, ShowsTheBoxAndReturnsTheButtonId) {
    MessageBoxSeam::Reset();
    QString caption;
    // Fires inside the box's own modal loop. Without the click the call below would not return.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        caption = box->windowTitle();
        EXPECT_EQ(box->icon(), QMessageBox::Question);
        box->button(QMessageBox::No)->click();
    });
    // The Qt button that was clicked comes back as its Windows id, here IDNO.
    EXPECT_EQ(ApplicationMessageBox(QStringLiteral("Save file x ?"), QStringLiteral("Confirmation"),
                                    MB_YESNOCANCEL | MB_ICONQUESTION),
              IDNO);
    EXPECT_EQ(caption, QStringLiteral("Confirmation"));
    MessageBoxSeam::Reset();
}
