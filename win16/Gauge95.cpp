/*
 * Draws progress as a row of boxes and keeps the widget's size fitted to whole boxes. Painting
 * turns the progress into a percentage and that into a number of boxes, fills them on an
 * off-screen image and copies it to the widget. Box count and size depend on each other: a new
 * count or box width sets the widget's width, while a new size recomputes the count. The gauge
 * filters its parent's events, so that an aligned one is placed again when the parent is resized
 * or replaced. Loading suspends both the fitting and the alignment.
 */
#include "Gauge95.h"

#include <QEvent>
#include <QPainter>
#include <QPalette>

#include <cmath>

QColor ColorToQColor(TColor color, const QPalette& palette) {
    if ((color & 0xFF000000u) == 0x80000000u) {
        switch (color) {
            case clHighlight: return palette.color(QPalette::Active, QPalette::Highlight);
            case clBtnShadow: return palette.color(QPalette::Active, QPalette::Dark);
            case clBtnHighlight: return palette.color(QPalette::Active, QPalette::Light);
            case clWindow: return palette.color(QPalette::Active, QPalette::Base);
            // The palette has no caption colours; this is the desktop's usual grey for them.
            case clInactiveCaption: return QColor(128, 128, 128);
            // System colours not listed above come out as the window background.
            default: return palette.color(QPalette::Active, QPalette::Window);
        }
    }
    // Red is the low byte: 0x000080FF gives red 255, green 128, blue 0.
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

namespace {

std::int16_t Border(TBevelStyle style) { return GaugeBorderWidths[style]; }

// Differences in 32-bit integer arithmetic: they wrap as the original's did.
std::int32_t Diff32(std::int32_t a, std::int32_t b) {
    // Unsigned subtraction is defined on overflow, where signed subtraction is not.
    return std::int32_t(std::uint32_t(a) - std::uint32_t(b));
}

}  // namespace

TGauge95::TGauge95(QWidget* owner) : QWidget(owner) {
    // Every pixel is painted, so the parent need not erase the area first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    // Called here because a ParentChange event sent during the base constructor could not reach
    // this class's event().
    WatchParent();
    // 20 boxes of 12 pixels and the lowered frame's 3 make 243.
    SetWidth(std::int16_t(FBoxWidth * FBoxCount + 3));
    SetHeight(24);
}

void TGauge95::SetMinValue(std::int32_t value) {
    if (value == FMinValue) return;
    FMinValue = value;
    // Repainted at once, without waiting for the event loop. Progress is not moved into the new
    // range; FilledBoxes limits what is drawn.
    repaint();
}

void TGauge95::SetMaxValue(std::int32_t value) {
    if (value == FMaxValue) return;
    FMaxValue = value;
    repaint();
}

void TGauge95::SetProgress(std::int32_t value) {
    if (value == FProgress) return;
    if (value < FMinValue || value > FMaxValue) return;
    FProgress = value;
    repaint();
}

void TGauge95::SetBevelStyle(TBevelStyle value) {
    if (value == FBevelStyle) return;
    FBevelStyle = value;
    update();
}

void TGauge95::SetBoxColor(TColor value) {
    if (value == FBoxColor) return;
    FBoxColor = value;
    update();
}

void TGauge95::SetBoxCount(std::int16_t value) {
    if (value == FBoxCount) return;
    FBoxCount = value < 1 ? std::int16_t(1) : value;
    FitToBoxes();
    update();
}

void TGauge95::SetBoxWidth(std::int16_t value) {
    if (value == FBoxWidth) return;
    FBoxWidth = value < 3 ? std::int16_t(3) : value;
    FitToBoxes();
    update();
}

void TGauge95::FitToBoxes() {
    // Adds the same border that AdjustBounds takes off, so the count survives the round trip: 34
    // boxes of 9 without a frame give 307, and (307 - 1) / 9 is 34 again.
    const int w = FBoxWidth * FBoxCount + 1 + (FBevelStyle == bsNone ? 0 : 2);
    SetBounds(std::int16_t(x()), std::int16_t(y()), std::int16_t(w), std::int16_t(height()));
}

void TGauge95::SetAlign(TAlign value) {
    if (value == FAlign) return;
    FAlign = value;
    Realign();
}

void TGauge95::SetColor(TColor value) {
    if (value == FColor) return;
    FColor = value;
    FParentColor = false;
    update();
}

void TGauge95::SetParentColor(bool value) {
    if (value == FParentColor) return;
    FParentColor = value;
    update();
}

double TGauge95::PercentDone() const {
    // Also keeps the division below from dividing by zero.
    if (FMaxValue == FMinValue) return 0;
    return double(Diff32(FProgress, FMinValue)) / double(Diff32(FMaxValue, FMinValue)) * 100.0;
}

void TGauge95::AddProgress(std::int32_t delta) {
    const std::int32_t v = std::int32_t(std::uint32_t(FProgress) + std::uint32_t(delta));
    // The test sees the wrapped sum, and a sum outside the range is dropped whole rather than cut
    // to the limit.
    if (v < FMinValue || v > FMaxValue) return;
    SetProgress(v);
    repaint();
}

void TGauge95::SetBounds(std::int16_t left, std::int16_t top, std::int16_t width, std::int16_t height) {
    std::int16_t w = width, h = height;
    AdjustBounds(w, h);
    setGeometry(left, top, w, h);
}

// Rounds a size down to whole boxes, but to no less than one box across and three pixels of box
// height. With a lowered frame and boxes of 12, a width of 100 leaves 97 inside, hence 8 boxes and
// a final width of 99. An aligned gauge keeps the full 100 and shows the rest as background, since
// its width belongs to the parent.
void TGauge95::AdjustBounds(std::int16_t& width, std::int16_t& height) {
    if (FLoading) return;
    const std::int16_t b = Border(FBevelStyle);
    std::int16_t w = std::int16_t(width - b);
    std::int16_t h = std::int16_t(height - b - 1);
    if (w < FBoxWidth) w = FBoxWidth;
    if (h < 3) h = 3;
    FBoxCount = std::int16_t(w / FBoxWidth);
    if (FAlign == alNone) w = std::int16_t(FBoxCount * FBoxWidth);
    width = std::int16_t(w + b);
    height = std::int16_t(h + b + 1);
}

void TGauge95::EndLoad() {
    FLoading = false;
    // Carries out an alignment set while loading; without one, the stored size and count remain
    // until the next SetBounds.
    Realign();
}

int TGauge95::FilledBoxes() const {
    // Truncated toward zero, as the original's Trunc; the product in the wider real type.
    const long double share = (long double)PercentDone() * FBoxCount * 0.01L;
    // A box appears only when fully earned: 99 percent of 20 boxes is 19.8, so 19 are filled. The
    // limits below matter when the range was changed around an older Progress.
    int n = int(std::trunc(share));
    if (n > FBoxCount) n = FBoxCount;
    return n < 0 ? 0 : n;
}

QImage TGauge95::PaintImage() const {
    const int w = width(), h = height();
    QImage bitmap(w, h, QImage::Format_RGB32);
    // An image without area is null, and a painter cannot draw on it.
    if (w <= 0 || h <= 0) return bitmap;
    QPainter p(&bitmap);
    QRect r(0, 0, w, h);
    const QPalette& pal = palette();
    if (FBevelStyle != bsNone) {
        const QColor shadow = ColorToQColor(clBtnShadow, pal), light = ColorToQColor(clBtnHighlight, pal);
        const QColor topLeft = FBevelStyle == bsLowered ? shadow : light;
        const QColor bottomRight = FBevelStyle == bsLowered ? light : shadow;
        // Top and left edges first; the right and bottom edges own the two far corners.
        p.fillRect(0, 0, w - 1, 1, topLeft);
        p.fillRect(0, 0, 1, h - 1, topLeft);
        p.fillRect(w - 1, 0, 1, h, bottomRight);
        p.fillRect(0, h - 1, w, 1, bottomRight);
        r.adjust(1, 1, -1, -1);
    }
    // Under ParentColor the parent's own background role is used, so the gauge blends into
    // whatever role the parent paints with.
    QColor background;
    if (FParentColor && parentWidget())
        background = parentWidget()->palette().color(parentWidget()->backgroundRole());
    else if (FParentColor)
        background = pal.color(QPalette::Window);
    else
        background = ColorToQColor(FColor, pal);
    p.fillRect(r, background);
    const QColor boxColor = ColorToQColor(isEnabled() ? FBoxColor : clInactiveCaption, pal);
    const int n = FilledBoxes();
    // Each box is two pixels narrower than its step, which leaves the gap between neighbours. At a
    // height of 24 with a frame, the box is 20 high and starts at 2, leaving one blank row above
    // and below.
    QRect box(r.left() + 1, r.top() + 1, FBoxWidth - 2, h - Border(FBevelStyle) - 1);
    for (int i = 0; i < n; ++i) {
        p.fillRect(box, boxColor);
        box.translate(FBoxWidth, 0);
    }
    return bitmap;
}

void TGauge95::Paint() {
    const QImage bitmap = PaintImage();
    QPainter canvas(this);
    canvas.drawImage(QPoint(0, 0), bitmap);
}

void TGauge95::paintEvent(QPaintEvent*) { Paint(); }

void TGauge95::WatchParent() {
    QWidget* parent = parentWidget();
    if (parent == FWatched) return;
    if (FWatched) FWatched->removeEventFilter(this);
    FWatched = parent;
    if (FWatched) FWatched->installEventFilter(this);
}

// Keeps the gauge's own thickness and stretches it along the chosen edge; alClient takes the whole
// contents area.
void TGauge95::Realign() {
    QWidget* parent = parentWidget();
    if (FAlign == alNone || !parent || FLoading) return;
    const QRect c = parent->contentsRect();
    const int w = width(), h = height();
    QRect target;
    switch (FAlign) {
        case alTop: target = QRect(c.left(), c.top(), c.width(), h); break;
        // QRect's bottom() is the last row inside, hence the + 1: contents from row 1 to 50 put a
        // gauge of height 14 at 37. The right edge works alike.
        case alBottom: target = QRect(c.left(), c.bottom() + 1 - h, c.width(), h); break;
        case alLeft: target = QRect(c.left(), c.top(), w, c.height()); break;
        case alRight: target = QRect(c.right() + 1 - w, c.top(), w, c.height()); break;
        default: target = c; break;
    }
    SetBounds(std::int16_t(target.x()), std::int16_t(target.y()), std::int16_t(target.width()),
              std::int16_t(target.height()));
}

bool TGauge95::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FWatched && event->type() == QEvent::Resize) Realign();
    return QWidget::eventFilter(watched, event);
}

bool TGauge95::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        // The filter must move to the new parent first, or its later resizes would go unnoticed.
        WatchParent();
        Realign();
    }
    return QWidget::event(event);
}
