// The histogram dialog: bar labels and layout, the column and row stacks
// with their zoom, following the current layer, and images or views
// without pixels.
#include "LayerOpsFixture.h"

#include "core/ConfigFile.h"
#include "dialogs/HistogramDlg.h"
#include "document/Layer.h"

#include <QTabWidget>

#include <gtest/gtest.h>

using namespace layerops;

namespace {

// The dialog over a document, wired as the window wires it.
struct Histo {
    // The document must come before the dialog, which takes its address. Its main layer is also
    // made before the connection below, so the dialog first counts when a test opens it or calls
    // it.
    Doc d;
    HistogramDlg dlg{nullptr, nullptr, "HistoDlg", &d.doc};
    Histo(int w, int h, int depth = 8) : d(w, h, depth)
    {
        QObject::connect(&d.doc, &KanvoxDoc::layerChanged, &dlg, &HistogramDlg::layerChanged);
        dlg.resize(390, 300);
    }
    KanvoxImage &image() { return d.layer(0)->imageBuf; }
    // Opens the dialog and lays every tab out once, as a user looking at
    // each of them would.
    void open()
    {
        dlg.showForCurrentLayer();
        // Tab 0 comes last so that the bars are the current tab when open returns.
        for (int i : {1, 2, 0})
            dlg.tabHistogram->setCurrentIndex(i);
    }
    // Writes the pixel without any signal, so the dialog's counts stay old until something makes
    // it count again.
    void set(int x, int y, int colour) { image().scanLine(y)[x] = uint8_t(colour); }
};

// Adds up the pixels of one displayed line over all 256 colours. A stack without gaps gives the
// view's extent.
int columnTotal(const ColorStackHistogram *v, int line)
{
    int n = 0;
    for (int c = 0; c < 256; ++c)
        n += v->lineCount(line, c);
    return n;
}

} // namespace

