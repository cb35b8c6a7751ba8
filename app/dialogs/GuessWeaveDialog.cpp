/*
 * Guesses how many thread crossings an indexed picture holds across and down, and turns the answer
 * into flat preview cells or a new layer of one pixel per crossing. The guess fixes the horizontal
 * count first, then scores the vertical one at the centres of the columns found. The counts travel
 * through the two spin boxes: guessCounts fills them, and layerForCounts reads them back for both
 * the preview and OK. The flags active and previewActive tie the dialog's visible life to the
 * layer's protection and to the preview drawn into its buffer, so hiding has to undo both.
 */
#include "dialogs/GuessWeaveDialog.h"

#include "core/MessageCatalog.h"
#include "core/WaitCursor.h"
#include "dialogs/FormButtonRow.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "document/LayerChange.h"
#include "image/KanvoxImage.h"
#include "image/MaskUtils.h"
#include "widgets/SpinBoxTrampoline.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

constexpr int msgPreview = 158;
constexpr int msgPreviewRunning = 26;
constexpr int maxCount = 262140;

// Rounded-down colour distances between the entries of a colour table;
// 0 for indices at or above the table's size.
std::vector<uint16_t> distanceTable(const KanvoxImage &image)
{
    // The table is flat, with the distance of a and b at a * 256 + b, so a lookup needs no bounds
    // check for byte-sized indices. The largest RGB distance is about 441, which fits 16 bits.
    // Black against (10, 10, 10) gives 17.32 and is stored as 17.
    std::vector<uint16_t> d(256 * 256, 0);
    const int n = std::min(256, std::max(0, image.numColors()));
    const QRgb *t = image.colorTable();
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
            const int dr = qRed(t[a]) - qRed(t[b]), dg = qGreen(t[a]) - qGreen(t[b]), db = qBlue(t[a]) - qBlue(t[b]);
            d[size_t(a) * 256 + size_t(b)] = uint16_t(std::sqrt(double(dr * dr + dg * dg + db * db)));
        }
    return d;
}

// Centre of the cell that position p of `size` falls into, for `count`
// cells.
inline int32_t cellCentre(int64_t p, int64_t size, int count)
{
    // The cell number is found in 64-bit integers, since p * count can pass 32 bits. With size 12
    // and count 4, position 7 gives q = 28 / 12 = 2, and the centre is 2 * 3 + 1.5 = 7.5, cut to
    // 7.
    const int64_t q = p * count / size;
    return int32_t(double(q) * (double(size) / count) + double(size) / (2.0 * count));
}

// Centre of cell k of `count` over `size`.
inline int32_t centreOf(int k, int size, int count)
{
    return int32_t(double(k) * size / count + double(size) / (2.0 * count));
}

// Worker threads add to this concurrently, hence the atomic. Relaxed order is enough because it is
// a plain running total and no other data is published through it.
std::atomic<int64_t> g_rowsScored{0};

// The rows of an image by their content: rows with the same pixels give
// every candidate the same sum, so each kind is scored once and counted as
// many times as it occurs. A row of one colour scores 0 for every
// candidate (an entry is at distance 0 from itself) and is left out.
struct RowKinds {
    std::vector<int> kindOf;     // per row: its kind, the first row of that content
    std::vector<int> scored;     // the first row of each kind that has two colours
    std::vector<uint64_t> times; // how many rows that kind has
};

// Finds equal rows by hash and confirms them byte by byte. Rows A, B, A and a one-coloured F give
// kindOf 0, 1, 0, 3, scored 0, 1 and times 2, 1. Since a kind is named by its first row, two rows
// have the same pixels exactly when their kindOf values are equal, which the vertical scoring
// relies on.
RowKinds rowKinds(const KanvoxImage &image)
{
    const int W = image.width(), H = image.height();
    RowKinds k;
    k.kindOf.resize(size_t(H));
    std::unordered_multimap<size_t, int> seen;
    seen.reserve(size_t(H));
    std::vector<int> slot(size_t(H), -1); // per first row: its place in scored
    for (int y = 0; y < H; ++y) {
        const uint8_t *row = image.scanLine(y);
        const std::string_view bytes(reinterpret_cast<const char *>(row), size_t(W));
        const size_t h = std::hash<std::string_view>()(bytes);
        int kind = y;
        // Different rows can share a hash, so each entry under it is compared in full before the
        // row is taken as a repeat.
        const auto range = seen.equal_range(h);
        for (auto it = range.first; it != range.second; ++it)
            if (std::memcmp(image.scanLine(it->second), row, size_t(W)) == 0) {
                kind = it->second;
                break;
            }
        k.kindOf[size_t(y)] = kind;
        if (kind != y) {
            // A slot of -1 marks a kind of one colour, which has no entry in times to count up.
            if (slot[size_t(kind)] >= 0)
                ++k.times[size_t(slot[size_t(kind)])];
            continue;
        }
        // One-coloured rows are entered here too, before they are dropped from scoring, so that
        // their later repeats still find their kind.
        seen.emplace(h, y);
        if (std::all_of(row, row + W, [&](uint8_t v) { return v == row[0]; }))
            continue;
        slot[size_t(y)] = int(k.scored.size());
        k.scored.push_back(y);
        k.times.push_back(1);
    }
    return k;
}

