/*
 * Holds the window at its current size by setting equal minimum and maximum sizes after each show
 * or resize. SetCompact lifts these limits through the sizing flag, changes the height, and lets
 * them close again around the result.
 */
#include "NoResizeForm.h"

#include <QEvent>

TNoResizeForm::TNoResizeForm(QWidget* owner) : TSavePosForm(owner) { WMNCCreate(); }

void TNoResizeForm::WMNCCreate() {
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
}

void TNoResizeForm::WMGetMinMaxInfo(TMinMaxInfo& info) const {
    if (FSizing_) return;
    info.minTrackSize = QSize(OuterWidth(), OuterHeight());
    info.maxTrackSize = info.minTrackSize;
}

void TNoResizeForm::ApplySizeLimits() {
    TMinMaxInfo info;
    WMGetMinMaxInfo(info);
    // The limits are outer sizes; Qt's are those of the client area.
    const QSize frame = frameGeometry().size() - size();
    const QSize unlimited(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // With a frame of 8 x 25, an outer size of 319 x 415 becomes a client size of 311 x 390.
    setMinimumSize((info.minTrackSize - frame).expandedTo(QSize(0, 0)));
    setMaximumSize(info.maxTrackSize == unlimited ? unlimited : (info.maxTrackSize - frame).boundedTo(unlimited));
}

void TNoResizeForm::SetCompact(bool on) {
    if (on == FCompact_) return;
    FCompact_ = on;
    FSizing_ = true;
    // The destructor restores the limits even when SavePosition or LoadPosition throws.
    struct Done {
        TNoResizeForm* form;
        ~Done() {
            form->FSizing_ = false;
            form->ApplySizeLimits();
        }
    } done{this};
    // With the flag set this opens the limits; otherwise the old fixed size would block the new
    // height.
    ApplySizeLimits();
    if (on) {
        SavePosition();
        SetClientHeight(kCompactClientHeight);
    } else {
        LoadPosition();
        SetClientHeight(kFullClientHeight);
    }
}

bool TNoResizeForm::event(QEvent* event) {
    const bool result = TSavePosForm::event(event);
    // Whatever changed the size or showed the window, the size then reached is held.
    if (event->type() == QEvent::Show || event->type() == QEvent::Resize) {
        if (!FSizing_) ApplySizeLimits();
    }
    return result;
}
