// Inserting and removing pixel columns and rows: the dialog, the tool on a
// real document and the pixel operations.
#include "EditRig.h"
#include "PaintToolsFixture.h"
#include "brush_library_double.h"

#include "document/KanvoxUnRedo.h"
#include "document/UndoHost.h"

#include "widgets/SpinBoxTrampoline.h"
#include "tools/InsertRemovePixels.h"
#include "tools/InsertRemovePixelsTool.h"
#include "tools/InsertRemovePixelsDialog.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QSignalSpy>

#include <cstring>
#include <sstream>
#include <string>

#include <kplatform.h>

#include <gtest/gtest.h>

using namespace edittest;
using insrem::Step;

namespace {

void numberColumns(Layer *l)
{
    for (int y = 0; y < l->imageHeight(); ++y)
        for (int x = 0; x < l->imageWidth(); ++x)
            l->imageBuf.scanLine(y)[x] = uint8_t(x + 10 * y);
    l->origBuf = l->imageBuf.clone();
}

std::vector<int> rowOf(const KanvoxImage &img, int y)
{
    std::vector<int> v;
    for (int x = 0; x < img.width(); ++x)
        v.push_back(img.scanLine(y)[x]);
    return v;
}

struct ToolRig {
    Rig rig;
    InsertRemovePixelsDialog dialog{nullptr, "InsertRemovePixelsDialog"};
    InsertRemovePixelsTool tool{&rig.win, SelectionTool, &rig.ops, &rig.doc, &dialog, nullptr};
    std::vector<Step> undo;
    std::vector<int> widthAtUndo;
    ToolRig(int w, int h, int depth = 8) : rig(w, h, depth)
    {
        insertFillKind = 2;
        insertDuplicates = false;
        QObject::connect(&tool, &InsertRemovePixelsTool::putUndo, [this](bool hor, int pos, int num, bool ins) {
            undo.push_back({hor, pos, num, ins});
            widthAtUndo.push_back(rig.main()->imageWidth());
        });
        dialog.setLayerSize(w, h);
    }
    void choose(QRadioButton *b)
    {
        b->click();
    }
    void click(int x, int y, Qt::MouseButton b = Qt::LeftButton)
    {
        tool.mousePressed(press(x, y, b), nullptr);
        tool.mouseReleased(release(x, y, b), nullptr);
    }
};

} // namespace

TEST(InsertRemovePixelsDialog, OperationsBoundThePositionAndGateThePathAndFillControls)
{
    InsertRemovePixelsDialog d(nullptr, "d");
    d.setLayerSize(500, 300);
    auto &ui = d.ui;
    // typeChanged numbering against operation().
    const struct {
        QRadioButton *button;
        int code, op, max;
        bool findPath, fills;
    } table[] = {
        {ui.rbRemoveHor, 0, insrem::RemoveColumns, 500, true, false},
        {ui.rbInsertHor, 1, insrem::InsertColumns, 500, true, true},
        {ui.rbRemoveVert, 2, insrem::RemoveRows, 300, false, false},
        {ui.rbInsertVert, 3, insrem::InsertRows, 300, false, true},
    };
    for (const auto &row : table) {
        ui.cbFindPath->setChecked(true);
        row.button->click();
        EXPECT_EQ(d.currentType, row.code);
        EXPECT_EQ(d.operation(), row.op) << row.code;
        EXPECT_EQ(ui.sbPos->maximum(), row.max);
        EXPECT_EQ(ui.cbFindPath->isEnabled(), row.findPath);
        if (!row.findPath)
            EXPECT_FALSE(ui.cbFindPath->isChecked());
        for (QRadioButton *b : {ui.colorButton, ui.areaButton, ui.lineButton})
            EXPECT_EQ(b->isEnabled(), row.fills) << row.code;
    }
    // A column operation enables the search again, unchecked.
    ui.rbInsertHor->click();
    EXPECT_TRUE(ui.cbFindPath->isEnabled());
    ui.cbFindPath->setChecked(false);
    ui.sbPos->setValue(0);
    EXPECT_EQ(ui.sbPos->value(), 1);
    ui.sbPos->setValue(501);
    EXPECT_EQ(ui.sbPos->value(), 500);

    QSignalSpy sel(&d, &InsertRemovePixelsDialog::selTypeChange);
    ui.cbUseVectors->setChecked(true);
    EXPECT_FALSE(ui.cbFindPath->isEnabled());
    ui.cbUseVectors->setChecked(false);
    EXPECT_TRUE(ui.cbFindPath->isEnabled());
    ASSERT_EQ(sel.count(), 2);
    EXPECT_TRUE(sel[0][0].toBool());
    EXPECT_FALSE(sel[1][0].toBool());
    ui.cbFindPath->setChecked(true);
    EXPECT_FALSE(ui.cbUseVectors->isEnabled());
}