// Scores every candidate from `first` to `last` with score(c), on up to
// `threads` threads, and answers the one with the smallest score (the
// smaller count on ties).
template <class Score> int bestCandidate(int first, int last, int threads, const Score &score)
{
    // The range must hold at least one candidate; both callers ask only when the last one is 4 or
    // more.
    const int n = last - first + 1;
    std::vector<uint64_t> scores(size_t(n), 0);
    if (threads <= 0)
        threads = int(std::max(1u, std::thread::hardware_concurrency()));
    threads = std::min(threads, n);
    auto work = [&](int t) {
        // Candidates are dealt out in strides: five of them on two threads go as 0, 2, 4 and 1, 3.
        // Each score has its own element, so the threads write without a lock, but score itself
        // must bear being called from several threads at once.
        for (int i = t; i < n; i += threads)
            scores[size_t(i)] = score(first + i);
    };
    if (threads <= 1) {
        work(0);
    } else {
        std::vector<std::thread> pool;
        for (int t = 1; t < threads; ++t)
            pool.emplace_back(work, t);
        // The calling thread does share 0 itself, so the pool holds one thread fewer than
        // `threads`. The joins must come before scores is read.
        work(0);
        for (std::thread &th : pool)
            th.join();
    }
    int best = 0;
    // The scores are compared in candidate order after the work is done, so neither the thread
    // count nor the finishing order can change the result.
    for (int i = 1; i < n; ++i)
        if (scores[size_t(i)] < scores[size_t(best)])
            best = i;
    return first + best;
}

} // namespace

WeaveCounts GuessWeaveDialog::guessWeave(const KanvoxImage &image, int minW, int minH, int threads)
{
    WeaveCounts out;
    if (image.isNull() || image.type() != CMAP || image.width() <= 0 || image.height() <= 0)
        return out;
    const int W = image.width(), H = image.height();
    minW = std::max(1, minW);
    minH = std::max(1, minH);
    const std::vector<uint16_t> dist = distanceTable(image);
    const uint16_t *D = dist.data();

    // The smallest allowed cell caps the count: 100 pixels with cells of at least 3 allow up to
    // 33. Below 4 the lowest candidate, 3, is the only one left and is answered without scoring.
    const int cmax = W / minW;
    const int rmax = H / minH;
    if (cmax < 4 && rmax < 4) {
        out.horizontal = out.vertical = 3;
        return out;
    }
    const RowKinds kinds = rowKinds(image);
    // Rows of one colour only: every candidate scores 0, the smallest wins.
    if (cmax < 4 || kinds.scored.empty()) {
        out.horizontal = 3;
    } else {
        // A candidate's score is the summed colour distance of each pixel to the centre pixel of
        // its cell in the same row. Cells that match the real ones are nearly flat and score low.
        // The centre positions depend on the column alone, so they are worked out once per
        // candidate.
        out.horizontal = bestCandidate(3, cmax, threads, [&](int count) {
            std::vector<int32_t> centre(static_cast<size_t>(W));
            for (int x = 0; x < W; ++x)
                centre[size_t(x)] = cellCentre(x, W, count);
            uint64_t sum = 0;
            for (size_t i = 0; i < kinds.scored.size(); ++i) {
                const uint8_t *row = image.scanLine(kinds.scored[i]);
                uint64_t rowSum = 0;
                for (int x = 0; x < W; ++x)
                    rowSum += D[size_t(row[x]) * 256 + row[centre[size_t(x)]]];
                sum += kinds.times[i] * rowSum;
            }
            g_rowsScored.fetch_add(int64_t(kinds.scored.size()), std::memory_order_relaxed);
            return sum;
        });
    }

    // The vertical pass looks only at the centre column of each horizontal cell, which is why the
    // horizontal count has to be settled first. With 50 cells across, a row costs 50 lookups
    // instead of its full width.
    const int h = out.horizontal;
    std::vector<int32_t> columns(static_cast<size_t>(h));
    for (int k = 0; k < h; ++k)
        columns[size_t(k)] = std::min(W - 1, centreOf(k, W, h));
    // Rows all alike: every candidate scores 0 as well.
    const bool oneKind = std::all_of(kinds.kindOf.begin(), kinds.kindOf.end(), [](int k) { return k == 0; });
    if (rmax < 4 || oneKind) {
        out.vertical = 3;
    } else {
        // Equal rows cannot be scored once and multiplied here, because a row's sum also depends
        // on the centre row that its position assigns to it. The kinds serve only to skip rows
        // that equal their centre row.
        out.vertical = bestCandidate(3, rmax, threads, [&](int count) {
            uint64_t sum = 0;
            int64_t rows = 0;
            for (int y = 0; y < H; ++y) {
                // A row beside a centre row of its own content adds 0.
                const int c = cellCentre(y, H, count);
                if (kinds.kindOf[size_t(y)] == kinds.kindOf[size_t(c)])
                    continue;
                const uint8_t *row = image.scanLine(y);
                const uint8_t *centreRow = image.scanLine(c);
                for (int32_t t : columns)
                    sum += D[size_t(row[t]) * 256 + centreRow[t]];
                ++rows;
            }
            g_rowsScored.fetch_add(rows, std::memory_order_relaxed);
            return sum;
        });
    }
    return out;
}

