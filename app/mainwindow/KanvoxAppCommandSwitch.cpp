// The command switch: numbered menu items, the measure panel's buttons and
// the one-line command slots all end here with an integer command id.
#include "mainwindow/ActionWithID.h"
#include "mainwindow/KanvoxApp.h"

#include "view/GridPropDlg.h"
#include "dialogs/GuessWeaveDialog.h"
#include "dialogs/HistogramDlg.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "panels/PenBrushUtil.h"
#include "tools/DrawToolBar.h"
#include "tools/LineTool.h"
#include "tools/MeasureToolProp.h"
#include "tools/ToolsCtrl.h"
#include "view/KanvoxView.h"

#include <QAction>
#include <QCheckBox>

#include <cstdint>

namespace {

// The widest or highest layer a duplicate, multiply or scale may make.
constexpr int64_t kMaxLayerSide = 262140;

// ---- filters that run through the document's layer filter ----

enum class FilterCheck { None, Indexed, NAtLeast1, XAtLeast1, YAtLeast1, XYAtLeast1, XAtLeast2, YAtLeast2,
                         NThenIndexed, FgDiffersBg };
enum class FilterOptions { None, All, FirstAndThird };
enum class FilterColours { Indices, FgRgb, BothRgb };
enum class FilterUndo { LayerCopy, FilterRecord };

struct FilterRow {
    int firstId, lastId, firstCode;
    FilterCheck check;
    FilterOptions options;
    FilterColours colours;
    bool measureTool;
    FilterUndo undo;
};

using FC = FilterCheck;
using FO = FilterOptions;
using FCol = FilterColours;
using FU = FilterUndo;

const FilterRow kFilterRows[] = {
    {14, 16, 0, FC::NAtLeast1, FO::All, FCol::Indices, true, FU::LayerCopy},        // ikat
    {10, 11, 3, FC::Indexed, FO::None, FCol::Indices, true, FU::LayerCopy},
    {12, 13, 5, FC::Indexed, FO::None, FCol::Indices, true, FU::LayerCopy},
    {17, 17, 7, FC::XAtLeast1, FO::All, FCol::Indices, true, FU::LayerCopy},        // airbrush X
    {18, 18, 8, FC::YAtLeast1, FO::All, FCol::Indices, true, FU::LayerCopy},        // airbrush Y
    {19, 19, 9, FC::XYAtLeast1, FO::All, FCol::Indices, true, FU::LayerCopy},       // airbrush X and Y
    {20, 22, 10, FC::Indexed, FO::None, FCol::Indices, true, FU::LayerCopy},        // noise
    {23, 26, 13, FC::None, FO::None, FCol::Indices, true, FU::FilterRecord},        // tilt
    {27, 27, 24, FC::YAtLeast2, FO::None, FCol::Indices, true, FU::LayerCopy},      // split horizontally
    {28, 28, 25, FC::XAtLeast2, FO::None, FCol::Indices, true, FU::LayerCopy},      // split vertically
    {29, 29, 26, FC::YAtLeast2, FO::None, FCol::Indices, true, FU::LayerCopy},      // join horizontally
    {30, 30, 27, FC::XAtLeast2, FO::None, FCol::Indices, true, FU::LayerCopy},      // join vertically
    {31, 34, 20, FC::None, FO::None, FCol::Indices, false, FU::FilterRecord},       // move
    {35, 37, 28, FC::NAtLeast1, FO::All, FCol::Indices, true, FU::LayerCopy},       // zigzag
    {38, 40, 31, FC::NAtLeast1, FO::All, FCol::Indices, true, FU::LayerCopy},       // wave
    {66, 71, 36, FC::Indexed, FO::None, FCol::Indices, true, FU::LayerCopy},        // coral
    {114, 114, 34, FC::XAtLeast1, FO::None, FCol::Indices, true, FU::LayerCopy},    // mirror segment X
    {115, 115, 35, FC::YAtLeast1, FO::None, FCol::Indices, true, FU::LayerCopy},    // mirror segment Y
    {120, 132, 50, FC::None, FO::All, FCol::FgRgb, true, FU::LayerCopy},            // self-avoiding placement
    {150, 152, 42, FC::NAtLeast1, FO::All, FCol::Indices, true, FU::LayerCopy},     // marble
    {153, 153, 45, FC::NThenIndexed, FO::All, FCol::Indices, true, FU::LayerCopy},  // contour filter
    {158, 159, 46, FC::FgDiffersBg, FO::FirstAndThird, FCol::BothRgb, true, FU::LayerCopy}, // colour gradient
    {160, 172, 70, FC::None, FO::All, FCol::FgRgb, true, FU::LayerCopy},            // random placement
    {180, 195, 90, FC::None, FO::All, FCol::FgRgb, true, FU::LayerCopy},            // space placement
};

// ---- geometry of the current layer ----

enum class Geometry { DuplicateX, DuplicateY, MultiplyX, MultiplyY, Scale, Shrink, HalveX, HalveY, ShrinkX,
                      ShrinkY, MirrorDiagonal, AddBorder };

struct GeometryRow {
    int firstId, lastId;
    Geometry kind;
    // The factor or divisor of the first id (multiply: id - base).
    int factor;
    bool remembered;
};

const GeometryRow kGeometryRows[] = {
    {44, 53, Geometry::DuplicateX, 2, true},
    {54, 63, Geometry::DuplicateY, 2, true},
    {88, 96, Geometry::MultiplyX, 2, true},
    {97, 105, Geometry::MultiplyY, 2, true},
    {106, 108, Geometry::Scale, 2, true},
    {109, 111, Geometry::Shrink, 2, true},
    {112, 112, Geometry::HalveX, 2, true},
    {113, 113, Geometry::HalveY, 2, true},
    {116, 116, Geometry::ShrinkX, 2, true},
    {117, 117, Geometry::ShrinkY, 2, true},
    {300, 303, Geometry::MirrorDiagonal, 0, true},
    {310, 314, Geometry::AddBorder, 0, false},
};

// The sides of the border commands 310 to 314: left, right, top, bottom, all.
const int kBorderSides[] = {1, 2, 4, 8, 15};

// ---- contour, colour and dialog commands ----

enum class Other { GridDialog, Histogram, GuessWeave, ReduceToContent, ToGreyscale, GradeColours, ContourRemove,
                   ContourThin, ContourPrune, ReportEqualColours, MakeColoursDistinct };

struct OtherRow {
    int id;
    Other kind;
    bool remembered;
    // Runs also while a dialog protects the layer: it only shows something.
    bool viewOnly;
};

const OtherRow kOtherRows[] = {
    {1, Other::GridDialog, false, true},
    {2, Other::Histogram, false, true},
    {3, Other::GuessWeave, false, false},
    {4, Other::ReduceToContent, false, false},
    {5, Other::ToGreyscale, false, false},
    {9, Other::GradeColours, false, false},
    {41, Other::ContourRemove, true, false},
    {42, Other::ContourThin, true, false},
    {43, Other::ContourPrune, true, false},
    {220, Other::ReportEqualColours, false, false},
    {221, Other::MakeColoursDistinct, false, false},
};

// Rounds of 221 at most.
constexpr int kDistinctRounds = 4;

// Repeat search and vector export (they need a layer), then the help, web
// and language commands (they run with or without a document).
bool isSearchOrExportId(int id)
{
    return id == 8 || id == 119 || id == 64 || id == 65;
}

bool isHelpId(int id)
{
    return id == 118 || (id >= 154 && id <= 157) || (id >= 199 && id <= 215);
}

template <class Row, size_t N>
const Row* rowOf(const Row (&rows)[N], int id)
{
    for (const Row& r : rows)
        if (id >= r.firstId && id <= r.lastId)
            return &r;
    return nullptr;
}

const OtherRow* otherRowOf(int id)
{
    for (const OtherRow& r : kOtherRows)
        if (r.id == id)
            return &r;
    return nullptr;
}

bool isIndexed(const Layer* l)
{
    return l && !l->imageBuf.isNull() && l->imageBuf.type() == CMAP;
}

int layerWidth(const Layer* l)
{
    return l->pos.right() - l->pos.left() + 1;
}

int layerHeight(const Layer* l)
{
    return l->pos.bottom() - l->pos.top() + 1;
}

bool fits(int64_t n, int side)
{
    return n * int64_t(side) <= kMaxLayerSide;
}

} // namespace

