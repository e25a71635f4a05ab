#pragma once
// TNoResizeForm: the 16-bit main window's base. The window keeps its size: the user can neither
// drag its borders nor size or maximise it, and only SetCompact changes its height. The compact
// state lives here in the 16-bit build.

#include <QSize>

#include "SavePosForm.h"

// The size limits a window asks for before it is sized (outer sizes).
struct TMinMaxInfo {
    QSize minTrackSize{0, 0};
    QSize maxTrackSize{QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
};

// Hit-test results of the frame.
inline constexpr int HTNOWHERE = 0;
inline constexpr int HTLEFT = 10;
inline constexpr int HTBOTTOMRIGHT = 17;

class TNoResizeForm : public TSavePosForm {
    Q_OBJECT
public:
    explicit TNoResizeForm(QWidget* owner = nullptr);

    bool FCompact() const { return FCompact_; }
    bool FSizing() const { return FSizing_; }
    // Collapses the window to its bottom strip (client height 49) or restores it (390); the new
    // size is the one then held. Raises what SavePosition or LoadPosition raise.
    void SetCompact(bool on);

    // Unless sizing, both tracking sizes become the current outer size.
    void WMGetMinMaxInfo(TMinMaxInfo& info) const;
    // The borders and corners answer as no part of the window, so they offer no sizing.
    static int WMNCHitTest(int inherited) { return inherited >= HTLEFT && inherited <= HTBOTTOMRIGHT ? HTNOWHERE : inherited; }

protected:
    bool event(QEvent* event) override;

private:
    // Sizing and maximising are no commands of the window.
    void WMNCCreate();
    // Applies the limits that WMGetMinMaxInfo gives.
    void ApplySizeLimits();

    bool FSizing_ = false;
    bool FCompact_ = false;
};
