// Weave guessing: the counts found for block images, ties, narrow and
// non-indexed layers, the preview, and the one-pixel-per-cell layer OK
// makes, with its undo entry.
#include "dialogs/GuessWeaveDialog.h"

#include "FriezeWeaveFixture.h"
#include "ImageDialogFixture.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "image/MaskUtils.h"
#include "image/PixelBufferFaults.h"
#include "kplatform.h"
#include "memory_double.h"
#include "widgets/SpinBoxTrampoline.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace {

// nx x ny flat blocks of bw x bh pixels; neighbouring blocks differ.
KanvoxImage blockImage(int nx, int ny, int bw, int bh)
{
    KanvoxImage img;
    img.create(nx * bw, ny * bh, 8);
    QRgb table[16];
    for (int i = 0; i < 16; ++i)
        table[i] = qRgb(i * 16, 255 - i * 15, (i * 70) & 255);
    img.setColorTable(table, 16);
    for (int y = 0; y < ny * bh; ++y)
        for (int x = 0; x < nx * bw; ++x)
            img.scanLine(y)[x] = uint8_t(1 + (x / bw + 3 * (y / bh)) % 7);
    return img;
}

uint8_t indexAt(const KanvoxImage &img, int x, int y)
{
    return img.scanLine(y)[x];
}

struct WeaveSetup {
    bool messages = friezetest::loadMessages();
    KanvoxDoc doc;
    dialogtest::DocWatch watch{doc};
    GuessWeaveDialog dlg{nullptr, nullptr, &doc, "GuessWeaveDialog"};
    std::vector<Layer *> created;

    // The block image as a layer at (x, y).
    Layer *addLayer(const KanvoxImage &img, int x, int y)
    {
        doc.newDoc(200, 200, 8, 0xffffffff, 16);
        QImage mask = newMonoMask(img.width(), img.height());
        mask.fill(0xff);
        doc.createNewLayer(img, &mask, x, y);
        return doc.currentLayer();
    }
};

} // namespace

TEST(WeaveGuess, CountsOfBlockImagesTiesAndNarrowImages)
{
    struct Case {
        const char *what;
        KanvoxImage image;
        int minW, minH;
        int h, v;
    };
    KanvoxImage flat;
    flat.create(30, 30, 8);
    const QRgb two[2] = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
    flat.setColorTable(two, 2);
    flat.fill(1);
    KanvoxImage rgb;
    rgb.create(30, 30, 24);
    const std::vector<Case> cases = {
        // 20 and 30 columns score 0 as well: the smaller count wins.
        {"10 x 8 blocks of 9 x 12", blockImage(10, 8, 9, 12), 3, 3, 10, 8},
        // The counts OK accepted are candidates again next time.
        {"after OK", blockImage(10, 8, 9, 12), 8, 11, 10, 8},
        {"narrower than 12", blockImage(3, 8, 3, 12), 3, 3, 3, 8},
        {"lower than 12", blockImage(10, 3, 9, 3), 3, 3, 10, 3},
        {"every score equal", flat, 3, 3, 3, 3},
        {"24-bit", rgb, 3, 3, 0, 0},
    };
    for (const Case &c : cases) {
        const WeaveCounts got = GuessWeaveDialog::guessWeave(c.image, c.minW, c.minH);
        EXPECT_EQ(got.horizontal, c.h) << c.what;
        EXPECT_EQ(got.vertical, c.v) << c.what;
    }
}

TEST(WeaveGuess, ThreadsGiveTheOneThreadAnswer)
{
    kp_srand(105);
    for (int round = 0; round < 6; ++round) {
        KanvoxImage img = blockImage(7 + round, 5 + round, 5 + round % 3, 4 + round % 2);
        // Noise makes the scores differ and near each other.
        for (int n = 0; n < img.width() * img.height() / 3; ++n)
            img.scanLine(kp_rand() % img.height())[kp_rand() % img.width()] = uint8_t(kp_rand() % 16);
        const WeaveCounts one = GuessWeaveDialog::guessWeave(img, 3, 3, 1);
        for (int threads : {2, 3, 8}) {
            const WeaveCounts many = GuessWeaveDialog::guessWeave(img, 3, 3, threads);
            EXPECT_EQ(many.horizontal, one.horizontal) << round << " threads " << threads;
            EXPECT_EQ(many.vertical, one.vertical) << round << " threads " << threads;
        }
    }
}