void KanvoxApp::menuActivated(QAction* action)
{
    if (auto* item = dynamic_cast<ActionWithID*>(action))
        menuActivated(item->id);
    else
        view->hideOutline();
}

void KanvoxApp::menuActivated(int id)
{
    view->hideOutline();
    if (isHelpId(id)) {
        searchOrHelpCommand(id);
        return;
    }
    const FilterRow* filter = rowOf(kFilterRows, id);
    const GeometryRow* geometry = filter ? nullptr : rowOf(kGeometryRows, id);
    const OtherRow* other = filter || geometry ? nullptr : otherRowOf(id);
    if (!filter && !geometry && !other && !isSearchOrExportId(id))
        return;
    if (!doc || !doc->currentLayer())
        return;
    if (!(other && other->viewOnly) && refusedWhileProtected())
        return;
    if (filter)
        runFilterCommand(id);
    else if (geometry)
        runGeometryCommand(id);
    else if (other)
        runOtherCommand(id);
    else
        searchOrHelpCommand(id);
}

void KanvoxApp::searchOrHelpCommand(int id)
{
    switch (id) {
    case 8:
        findRepeat(false);
        break;
    case 119:
        findRepeat(true);
        break;
    case 64:
        imageToVector(false);
        break;
    case 65:
        imageToVector(true);
        break;
    case 154:
    case 155:
    case 156:
        openHelpDocument(id);
        break;
    case 118:
    case 157:
        openWebLink(id);
        break;
    default:
        if (id == 199)
            writeConfigFile();
        else if (id >= 200 && id <= 215)
            switchLanguage(id);
        break;
    }
}

