// The image properties box and the colour list strips.
#include "CommandTestUtil.h"

#include "core/ConfigFile.h"
#include "image/KanvoxImage.h"
#include "image/RowBands.h"
#include "mainwindow/commands/ColourCommands.h"
#include "view/KanvoxView.h"

#include <QAction>

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace cmdtest;

// A dot goes before each group of three digits counted from the right, and inner groups keep their
// zeros, as in 1.000.005. Negative numbers come back without dots: -5000 stays "-5000".
TEST(FormatThousands, GroupsOfThreeWithDots)
{
    // 64-bit values, because 12000000001 does not fit in 32 bits.
    const std::pair<qint64, const char*> cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1.000"},
        {1000000, "1.000.000"},
        {1000005, "1.000.005"},
        {999999999, "999.999.999"},
        {12000000001LL, "12.000.000.001"},
        {-5000, "-5000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatThousands(c.first), QString(c.second)) << c.first;
}

// Dots per inch (message 196) beside dots per cm (188).
TEST(Properties, ResolutionInBothUnits)
{
    auto w = makeWindow();
    newDocument(w.get(), 10, 10, 24);
    w->document()->mainLayer->imageBuf.setResolution(300000, 300000);
    const QString text = w->imagePropertiesText();
    EXPECT_TRUE(text.contains("<tr><td>M622:<td>300 M196\n<br>118.11 M188\n")) << text.toStdString();

    // Unequal resolutions share one row for dots per inch but get a row per direction for dots per
    // cm; 150 / 2.54 = 59.055 is shown rounded as 59.06.
    w->document()->mainLayer->imageBuf.setResolution(300000, 150000);
    const QString two = w->imagePropertiesText();
    EXPECT_TRUE(two.contains("<td>300 x 150 M196\n")) << two.toStdString();
    EXPECT_TRUE(two.contains("<tr><td>M622 M23:<td>118.11 M188\n"));
    EXPECT_TRUE(two.contains("<tr><td>M622 M22:<td>59.06 M188\n"));
}

TEST(Properties, PhysicalSizeFollowsTheUnits)
{
    // The unit system is shared by the whole process, so the value found here is put back at the
    // end; otherwise later tests would run with the last unit tried.
    const bool wasMetric = getMetricSystem();
    for (const bool metric : {true, false}) {
        SCOPED_TRACE(metric);
        auto w = makeWindow();
        newDocument(w.get(), 100, 50, 24);
        // At 100 dpi, 100 x 50 pixels measure 1.00 x 0.50 inches, which is 2.54 x 1.27 cm.
        w->document()->mainLayer->imageBuf.setResolution(100000, 100000);
        w->setMetricUnits(metric);
        const QString text = w->imagePropertiesText();
        EXPECT_TRUE(text.startsWith("<table><tr><td>M861:<td>100 x 50")) << text.toStdString();
        EXPECT_TRUE(text.contains(metric ? "<tr><td>M32:<td>2.54 x 1.27 cm" : "<tr><td>M32:<td>1.00 x 0.50 in"))
            << text.toStdString();
    }
    setMetricSystem(wasMetric ? 1 : 0);
}

TEST(Properties, TypeAndMemoryOfEachKind)
{
    struct Case {
        int depth;
        bool grey;
        const char* type;
        const char* memory;
    };
    // The memory is 10 x 10 pixels times the bytes per pixel: 3 for depth 24, 4 for depth 32 and 1
    // for depth 8, whether the 8-bit picture is indexed or grey.
    const Case cases[] = {
        {24, false, "M613", "<tr><td>M209:<td>300 M840"},
        {32, false, "M848", "<tr><td>M209:<td>400 M840"},
        {8, false, "M612", "<tr><td>M209:<td>100 M840"},
        {8, true, "M159", "<tr><td>M209:<td>100 M840"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto w = makeWindow();
        newDocument(w.get(), 10, 10, c.depth, qRgb(9, 9, 9), 4);
        // The grey case starts as an ordinary 8-bit document and only has its type switched, so
        // the pixels and the memory stay the same.
        if (c.grey)
            w->document()->mainLayer->imageBuf.data()->type = GREYSCALE;
        const QString text = w->imagePropertiesText();
        EXPECT_TRUE(text.contains(QString("<tr><td>M611:<td>") + c.type)) << text.toStdString();
        EXPECT_TRUE(text.contains(c.memory)) << text.toStdString();
        // Never saved: no file rows.
        for (const char* m : {"M81:", "M660:", "M212:", "M659:"})
            EXPECT_FALSE(text.contains(m)) << m;
        EXPECT_TRUE(text.endsWith("</table>"));
    }
}

TEST(Properties, IndexedCountsAndUndoRows)
{
    auto w = makeWindow();
    newDocument(w.get(), 10, 10, 8, qRgb(9, 9, 9), 4);
    // The fill adds a second index to the uniform background, so the table has 4 colours of which
    // 2 are in use.
    w->document()->mainLayer->fillRect(QRect(0, 0, 2, 2), 3);
    w->document()->putUndoStack(ChangeLayerImage);
    w->document()->putUndoStack(ChangeLayerImage);
    // Two steps are recorded and one is taken back, which leaves one on each side; that is why
    // both rows below show 1.
    w->slotEditUndo();
    const QString text = w->imagePropertiesText();
    EXPECT_TRUE(text.contains("<tr><td>M18:<td>4<tr><td>M17:<td>2")) << text.toStdString();
    EXPECT_TRUE(text.contains("<tr><td>M210:<td>1<tr><td>M211:<td>1")) << text.toStdString();
}

TEST(Properties, FileRowsShowTheNameLiterally)
{
    auto w = makeWindow();
    // The name is valid for a file but reads as a tag in HTML. Unescaped, it would vanish from the
    // box and turn the following text italic.
    const QString path = wintest::writePng("<i>x.png", 4, 3);
    w->loadDocSlot(path, false);
    ASSERT_EQ(w->document()->count, 1);
    const QString text = w->imagePropertiesText();
    EXPECT_FALSE(text.contains("<i>x.png"));
    EXPECT_TRUE(text.contains(QString("<tr><td>M81:<td>") + path.toHtmlEscaped())) << text.toStdString();
    // These are the rows that a document never saved must not have, so the two tests belong
    // together.
    EXPECT_TRUE(text.contains("<tr><td>M660:<td>"));
    EXPECT_TRUE(text.contains("<tr><td>M212:<td>"));
    EXPECT_TRUE(text.contains("<tr><td>M659:<td>"));
}

namespace {

// An indexed main layer whose pixels the table gives, one string per row.
void indexedDocument(KanvoxApp* w, const std::vector<const char*>& rows, int colours)
{
    const int h = int(rows.size()), wd = int(strlen(rows[0]));
    newDocument(w, wd, h, 8, qRgb(255, 255, 255), colours);
    Layer* main = w->document()->mainLayer;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < wd; ++x) {
            main->imageBuf.scanLine(y)[x] = uint8_t(rows[size_t(y)][x] - '0');
            // The layer keeps a second buffer, which gets the same pixels so that the two do not
            // disagree.
            main->origBuf.scanLine(y)[x] = uint8_t(rows[size_t(y)][x] - '0');
        }
}

// Reads the current layer, which is the strip once one has been made; one byte is one pixel, so
// this works for 8-bit layers.
int stripAt(KanvoxApp* w, int x, int y)
{
    return w->document()->currentLayer()->imageBuf.scanLine(y)[x];
}

} // namespace

TEST(ColourStrip, ListsTheColoursOfEachColumnOrRow)
{
    auto w = makeWindow();
    indexedDocument(w.get(), {"0120", "0120", "0120"}, 3);
    w->slotColorCountHorizontal();
    ASSERT_EQ(w->document()->count, 2);
    Layer* strip = w->document()->currentLayer();
    EXPECT_EQ(strip->imageBuf.height(), 1) << "one colour per column";
    // With three colours in the picture the filler is the next free index, 3, which makes the
    // strip's table four entries long. No column needs it here, because each holds a single
    // colour.
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(stripAt(w.get(), x, 0), "0120"[x] - '0');
    EXPECT_EQ(strip->imageBuf.numColors(), 4);
    EXPECT_EQ(strip->transColors[3], 1) << "the filler is transparent";
    EXPECT_EQ(undoKinds(w.get()).back(), CreateLayer);

    // Rows: distinct indices left to right, then the filler.
    auto v = makeWindow();
    indexedDocument(v.get(), {"2202", "1111", "0120"}, 3);
    v->slotColorCountVertical();
    ASSERT_EQ(v->document()->count, 2);
    strip = v->document()->currentLayer();
    EXPECT_EQ(strip->imageBuf.width(), 3);
    EXPECT_EQ(strip->pos.top(), 0);
    // The row "2202" holds 0 and 2, "1111" holds 1, and "0120" holds 0, 1 and 2. The longest list
    // sets the width of 3, the lists are in ascending order, and index 3 fills the rest.
    const int expected[3][3] = {{0, 2, 3}, {1, 3, 3}, {0, 1, 2}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(stripAt(v.get(), x, y), expected[y][x]) << x << "," << y;
}

// The lists of either direction come from one walk down the rows, and hold
// what a plain count per line holds, the ends of each 64-index word too.
TEST(ColourStrip, ListsComeFromOneWalkOverTheRows)
{
    const int wd = 37, h = 23;
    KanvoxImage image;
    ASSERT_TRUE(image.create(wd, h, 8));
    ASSERT_EQ(image.type(), CMAP);
    const uint8_t words[] = {0, 63, 64, 127, 128, 191, 192, 255};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < wd; ++x)
            image.scanLine(y)[x] = x % 4 == 0 ? uint8_t(x)              // one colour down the column
                                   : y % 3 == 0 ? words[(x + y) % 8] // a word's first or last index
                                                : uint8_t((x * 29 + y * 71 + x * y) % 256);
    for (bool columns : {true, false}) {
        const int lines = columns ? wd : h, length = columns ? h : wd;
        std::vector<std::vector<uint8_t>> expected(static_cast<size_t>(lines));
        for (int i = 0; i < lines; ++i) {
            // A set drops repeats and sorts, which gives the ascending order the function must
            // return.
            std::set<uint8_t> seen;
            for (int j = 0; j < length; ++j)
                seen.insert(columns ? image.scanLine(j)[i] : image.scanLine(i)[j]);
            expected[size_t(i)].assign(seen.begin(), seen.end());
        }
        // The counter keeps running across calls, so only the difference counts. It must be 23 in
        // both directions; going down each of the 37 columns in turn would enter the rows far more
        // often.
        const int64_t before = distinctIndicesRowsEntered();
        EXPECT_EQ(distinctIndicesOfLines(image, columns), expected) << "columns " << columns;
        EXPECT_EQ(distinctIndicesRowsEntered() - before, h) << "columns " << columns;
    }
}

// A large picture's lists are made by bands of lines on other threads, the
// same lists in either direction as a count per line on one thread.
TEST(ColourStrip, ALargePictureIsListedByBandsOnOtherThreads)
{
    const int wd = 1001, h = 600;
    KanvoxImage image;
    ASSERT_TRUE(image.create(wd, h, 8));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < wd; ++x)
            image.scanLine(y)[x] = uint8_t((x % 7 == 0 ? x : x * 13 + y * 5 + (x ^ y) / 3) % 251);
    rowbands::setThreadCount(4);
    for (bool columns : {true, false}) {
        const int lines = columns ? wd : h, length = columns ? h : wd;
        std::vector<std::vector<uint8_t>> expected(static_cast<size_t>(lines));
        for (int i = 0; i < lines; ++i) {
            bool seen[256] = {};
            for (int j = 0; j < length; ++j)
                seen[columns ? image.scanLine(j)[i] : image.scanLine(i)[j]] = true;
            for (int v = 0; v < 256; ++v)
                if (seen[v])
                    expected[size_t(i)].push_back(uint8_t(v));
        }
        // Only an increase is asked for, as the number of bands handed to other threads is not
        // fixed.
        const int64_t elsewhere = rowbands::bandsRunElsewhere();
        EXPECT_EQ(distinctIndicesOfLines(image, columns), expected) << "columns " << columns;
        EXPECT_GT(rowbands::bandsRunElsewhere(), elsewhere) << "columns " << columns;
    }
    // The thread count is shared by the process. The checks since it was set are EXPECT_ ones,
    // which do not leave the test, so this line is reached even when they fail.
    rowbands::setThreadCount(0);
}