TEST(InsertRemovePixelsDialog, FillButtonsSetTheFillKindAndTheDuplicateFlag)
{
    ToolRig t(20, 10);
    QSignalSpy upd(&t.tool, &InsertRemovePixelsTool::updateAreaLineButtons);
    const struct {
        QRadioButton *button;
        int kind;
        bool dup;
    } table[] = {{t.dialog.ui.areaButton, 0, true}, {t.dialog.ui.lineButton, 1, true}, {t.dialog.ui.colorButton, 2, false}};
    for (const auto &row : table) {
        row.button->click();
        EXPECT_EQ(insertFillKind, row.kind);
        EXPECT_EQ(insertDuplicates, row.dup);
        for (QRadioButton *b : {t.dialog.ui.colorButton, t.dialog.ui.areaButton, t.dialog.ui.lineButton})
            EXPECT_EQ(b->isChecked(), b == row.button);
    }
    ASSERT_EQ(upd.count(), 3);
    EXPECT_FALSE(upd[2][0].toBool());
}

TEST(InsertRemovePixelsOps, StraightCutPlans)
{
    using insrem::planStraightCut;
    const struct {
        int op, p, n;
        bool after;
        std::vector<Step> steps;
    } table[] = {
        // 3 columns in front of column 1
        {insrem::InsertColumns, 1, 3, false, {{true, 0, 3, true}}},
        {insrem::InsertColumns, 4, 2, true, {{true, 4, 2, true}}},
        // 5 from two columns before the right edge wrap to the left edge
        {insrem::RemoveColumns, 9, 5, true, {{true, 8, 2, false}, {true, 0, 3, false}}},
        // before the position: the chosen column and those left of it
        {insrem::RemoveColumns, 8, 4, false, {{true, 4, 4, false}}},
        {insrem::RemoveColumns, 2, 4, false, {{true, 0, 2, false}}},
        // a removal keeps at least one column
        {insrem::RemoveColumns, 1, 30, true, {{true, 0, 9, false}}},
        // rows count from the bottom: position 1 is row 7 of 8
        {insrem::InsertRows, 1, 2, false, {{false, 8, 2, true}}},
        {insrem::InsertRows, 1, 2, true, {{false, 7, 2, true}}},
        {insrem::RemoveRows, 1, 3, true, {{false, 5, 3, false}}},
        {insrem::RemoveRows, 8, 3, true, {{false, 0, 1, false}}},
        {insrem::RemoveRows, 3, 4, false, {{false, 6, 2, false}, {false, 0, 2, false}}},
    };
    for (const auto &row : table)
        EXPECT_EQ(planStraightCut(row.op, row.p, row.n, row.after, 10, 8, 0, 0, 8), row.steps)
            << row.op << " " << row.p << " " << row.n;
    // Refused: past the largest size, and nothing to remove from a single column.
    EXPECT_TRUE(planStraightCut(insrem::InsertColumns, 1, kInsRemMaxPixels, false, 10, 8, 0, 0, 8).empty());
    EXPECT_TRUE(planStraightCut(insrem::RemoveColumns, 1, 1, true, 1, 8, 0, 0, 8).empty());
}

