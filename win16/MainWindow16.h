#pragma once
// What the 16-bit main window changes in the common layout: sizes and positions, one text, and
// the segmented gauge in place of the progress bar.

class QWidget;
class TGauge95;

// Client size of the 16-bit main window (its outer size with the standard frame is 319 x 415).
inline constexpr int kMainClientWidth16 = 311;

// Moves the form's named controls to the 16-bit layout and puts a TGauge95 into the bottom panel
// in place of the progress bar "Gauge", which stays hidden. Returns the gauge.
TGauge95* ApplyMainWindowLayout16(QWidget* form);
