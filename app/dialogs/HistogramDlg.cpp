/*
 * Shows how often the colours of the current indexed layer occur, as labelled bars for the whole
 * layer and as stacked colour lines along the picture. HistogramDlg reads the layer in
 * computeHistogram and hands the results to its three tabs; opening, the refresh button and layer
 * changes lead there. The bar view keeps its own copy of the counts and only lays them out again
 * on resize, while the stack views sample the image anew whenever their size or zoom changes.
 * Layer changes are ignored unless the dialog is active.
 */
#include "dialogs/HistogramDlg.h"

#include "core/ConfigFile.h"
#include "core/MessageCatalog.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QPushButton>
#include <QScrollBar>
#include <QSpacerItem>
#include <QTabWidget>

#include <algorithm>
#include <new>

namespace {

// The indexed layer the dialog reads, or null.
Layer *indexedLayer(KanvoxDoc *doc)
{
    Layer *l = doc ? doc->currentLayer() : nullptr;
    if (!l || l->imageBuf.isNull() || l->imageBuf.type() != CMAP)
        return nullptr;
    return l;
}

void makeOpaqueContents(QScrollArea *area, QWidget *inner, Qt::ScrollBarPolicy h, Qt::ScrollBarPolicy v)
{
    // With an opaque paint event Qt does not clear the background, so the paint methods must fill
    // empty areas themselves. With static contents a resize repaints only newly exposed parts,
    // which is why the layout code calls update() after resizing the inner widget.
    inner->setAttribute(Qt::WA_OpaquePaintEvent);
    inner->setAttribute(Qt::WA_StaticContents);
    area->setWidget(inner);
    area->setWidgetResizable(false);
    area->setHorizontalScrollBarPolicy(h);
    area->setVerticalScrollBarPolicy(v);
    area->setObjectName(QStringLiteral("Histogram"));
}

} // namespace

// ---- bars ------------------------------------------------------------------

Histogram::Histogram(QWidget *parent) : ScrollAreaWithContentsOverrides(parent)
{
    m_inner = new ScrollAreaInnerWidget<Histogram>(this);
    makeOpaqueContents(this, m_inner, Qt::ScrollBarAsNeeded, Qt::ScrollBarAlwaysOff);
}

void Histogram::setHistogram(const QRgb *colorTable, const int32_t *indexList, const int32_t *countList)
{
    // The three arrays must each hold 256 entries. The lists must be sorted by falling count with
    // unused entries last, since painting takes counts[0] as the largest and places entry i at i *
    // barWidth within a width of usedCount bars.
    std::copy(colorTable, colorTable + 256, colors);
    std::copy(indexList, indexList + 256, indices);
    std::copy(countList, countList + 256, counts);
    usedCount = 0;
    total = 0;
    for (int i = 0; i < 256; ++i) {
        usedCount += counts[i] != 0;
        total += counts[i];
    }
    hasData = true;
    layoutBars();
}

void Histogram::layoutBars()
{
    if (!hasData)
        return;
    const int labelWidth = QFontMetrics(font()).tightBoundingRect(QStringLiteral("100%(256)")).width();
    // The bars share the view's width until they would be narrower than a typical label; from then
    // on the contents grow and scroll. A view 380 wide with 4 used colours gives bars of 95.
    barWidth = std::max(usedCount > 0 ? width() / usedCount : 0, labelWidth);
    barAreaHeight = std::max(0, height() - horizontalScrollBar()->height() - 2);
    m_inner->resize(barWidth * usedCount, barAreaHeight);
    m_inner->update();
}

QString Histogram::barLabel(int index, int64_t count, int64_t total, int firstColor)
{
    // The share is cut, not rounded, to tenths of a percent: 1 of 3 gives 333 / 10 = 33.3. With
    // index 4 and firstColor 1 the label reads 5(33.3%) above the count 1. A total of 0 shows as 0
    // instead of dividing.
    const double share = total > 0 ? int(double(count) / double(total) * 1000) / 10.0 : 0.0;
    return QStringLiteral("%1(%2%)\n%3").arg(index + firstColor).arg(share, 0, 'g', 6).arg(count);
}