TEST(InsertRemovePixelsTool, ClickCutsAtTheColumnWithTheDialogCountAndUndoComesFirst)
{
    ToolRig t(10, 4);
    numberColumns(t.rig.main());
    t.dialog.ui.sbNumPix->setValue(3);
    t.click(0, 1);
    EXPECT_EQ(t.rig.main()->imageWidth(), 13);
    EXPECT_EQ(t.undo, (std::vector<Step>{{true, 0, 3, true}}));
    EXPECT_EQ(t.widthAtUndo, std::vector<int>{10});
    EXPECT_EQ(rowOf(t.rig.main()->imageBuf, 0), (std::vector<int>{1, 1, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

    // Removal across the right edge: two signals, each before its change.
    ToolRig r(10, 4);
    numberColumns(r.rig.main());
    r.dialog.ui.rbRemoveHor->click();
    r.dialog.ui.rbAfter->click();
    r.dialog.ui.sbNumPix->setValue(5);
    r.click(8, 0);
    EXPECT_EQ(r.undo, (std::vector<Step>{{true, 8, 2, false}, {true, 0, 3, false}}));
    EXPECT_EQ(r.widthAtUndo, (std::vector<int>{10, 8}));
    EXPECT_EQ(rowOf(r.rig.main()->imageBuf, 0), (std::vector<int>{3, 4, 5, 6, 7}));
}

// Each cut makes the whole layer anew: the wait cursor is up while it
// runs (seen at each step's undo record) and gone once the click is done.
TEST(InsertRemovePixelsTool, CutsRunUnderTheWaitCursor)
{
    for (const bool remove : {false, true}) {
        SCOPED_TRACE(remove ? "remove" : "insert");
        ToolRig t(10, 4);
        if (remove)
            t.dialog.ui.rbRemoveHor->click();
        t.dialog.ui.sbNumPix->setValue(2);
        std::vector<bool> waiting;
        QObject::connect(&t.tool, &InsertRemovePixelsTool::putUndo, [&waiting](bool, int, int, bool) {
            const QCursor *c = QGuiApplication::overrideCursor();
            waiting.push_back(c && c->shape() == Qt::WaitCursor);
        });
        t.click(3, 1);
        EXPECT_EQ(waiting, std::vector<bool>{true});
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
}

TEST(InsertRemovePixelsTool, DragsWrapIntoTheImageAndRowsCountFromTheBottom)
{
    ToolRig t(10, 6);
    t.dialog.ui.rbRemoveHor->click();
    t.dialog.ui.rbAfter->click();
    t.tool.mousePressed(press(15, 1), nullptr);
    t.tool.mouseMoved(move(37, 1), nullptr);
    EXPECT_EQ(t.dialog.ui.sbNumPix->value(), 22);
    t.tool.mouseReleased(release(37, 1), nullptr);
    // first x 15 -> 5; the second follows by whole widths, 37 -> 7; remove
    // after takes the smaller
    EXPECT_EQ(t.tool.firstX, 5);
    EXPECT_EQ(t.tool.secondX, 7);
    // the cut starts at column 5; the 22 pixels are held to 9, wrapping once
    EXPECT_EQ(t.undo, (std::vector<Step>{{true, 5, 5, false}, {true, 0, 4, false}}));
    EXPECT_EQ(t.rig.main()->imageWidth(), 1);

    ToolRig rows(10, 6);
    rows.dialog.ui.rbInsertVert->click();
    rows.dialog.ui.sbNumPix->setValue(1);
    rows.click(3, 5);
    EXPECT_EQ(rows.dialog.ui.sbPos->value(), 1);
    EXPECT_EQ(rows.rig.main()->imageHeight(), 7);

    // The middle button only writes the position.
    ToolRig mid(10, 6);
    mid.click(4, 2, Qt::MiddleButton);
    EXPECT_EQ(mid.dialog.ui.sbPos->value(), 5);
    EXPECT_TRUE(mid.undo.empty());
    EXPECT_EQ(mid.rig.main()->imageWidth(), 10);
}

TEST(InsertRemovePixelsTool, DuplicateFillsCopyTheirNeighbours)
{
    const struct {
        int kind, p;
        std::vector<int> row;
    } table[] = {
        // line: the column at the insertion point, repeated
        {1, 3, {0, 1, 2, 2, 2, 3, 4, 5}},
        // area: the k columns from the insertion point
        {0, 3, {0, 1, 2, 3, 2, 3, 4, 5}},
        // area near the edge: the last k columns
        {0, 6, {0, 1, 2, 3, 4, 4, 5, 5}},
    };
    for (const auto &row : table) {
        ToolRig t(6, 3);
        numberColumns(t.rig.main());
        (row.kind == 0 ? t.dialog.ui.areaButton : t.dialog.ui.lineButton)->click();
        t.dialog.ui.sbNumPix->setValue(2);
        t.dialog.ui.sbPos->setValue(row.p);
        t.tool.doAction(false);
        EXPECT_EQ(rowOf(t.rig.main()->imageBuf, 0), row.row) << row.kind << " " << row.p;
        EXPECT_EQ(rowOf(t.rig.main()->origBuf, 0), row.row);
    }
    // Rows, line: the row above the insertion repeated.
    ToolRig r(3, 6);
    numberColumns(r.rig.main());
    r.dialog.ui.rbInsertVert->click();
    r.dialog.ui.lineButton->click();
    r.dialog.ui.sbNumPix->setValue(2);
    r.dialog.ui.sbPos->setValue(3); // the new rows go below row 3
    r.tool.doAction(false);
    ASSERT_EQ(r.rig.main()->imageHeight(), 8);
    for (int y : {3, 4, 5})
        EXPECT_EQ(rowOf(r.rig.main()->imageBuf, y), (std::vector<int>{30, 31, 32})) << y;
    EXPECT_EQ(rowOf(r.rig.main()->imageBuf, 6), (std::vector<int>{40, 41, 42}));
}

TEST(InsertRemovePixelsOps, BrushBandTilesTheBrushThroughItsMask)
{
    // The band's bottom row always meets the same brush row.
    KanvoxImage layer;
    ASSERT_TRUE(layer.create(4, 4, 8));
    insrem::BrushSource src;
    ASSERT_TRUE(src.image.create(1, 5, 8));
    for (int v = 0; v < 5; ++v)
        src.image.scanLine(v)[0] = uint8_t(10 + v);
    src.mask = QImage(1, 5, QImage::Format_MonoLSB);
    src.mask.fill(1);
    std::vector<uint8_t> band = insrem::brushBand(layer, 1, 0, src, 1, 7, 0, 0);
    EXPECT_EQ(band, (std::vector<uint8_t>{13, 14, 10, 11, 12, 13, 14}));

    // Layer kind x brush kind on 2 x 2 fixtures; the right pixel of each
    // brush row is outside the mask and keeps the foreground.
    auto brushOf = [](int depth) {
        insrem::BrushSource b;
        b.image.create(2, 1, depth);
        uint8_t *p = b.image.scanLine(0);
        if (depth == 8) {
            b.image.setNumColors(4);
            b.image.setColor(2, qRgb(200, 100, 50));
            p[0] = 2;
        } else if (depth == 24) {
            p[0] = 200, p[1] = 100, p[2] = 50;
        } else {
            p[0] = 200, p[1] = 100, p[2] = 50, p[3] = 128;
        }
        b.mask = QImage(2, 1, QImage::Format_MonoLSB);
        b.mask.fill(0);
        b.mask.setPixel(0, 0, 1);
        return b;
    };
    static const uint8_t map[256] = {0, 0, 3};
    const QRgb fg = qRgb(0, 0, 100);
    const struct {
        int layerDepth, brushDepth;
        std::vector<uint8_t> first, second;
    } table[] = {
        {8, 8, {3}, {1}},
        {24, 24, {200, 100, 50}, {0, 0, 100}},
        {24, 8, {200, 100, 50}, {0, 0, 100}},
        {24, 32, {100, 50, 75}, {0, 0, 100}},
        {32, 24, {200, 100, 50, 255}, {0, 0, 100, 255}},
        {32, 8, {200, 100, 50, 255}, {0, 0, 100, 255}},
        // over an opaque foreground the composite equals the blend
        {32, 32, {100, 50, 75, 255}, {0, 0, 100, 255}},
        // an RGB brush on an indexed layer writes nothing
        {8, 24, {1}, {1}},
    };
    for (const auto &row : table) {
        KanvoxImage l;
        ASSERT_TRUE(l.create(2, 2, row.layerDepth));
        insrem::BrushSource b = brushOf(row.brushDepth);
        b.indexMap = map;
        const std::vector<uint8_t> out = insrem::brushBand(l, 1, fg, b, 2, 2, 0, 0);
        const size_t bpp = row.first.size();
        ASSERT_EQ(out.size(), 4 * bpp);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(std::vector<uint8_t>(out.begin() + 2 * i * bpp, out.begin() + (2 * i + 1) * bpp), row.first)
                << row.layerDepth << "/" << row.brushDepth;
            EXPECT_EQ(std::vector<uint8_t>(out.begin() + (2 * i + 1) * bpp, out.begin() + (2 * i + 2) * bpp), row.second)
                << row.layerDepth << "/" << row.brushDepth;
        }
    }
    // Without a mask, or with an empty brush, the band is the foreground.
    insrem::BrushSource none = brushOf(8);
    none.mask = QImage();
    EXPECT_EQ(insrem::brushBand(layer, 5, 0, none, 2, 1, 0, 0), (std::vector<uint8_t>{5, 5}));
    EXPECT_EQ(insrem::brushBand(layer, 5, 0, insrem::BrushSource(), 2, 1, 0, 0), (std::vector<uint8_t>{5, 5}));
}

TEST(InsertRemovePixelsOps, PathCutsOpenAfterThePathAndStopTheShiftAtTheBorder)
{
    KanvoxImage rgb;
    ASSERT_TRUE(rgb.create(4, 2, 24));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            uint8_t *p = rgb.scanLine(y) + 3 * x;
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 9;
        }
    // Colour fill leaves the gap in the foreground colour.
    KanvoxImage ins = insrem::cutAlongPath(rgb, true, true, 2, {1, 2}, 2, {}, 0, qRgb(7, 7, 7));
    ASSERT_EQ(ins.width(), 6);
    auto red = [](const KanvoxImage &img, int y) {
        std::vector<int> v;
        for (int x = 0; x < img.width(); ++x)
            v.push_back(img.scanLine(y)[3 * x]);
        return v;
    };
    EXPECT_EQ(red(ins, 0), (std::vector<int>{0, 1, 7, 7, 2, 3}));
    EXPECT_EQ(red(ins, 1), (std::vector<int>{0, 1, 2, 7, 7, 3}));
    // Removal takes the path pixel and the one before it...
    KanvoxImage rem = insrem::cutAlongPath(rgb, true, false, 2, {2, 3}, 2, {}, 0, qRgb(7, 7, 7));
    ASSERT_EQ(rem.width(), 2);
    EXPECT_EQ(red(rem, 0), (std::vector<int>{0, 3}));
    EXPECT_EQ(red(rem, 1), (std::vector<int>{0, 1}));
    // ...but a path at the left border shifts the far part only that far.
    KanvoxImage edge = insrem::cutAlongPath(rgb, true, false, 2, {0, 2}, 2, {}, 0, qRgb(7, 7, 7));
    EXPECT_EQ(red(edge, 0), (std::vector<int>{1, 2}));
    EXPECT_EQ(red(edge, 1), (std::vector<int>{0, 1}));
    // Rows: the path is the last row of the near part.
    EXPECT_EQ(insrem::pathCutLine({QPoint(0, 0), QPoint(3, 3)}, false, 4), (std::vector<int>{0, 1, 2, 3}));
}

TEST(InsertRemovePixelsTool, VectorPathGetsItsBorderPointsAndTheRightClickCuts)
{
    ToolRig t(10, 8);
    numberColumns(t.rig.main());
    t.dialog.ui.rbInsertHor->click();
    t.dialog.ui.cbUseVectors->setChecked(true);
    t.dialog.ui.sbNumPix->setValue(2);
    t.tool.mousePressed(press(3, 6), nullptr);
    t.tool.mouseReleased(release(3, 6), nullptr);
    // y 6 lies in the lower half: the bottom border point comes first
    EXPECT_EQ(t.tool.path, (QVector<QPoint>{QPoint(3, 7), QPoint(3, 6)}));
    // Outside the start tile the rubber band snaps across to the far border.
    t.tool.mouseMoved(move(40, 2), nullptr);
    EXPECT_EQ(QPoint(t.tool.secondX, t.tool.secondY), QPoint(3, 0));
    EXPECT_FALSE(t.tool.onStartTile);
    t.tool.mouseMoved(move(5, 2), nullptr);
    t.tool.mousePressed(press(5, 2, Qt::RightButton), nullptr);
    EXPECT_EQ(t.tool.path.last(), QPoint(3, 0));
    EXPECT_EQ(t.rig.main()->imageWidth(), 12);
    EXPECT_EQ(t.rig.records, std::vector<LayerChangeType>{ChangeLayerImage});
    EXPECT_EQ(rowOf(t.rig.main()->imageBuf, 0), (std::vector<int>{0, 1, 2, 3, 1, 1, 4, 5, 6, 7, 8, 9}));

    // Switching vectors off erases the path.
    t.dialog.ui.cbUseVectors->setChecked(false);
    EXPECT_TRUE(t.tool.path.isEmpty());
}

TEST(InsertRemovePixelsTool, ColourPathSearch)
{
    // One colour: found at once, every column near its row's middle.
    KanvoxImage flat;
    ASSERT_TRUE(flat.create(41, 30, 8));
    std::memset(flat.bits(), 3, size_t(flat.bytesPerLine()) * flat.height());
    kp_srand(7);
    insrem::SearchResult r = insrem::searchColourPath(flat, 10, 5, 1, false);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.backtracks, 0);
    for (int c : r.columns)
        EXPECT_NEAR(c, 20, 1);

    // A checkerboard has no path: the tool gives up and leaves the image.
    ToolRig t(12, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            t.rig.main()->imageBuf.scanLine(y)[x] = uint8_t((x + y) & 1);
    t.rig.main()->origBuf = t.rig.main()->imageBuf.clone();
    t.dialog.ui.cbFindPath->setChecked(true);
    t.tool.mousePressed(press(4, 4), nullptr);
    EXPECT_TRUE(t.tool.searchGaveUp);
    EXPECT_EQ(t.rig.main()->imageWidth(), 12);
    EXPECT_TRUE(t.rig.records.empty());

    // A one-colour document: the cut runs and the path is emptied.
    ToolRig ok(12, 12);
    ok.dialog.ui.cbFindPath->setChecked(true);
    ok.dialog.ui.sbNumPix->setValue(2);
    ok.tool.mousePressed(press(4, 4), nullptr);
    EXPECT_FALSE(ok.tool.searchGaveUp);
    EXPECT_EQ(ok.rig.main()->imageWidth(), 14);
    EXPECT_TRUE(ok.tool.path.isEmpty());
}

namespace {

struct NoColourPanel : UndoColorPanel {
    QRgb colorAt(int) override { return 0; }
    void setColorPos(int) override {}
    void setColorWithoutUndo(QRgb) override {}
};

// Everything of a layer an undo must give back, bytes included.
std::string layerBytes(const Layer *l)
{
    std::ostringstream os;
    os << "pos " << l->pos.x() << ',' << l->pos.y() << ' ' << l->pos.width() << 'x' << l->pos.height() << " mask "
       << l->useMask << ' ' << l->mask.width() << 'x' << l->mask.height() << " geometry " << l->geometry << '\n';
    for (const KanvoxImage *img : {&l->imageBuf, &l->origBuf}) {
        os << img->width() << 'x' << img->height() << ' ' << img->depth() << " colours " << img->numColors() << '\n';
        for (int i = 0; i < img->numColors(); ++i)
            os << std::hex << img->color(i) << std::dec << ' ';
        for (int y = 0; y < img->height(); ++y) {
            os << '\n';
            const uint8_t *p = img->scanLine(y);
            for (int x = 0; x < img->width() * img->depth() / 8; ++x)
                os << int(p[x]) << ' ';
        }
        os << '\n';
    }
    if (l->useMask)
        for (int y = 0; y < l->mask.height(); ++y) {
            for (int x = 0; x < l->mask.width(); ++x)
                os << l->mask.pixelIndex(x, y);
            os << '\n';
        }
    return os.str();
}

} // namespace

// Every straight cut through the window's undo store: undone, the layer is
// byte for byte what it was; redone, it is the cut again.
TEST(InsertRemovePixelsTool, StraightCutsUndoAndRedoByteForByte)
{
    enum Fill { Colour, Area, Line, Brush };
    const struct {
        const char *name;
        QRadioButton *InsertRemovePixelsDialogUI::*button;
        Fill fill;
        bool after, rgb;
        int pos, n;
    } table[] = {
        {"insert columns, colour", &InsertRemovePixelsDialogUI::rbInsertHor, Colour, false, false, 3, 2},
        {"insert columns, area", &InsertRemovePixelsDialogUI::rbInsertHor, Area, true, false, 2, 3},
        {"insert columns, line", &InsertRemovePixelsDialogUI::rbInsertHor, Line, false, false, 6, 2},
        {"insert columns, brush", &InsertRemovePixelsDialogUI::rbInsertHor, Brush, false, false, 4, 3},
        {"insert rows, colour", &InsertRemovePixelsDialogUI::rbInsertVert, Colour, true, false, 2, 2},
        {"insert rows, area", &InsertRemovePixelsDialogUI::rbInsertVert, Area, false, false, 3, 2},
        {"insert rows, line", &InsertRemovePixelsDialogUI::rbInsertVert, Line, true, false, 1, 3},
        {"insert rows, brush", &InsertRemovePixelsDialogUI::rbInsertVert, Brush, false, false, 4, 2},
        {"remove columns", &InsertRemovePixelsDialogUI::rbRemoveHor, Colour, false, false, 5, 3},
        {"remove columns across the right edge", &InsertRemovePixelsDialogUI::rbRemoveHor, Colour, true, false, 7,
         4},
        {"remove rows", &InsertRemovePixelsDialogUI::rbRemoveVert, Colour, true, false, 2, 2},
        {"remove rows across the bottom edge", &InsertRemovePixelsDialogUI::rbRemoveVert, Colour, false, false, 2,
         4},
        // A floating RGB layer with an elliptic mask.
        // An RGB main layer.
        {"RGB, insert columns, line", &InsertRemovePixelsDialogUI::rbInsertHor, Line, false, true, 3, 2},
        {"RGB, insert rows, brush", &InsertRemovePixelsDialogUI::rbInsertVert, Brush, true, true, 2, 3},
        {"RGB, insert columns, colour", &InsertRemovePixelsDialogUI::rbInsertHor, Colour, true, true, 8, 2},
        {"RGB, remove columns across the right edge", &InsertRemovePixelsDialogUI::rbRemoveHor, Colour, true, true, 8,
         3},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        ToolRig t(9, 7, row.rgb ? 24 : 8);
        Layer *l = t.rig.layer();
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < l->imageBuf.bytesPerLine(); ++x)
                l->imageBuf.scanLine(y)[x] = uint8_t(row.rgb ? 7 * x + 31 * y : (x + y) % 4);
        l->origBuf = l->imageBuf.clone();
        NoColourPanel panel;
        testsupport::TestWindow window;
        KanvoxUnRedo store(&window, &t.rig.doc, nullptr, &panel, nullptr);
        store.newDocSlot();
        QObject::connect(&t.tool, &InsertRemovePixelsTool::putUndo, &store, &KanvoxUnRedo::putInsRemData);
        testsupport::BrushLibraryDouble brushes;
        if (row.fill == Brush) {
            KanvoxImage b;
            const int depth = row.rgb ? 24 : 8;
            ASSERT_TRUE(b.create(2, 3, depth));
            if (depth == 8) {
                b.setNumColors(4);
                for (int i = 0; i < 4; ++i)
                    b.setColor(i, t.rig.main()->imageBuf.color(i));
            }
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 2 * depth / 8; ++x)
                    b.scanLine(y)[x] = uint8_t(depth == 8 ? (x + y) % 4 : 60 * y + 7 * x);
            QImage mask(2, 3, QImage::Format_MonoLSB);
            mask.fill(1);
            mask.setPixel(1, 0, 0);
            ASSERT_TRUE(brushes.addBrush(b, mask));
            ASSERT_FALSE(brushes.library.heldBrushMask().isNull());
            // The clone style, with the layer's own colours: nothing to fit.
            brushes.library.cloneStyle = true;
            brushes.library.adapt = false;
        }
        t.rig.win.toolstest::FakeWindow::brushes = &brushes.library;
        l->fgNum = 2;
        l->fgCol = qRgb(9, 8, 7);
        (t.dialog.ui.*row.button)->click();
        if (row.fill == Area)
            t.dialog.ui.areaButton->click();
        else if (row.fill == Line)
            t.dialog.ui.lineButton->click();
        else
            t.dialog.ui.colorButton->click();
        (row.after ? t.dialog.ui.rbAfter : t.dialog.ui.rbBefore)->click();
        t.dialog.ui.sbNumPix->setValue(row.n);
        t.dialog.ui.sbPos->setValue(row.pos);
        const std::string before = layerBytes(l);
        t.tool.doAction(false);
        ASSERT_EQ(t.rig.layer(), l);
        const std::string after = layerBytes(l);
        ASSERT_NE(before, after);
        ASSERT_EQ(store.undoStack.size(), t.undo.size());
        while (!store.undoStack.empty())
            store.undoStep();
        EXPECT_EQ(layerBytes(l), before);
        while (!store.redoStack.empty())
            store.redoStep();
        EXPECT_EQ(layerBytes(l), after);
        t.rig.win.toolstest::FakeWindow::brushes = nullptr;
    }
}