void KanvoxApp::runFilterCommand(int id)
{
    const FilterRow& row = *rowOf(kFilterRows, id);
    Layer* layer = doc->currentLayer();
    const uint32_t code = uint32_t(row.firstCode + (id - row.firstId));
    if (row.check == FC::Indexed && !isIndexed(layer)) {
        beep();
        return;
    }
    if (row.measureTool)
        selectMeasureTool();
    const MeasureToolProp* measure = measureOptions();
    const int x = measure->xBox->value();
    const int y = measure->yBox->value();
    const int n = measure->valueBox->value();
    const bool indexed = isIndexed(layer);
    int fg = penBrushUtil->fgIndex();
    int bg = penBrushUtil->bgIndex();
    if (!indexed && row.colours != FCol::Indices)
        fg = int(penBrushUtil->fgColor());
    if (!indexed && row.colours == FCol::BothRgb)
        bg = int(penBrushUtil->bgColor());
    bool ok = true;
    switch (row.check) {
    case FC::None:
    case FC::Indexed:
        break;
    case FC::NAtLeast1:
        ok = n >= 1;
        break;
    case FC::XAtLeast1:
        ok = x >= 1;
        break;
    case FC::YAtLeast1:
        ok = y >= 1;
        break;
    case FC::XYAtLeast1:
        ok = x >= 1 && y >= 1;
        break;
    case FC::XAtLeast2:
        ok = x >= 2;
        break;
    case FC::YAtLeast2:
        ok = y >= 2;
        break;
    case FC::NThenIndexed:
        ok = n >= 1 && indexed;
        break;
    case FC::FgDiffersBg:
        ok = fg != bg;
        break;
    }
    if (!ok) {
        beep();
        return;
    }
    if (row.undo == FU::FilterRecord)
        unRedo->putLayerFilterData(int(code), fg, bg, x, y, n);
    else
        doc->putUndoStack(ChangeLayerImage);
    bool o1 = false, o2 = false, o3 = false;
    if (row.options != FO::None) {
        o1 = measure->indexedOption->isChecked();
        o2 = row.options == FO::All && measure->scaleOption->isChecked();
        o3 = measure->bilinearOption->isChecked();
    }
    applyFilterToCurrentLayer(code, fg, bg, x, y, n, o1, o2, o3);
    lastFilterId = id;
}