TEST(Histogram, LabelsGiveNumberShareAndCount)
{
    // Shares are cut to one decimal, not rounded: 2 of 3 gives 66.6. A whole 100 has no decimal.
    // The value first is added to the index shown, so index 255 counted from 1 reads 256.
    const struct {
        int index;
        int64_t count, total;
        int first;
        const char *text;
    } cases[] = {
        {5, 1, 3, 0, "5(33.3%)\n1"},  {0, 7, 7, 0, "0(100%)\n7"},     {0, 1, 200, 0, "0(0.5%)\n1"},
        {0, 2, 3, 1, "1(66.6%)\n2"},  {255, 1, 1, 1, "256(100%)\n1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Histogram::barLabel(c.index, c.count, c.total, c.first).toStdString(), c.text) << c.text;
}

TEST(Histogram, CountsTheCurrentIndexedLayerInFallingOrder)
{
    Histo h(3, 1);
    h.set(1, 0, 5);
    h.dlg.showForCurrentLayer();
    ASSERT_TRUE(h.dlg.active);
    EXPECT_TRUE(h.dlg.isVisible());
    const Histogram *bars = h.dlg.histogram;
    EXPECT_EQ(bars->usedCount, 2);
    EXPECT_EQ(bars->total, 3);
    EXPECT_EQ(bars->indices[0], 0);
    EXPECT_EQ(bars->counts[0], 2);
    EXPECT_EQ(bars->indices[1], 5);
    EXPECT_EQ(bars->counts[1], 1);
    // Entries past usedCount are zero.
    EXPECT_EQ(bars->counts[2], 0);
    EXPECT_EQ(h.dlg.tabHistogram->count(), 3);
}

TEST(Histogram, BarsStandFromTheLeftAndTheLargestReachesTwoLinesBelowTheTop)
{
    Histo h(4, 1);
    h.image().setColor(0, qRgb(255, 0, 0));
    h.image().setColor(5, qRgb(0, 0, 255));
    h.set(3, 0, 5);
    h.dlg.showForCurrentLayer();
    Histogram *bars = h.dlg.histogram;
    const int fh = QFontMetrics(bars->font()).height();
    const int bw = bars->barWidth, area = bars->barAreaHeight;
    // A bar is 50 plus its share of the rest of the area, less two text lines. The view must be
    // tall enough for the sums below to give heights that fit.
    ASSERT_GT(area, 50 + 4 * fh);
    EXPECT_EQ(bars->contents()->size(), QSize(2 * bw, area)) << "no bar for a zero count";
    const QImage g = bars->contents()->grab().toImage();
    // Counts the pixels of one colour in a row across one bar, so bw means the row is filled from
    // edge to edge. The masks leave out alpha.
    auto rowCount = [&](int y, int x0, QRgb colour) {
        int n = 0;
        for (int x = x0; x < x0 + bw; ++x)
            n += (g.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
        return n;
    };
    const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255);
    EXPECT_EQ(rowCount(2 * fh, 0, red), bw) << "the largest bar's top";
    EXPECT_EQ(rowCount(2 * fh - 1, 0, red), 0);
    EXPECT_EQ(rowCount(area - 1, 0, red), bw);
    // One pixel against the largest count of three gives the share 1/3. With an area of 250 and a
    // text height of 15 the bar is int(50 + 66.6 - 30) = 86 high, and its top row is 250 - 86 =
    // 164.
    const int small = int(50 + 1.0 / 3 * (area - 50) - 2 * fh);
    EXPECT_EQ(rowCount(area - small, bw, blue), bw);
    EXPECT_EQ(rowCount(area - small - 1, bw, blue), 0);
    EXPECT_EQ(rowCount(area - small - 1, bw, qRgb(255, 255, 255)) > bw / 2, true) << "blank above the bar";

    // A narrow view keeps the bars as wide as the widest label and scrolls.
    const int labelWidth = QFontMetrics(bars->font()).tightBoundingRect(QStringLiteral("100%(256)")).width();
    EXPECT_GE(bw, labelWidth);
    EXPECT_GE(bw, bars->width() / 2);
}

TEST(Histogram, StacksCountEveryLineAndNeverMagnify)
{
    Histo h(40, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            h.set(x, y, x < 20 ? 1 : 2);
    // The zoom arrives while the dialog is still closed. The dialog stores 3.0, but the views cap
    // it at 1.0 once opened, so 40 columns stay 40 lines and do not become 120.
    h.dlg.zoomChanged(3.0, 3.0);
    h.open();
    Histogram2 *cols = h.dlg.histogram2;
    Histogram3 *rows = h.dlg.histogram3;
    EXPECT_DOUBLE_EQ(h.dlg.zoomX, 3.0) << "the dialog keeps what it got";
    EXPECT_DOUBLE_EQ(cols->zoomX, 1.0);
    EXPECT_EQ(cols->lines, 40);
    EXPECT_EQ(rows->lines, 30);
    // Without this check the comparisons with extent could pass as 0 equal to 0.
    ASSERT_GT(cols->extent, 0);
    EXPECT_EQ(cols->lineCount(0, 1), cols->extent);
    EXPECT_EQ(cols->lineCount(39, 2), cols->extent);
    EXPECT_EQ(cols->lineCount(40, 2), 0) << "past the last line";

    // Half the zoom halves the lines: 40 columns give 20 and 30 rows give 15. Display column 10
    // reads image column 10 / 0.5 = 20, the first one in colour 2.
    h.dlg.zoomChanged(0.5, 0.5);
    EXPECT_EQ(cols->lines, 20);
    EXPECT_EQ(rows->lines, 15);
    EXPECT_EQ(cols->contents()->width(), 20);
    EXPECT_EQ(cols->lineCount(10, 2), cols->extent) << "display column 10 reads image column 20";
    for (int i = 0; i < rows->lines; ++i) {
        // Both colours share each row, and their parts must still add up to the full extent, with
        // no pixel lost to rounding.
        EXPECT_EQ(columnTotal(rows, i), rows->extent);
        EXPECT_GT(rows->lineCount(i, 1), 0);
        EXPECT_GT(rows->lineCount(i, 2), 0);
    }
    // The stacks show on the grab: column 10 in colour 2 from top to bottom.
    h.image().setColor(2, qRgb(0, 200, 0));
    // Changing the table in place sends no signal, so the view is refreshed by hand before it is
    // grabbed.
    cols->refresh();
    h.dlg.tabHistogram->setCurrentWidget(cols);
    const QImage g = cols->contents()->grab().toImage();
    EXPECT_EQ(g.pixel(10, 0) & 0xffffff, qRgb(0, 200, 0) & 0xffffff);
    EXPECT_EQ(g.pixel(10, cols->extent - 1) & 0xffffff, qRgb(0, 200, 0) & 0xffffff);
}

TEST(Histogram, FollowsTheCurrentLayerOnlyWhileOpenAndIndexed)
{
    Histo rgb(10, 10, 24);
    rgb.dlg.showForCurrentLayer();
    EXPECT_FALSE(rgb.dlg.active);
    EXPECT_FALSE(rgb.dlg.isVisible());

    Histo h(10, 10);
    h.dlg.showForCurrentLayer();
    ASSERT_EQ(h.dlg.histogram->usedCount, 1);
    // A signal naming an RGB layer while an indexed one is current counts
    // the current one.
    KanvoxImage piece = rgbImage(4, 4);
    ASSERT_TRUE(h.d.doc.createNewLayer(piece, nullptr, 0, 0)); // current, RGB: closes
    EXPECT_FALSE(h.dlg.isVisible());
    EXPECT_FALSE(h.dlg.active);
    Layer *rgbLayer = h.d.doc.currentLayer();

    h.d.doc.selectLayer(0);
    h.dlg.showForCurrentLayer();
    h.set(0, 0, 4);
    emit h.d.doc.layerChanged(rgbLayer);
    EXPECT_TRUE(h.dlg.isVisible());
    EXPECT_EQ(h.dlg.histogram->usedCount, 2);

    h.dlg.closeDlg();
    EXPECT_FALSE(h.dlg.active);
    // Kept for comparison, since the signal and the zoom change that follow reach a closed dialog
    // and must leave both the counts and the lines alone.
    const int lines = h.dlg.histogram2->lines;
    h.set(1, 0, 6);
    emit h.d.doc.layerChanged(h.d.layer(0));
    h.dlg.zoomChanged(0.5, 0.5);
    EXPECT_EQ(h.dlg.histogram->usedCount, 2) << "a closed dialog does not recount";
    EXPECT_EQ(h.dlg.histogram2->lines, lines);
    // The refresh button counts at any time.
    h.dlg.refreshDlg();
    // The colours are now 0, 4 and 6; the last was set while the dialog was closed.
    EXPECT_EQ(h.dlg.histogram->usedCount, 3);
}

TEST(Histogram, ImagesAndViewsWithoutPixelsAreSafe)
{
    Histo one(1, 1);
    one.open();
    EXPECT_EQ(one.dlg.histogram->usedCount, 1);
    EXPECT_EQ(one.dlg.histogram2->lines, 1);
    one.dlg.histogram->contents()->grab();

    // No count at all: no bars, nothing divided by zero.
    Histogram bars(nullptr);
    bars.resize(200, 100);
    // All counts are zero, so the total that shares are divided by is zero too.
    const QRgb colors[256] = {};
    const int32_t indices[256] = {}, counts[256] = {};
    bars.setHistogram(colors, indices, counts);
    EXPECT_EQ(bars.usedCount, 0);
    EXPECT_EQ(bars.contents()->width(), 0);
    QImage canvas(10, 10, QImage::Format_RGB32);
    canvas.fill(Qt::green);
    {
        // The inner block ends the painter before the canvas is read. The pixel must still be
        // green, as there are no bars to paint.
        QPainter p(&canvas);
        bars.paintBars(&p, canvas.rect());
    }
    EXPECT_EQ(canvas.pixel(5, 5), QColor(Qt::green).rgb());

    // A view without height, and a zoom of 0.
    Histogram2 flat(nullptr);
    // With no height the one column is still a line, but its stack has no pixels to share out.
    flat.resize(100, 0);
    flat.setImage(one.image(), 1.0, 1.0);
    EXPECT_EQ(flat.extent, 0);
    EXPECT_EQ(flat.lines, 1);
    EXPECT_EQ(columnTotal(&flat, 0), 0);
    flat.contents()->grab();
    Histogram3 zero(nullptr);
    zero.resize(100, 100);
    // A zoom of 0 leaves no lines at all, even though the image has a row.
    zero.setImage(one.image(), 0.0, 0.0);
    EXPECT_EQ(zero.lines, 0);
    // A null image leaves the view as it was.
    zero.setImage(KanvoxImage(), 1.0, 1.0);
    // The refused call passed 1.0, so a zoom still at 0.0 shows that nothing was taken from it.
    EXPECT_DOUBLE_EQ(zero.zoomY, 0.0);
}