// A path that runs from border to border and crosses each line once, in
// whichever order it was clicked: an insertion opens the band right after
// the path's last pixel on the line, a removal takes that pixel and the
// n - 1 before it. The straight lines between clicked points are walked
// pixel by pixel, so a slanted step reaches every line it crosses.
TEST(InsertRemovePixelsOps, PathCutsOpenAfterThePathPixelOfEveryLine)
{
    const struct {
        const char *name;
        bool columns;
        QVector<QPoint> path;
        std::vector<int> last; // the path's last pixel on each line
    } table[] = {
        {"straight down", true, {QPoint(3, 0), QPoint(3, 5)}, {3, 3, 3, 3, 3, 3}},
        {"clicked from the bottom border", true, {QPoint(3, 5), QPoint(3, 0)}, {3, 3, 3, 3, 3, 3}},
        {"slanted", true, {QPoint(1, 0), QPoint(6, 5)}, {1, 2, 3, 4, 5, 6}},
        {"a step along a row", true, {QPoint(2, 0), QPoint(2, 2), QPoint(5, 2), QPoint(5, 5)}, {2, 2, 5, 5, 5, 5}},
        {"flat slant: several pixels on one row", true, {QPoint(6, 0), QPoint(0, 2), QPoint(0, 5)},
         {6, 4, 1, 0, 0, 0}},
        {"rows, slanted", false, {QPoint(0, 1), QPoint(5, 4), QPoint(6, 4)}, {1, 2, 2, 3, 3, 4, 4}},
    };
    const int W = 7, H = 6, n = 2, fg = 99;
    KanvoxImage img;
    ASSERT_TRUE(img.create(W, H, 8));
    img.setNumColors(2);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            img.scanLine(y)[x] = uint8_t(10 * y + x);
    auto value = [&](bool columns, int u, int v) { return columns ? 10 * u + v : 10 * v + u; };
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        const int lines = row.columns ? H : W, length = row.columns ? W : H;
        const std::vector<int> cut = insrem::pathCutLine(row.path, row.columns, lines);
        ASSERT_EQ(cut, row.last);
        // The path's sides change nothing on lines it crosses once.
        const insrem::PathSides sides = insrem::pathSides(row.path, row.columns, W, H);
        for (int u = 0; u < lines; ++u)
            EXPECT_FALSE(sides.crossedMoreThanOnce(u)) << "line " << u;
        const KanvoxImage ins = insrem::cutAlongPath(img, row.columns, true, n, cut, 2, {}, fg, 0, &sides);
        const KanvoxImage rem = insrem::cutAlongPath(img, row.columns, false, n, cut, 2, {}, fg, 0, &sides);
        ASSERT_FALSE(ins.isNull());
        ASSERT_FALSE(rem.isNull());
        // The removal's shift stops at the border: no line loses more than
        // the pixels before its path pixel allow.
        int shift = n;
        for (int c : row.last)
            shift = std::min(shift, c + 1);
        for (int u = 0; u < lines; ++u) {
            std::vector<int> wantIns, wantRem, gotIns, gotRem;
            const int c = row.last[size_t(u)];
            for (int v = 0; v < length; ++v) {
                wantIns.push_back(value(row.columns, u, v));
                if (v == c)
                    wantIns.insert(wantIns.end(), size_t(n), fg);
            }
            for (int v = 0; v < length - n; ++v)
                wantRem.push_back(v <= c - shift ? value(row.columns, u, v) : value(row.columns, u, v + shift));
            for (int v = 0; v < length + n; ++v)
                gotIns.push_back(row.columns ? ins.scanLine(u)[v] : ins.scanLine(v)[u]);
            for (int v = 0; v < length - n; ++v)
                gotRem.push_back(row.columns ? rem.scanLine(u)[v] : rem.scanLine(v)[u]);
            EXPECT_EQ(gotIns, wantIns) << "line " << u;
            EXPECT_EQ(gotRem, wantRem) << "line " << u;
        }
    }
}