int64_t GuessWeaveDialog::rowsScoredByGuesses()
{
    return g_rowsScored.load(std::memory_order_relaxed);
}

void Ui::GuessWeaveDialogUI::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("GuessWeaveDialogUI"));
    dialog->resize(245, 158);
    vboxLayout = new QVBoxLayout(dialog);
    vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
    vboxLayout->setSpacing(3);
    vboxLayout->setContentsMargins(5, 5, 5, 5);

    gbProp = new QGroupBox(dialog);
    gbProp->setObjectName(QStringLiteral("gbProp"));
    vboxLayout1 = new QVBoxLayout(gbProp);
    vboxLayout1->setObjectName(QStringLiteral("vboxLayout1"));
    vboxLayout1->setSpacing(6);
    vboxLayout1->setContentsMargins(11, 11, 11, 11);
    // Builds one label and spin box line and stores both widgets through the references passed in,
    // so the members lbWidth, sbWidth and their height counterparts are set by these two calls.
    auto row = [&](const char *rowName, const char *labelName, const char *boxName, QLabel *&label,
                   SpinBoxTrampoline *&box) {
        auto *r = new QHBoxLayout;
        r->setObjectName(QString::fromLatin1(rowName));
        r->setSpacing(6);
        r->setContentsMargins(0, 0, 0, 0);
        label = new QLabel(gbProp);
        label->setObjectName(QString::fromLatin1(labelName));
        label->setWordWrap(false);
        box = new SpinBoxTrampoline(gbProp);
        box->setObjectName(QString::fromLatin1(boxName));
        // A spin box clamps what it is given, and Qt's default maximum is 99, so a higher guess
        // would be cut without this range. Zero is allowed because guessCounts shows it for layers
        // that are not indexed.
        box->setRange(0, maxCount);
        r->addWidget(label);
        r->addWidget(box);
        vboxLayout1->addLayout(r);
        return r;
    };
    hboxLayout = row("hboxLayout", "lbWidth", "sbWidth", lbWidth, sbWidth);
    hboxLayout1 = row("hboxLayout1", "lbHeight", "sbHeight", lbHeight, sbHeight);
    vboxLayout->addWidget(gbProp);

    hboxLayout2 = newFormButtonRow("hboxLayout2");
    btnOK = addFormButton(dialog, hboxLayout2, "btnOK");
    btnPreview = addFormButton(dialog, hboxLayout2, "btnPreview");
    btnCancel = addFormButton(dialog, hboxLayout2, "btnCancel");
    vboxLayout->addLayout(hboxLayout2);
}

