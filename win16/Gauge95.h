#pragma once
// TGauge95: the 16-bit build's progress display, a row of equal boxes filled from the left in
// proportion to Progress between MinValue and MaxValue, inside an optional one-pixel frame.
//
// Every change of position or size goes through SetBounds (SetWidth, SetHeight and the alignment
// included), which fits the size to whole boxes and recomputes BoxCount. Moving the widget with
// QWidget's own geometry calls bypasses that fitting.

#include <QColor>
#include <QImage>
#include <QWidget>

#include <array>
#include <cstdint>

// A colour of the class library: 0x00BBGGRR, or a system colour (high byte 0x80, low byte its
// index), which follows the widget's palette.
using TColor = std::uint32_t;
inline constexpr TColor clInactiveCaption = 0x80000003;
inline constexpr TColor clWindow = 0x80000005;
inline constexpr TColor clHighlight = 0x8000000D;
inline constexpr TColor clBtnShadow = 0x80000010;
inline constexpr TColor clBtnHighlight = 0x80000014;

// The colour a TColor stands for under a palette.
QColor ColorToQColor(TColor color, const QPalette& palette);

// Distinct from the class library's two-valued enumeration of its bevel control.
enum TBevelStyle : std::uint8_t { bsNone, bsLowered, bsRaised };

// Pixels across the width (the height keeps one more) that frame and margin take besides the boxes.
inline constexpr std::array<std::int16_t, 3> GaugeBorderWidths = {1, 3, 3};

// The class library's alignment of a control within its parent's client area.
enum TAlign : std::uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient };

class TGauge95 : public QWidget {
public:
    explicit TGauge95(QWidget* owner = nullptr);

    std::int32_t MinValue() const { return FMinValue; }
    std::int32_t MaxValue() const { return FMaxValue; }
    std::int32_t Progress() const { return FProgress; }
    TBevelStyle BevelStyle() const { return FBevelStyle; }
    TColor BoxColor() const { return FBoxColor; }
    std::int16_t BoxCount() const { return FBoxCount; }
    std::int16_t BoxWidth() const { return FBoxWidth; }
    TAlign Align() const { return FAlign; }
    TColor Color() const { return FColor; }
    bool ParentColor() const { return FParentColor; }

    void SetMinValue(std::int32_t value);
    void SetMaxValue(std::int32_t value);
    // A value outside MinValue..MaxValue is ignored.
    void SetProgress(std::int32_t value);
    // Keeps the size and BoxCount: a style change does not refit the boxes.
    void SetBevelStyle(TBevelStyle value);
    void SetBoxColor(TColor value);
    void SetBoxCount(std::int16_t value);   // at least 1
    void SetBoxWidth(std::int16_t value);   // at least 3
    void SetAlign(TAlign value);
    // As the class library does it: setting Color switches ParentColor off.
    void SetColor(TColor value);
    void SetParentColor(bool value);

    // The share of the range that Progress has reached, in percent; 0 for an empty range.
    double PercentDone() const;
    // Advances Progress by delta when the sum stays within the range; otherwise drops it.
    void AddProgress(std::int32_t delta);

    void SetBounds(std::int16_t left, std::int16_t top, std::int16_t width, std::int16_t height);
    void SetWidth(std::int16_t width) { SetBounds(std::int16_t(x()), std::int16_t(y()), width, std::int16_t(height())); }
    void SetHeight(std::int16_t height) { SetBounds(std::int16_t(x()), std::int16_t(y()), std::int16_t(width()), height); }

    // While loading, sizes and BoxCount stand as given (the values of a stored form).
    void BeginLoad() { FLoading = true; }
    void EndLoad();

    // What Paint puts on the screen, drawn off-screen.
    QImage PaintImage() const;
    // The number of filled boxes Progress gives.
    int FilledBoxes() const;

protected:
    void Paint();
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void AdjustBounds(std::int16_t& width, std::int16_t& height);
    void FitToBoxes();
    void Realign();
    void WatchParent();

    std::int32_t FMinValue = 0;
    std::int32_t FMaxValue = 100;
    std::int32_t FProgress = 0;
    TBevelStyle FBevelStyle = bsLowered;
    TColor FBoxColor = clHighlight;
    std::int16_t FBoxCount = 20;
    std::int16_t FBoxWidth = 12;

    // Inherited properties of the class library's controls.
    TAlign FAlign = alNone;
    TColor FColor = clWindow;
    bool FParentColor = true;
    bool FLoading = false;
    QWidget* FWatched = nullptr;
};
