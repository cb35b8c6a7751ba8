#include "mainwindow/commands/FilterCommands.h"

#include "dialogs/GuessWeaveDialog.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "panels/PenBrushUtil.h"
#include "tools/DrawToolBar.h"
#include "tools/MeasureToolProp.h"
#include "view/KanvoxView.h"

#include <QCheckBox>
#include <QSpinBox>

namespace {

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

// The remembered ids of the contour filters outside the command switch.
enum ContourFilterId { ContourAverageId = 0, DespeckleAllId = 6, DespeckleSelectedId = 7 };

// Despeckle of every colour rather than of one index.
constexpr int kEveryColour = -1;

bool isIndexed(const Layer* l)
{
    return l && !l->imageBuf.isNull() && l->imageBuf.type() == CMAP;
}

} // namespace

FilterCommands::FilterCommands(const CommandContext& context) : c(context)
{
}

bool FilterCommands::run(int id)
{
    KanvoxDoc* doc = c.parts.document;
    switch (id) {
    case 3:
        guessWeaveDlg->showForCurrentLayer();
        guessWeaveDlg->activateWindow();
        return true;
    case 41:
    case 42:
    case 43: {
        const int fg = c.panels.pen->fgIndex();
        doc->putUndoStack(ChangeLayerImage);
        if (id == 41)
            doc->contourFilterA(fg);
        else if (id == 42)
            doc->contourFilterC(fg);
        else
            doc->contourFilterB(fg);
        return true;
    }
    default:
        return runLayerFilter(id);
    }
}

bool FilterCommands::runLayerFilter(int id)
{
    const FilterRow* found = rowOfId(kFilterRows, id);
    if (!found)
        return false;
    const FilterRow& row = *found;
    Layer* layer = c.parts.document->currentLayer();
    const uint32_t code = uint32_t(row.firstCode + (id - row.firstId));
    if (row.check == FC::Indexed && !isIndexed(layer)) {
        c.calls.beep();
        return false;
    }
    if (row.measureTool)
        c.panels.toolBar->selectTool(c.panels.measureTool, true);
    const MeasureToolProp* measure = c.calls.measurePanel();
    const int x = measure->xBox->value();
    const int y = measure->yBox->value();
    const int n = measure->valueBox->value();
    const bool indexed = isIndexed(layer);
    PenBrushUtil* pen = c.panels.pen;
    int fg = pen->fgIndex();
    int bg = pen->bgIndex();
    if (!indexed && row.colours != FCol::Indices)
        fg = int(pen->fgColor());
    if (!indexed && row.colours == FCol::BothRgb)
        bg = int(pen->bgColor());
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
        c.calls.beep();
        return false;
    }
    if (row.undo == FU::FilterRecord)
        c.parts.undo->putLayerFilterData(int(code), fg, bg, x, y, n);
    else
        c.parts.document->putUndoStack(ChangeLayerImage);
    bool o1 = false, o2 = false, o3 = false;
    if (row.options != FO::None) {
        o1 = measure->indexedOption->isChecked();
        o2 = row.options == FO::All && measure->scaleOption->isChecked();
        o3 = measure->bilinearOption->isChecked();
    }
    c.calls.applyFilter(code, fg, bg, x, y, n, o1, o2, o3);
    return true;
}

void FilterCommands::contourAverage()
{
    KanvoxDoc* doc = c.parts.document;
    if (c.calls.refusedWhileProtected() || !doc->currentLayer())
        return;
    const QSize pen = c.panels.pen->lineSize();
    doc->putUndoStack(ChangeLayerImage);
    doc->contourAverage(pen.width(), pen.height());
    lastId = ContourAverageId;
}

void FilterCommands::despeckle(int colour, int rememberAs)
{
    // Only indexed layers have speckles to remove: elsewhere nothing is
    // recorded and the last filter stays.
    KanvoxDoc* doc = c.parts.document;
    if (c.calls.refusedWhileProtected() || !isIndexed(doc ? doc->currentLayer() : nullptr))
        return;
    doc->putUndoStack(ChangeLayerImage);
    doc->contourDespeckle(colour, c.panels.pen->lineSize().width());
    lastId = rememberAs;
}

void FilterCommands::despeckleAll()
{
    despeckle(kEveryColour, DespeckleAllId);
}

void FilterCommands::despeckleSelected()
{
    despeckle(c.panels.pen->fgIndex(), DespeckleSelectedId);
}

void FilterCommands::repeatLast(int rounds)
{
    if (lastId == -1) {
        c.calls.beep();
        return;
    }
    c.parts.view->hideOutline();
    // One command, one undo step: the rounds that recorded something are
    // joined. Each round is a step of its own (a group at most), so the
    // group counts rounds, not records.
    KanvoxUnRedo* undo = c.parts.undo;
    int steps = 0;
    for (int i = 0; i < rounds; ++i) {
        const size_t before = undo->undoStack.size();
        switch (lastId) {
        case ContourAverageId:
            contourAverage();
            break;
        case DespeckleAllId:
            despeckleAll();
            break;
        case DespeckleSelectedId:
            despeckleSelected();
            break;
        default:
            c.calls.runCommand(lastId);
            break;
        }
        if (undo->undoStack.size() > before)
            ++steps;
    }
    if (steps > 1)
        undo->putMultistep(steps);
}
