/*
 * Checks the segmented gauge through its properties and, pixel by pixel, through the image it
 * paints. A test palette gives each painted part its own colour, so one pixel tells which part
 * covers it. The expected sizes follow from one rule: the width is the number of boxes times the
 * box width, plus 3 with a bevel or plus 1 without.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPalette>
#include <QWidget>

#include <memory>

#include "Gauge95.h"

namespace {

// All five differ, so no part of the gauge can be mistaken for another.
const QColor kBox(200, 0, 0), kShadow(10, 10, 10), kLight(250, 250, 250), kBase(0, 0, 200),
    kParentBack(0, 150, 0);

QPalette TestPalette() {
    QPalette p;
    p.setColor(QPalette::Highlight, kBox);
    p.setColor(QPalette::Dark, kShadow);
    p.setColor(QPalette::Light, kLight);
    p.setColor(QPalette::Base, kBase);
    p.setColor(QPalette::Window, kParentBack);
    return p;
}

// A gauge in a parent whose background is kParentBack, with the test palette.
struct Gauged {
    // Declared before the gauge because members are initialised in this order and the gauge needs
    // its parent. The parent also owns and deletes it, hence the raw pointer.
    QWidget parent;
    TGauge95* gauge;
    Gauged() : gauge(new TGauge95(&parent)) {
        parent.setPalette(TestPalette());
        parent.resize(400, 100);
    }
    // Paints afresh on each call, so it shows the properties as they are now.
    QColor At(int x, int y) const { return gauge->PaintImage().pixelColor(x, y); }
};

// Columns of the image's middle row that hold the box colour.
int BoxPixelsInRow(const QImage& img, int y, const QColor& box) {
    // Counts in whichever row is given; each comparison adds 0 or 1.
    int n = 0;
    for (int x = 0; x < img.width(); ++x) n += img.pixelColor(x, y) == box;
    return n;
}

}  // namespace

TEST(Gauge95, NewGaugeIsLoweredWithTwentyEmptyBoxes) {
    Gauged g;
    TGauge95& gauge = *g.gauge;
    // 20 boxes of 12 pixels plus 3.
    EXPECT_EQ(gauge.width(), 243);
    EXPECT_EQ(gauge.height(), 24);
    EXPECT_EQ(gauge.BevelStyle(), bsLowered);
    EXPECT_EQ(gauge.BoxCount(), 20);
    EXPECT_EQ(gauge.BoxWidth(), 12);
    EXPECT_EQ(gauge.MinValue(), 0);
    EXPECT_EQ(gauge.MaxValue(), 100);
    EXPECT_EQ(gauge.Progress(), 0);
    EXPECT_FALSE(gauge.focusPolicy() & Qt::TabFocus);
    const QImage img = gauge.PaintImage();
    EXPECT_EQ(BoxPixelsInRow(img, 12, kBox), 0);
    // Sunken frame: dark top and left, light right and bottom (which own the far corners).
    EXPECT_EQ(img.pixelColor(0, 0), kShadow);
    EXPECT_EQ(img.pixelColor(0, 22), kShadow);
    EXPECT_EQ(img.pixelColor(241, 0), kShadow);
    EXPECT_EQ(img.pixelColor(242, 0), kLight);
    EXPECT_EQ(img.pixelColor(0, 23), kLight);
    EXPECT_EQ(img.pixelColor(242, 23), kLight);
    EXPECT_EQ(img.pixelColor(1, 1), kParentBack);

    gauge.SetBevelStyle(bsRaised);
    EXPECT_EQ(g.At(0, 0), kLight);
    EXPECT_EQ(g.At(242, 23), kShadow);

    // Full: 20 boxes of 10 pixels with 2-pixel gaps, one pixel inside the frame.
    gauge.SetBevelStyle(bsLowered);
    gauge.SetProgress(100);
    const QImage full = gauge.PaintImage();
    // A box width of 12 is 10 coloured pixels and a gap of 2, so 20 boxes colour 200 pixels.
    EXPECT_EQ(BoxPixelsInRow(full, 12, kBox), 200);
    EXPECT_EQ(full.pixelColor(1, 12), kParentBack);
    EXPECT_EQ(full.pixelColor(2, 12), kBox);
    EXPECT_EQ(full.pixelColor(11, 12), kBox);
    EXPECT_EQ(full.pixelColor(12, 12), kParentBack);
    EXPECT_EQ(full.pixelColor(13, 12), kParentBack);
    // Boxes start every 12 pixels from x = 2; the last starts at 2 + 19 * 12 = 230 and ends at
    // 239.
    EXPECT_EQ(full.pixelColor(14, 12), kBox);
    EXPECT_EQ(full.pixelColor(239, 12), kBox);
    EXPECT_EQ(full.pixelColor(240, 12), kParentBack);
    // One-pixel margin above and below the boxes.
    EXPECT_EQ(full.pixelColor(2, 1), kParentBack);
    EXPECT_EQ(full.pixelColor(2, 2), kBox);
    EXPECT_EQ(full.pixelColor(2, 21), kBox);
    EXPECT_EQ(full.pixelColor(2, 22), kParentBack);
}

TEST(Gauge95, FilledBoxesFollowProgressWithinTheRange) {
    // The share done is (progress - min) / (max - min), and the boxes are that share of 20,
    // truncated and kept within 0 to 20. For 60..100 at 50 it is -10 / 40, so -25 percent and no
    // box; for 0..40 at 50 it would be 25 boxes, cut to 20.
    struct Case {
        std::int32_t min, max, progress;   // progress set first, then min and max
        int boxes;
        double percent;
    };
    const Case cases[] = {
        {0, 100, 50, 10, 50},
        {0, 100, 99, 19, 99},    // 19.8 truncated
        {0, 100, 100, 20, 100},
        {0, 100, 0, 0, 0},
        {0, 100, 4, 0, 4},       // 0.8 of a box
        {30, 30, 30, 0, 0},      // empty range
        {0, 40, 50, 20, 125},    // maximum lowered below Progress: capped at BoxCount
        {60, 100, 50, 0, -25},   // minimum raised above Progress
        {-100, 100, 0, 10, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " at " << c.progress);
        TGauge95 gauge;
        // SetProgress ignores values outside the range, so the range is opened wide first.
        // Narrowing it later leaves Progress alone, even when that puts it outside.
        gauge.SetMinValue(-1000);
        gauge.SetMaxValue(1000);
        gauge.SetProgress(c.progress);
        gauge.SetMinValue(c.min);
        gauge.SetMaxValue(c.max);
        EXPECT_DOUBLE_EQ(gauge.PercentDone(), c.percent);
        EXPECT_EQ(gauge.FilledBoxes(), c.boxes);
        EXPECT_EQ(BoxPixelsInRow(gauge.PaintImage(), 12, ColorToQColor(clHighlight, gauge.palette())),
                  c.boxes * 10);
    }
}

TEST(Gauge95, ProgressOutsideTheRangeIsDroppedNotClamped) {
    TGauge95 gauge;
    gauge.SetProgress(150);
    EXPECT_EQ(gauge.Progress(), 0);
    gauge.SetProgress(-1);
    EXPECT_EQ(gauge.Progress(), 0);
    gauge.SetProgress(95);
    // 95 + 10 is past the maximum, so the whole step is dropped and the value stays at 95 instead
    // of stopping at 100.
    gauge.AddProgress(10);
    EXPECT_EQ(gauge.Progress(), 95);
    gauge.AddProgress(5);
    EXPECT_EQ(gauge.Progress(), 100);
    gauge.AddProgress(-101);
    EXPECT_EQ(gauge.Progress(), 100);
    gauge.AddProgress(-100);
    EXPECT_EQ(gauge.Progress(), 0);
    // The sum is taken in 32 bits: it wraps instead of saturating.
    gauge.SetMinValue(INT32_MIN);
    // The range is widened to all 32-bit values, so the wrapped sum is inside it and is accepted,
    // not dropped.
    gauge.SetProgress(INT32_MIN + 5);
    gauge.SetMaxValue(INT32_MAX);
    gauge.SetProgress(INT32_MAX);
    gauge.AddProgress(1);
    EXPECT_EQ(gauge.Progress(), INT32_MIN);
}

TEST(Gauge95, SizeSnapsToWholeBoxes) {
    TGauge95 gauge;
    // The box width has a minimum of 3, and the box count below a minimum of 1.
    gauge.SetBoxWidth(2);
    EXPECT_EQ(gauge.BoxWidth(), 3);
    gauge.SetBoxWidth(12);
    gauge.SetBoxCount(0);
    EXPECT_EQ(gauge.BoxCount(), 1);
    EXPECT_EQ(gauge.width(), 15);
    gauge.SetBoxCount(10);
    EXPECT_EQ(gauge.width(), 123);

    // (100 - 3) / 12 gives 8 whole boxes, and the width shrinks to 8 * 12 + 3 = 99.
    gauge.SetWidth(100);
    EXPECT_EQ(gauge.BoxCount(), 8);
    EXPECT_EQ(gauge.width(), 99);
    // The smallest height is 7 with a bevel and 5 without, the difference being the two frame
    // lines.
    gauge.SetHeight(5);
    EXPECT_EQ(gauge.height(), 7);
    gauge.SetWidth(3);   // never narrower than one box
    EXPECT_EQ(gauge.BoxCount(), 1);
    EXPECT_EQ(gauge.width(), 15);

    gauge.SetBevelStyle(bsNone);
    gauge.SetHeight(0);
    EXPECT_EQ(gauge.height(), 5);
    gauge.SetBoxCount(4);
    // Without a bevel, 4 * 12 + 1.
    EXPECT_EQ(gauge.width(), 49);
}

TEST(Gauge95, BevelChangeKeepsTheSizeAndMovesTheBoxes) {
    Gauged g;
    TGauge95& gauge = *g.gauge;
    gauge.SetBevelStyle(bsNone);
    gauge.SetWidth(121);   // 10 boxes + 1
    gauge.SetProgress(100);
    ASSERT_EQ(gauge.BoxCount(), 10);
    QImage img = gauge.PaintImage();
    EXPECT_EQ(img.pixelColor(0, 12), kParentBack);
    EXPECT_EQ(img.pixelColor(1, 1), kBox);
    EXPECT_EQ(img.pixelColor(1, 0), kParentBack);
    EXPECT_EQ(img.pixelColor(1, 22), kBox);
    EXPECT_EQ(img.pixelColor(1, 23), kParentBack);

    // By the sizing rule 121 pixels with a bevel hold only 9 boxes, but a change of bevel does not
    // recompute the count. The boxes move one pixel right and lose a row at the top and at the
    // bottom.
    gauge.SetBevelStyle(bsLowered);
    EXPECT_EQ(gauge.width(), 121);
    EXPECT_EQ(gauge.height(), 24);
    EXPECT_EQ(gauge.BoxCount(), 10);
    img = gauge.PaintImage();
    EXPECT_EQ(img.pixelColor(0, 12), kShadow);
    EXPECT_EQ(img.pixelColor(1, 12), kParentBack);
    EXPECT_EQ(img.pixelColor(2, 2), kBox);
    EXPECT_EQ(img.pixelColor(2, 1), kParentBack);
    EXPECT_EQ(img.pixelColor(2, 21), kBox);
    EXPECT_EQ(img.pixelColor(2, 22), kParentBack);
}

TEST(Gauge95, BottomAlignmentTakesTheParentsWidth) {
    Gauged g;
    TGauge95& gauge = *g.gauge;
    g.parent.show();   // a hidden parent holds its resize events back until it shows
    gauge.SetHeight(14);
    gauge.SetAlign(alBottom);
    EXPECT_EQ(gauge.geometry(), QRect(0, 86, 400, 14));
    // 33 boxes need just 399 pixels, yet the width stays 400: when aligned, the parent's width
    // wins over snapping.
    EXPECT_EQ(gauge.BoxCount(), (400 - 3) / 12);
    g.parent.resize(311, 60);
    EXPECT_EQ(gauge.geometry(), QRect(0, 46, 311, 14));
    EXPECT_EQ(gauge.BoxCount(), 25);
}

TEST(Gauge95, LoadedValuesStandUntilTheNextResize) {
    QWidget panel;
    panel.resize(311, 47);
    // The margins make the aligned place equal to the loaded bounds: x = 1, y = 47 - 1 - 14 = 32,
    // width 309. SetAlign therefore causes no resize.
    panel.setContentsMargins(1, 1, 1, 1);
    TGauge95* gauge = new TGauge95(&panel);
    // Between BeginLoad and EndLoad the values are taken as given. Snapping would make the width
    // 34 * 9 + 1 = 307 instead of 309.
    gauge->BeginLoad();
    gauge->SetBounds(1, 32, 309, 14);
    gauge->SetBevelStyle(bsNone);
    gauge->SetBoxCount(34);
    gauge->SetBoxWidth(9);
    gauge->SetBounds(1, 32, 309, 14);
    EXPECT_EQ(gauge->geometry(), QRect(1, 32, 309, 14));
    EXPECT_EQ(gauge->BoxCount(), 34);
    gauge->SetAlign(alBottom);
    gauge->EndLoad();
    EXPECT_EQ(gauge->geometry(), QRect(1, 32, 309, 14));
    EXPECT_EQ(gauge->BoxCount(), 34);
}

TEST(Gauge95, BoxAndBackgroundColours) {
    Gauged g;
    TGauge95& gauge = *g.gauge;
    gauge.SetProgress(100);
    gauge.setEnabled(false);
    EXPECT_EQ(g.At(2, 12), ColorToQColor(clInactiveCaption, gauge.palette()));
    gauge.setEnabled(true);
    // The low byte is red: FF is blue, 80 green and 00 red.
    gauge.SetBoxColor(0x00FF8000);   // BGR
    EXPECT_EQ(g.At(2, 12), QColor(0, 0x80, 0xFF));

    EXPECT_TRUE(gauge.ParentColor());
    EXPECT_EQ(g.At(1, 12), kParentBack);
    gauge.SetColor(clWindow);   // the stored value: no change, parent's colour stays
    EXPECT_TRUE(gauge.ParentColor());
    // A colour that differs from the stored one ends the use of the parent's colour until
    // SetParentColor(true) brings it back.
    gauge.SetColor(0x000000FF);
    EXPECT_FALSE(gauge.ParentColor());
    EXPECT_EQ(g.At(1, 12), QColor(255, 0, 0));
    gauge.SetParentColor(true);
    EXPECT_EQ(g.At(1, 12), kParentBack);
}

TEST(Gauge95, PaintsTheSameOnScreen) {
    Gauged g;
    // Half full, so filled and empty boxes are both compared.
    g.gauge->SetProgress(50);
    g.parent.show();
    // QImage equality also compares the pixel format, so the grabbed picture is converted first.
    const QImage shown = g.gauge->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, g.gauge->PaintImage());
}