void KanvoxApp::applyFilterToCurrentLayer(uint32_t code, int fg, int bg, int x, int y, int n, bool option1,
                                          bool option2, bool option3)
{
    doc->applyLayerFilter(code, fg, bg, x, y, n, option1, option2, option3);
}

void KanvoxApp::runGeometryCommand(int id)
{
    const GeometryRow& row = *rowOf(kGeometryRows, id);
    const Layer* layer = doc->currentLayer();
    const int w = layerWidth(layer), h = layerHeight(layer);
    const int step = id - row.firstId;
    bool ok = true;
    switch (row.kind) {
    case Geometry::DuplicateX:
        ok = fits(2, w);
        break;
    case Geometry::DuplicateY:
        ok = fits(2, h);
        break;
    case Geometry::MultiplyX:
        toolsCtrl->reactivateCurrentTool();
        ok = fits(row.factor + step, w);
        break;
    case Geometry::MultiplyY:
        toolsCtrl->reactivateCurrentTool();
        ok = fits(row.factor + step, h);
        break;
    case Geometry::Scale:
        ok = fits(row.factor + step, w) && fits(row.factor + step, h);
        break;
    case Geometry::Shrink:
        ok = w >= row.factor + step && h >= row.factor + step;
        break;
    case Geometry::HalveX:
    case Geometry::ShrinkX:
        ok = w >= 2;
        break;
    case Geometry::HalveY:
    case Geometry::ShrinkY:
        ok = h >= 2;
        break;
    case Geometry::MirrorDiagonal:
    case Geometry::AddBorder:
        break;
    }
    if (!ok) {
        beep();
        return;
    }
    switch (row.kind) {
    case Geometry::DuplicateX:
    case Geometry::DuplicateY:
        doc->duplicateCurrentLayer(id);
        break;
    case Geometry::MultiplyX:
        doc->multiplyXCurrentLayer(row.factor + step);
        break;
    case Geometry::MultiplyY:
        doc->multiplyYCurrentLayer(row.factor + step);
        break;
    case Geometry::Scale: {
        void (KanvoxDoc::*const scale[])() = {&KanvoxDoc::scale2xCurrentLayer, &KanvoxDoc::scale3xCurrentLayer,
                                              &KanvoxDoc::scale4xCurrentLayer};
        (doc->*scale[step])();
        break;
    }
    case Geometry::Shrink: {
        void (KanvoxDoc::*const shrink[])() = {&KanvoxDoc::shrink2xCurrentLayer, &KanvoxDoc::shrink3xCurrentLayer,
                                               &KanvoxDoc::shrink4xCurrentLayer};
        (doc->*shrink[step])();
        break;
    }
    case Geometry::HalveX:
    case Geometry::HalveY:
        doc->halveCurrentLayer(id);
        break;
    case Geometry::ShrinkX:
    case Geometry::ShrinkY:
        doc->shrinkCurrentLayer(id);
        break;
    case Geometry::MirrorDiagonal:
        doc->mirrorDiagonalCurrentLayer(step);
        break;
    case Geometry::AddBorder:
        doc->addBorderFromSelection(kBorderSides[step]);
        break;
    }
    if (row.remembered)
        lastFilterId = id;
}