namespace {

// The counts as the guess defines them, every row summed for every
// candidate.
WeaveCounts plainGuess(const KanvoxImage &img, int minW, int minH)
{
    const int W = img.width(), H = img.height(), n = std::min(256, img.numColors());
    auto dist = [&](int a, int b) -> uint64_t {
        if (a >= n || b >= n)
            return 0;
        const QRgb p = img.colorTable()[a], q = img.colorTable()[b];
        const int dr = qRed(p) - qRed(q), dg = qGreen(p) - qGreen(q), db = qBlue(p) - qBlue(q);
        return uint16_t(std::sqrt(double(dr * dr + dg * dg + db * db)));
    };
    auto centre = [](int64_t p, int64_t size, int count) {
        const int64_t q = p * count / size;
        return int(double(q) * (double(size) / count) + double(size) / (2.0 * count));
    };
    auto best = [](int last, const std::function<uint64_t(int)> &score) {
        int at = 3;
        uint64_t least = score(3);
        for (int c = 4; c <= last; ++c) {
            const uint64_t s = score(c);
            if (s < least)
                least = s, at = c;
        }
        return at;
    };
    WeaveCounts out;
    out.horizontal = W / minW < 4 ? 3 : best(W / minW, [&](int count) {
        uint64_t sum = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                sum += dist(img.scanLine(y)[x], img.scanLine(y)[centre(x, W, count)]);
        return sum;
    });
    const int h = out.horizontal;
    out.vertical = H / minH < 4 ? 3 : best(H / minH, [&](int count) {
        uint64_t sum = 0;
        for (int y = 0; y < H; ++y)
            for (int k = 0; k < h; ++k) {
                const int t = std::min(W - 1, int(double(k) * W / h + double(W) / (2.0 * h)));
                sum += dist(img.scanLine(y)[t], img.scanLine(centre(y, H, count))[t]);
            }
        return sum;
    });
    return out;
}

} // namespace

// Rows of one content are summed once a candidate and rows of one colour
// not at all, and the counts stay those of every row summed: on pictures
// of repeated rows, stripes of one colour, rows met once, indices past the
// colour table, and a new picture of one colour.
TEST(WeaveGuess, RowsAlikeAreSummedOnceAndGiveTheSameCounts)
{
    kp_srand(7);
    KanvoxImage noisyBlocks = blockImage(9, 6, 7, 5);
    for (int y : {2, 13, 14, 27})
        for (int x = 0; x < noisyBlocks.width(); x += 3)
            noisyBlocks.scanLine(y)[x] = uint8_t(kp_rand() % 16);
    KanvoxImage stripes = blockImage(12, 7, 4, 6);
    for (int y = 0; y < stripes.height(); y += 3)
        std::memset(stripes.scanLine(y), y % 2 ? 9 : 0, size_t(stripes.width()));
    KanvoxImage noise = blockImage(5, 5, 8, 7);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.scanLine(y)[x] = uint8_t(kp_rand() % 16);
    KanvoxImage pastTable = blockImage(8, 5, 6, 6);
    pastTable.setNumColors(5); // indices 5 to 7 lie past the table
    // 20 rows of cells 6 wide in near colours over 2 rows of cells 5 wide
    // in black and white: the 20 rows decide only when counted 20 times.
    KanvoxImage weighted = blockImage(1, 1, 60, 22);
    weighted.setColor(3, qRgb(0, 0, 0));
    weighted.setColor(4, qRgb(255, 255, 255));
    for (int y = 0; y < 22; ++y)
        for (int x = 0; x < 60; ++x)
            weighted.scanLine(y)[x] = uint8_t(y < 20 ? 1 + x / 6 % 2 : 3 + x / 5 % 2);
    KanvoxImage oneColour;
    oneColour.create(64, 45, 8);
    const QRgb two[2] = {qRgb(10, 20, 30), qRgb(200, 100, 0)};
    oneColour.setColorTable(two, 2);
    oneColour.fill(0);
    const struct {
        const char *what;
        const KanvoxImage &image;
    } pictures[] = {{"blocks with noisy rows", noisyBlocks}, {"stripes of one colour", stripes},
                    {"noise", noise},  {"indices past the table", pastTable}, {"one colour", oneColour},
                    {"rows counted by their number", weighted}};
    for (const auto &p : pictures)
        for (const int minCell : {3, 5}) {
            const WeaveCounts want = plainGuess(p.image, minCell, minCell);
            const WeaveCounts got = GuessWeaveDialog::guessWeave(p.image, minCell, minCell, 1);
            EXPECT_EQ(got.horizontal, want.horizontal) << p.what << " " << minCell;
            EXPECT_EQ(got.vertical, want.vertical) << p.what << " " << minCell;
        }

    // A new picture of one colour sums no row; three kinds of row over 11
    // rows (too few for the vertical pass) are summed three times for each
    // of the 28 candidates 3 to 30.
    int64_t before = GuessWeaveDialog::rowsScoredByGuesses();
    GuessWeaveDialog::guessWeave(oneColour, 3, 3, 2);
    EXPECT_EQ(GuessWeaveDialog::rowsScoredByGuesses() - before, 0);
    KanvoxImage threeKinds = blockImage(10, 1, 9, 11);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 90; ++x)
            threeKinds.scanLine(y)[x] = uint8_t(1 + (x / (3 + y % 3)) % 4);
    before = GuessWeaveDialog::rowsScoredByGuesses();
    GuessWeaveDialog::guessWeave(threeKinds, 3, 3, 2);
    EXPECT_EQ(GuessWeaveDialog::rowsScoredByGuesses() - before, 3 * 28);
}

