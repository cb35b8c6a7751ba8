// The range picture and the plain gradient preview, read from the private
// layer they draw into.
#include "panels/GradientRange.h"

#include "PenFixture.h"

#include "document/Layer.h"
#include "kplatform.h"
#include "widgets/SharedWidgets.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace pentest;

namespace {

constexpr QRgb red = 0xffff0000, blue = 0xff0000ff, grey = 0xff7f7f7f;

QRgb pixel(const Layer *l, int x, int y)
{
    return l->imageBuf.pixel(x, y);
}

QImage picture(const Layer *l, int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, pixel(l, x, y));
    return img;
}

// Share of foreground among columns [x1, x2] of rows [y1, y2], skipping
// pixels the test says belong to a mark; -1 when a pixel is neither colour.
double fgShare(const Layer *l, int x1, int x2, int y1, int y2, const std::function<bool(int, int)> &skip = {})
{
    int fg = 0, n = 0;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) {
            if (skip && skip(x, y))
                continue;
            const QRgb p = pixel(l, x, y);
            if (p != red && p != blue)
                return -1;
            fg += p == red;
            ++n;
        }
    return n ? double(fg) / n : -1;
}

// Rows [y1, y2] are grey except where skip says.
bool greyRows(const Layer *l, int w, int y1, int y2, const std::function<bool(int, int)> &skip)
{
    for (int y = y1; y <= y2; ++y)
        for (int x = 0; x < w; ++x)
            if (!skip(x, y) && pixel(l, x, y) != grey)
                return false;
    return true;
}

struct Strip {
    FakeWindow win;
    VisualSelectGradientStartEnd strip{&win, nullptr, "visual select gradient min max"};

    Strip(int w, int h, FgPartType type, double start, double end)
    {
        strip.resize(w, h);
        strip.setFgColor(red);
        strip.setBgColor(blue);
        strip.setFgPartStartOfGradientSlot(start);
        strip.setFgPartEndOfGradientSlot(end);
        strip.setFgPartType(type);
    }
    const Layer *layer() const { return strip.previewLayer(); }
};

} // namespace

TEST(RangePicture, BandsSitInTheirRows)
{
    // End only at height 40: the end mark is column 50 of 101.
    {
        Strip s(101, 40, FgPartEndOnly, 0.2, 0.5);
        const Layer *l = s.layer();
        ASSERT_TRUE(l);
        auto nearEnd = [](int x, int) { return std::abs(x - 50) <= 2; };
        // The full range: the share grows from 0 on the left to 1 on the right.
        EXPECT_LT(fgShare(l, 3, 12, 0, 18, nearEnd), 0.2);
        EXPECT_GT(fgShare(l, 88, 97, 0, 18, nearEnd), 0.8);
        EXPECT_TRUE(greyRows(l, 101, 19, 19, nearEnd));
        EXPECT_NEAR(fgShare(l, 0, 100, 20, 39), 0.5, 0.1);
        EXPECT_NEAR(fgShare(l, 0, 20, 20, 39), 0.5, 0.15); // a solid mix, no gradient
        EXPECT_EQ(pixel(l, 50, 5), contrastingColor(red, blue));
    }
    // Start and end at height 60: marks at 25 and 75 slant across the grey.
    {
        Strip s(101, 60, FgPartStartEnd, 0.25, 0.75);
        const Layer *l = s.layer();
        auto nearMarks = [](int x, int y) {
            const double t = std::clamp((y - 19) / 20.0, 0.0, 1.0);
            const double sx = y < 19 ? 25 : 25 - 25 * t, ex = y < 19 ? 75 : 75 + 25 * t;
            return std::abs(x - sx) <= 3 || std::abs(x - ex) <= 3;
        };
        EXPECT_LT(fgShare(l, 3, 12, 0, 18, nearMarks), 0.2);
        EXPECT_GT(fgShare(l, 88, 97, 0, 18, nearMarks), 0.8);
        EXPECT_TRUE(greyRows(l, 101, 19, 39, nearMarks));
        // The chosen range from the start's share on the left to the end's.
        EXPECT_NEAR(fgShare(l, 3, 12, 40, 59, nearMarks), 0.29, 0.15);
        EXPECT_NEAR(fgShare(l, 88, 97, 40, 59, nearMarks), 0.71, 0.15);
        EXPECT_EQ(pixel(l, 25, 5), contrastingColor(red, blue));
        EXPECT_EQ(pixel(l, 75, 5), contrastingColor(red, blue));
        EXPECT_EQ(pixel(l, 13, 29), contrastingColor(red, blue)); // half-way down the slant
    }
    // No share: all grey.
    {
        Strip s(101, 40, FgPartNone, 0.25, 0.75);
        EXPECT_TRUE(greyRows(s.layer(), 101, 0, 39, [](int, int) { return false; }));
    }
}