GuessWeaveDialog::GuessWeaveDialog(QWidget *parent, QObject *app_, KanvoxDoc *doc_, const char *name)
    : QDialog(parent), app(app_), doc(doc_)
{
    setupUi(this);
    setObjectName(QString::fromLatin1(name ? name : "GuessWeaveDialog"));
    setWindowTitle(getMessage(195));
    lbWidth->setText(getMessage(23) + QLatin1Char(':'));
    lbHeight->setText(getMessage(22) + QLatin1Char(':'));
    btnOK->setText(getMessage(3));
    btnPreview->setText(getMessage(msgPreview));
    btnCancel->setText(getMessage(5));
    sbWidth->setMaximum(maxCount);
    sbHeight->setMaximum(maxCount);

    connect(btnCancel, &QPushButton::clicked, this, &GuessWeaveDialog::closeDlg);
    connect(btnPreview, &QPushButton::clicked, this, &GuessWeaveDialog::doPreview);
    connect(btnOK, &QPushButton::clicked, this, &GuessWeaveDialog::guessWeaveOK);
    if (doc)
        connect(doc, &KanvoxDoc::layerChanged, this, &GuessWeaveDialog::layerChangedSlot);
    // valueChanged also fires for values set from code, so a fresh guess redraws a running preview
    // just as typing does.
    connect(sbWidth, qOverload<int>(&QSpinBox::valueChanged), this, &GuessWeaveDialog::widHeiChanged);
    connect(sbHeight, qOverload<int>(&QSpinBox::valueChanged), this, &GuessWeaveDialog::widHeiChanged);
}

void GuessWeaveDialog::showForCurrentLayer()
{
    // onHide works only while this flag is set, and it switches off the protection switched on
    // below.
    active = true;
    guessCounts();
    doc->setProtectLayer(true, false);
    show();
}

void GuessWeaveDialog::guessCounts()
{
    Layer *layer = doc ? doc->currentLayer() : nullptr;
    if (!layer)
        return;
    WeaveCounts counts;
    const bool indexed = layer->imageBuf.type() == CMAP;
    // Only indexed layers can be read one colour index per pixel.
    btnOK->setEnabled(indexed);
    btnPreview->setEnabled(indexed);
    // The guess reads the whole picture once a candidate count: seconds on
    // a large design. The counts reach the boxes (and a running preview)
    // under the same wait.
    std::optional<WaitCursor> wait;
    if (indexed) {
        wait.emplace();
        counts = guessWeave(layer->imageBuf, minCellWidth, minCellHeight);
    }
    // The boxes are set one after the other, and each change redraws a running preview, so the
    // last redraw is the one with both new counts. For layers that are not indexed both become 0,
    // which layerForCounts turns down.
    sbWidth->setValue(counts.horizontal);
    sbHeight->setValue(counts.vertical);
}

Layer *GuessWeaveDialog::layerForCounts(int &nx, int &ny) const
{
    Layer *layer = doc ? doc->currentLayer() : nullptr;
    if (!layer || layer->imageBuf.type() != CMAP)
        return nullptr;
    nx = sbWidth->value();
    ny = sbHeight->value();
    const int64_t W = layer->imageBuf.width(), H = layer->imageBuf.height();
    // A width of 100 takes 33 cells (99 pixels) and refuses 34 (102). nx and ny are already
    // written at this point, so the returned layer, not the counts, tells whether they may be
    // used.
    if (nx <= 0 || ny <= 0 || W < 3 * int64_t(nx) || H < 3 * int64_t(ny))
        return nullptr;
    return layer;
}

void GuessWeaveDialog::drawPreview()
{
    Layer *current = doc ? doc->currentLayer() : nullptr;
    if (!current || current->imageBuf.type() != CMAP)
        return;
    // Drawn from the committed image; without memory to copy it back the
    // preview shown stays.
    if (!current->cancelPreview())
        return;
    // Set even when the counts do not fit; the preview then shows the restored picture without
    // cells.
    current->previewMode = true;
    int nx = 0, ny = 0;
    Layer *layer = layerForCounts(nx, ny);
    if (layer) {
        KanvoxImage &img = layer->imageBuf;
        const int W = img.width(), H = img.height();
        // Odd sizes give a cell as many pixels on either side of its centre. Cells 8 pixels wide
        // are drawn 7 wide, from cx - 3 to cx + 3, and the column left between them keeps its old
        // pixels. layerForCounts ensures at least 3, so the result never falls below 3.
        int cw = W / nx, ch = H / ny;
        if (cw % 2 == 0)
            --cw;
        if (ch % 2 == 0)
            --ch;
        std::vector<int32_t> cy(static_cast<size_t>(ny));
        for (int j = 0; j < ny; ++j)
            cy[size_t(j)] = centreOf(j, H, ny);
        for (int i = 0; i < nx; ++i) {
            const int32_t cx = centreOf(i, W, nx);
            for (int j = 0; j < ny; ++j) {
                // The colour is read from the buffer being painted. This works because centres lie
                // at least a cell's width apart, so the rectangles drawn earlier have not covered
                // this centre.
                const uint32_t index = img.scanLine(cy[size_t(j)])[cx];
                img.fillRect(cx - cw / 2, cy[size_t(j)] - ch / 2, cw, ch, index);
            }
        }
    }
    doc->refreshLayer();
}