void Histogram::paintBars(QPainter *p, const QRect &exposed)
{
    if (!hasData || total <= 0 || counts[0] <= 0 || barWidth <= 0)
        return;
    p->setPen(QPen(QBrush(Qt::black), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    const QFontMetrics fm(font());
    const int fh = fm.height();
    const double largest = counts[0];
    const int first = getFirstPaletteColor();
    for (int i = 0; i < 256; ++i) {
        if (counts[i] == 0)
            continue;
        const QString label = barLabel(indices[i], counts[i], total, first);
        const int textWidth = fm.tightBoundingRect(label).width();
        // The two lines subtracted leave room for the label above the tallest bar. With an area of
        // 150 and a font height of 15, the largest count gives 50 + 100 - 30 = 120 and half of it
        // gives 70. Small counts in a low area can come out negative, so the height is held at 1
        // or more.
        int barHeight = int(50 + counts[i] / largest * (barAreaHeight - 50) - 2 * fh);
        if (barHeight <= 1)
            barHeight = 1;
        const int x0 = i * barWidth;
        const QRect blank(QPoint(x0, 0), QPoint(x0 + barWidth - 1, barAreaHeight - barHeight - 1));
        // The label sits directly above the bar, but never lower than two text lines from the
        // bottom. In an area of 150 with font height 15, a bar of 10 has its label from 90 to 120,
        // not touching the bar.
        const QRect text(x0 + (barWidth - textWidth) / 2, barAreaHeight - std::max(2 * fh, barHeight) - 2 * fh,
                         textWidth, 2 * fh);
        const QRect bar(QPoint(x0, barAreaHeight - barHeight), QPoint(x0 + barWidth - 1, barAreaHeight - 1));
        // The white area goes first because the label is drawn over it.
        if (blank.intersects(exposed))
            p->fillRect(blank, Qt::white);
        if (text.intersects(exposed))
            p->drawText(text, Qt::AlignCenter, label);
        if (bar.intersects(exposed))
            p->fillRect(bar, QColor(colors[indices[i] & 255]));
    }
}

void Histogram::drawContents(QPainter *p, const QRect &exposed)
{
    paintBars(p, exposed);
}

void Histogram::resizeEvent(QResizeEvent *e)
{
    ScrollAreaWithContentsOverrides::resizeEvent(e);
    // Bar width and height both derive from the view's size, so they are worked out again after
    // the base class has handled the resize.
    layoutBars();
}

// ---- colour stacks per line ------------------------------------------------

ColorStackHistogram::ColorStackHistogram(QWidget *parent, bool byRow)
    : ScrollAreaWithContentsOverrides(parent), m_byRow(byRow)
{
    m_inner = new ScrollAreaInnerWidget<ColorStackHistogram>(this);
    if (byRow)
        makeOpaqueContents(this, m_inner, Qt::ScrollBarAlwaysOff, Qt::ScrollBarAsNeeded);
    else
        makeOpaqueContents(this, m_inner, Qt::ScrollBarAsNeeded, Qt::ScrollBarAlwaysOff);
}

ColorStackHistogram::~ColorStackHistogram() = default;

void ColorStackHistogram::setImage(const KanvoxImage &img, double zx, double zy)
{
    // The views read one byte per pixel.
    if (img.isNull() || img.type() != CMAP)
        return;
    image = img;
    hasData = true;
    // Zoom is capped at 1, so a magnified picture still gets one display line per image line and
    // no repeats.
    zoomX = std::min(1.0, zx);
    zoomY = std::min(1.0, zy);
    countColors();
}

void ColorStackHistogram::setZoom(double zx, double zy)
{
    zoomX = std::min(1.0, zx);
    zoomY = std::min(1.0, zy);
    if (hasData)
        countColors();
}

void ColorStackHistogram::refresh()
{
    if (hasData)
        countColors();
}

int ColorStackHistogram::lineCount(int line, int colour) const
{
    if (line < 0 || line >= lines || colour < 0 || colour > 255)
        return 0;
    // Each display line owns a block of 256 counters, one per colour index.
    return lineCounts[size_t(line) * 256 + size_t(colour)];
}

void ColorStackHistogram::countColors()
{
    // The old counters are given up before the new ones are allocated, so that both need not be
    // held at once.
    lineCounts.clear();
    lineCounts.shrink_to_fit();
    lines = 0;
    const int w = image.width(), h = image.height();
    const double zoom = m_byRow ? zoomY : zoomX;
    extent = m_byRow ? width() - verticalScrollBar()->width() - 2 : height() - horizontalScrollBar()->height() - 2;
    extent = std::max(0, extent);
    const double scaled = double(m_byRow ? h : w) * zoom;
    // A height of 1000 at zoom 0.25 gives 250 lines. The upper bound keeps the conversion to int
    // in range, and a NaN fails both comparisons and gives 0.
    const int wanted = scaled > 0 && scaled < 1e9 ? int(scaled) : 0;
    if (wanted > 0 && w > 0 && h > 0 && !image.isNull() && image.type() == CMAP) {
        try {
            lineCounts.assign((uint64_t(wanted) + 1) * 256, 0);
            lines = wanted;
        } catch (const std::bad_alloc &) {
            // Without memory for the counters lines stays 0, so the view comes out empty.
            lineCounts.clear();
        }
    }
    const int along = m_byRow ? w : h; // image pixels along one display line
    // Display pixels per image pixel along a line. For an extent of 200 over 800 pixels this is
    // 0.25, so position 10 samples pixel 40. Each line takes exactly extent samples, so its counts
    // add up to the full length of the stack whatever the image size.
    const double step = double(extent) / along;
    for (int i = 0; i < lines; ++i) {
        int32_t *block = lineCounts.data() + size_t(i) * 256;
        const int across = std::min(int(i / zoom), (m_byRow ? h : w) - 1) % (m_byRow ? h : w);
        for (int j = 0; j < extent; ++j) {
            const int k = std::min(int(j / step), along - 1) % along;
            const uint8_t *row = image.scanLine(m_byRow ? across : k);
            // For rows, across picks the scan line and k the column; for columns the two swap
            // roles.
            ++block[row[m_byRow ? k : across]];
        }
    }
    if (m_byRow)
        m_inner->resize(extent, lines);
    else
        m_inner->resize(lines, extent);
    m_inner->update();
}

void ColorStackHistogram::paintBars(QPainter *p, const QRect &r)
{
    if (!hasData)
        return;
    const int lo = m_byRow ? r.top() : r.left();
    const int hi = m_byRow ? r.bottom() : r.right();
    // Nothing else clears the part behind the last line, because the inner widget is painted as
    // opaque.
    if (hi > lines) {
        if (m_byRow)
            p->eraseRect(0, lines, extent, hi - lines);
        else
            p->eraseRect(lines, 0, hi - lines, extent);
    }
    if (lo >= lines)
        return;
    const int from = std::max(lo, 0), to = std::min(hi, lines - 1);
    for (int i = from; i <= to; ++i) {
        const int32_t *block = lineCounts.data() + size_t(i) * 256;
        int at = 0;
        for (int c = 0; c < 256; ++c) {
            const int n = block[c];
            if (!n)
                continue;
            p->setPen(QColor(image.color(c)));
            // drawLine includes its end point, so each colour runs one pixel into the next, which
            // then paints over it. Counts of 3 and 5 draw 0 to 3 and 3 to 8, leaving the second
            // colour at 3.
            if (m_byRow)
                p->drawLine(at, i, at + n, i);
            else
                p->drawLine(i, at, i, at + n);
            at += n;
        }
    }
}

void ColorStackHistogram::drawContents(QPainter *p, const QRect &exposed)
{
    // One more line on either side is repainted. paintBars limits the range to existing lines, so
    // the widening reads no block outside the counters.
    paintBars(p, m_byRow ? exposed.adjusted(0, -1, 0, 1) : exposed.adjusted(-1, 0, 1, 0));
}

void ColorStackHistogram::resizeEvent(QResizeEvent *e)
{
    ScrollAreaWithContentsOverrides::resizeEvent(e);
    // The extent follows the view's size, so the lines are sampled again instead of being
    // stretched.
    if (hasData)
        countColors();
}

// ---- the dialog ------------------------------------------------------------

HistogramDlg::HistogramDlg(QWidget *parent, QObject *app_, const char *name, KanvoxDoc *doc_)
    : QDialog(parent), app(app_), doc(doc_)
{
    setObjectName(QString::fromLatin1(name));
    setWindowTitle(getMessage(647));
    resize(390, 228);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("HistogramDialogLayout"));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    tabHistogram = new QTabWidget(this);
    tabHistogram->setObjectName(QStringLiteral("tabHistogram"));
    // Every tab in full: the dialog is never narrower than its tab bar.
    tabHistogram->setUsesScrollButtons(false);
    histogram = new Histogram(tabHistogram);
    histogram2 = new Histogram2(tabHistogram);
    histogram3 = new Histogram3(tabHistogram);
    tabHistogram->addTab(histogram, getMessage(741));
    tabHistogram->addTab(histogram2, getMessage(771));
    tabHistogram->addTab(histogram3, getMessage(772));
    layout->addWidget(tabHistogram);
    auto *buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("Layout2"));
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    buttons->addItem(new QSpacerItem(180, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    btnRefresh = new QPushButton(getMessage(93), this);
    btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
    btnClose = new QPushButton(getMessage(86), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    buttons->addWidget(btnRefresh);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);

    connect(btnClose, &QPushButton::clicked, this, &HistogramDlg::closeDlg);
    connect(btnRefresh, &QPushButton::clicked, this, &HistogramDlg::refreshDlg);
}

void HistogramDlg::showForCurrentLayer()
{
    // Without an indexed layer the dialog does not open at all.
    if (!indexedLayer(doc))
        return;
    active = true;
    computeHistogram();
    show();
}

void HistogramDlg::computeHistogram()
{
    Layer *l = indexedLayer(doc);
    if (!l)
        return;
    KanvoxImage &image = l->imageBuf;
    int32_t *indexList = nullptr, *countList = nullptr;
    image.colorHistogram(indexList, countList, l->useMask, l->mask);
    // If no lists come back, all three tabs keep what they showed before.
    if (!indexList || !countList)
        return;
    // The layer's mask enters only the bar counts. The other two tabs get the whole image, so
    // their colours can include pixels that the bars leave out.
    histogram->setHistogram(image.colorTable(), indexList, countList);
    histogram2->setImage(image, zoomX, zoomY);
    histogram3->setImage(image, zoomX, zoomY);
}

void HistogramDlg::closeDlg()
{
    close();
    active = false;
}

void HistogramDlg::refreshDlg()
{
    computeHistogram();
}

void HistogramDlg::layerChanged(Layer *)
{
    if (!active)
        return;
    // The dialog counts the current layer, whichever layer the signal names.
    if (!indexedLayer(doc))
        closeDlg();
    else
        computeHistogram();
}

void HistogramDlg::zoomChanged(double zx, double zy)
{
    // Kept even while the dialog is inactive, because computeHistogram passes these values on at
    // the next opening.
    zoomX = zx;
    zoomY = zy;
    if (!active)
        return;
    histogram2->setZoom(zx, zy);
    histogram3->setZoom(zx, zy);
}

void HistogramDlg::closeEvent(QCloseEvent *e)
{
    // Covers closing by the window frame, which does not pass through closeDlg; without it later
    // layer changes would go on being counted for a hidden dialog.
    active = false;
    QDialog::closeEvent(e);
}