void KanvoxApp::runOtherCommand(int id)
{
    const OtherRow& row = *otherRowOf(id);
    switch (row.kind) {
    case Other::GridDialog:
        gridPropDlg->show();
        gridPropDlg->activateWindow();
        break;
    case Other::Histogram:
        histogramDlg->showForCurrentLayer();
        break;
    case Other::GuessWeave:
        guessWeaveDlg->showForCurrentLayer();
        guessWeaveDlg->activateWindow();
        break;
    case Other::ReduceToContent:
        reduceToContent();
        break;
    case Other::ToGreyscale:
        doc->putUndoStack(ChangeLayerImage);
        doc->convertCurrentLayer(GREYSCALE, false);
        break;
    case Other::GradeColours: {
        const int a = penBrushUtil->fgIndex(), b = penBrushUtil->bgIndex();
        const int lo = std::min(a, b), hi = std::max(a, b);
        if (hi - lo < 2) {
            beep();
            return;
        }
        doc->gradeColors(lo, hi);
        break;
    }
    case Other::ContourRemove:
    case Other::ContourThin:
    case Other::ContourPrune: {
        const int fg = penBrushUtil->fgIndex();
        doc->putUndoStack(ChangeLayerImage);
        if (row.kind == Other::ContourRemove)
            doc->contourFilterA(fg);
        else if (row.kind == Other::ContourThin)
            doc->contourFilterC(fg);
        else
            doc->contourFilterB(fg);
        break;
    }
    case Other::ReportEqualColours:
        checkImageEqualColors(false);
        break;
    case Other::MakeColoursDistinct:
        for (int round = 0; round < kDistinctRounds && checkImageEqualColors(true); ++round)
            doc->makeColorsDistinct();
        break;
    }
    if (row.remembered)
        lastFilterId = id;
}

// The current layer loses its border of one colour; the main layer is
// trimmed through a selection over all of it, which then becomes the main
// layer.
void KanvoxApp::reduceToContent()
{
    Layer* layer = doc->currentLayer();
    const bool wasMain = layer->type == MainLayer;
    if (wasMain) {
        if (layer->useTiles)
            return;
        const int w = layerWidth(layer), h = layerHeight(layer);
        if (!doc->createLayerFromArea(0, 0, w, h, SelectionLayer, Layer::RectangleG, false))
            return;
        doc->emitLayerChanged(true, false);
        doc->refreshRect(QRect(0, 0, w, h));
    }
    doc->putUndoStack(ChangeLayerImage);
    doc->reduceSelBorder();
    if (wasMain)
        doc->selectionToMainLayer();
}

void KanvoxApp::selectMeasureTool()
{
    drawToolBar->selectTool(measureTool, true);
}

void KanvoxApp::slotFiltersRepeatLast1()
{
    repeatLastFilter(1);
}

void KanvoxApp::slotFiltersRepeatLast10()
{
    repeatLastFilter(10);
}

void KanvoxApp::repeatLastFilter(int rounds)
{
    if (lastFilterId == -1) {
        beep();
        return;
    }
    view->hideOutline();
    // One command, one undo step: the rounds that recorded something are
    // joined. Each round is a step of its own (a group at most), so the
    // group counts rounds, not records.
    int steps = 0;
    for (int i = 0; i < rounds; ++i) {
        const size_t before = unRedo->undoStack.size();
        switch (lastFilterId) {
        case 0:
            slotFiltersContourAverage();
            break;
        case 6:
            slotFiltersContourDespecleAll();
            break;
        case 7:
            slotFiltersContourDespecleSelected();
            break;
        default:
            menuActivated(lastFilterId);
            break;
        }
        if (unRedo->undoStack.size() > before)
            ++steps;
    }
    if (steps > 1)
        unRedo->putMultistep(steps);
}