void GuessWeaveDialog::endPreview()
{
    Layer *layer = doc ? doc->currentLayer() : nullptr;
    if (!layer || !previewActive)
        return;
    previewActive = false;
    btnPreview->setText(getMessage(msgPreview));
    layer->cancelPreview();
    doc->refreshLayer();
}

void GuessWeaveDialog::doPreview()
{
    if (previewActive) {
        endPreview();
        return;
    }
    previewActive = true;
    btnPreview->setText(getMessage(msgPreviewRunning));
    drawPreview();
}

void GuessWeaveDialog::widHeiChanged(int)
{
    if (previewActive)
        drawPreview();
}

void GuessWeaveDialog::layerChangedSlot(Layer *)
{
    // While the dialog is active, a layer change guesses afresh and replaces counts corrected by
    // hand.
    if (active)
        guessCounts();
}

void GuessWeaveDialog::guessWeaveOK()
{
    Layer *current = doc ? doc->currentLayer() : nullptr;
    if (!current || current->imageBuf.type() != CMAP)
        return;
    // The preview paints into the same buffer that is sampled below, so it is taken back first.
    endPreview();
    int nx = 0, ny = 0;
    Layer *layer = layerForCounts(nx, ny);
    if (!layer)
        return;
    const KanvoxImage &src = layer->imageBuf;
    const int W = src.width(), H = src.height();
    // The accepted cell size, less one pixel, becomes the lower limit for later guesses. A width
    // of 400 with 50 cells gives 8 - 1 = 7, so the next guess on that width tries counts up to 57.
    minCellWidth = std::max(W / nx - 1, 3);
    minCellHeight = std::max(H / ny - 1, 3);

    KanvoxImage cells(src.owner());
    if (!cells.create(nx, ny, src.depth()))
        return;
    src.copyAttributesTo(cells);
    std::vector<int32_t> cx(static_cast<size_t>(nx));
    for (int i = 0; i < nx; ++i)
        cx[size_t(i)] = centreOf(i, W, nx);
    for (int j = 0; j < ny; ++j) {
        const uint8_t *in = src.scanLine(centreOf(j, H, ny));
        uint8_t *out = cells.scanLine(j);
        // Indices are copied unchanged, with no blending between neighbours, so each new pixel has
        // an index that occurs in the source.
        for (int i = 0; i < nx; ++i)
            out[i] = in[cx[size_t(i)]];
    }
    QImage mask = newMonoMask(nx, ny);
    if (mask.isNull())
        return;
    mask.fill(0xff);
    const QPoint at = layer->pos.topLeft();
    // The entry is for the layer made, so undo removes that one.
    if (doc->createNewLayer(cells, &mask, at.x(), at.y()))
        doc->putUndoStackForLayer(doc->currentLayer(), CreateLayer);
    close();
}

void GuessWeaveDialog::closeDlg()
{
    close();
}

void GuessWeaveDialog::onHide()
{
    // Closing reaches this twice, from closeEvent and again from hideEvent, and the flag makes the
    // second call do nothing. It is cleared before the rest so that a layerChanged arriving
    // meanwhile starts no new guess.
    if (!active)
        return;
    active = false;
    doc->setProtectLayer(false, false);
    if (previewActive)
        endPreview();
}

void GuessWeaveDialog::hideEvent(QHideEvent *e)
{
    onHide();
    QDialog::hideEvent(e);
}

void GuessWeaveDialog::closeEvent(QCloseEvent *e)
{
    onHide();
    QDialog::closeEvent(e);
}