// A path that turns back crosses some lines three times. There the part up
// to the path stays where it was and everything else moves by the count,
// drawn over it: an insertion moves the pixels between the crossings too,
// a removal moves the far side of the path moved one pixel on. Lines
// crossed once keep the cut after their path pixel.
TEST(InsertRemovePixelsOps, PathThatTurnsBackMovesThePixelsBetweenItsCrossings)
{
    const QVector<QPoint> path = {QPoint(1, 0), QPoint(1, 4), QPoint(5, 1), QPoint(5, 5)};
    const insrem::PathSides sides = insrem::pathSides(path, true, 8, 6);
    EXPECT_EQ(sides.crossings, (std::vector<uint8_t>{1, 3, 3, 3, 1, 0}));
    KanvoxImage img;
    ASSERT_TRUE(img.create(8, 6, 8));
    img.setNumColors(2);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            img.scanLine(y)[x] = uint8_t(x);
    const std::vector<int> cut = insrem::pathCutLine(path, true, 6);
    auto rows = [](const KanvoxImage &o) {
        std::vector<std::string> r;
        for (int y = 0; y < o.height(); ++y) {
            std::string line;
            for (int x = 0; x < o.width(); ++x)
                line += char('0' + o.scanLine(y)[x]);
            r.push_back(line);
        }
        return r;
    };
    const KanvoxImage ins = insrem::cutAlongPath(img, true, true, 2, cut, 2, {}, 9, 0, &sides);
    EXPECT_EQ(rows(ins), (std::vector<std::string>{"0199234567", "0199234967", "0193259967", "0123459967",
                                                   "0123459967", "0123459967"}));
    const KanvoxImage rem = insrem::cutAlongPath(img, true, false, 2, cut, 2, {}, 9, 0, &sides);
    EXPECT_EQ(rows(rem), (std::vector<std::string>{"234567", "234567", "234567", "232367", "012367", "012367"}));
}