TEST(RangePicture, DraggingRedrawsTheChosenRange)
{
    // Random dots leave about one pixel in 32768 to the background even at
    // the full share: the sequence is fixed so that earlier tests (and how
    // many drawings they made) do not decide this one.
    kp_srand(1);
    Strip s(101, 40, FgPartEndOnly, 0.0, 1.0);
    EXPECT_DOUBLE_EQ(fgShare(s.layer(), 0, 100, 20, 39), 1.0);
    s.strip.setFgPartEndOfGradientSlot(0.0);
    EXPECT_DOUBLE_EQ(fgShare(s.layer(), 0, 100, 20, 39), 0.0);
}

TEST(VisualSelectGradientStartEnd, IgnoresStyleTypeAndScale)
{
    FakeWindow win;
    VisualSelectGradientStartEnd strip(&win, nullptr, "strip");
    strip.resize(101, 60);
    strip.setFgColor(red);
    strip.setBgColor(blue);
    strip.gradientPatternChangedSlot(OrderedPattern); // the same picture on every drawing
    strip.setFgPartType(FgPartStartEnd);
    const QImage before = picture(strip.previewLayer(), 101, 60);
    const int drawn = strip.updateCount();
    strip.brushStyleChangedSlot(CloneBrush);
    strip.gradientTypeChangedSlot(GradientType(9));
    strip.gradientScaleChangedSlot(HalfPenScale);
    EXPECT_EQ(strip.updateCount(), drawn);
    strip.updatePreviewSlot();
    EXPECT_EQ(picture(strip.previewLayer(), 101, 60), before);
    strip.gradientPatternChangedSlot(GradientPattern(8));
    EXPECT_EQ(strip.updateCount(), drawn + 2);
}

// Sizes beyond the 1000 x 200 layer, and none at all, stay inside it (ASan).
TEST(RangePicture, DrawsOnlyInsideTheLayer)
{
    const QSize sizes[] = {{1200, 300}, {1200, 40}, {0, 0}, {1, 1}, {2, 3}};
    for (const QSize &size : sizes)
        for (FgPartType type : {FgPartStartEnd, FgPartEndOnly, FgPartNone}) {
            SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height() << " type " << int(type));
            Strip s(size.width(), size.height(), type, 0.3, 0.9);
            const Layer *l = s.layer();
            ASSERT_EQ(l->imageWidth(), 1000);
            ASSERT_EQ(l->imageHeight(), 200);
            if (size.width() >= 1000) { // the top band reaches the layer's last column
                EXPECT_EQ(pixel(l, 999, 0) == red || pixel(l, 999, 0) == blue, type != FgPartNone);
            }
        }
    // The plain preview as well.
    FakeWindow win;
    GradientPreview plain(&win, nullptr, "gradient preview");
    plain.resize(1200, 300);
    plain.setFgColor(red);
    plain.setBgColor(blue);
    const Layer *l = plain.previewLayer();
    EXPECT_TRUE(pixel(l, 999, 199) == red || pixel(l, 999, 199) == blue);
}

TEST(GradientPreview, DrawsTheShareAsAHorizontalGradient)
{
    FakeWindow win;
    GradientPreview preview(&win, nullptr, "gradient preview");
    preview.resize(200, 20);
    preview.setFgColor(red);
    preview.setBgColor(blue);
    preview.setFgPartStartOfGradientSlot(1.0);
    preview.setFgPartEndOfGradientSlot(0.0);
    const Layer *l = preview.previewLayer();
    EXPECT_LT(fgShare(l, 0, 19, 0, 19), 0.2);
    EXPECT_GT(fgShare(l, 180, 199, 0, 19), 0.8);
    EXPECT_NEAR(fgShare(l, 0, 199, 0, 19), 0.5, 0.1);
}

// A new size redraws once; the inner view's repaint starts no new drawing.
TEST(RangePicture, ResizeRedrawsOnceAndTheRepaintDoesNotLoop)
{
    Strip s(101, 40, FgPartEndOnly, 0.2, 0.5);
    s.strip.show();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    s.strip.resize(150, 60);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    const int drawn = s.strip.updateCount();
    auto nearEnd = [](int x, int) { return std::abs(x - 75) <= 2; };
    EXPECT_TRUE(greyRows(s.layer(), 150, 29, 29, nearEnd)); // a = 30 at height 60
    EXPECT_NEAR(fgShare(s.layer(), 0, 149, 30, 59), 0.5, 0.1);
    s.strip.update();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_EQ(s.strip.updateCount(), drawn);
}