TEST(ColourStrip, FullTableOrFullDocumentOnlySwitchesRepeatOff)
{
    auto w = makeWindow();
    // With all 256 indices taken, an 8-bit table has no room for the transparent filler, so no
    // strip can be made.
    newDocument(w.get(), 10, 10, 8, qRgb(255, 255, 255), 256);
    w->setRepeatMode(true);
    ASSERT_TRUE(select(w.get(), 1, 1, 3, 3));
    w->action("repeatModeAction")->setChecked(true);
    const size_t before = undoSize(w.get());
    w->slotColorCountHorizontal();
    EXPECT_FALSE(w->action("repeatModeAction")->isChecked());
    EXPECT_EQ(w->document()->currentIndex, 0);
    // Main layer and selection, as before the call: no strip was added.
    EXPECT_EQ(w->document()->count, 2);
    EXPECT_EQ(undoSize(w.get()), before);

    // Twenty layers: nothing recorded for a strip that cannot be made.
    auto full = makeWindow();
    newDocument(full.get(), 10, 10, 8, qRgb(255, 255, 255), 4);
    // Each selection adds a layer, which is what ends this loop.
    while (full->document()->count < KanvoxDoc::maxLayers)
        ASSERT_TRUE(select(full.get(), 0, 0, 2, 2));
    const size_t fullBefore = undoSize(full.get());
    full->slotColorCountHorizontal();
    EXPECT_EQ(full->document()->count, KanvoxDoc::maxLayers);
    EXPECT_EQ(undoSize(full.get()), fullBefore);
}

TEST(ColourStrip, NearTheBottomOrRightEdgeStaysInsideTheImage)
{
    struct Case {
        QRect visible;
        bool columns;
        QRect strip;
    };
    // A 10 x 60 image and a strip 20 lines deep.
    const Case cases[] = {
        {QRect(0, 5, 10, 30), true, QRect(0, 5, 10, 20)},
        {QRect(0, 43, 10, 17), true, QRect(0, 40, 10, 20)},
        {QRect(-4, -3, 30, 90), true, QRect(0, 0, 10, 20)},
        {QRect(3, 0, 7, 60), false, QRect(0, 0, 20, 60)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(colourStripRect(c.visible, 10, 60, 20, c.columns), c.strip) << c.visible.top();
    // In a 40 wide image a strip 10 deep fits at 25, but from 35 it moves back to 40 - 10 = 30.
    EXPECT_EQ(colourStripRect(QRect(25, 0, 10, 10), 40, 60, 10, false), QRect(25, 0, 10, 60));
    EXPECT_EQ(colourStripRect(QRect(35, 0, 10, 10), 40, 60, 10, false), QRect(30, 0, 10, 60));
}