// The guess of an indexed layer, when the dialog opens and for every change
// of the layer while it is open, runs under the wait cursor; the counts
// reach the boxes under it, and it is gone after.
TEST(WeaveDialog, GuessesRunUnderTheWaitCursor)
{
    WeaveSetup s;
    std::vector<int> shapes;
    const auto look = [&shapes] {
        const QCursor *c = QGuiApplication::overrideCursor();
        shapes.push_back(c ? int(c->shape()) : -1);
    };
    QObject::connect(s.dlg.sbWidth, qOverload<int>(&QSpinBox::valueChanged), look);
    QObject::connect(s.dlg.sbHeight, qOverload<int>(&QSpinBox::valueChanged), look);
    s.addLayer(blockImage(10, 8, 9, 12), 0, 0);
    s.dlg.showForCurrentLayer();
    ASSERT_EQ(s.dlg.sbWidth->value(), 10);
    s.addLayer(blockImage(6, 5, 9, 12), 0, 0);
    ASSERT_EQ(s.dlg.sbWidth->value(), 6);
    ASSERT_GE(shapes.size(), 4u);
    for (int shape : shapes)
        EXPECT_EQ(shape, int(Qt::WaitCursor));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(WeaveDialog, TrueColourLayersOfferNothing)
{
    WeaveSetup s;
    s.doc.newDoc(60, 60, 24, 0xffffffff, 0);
    s.dlg.showForCurrentLayer();
    EXPECT_EQ(s.dlg.sbWidth->value(), 0);
    EXPECT_EQ(s.dlg.sbHeight->value(), 0);
    EXPECT_FALSE(s.dlg.btnOK->isEnabled());
    EXPECT_FALSE(s.dlg.btnPreview->isEnabled());
    EXPECT_EQ(s.watch.protect, (QList<QPair<bool, bool>>{{true, false}}));
    s.dlg.hide();
    EXPECT_EQ(s.watch.protect.back(), qMakePair(false, false));
}

TEST(WeaveDialog, PreviewFlattensCellsAndHidingRestores)
{
    WeaveSetup s;
    KanvoxImage img = blockImage(10, 8, 9, 12);
    img.scanLine(1)[1] = 9; // off-centre noise in block (0, 0)
    Layer *layer = s.addLayer(img, 0, 0);
    const QByteArray before = dialogtest::imageBytes(layer->origBuf);
    s.dlg.showForCurrentLayer();
    ASSERT_EQ(s.dlg.sbWidth->value(), 10);
    ASSERT_EQ(s.dlg.sbHeight->value(), 8);
    s.dlg.btnPreview->click();
    EXPECT_TRUE(layer->previewMode);
    EXPECT_EQ(s.dlg.btnPreview->text(), "M26");
    EXPECT_EQ(indexAt(layer->imageBuf, 1, 1), indexAt(img, 4, 6));
    EXPECT_EQ(dialogtest::imageBytes(layer->origBuf), before);

    // Cells under 3 pixels: the layer shows unchanged, still marked.
    s.dlg.sbWidth->setValue(31);
    EXPECT_EQ(dialogtest::imageBytes(layer->imageBuf), before);
    EXPECT_TRUE(layer->previewMode);
    EXPECT_TRUE(s.dlg.isPreviewActive());

    s.dlg.sbWidth->setValue(10);
    EXPECT_EQ(indexAt(layer->imageBuf, 1, 1), indexAt(img, 4, 6));
    s.dlg.hide();
    EXPECT_FALSE(s.dlg.isPreviewActive());
    EXPECT_EQ(dialogtest::imageBytes(layer->imageBuf), before);
    EXPECT_TRUE(s.watch.undoTypes.isEmpty());
}

// A new count redraws the preview from the committed image; without
// memory to copy that back the preview shown stays as it was, warned once,
// not a new one drawn over it.
TEST(WeaveDialog, PreviewKeptWhenTheCommittedImageCannotBeCopiedBack)
{
    WeaveSetup s;
    KanvoxImage img = blockImage(10, 8, 9, 12);
    img.scanLine(1)[1] = 9; // off-centre noise the preview flattens
    Layer *layer = s.addLayer(img, 0, 0);
    const QByteArray committed = dialogtest::imageBytes(layer->origBuf);
    s.dlg.showForCurrentLayer();
    s.dlg.btnPreview->click();
    ASSERT_TRUE(layer->previewMode);
    const QByteArray preview = dialogtest::imageBytes(layer->imageBuf);
    ASSERT_NE(preview, committed);
    testsupport::TestMemory memory(int64_t(1) << 40);
    failNextPixelBuffers(1);
    s.dlg.sbWidth->setValue(5);
    failNextPixelBuffers(0);
    EXPECT_EQ(memory.warnings(), 1);
    EXPECT_EQ(dialogtest::imageBytes(layer->imageBuf), preview);
    EXPECT_EQ(dialogtest::imageBytes(layer->origBuf), committed);
    EXPECT_TRUE(layer->previewMode);
    // With memory again the next count is drawn from the committed image.
    s.dlg.sbWidth->setValue(10);
    EXPECT_EQ(dialogtest::imageBytes(layer->imageBuf), preview);
    s.dlg.hide();
    EXPECT_EQ(dialogtest::imageBytes(layer->imageBuf), committed);
}

TEST(WeaveDialog, OkMakesALayerOfCellCentresAndGuessesTheSameAgain)
{
    WeaveSetup s;
    const KanvoxImage img = blockImage(10, 8, 9, 12);
    Layer *source = s.addLayer(img, 40, 30);
    s.dlg.showForCurrentLayer();
    s.dlg.btnPreview->click();
    s.dlg.btnOK->click();
    EXPECT_FALSE(s.dlg.isVisible());
    Layer *made = s.doc.currentLayer();
    ASSERT_NE(made, source);
    EXPECT_EQ(made->pos, QRect(40, 30, 10, 8));
    ASSERT_TRUE(made->useMask);
    ASSERT_EQ(made->mask.size(), QSize(10, 8));
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(indexAt(made->imageBuf, i, j), indexAt(img, i * 9 + 4, j * 12 + 6)) << i << "," << j;
            EXPECT_TRUE((made->mask.constScanLine(j)[i >> 3] >> (i & 7)) & 1) << i << "," << j;
        }
    EXPECT_EQ(s.watch.undoTypes, QList<int>{int(CreateLayer)});
    EXPECT_EQ(s.dlg.minimumCellWidth(), 8);
    EXPECT_EQ(s.dlg.minimumCellHeight(), 11);

    // The source layer again: 10 and 8 are still found.
    s.doc.setCurrentLayerIndex(s.doc.indexOfLayer(source));
    s.dlg.showForCurrentLayer();
    EXPECT_EQ(s.dlg.sbWidth->value(), 10);
    EXPECT_EQ(s.dlg.sbHeight->value(), 8);
}

TEST(WeaveDialog, CellCentresBeyond65535AreSampledExactly)
{
    WeaveSetup s;
    KanvoxImage img;
    img.create(70000, 3, 8);
    QRgb table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = qRgb(i, i, i);
    img.setColorTable(table, 256);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 70000; ++x)
            img.scanLine(y)[x] = uint8_t((x / 10) % 251);
    s.doc.newDoc(70000, 3, 8, 0xffffffff, 256);
    Layer *main = s.doc.currentLayer();
    main->imageBuf = img;
    main->origBuf = img.clone();
    s.dlg.sbWidth->setValue(7000);
    s.dlg.sbHeight->setValue(1);
    s.dlg.btnOK->click();
    Layer *made = s.doc.currentLayer();
    ASSERT_NE(made, main);
    ASSERT_EQ(made->imageBuf.width(), 7000);
    int wrong = 0;
    for (int i = 0; i < 7000; ++i)
        wrong += indexAt(made->imageBuf, i, 0) != uint8_t(i % 251);
    EXPECT_EQ(wrong, 0);
}