// A drag changes only the range: the top band is put back, not drawn, and
// the picture is the one a fresh strip draws for the same settings (the old
// marks gone with it). Any setting the top band is drawn from draws it anew.
TEST(RangePicture, RangeChangesKeepTheTopBand)
{
    auto make = [](VisualSelectGradientStartEnd &strip, double start, double end) {
        strip.resize(101, 60);
        strip.gradientPatternChangedSlot(OrderedPattern); // the same picture on every drawing
        strip.setFgColor(red);
        strip.setBgColor(blue);
        strip.setFgPartStartOfGradientSlot(start);
        strip.setFgPartEndOfGradientSlot(end);
        strip.setFgPartType(FgPartStartEnd);
    };
    FakeWindow win;
    VisualSelectGradientStartEnd strip(&win, nullptr, "strip");
    make(strip, 0.1, 0.9);
    const int drawn = strip.topBandDrawCount();
    for (double x : {0.3, 0.5, 0.2})
        strip.setFgPartStartOfGradientSlot(x);
    strip.setFgPartEndOfGradientSlot(0.6);
    strip.updatePreviewSlot();
    EXPECT_EQ(strip.topBandDrawCount(), drawn);

    FakeWindow win2;
    VisualSelectGradientStartEnd fresh(&win2, nullptr, "fresh");
    make(fresh, 0.2, 0.6);
    EXPECT_EQ(picture(strip.previewLayer(), 101, 60), picture(fresh.previewLayer(), 101, 60));

    const std::pair<const char *, std::function<void()>> changes[] = {
        {"foreground", [&] { strip.setFgColor(0xff00ff00); }},
        {"background", [&] { strip.setBgColor(0xffffff00); }},
        {"pattern", [&] { strip.gradientPatternChangedSlot(FloydSteinberg); }},
        {"transparency", [&] { strip.setBgTransparent(true); }},
        {"share kind", [&] { strip.setFgPartType(FgPartEndOnly); }},
        {"size", [&] { strip.resize(120, 60); strip.updatePreviewSlot(); }},
    };
    for (const auto &change : changes) {
        SCOPED_TRACE(change.first);
        const int before = strip.topBandDrawCount();
        change.second();
        EXPECT_GT(strip.topBandDrawCount(), before);
    }
    // The new colours reach the top band.
    EXPECT_NE(pixel(strip.previewLayer(), 1, 1), red);
}

// The picture is made when first needed: settings given before then draw
// the same pixels as the same settings given to a picture already made,
// whether it is made by being shown or by its layer being asked for.
TEST(RangePicture, MadeLateDrawsWhatMadeEarlyDraws)
{
    struct Settings {
        const char *name;
        FgPartType type;
        double start, end;
        bool fgClear, bgClear;
    };
    const Settings cases[] = {
        {"end only", FgPartEndOnly, 0.0, 0.4, false, false},
        {"start and end", FgPartStartEnd, 0.2, 0.7, false, false},
        {"transparent background", FgPartStartEnd, 0.1, 0.9, false, true},
        {"transparent foreground", FgPartEndOnly, 0.0, 0.3, true, false},
        {"no share", FgPartNone, 0.3, 0.6, false, false},
    };
    auto give = [](VisualSelectGradientStartEnd &strip, const Settings &c) {
        strip.resize(101, 60);
        strip.gradientPatternChangedSlot(OrderedPattern); // the same picture on every drawing
        strip.setFgColor(red);
        strip.setBgColor(blue);
        strip.setFgTransparent(c.fgClear);
        strip.setBgTransparent(c.bgClear);
        strip.setFgPartStartOfGradientSlot(c.start);
        strip.setFgPartEndOfGradientSlot(c.end);
        strip.setFgPartType(c.type);
    };
    for (const Settings &c : cases) {
        SCOPED_TRACE(c.name);
        FakeWindow w1, w2, w3;
        VisualSelectGradientStartEnd early(&w1, nullptr, "early"), asked(&w2, nullptr, "asked"),
            shown(&w3, nullptr, "shown");
        ASSERT_TRUE(early.previewLayer());
        give(early, c);
        give(asked, c);
        give(shown, c);
        EXPECT_FALSE(asked.pictureMade());
        EXPECT_EQ(asked.updateCount(), 0);
        const QImage want = picture(early.previewLayer(), 101, 60);
        EXPECT_EQ(picture(asked.previewLayer(), 101, 60), want);

        EXPECT_FALSE(shown.pictureMade());
        shown.show();
        ASSERT_TRUE(shown.pictureMade());
        EXPECT_TRUE(shown.previewView()->isVisible()); // made after the frame's children were shown
        EXPECT_EQ(shown.previewView()->geometry(), QRect(0, 0, 101, 60));
        EXPECT_EQ(picture(shown.previewLayer(), 101, 60), want);
    }
}
