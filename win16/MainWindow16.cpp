/*
 * Rearranges an already built form by looking up its controls by object name and giving them fixed
 * places and widths. It then creates the segmented gauge in the progress bar's panel, sets it up
 * in loading mode, and hides and disables the old bar. Controls missing from the rows and button
 * lists are passed over.
 */
#include "MainWindow16.h"

#include <QAbstractButton>
#include <QWidget>

#include "Gauge95.h"

namespace {

QWidget* Control(QWidget* form, const char* name) {
    return form->findChild<QWidget*>(QString::fromLatin1(name));
}

void Place(QWidget* form, const char* name, int left, int top, int width = -1, int height = -1) {
    QWidget* w = Control(form, name);
    if (!w) return;
    w->setGeometry(left, top, width < 0 ? w->width() : width, height < 0 ? w->height() : height);
}

void SetWidth(QWidget* form, const char* name, int width) {
    if (QWidget* w = Control(form, name)) {
        // The limits come first because resize is held within them; being equal, they also fix the
        // width afterwards.
        w->setMinimumWidth(width);
        w->setMaximumWidth(width);
        w->resize(width, w->height());
    }
}

}  // namespace

TGauge95* ApplyMainWindowLayout16(QWidget* form) {
    form->setFixedWidth(kMainClientWidth16);
    SetWidth(form, "TopPanel", kMainClientWidth16);
    SetWidth(form, "BottomPanel", kMainClientWidth16);
    Place(form, "Bevel2", 9, 9);

    struct Row {
        const char *label, *edit, *button;
        int labelTop, editTop, buttonTop;
    };
    // The three rows repeat at a step of 39 pixels, with each edit 16 below its label's top and
    // each button 14 below.
    for (const Row& r : {Row{"DirLabel", "DirEdit", "DataPathButton", 13, 29, 27},
                         Row{"CfgLabel", "CfgEdit", "CfgFileButton", 52, 68, 66},
                         Row{"LogLabel", "LogEdit", "LogFileButton", 91, 107, 105}}) {
        if (QWidget* label = Control(form, r.label)) label->move(label->x(), r.labelTop);
        Place(form, r.edit, 18, r.editTop, 246, 20);
        Place(form, r.button, 269, r.buttonTop, 25, 23);
    }
    const char* tools[] = {"EditCfgButton", "ViewLogButton", "DeleteLogButton", "HelpButton", "AboutButton"};
    // A step of 59 with buttons 57 wide leaves gaps of 2 and a margin of 9 at both ends of the 311
    // pixels.
    const int toolLefts[] = {9, 68, 127, 186, 245};
    for (int i = 0; i < 5; ++i)
        if (QWidget* b = Control(form, tools[i])) Place(form, tools[i], toolLefts[i], b->y(), 57);
    const char* runs[] = {"StartButton", "StartLaterButton", "ExitButton", "CancelButton"};
    const int runLefts[] = {11, 84, 157, 230};
    for (int i = 0; i < 4; ++i)
        if (QWidget* b = Control(form, runs[i])) Place(form, runs[i], runLefts[i], b->y(), 70);
    if (auto* item = qobject_cast<QAbstractButton*>(Control(form, "RadioItem3")))
        item->setText(QStringLiteral(" Unconditional rebuilding of all indices**"));

    // The gauge as stored in the form: its stored size and box count stand until it is aligned.
    QWidget* bar = Control(form, "Gauge");
    QWidget* panel = bar ? bar->parentWidget() : Control(form, "BottomPanel");
    // The panel's one-pixel bevel is the edge that the aligned gauge keeps off.
    panel->setContentsMargins(1, 1, 1, 1);
    auto* gauge = new TGauge95(panel);
    gauge->setObjectName(QStringLiteral("Gauge95"));
    // Loading mode keeps SetBounds from recomputing the count while the values are still
    // incomplete.
    gauge->BeginLoad();
    gauge->SetBounds(1, 32, 309, 14);
    gauge->SetBevelStyle(bsNone);
    gauge->SetBoxCount(34);
    gauge->SetBoxWidth(9);
    // Repeated because SetBoxCount and SetBoxWidth each refit the width, the latter to 34 x 9 + 1
    // = 307.
    gauge->SetBounds(1, 32, 309, 14);
    gauge->SetProgress(0);
    gauge->SetAlign(alBottom);
    // Now the alignment takes effect. In a panel 311 wide the margins leave 309, and (309 - 1) / 9
    // gives the same 34 boxes.
    gauge->EndLoad();
    gauge->show();
    if (bar) {
        bar->hide();
        bar->setEnabled(false);
    }
    return gauge;
}
