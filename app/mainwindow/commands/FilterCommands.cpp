#include "mainwindow/commands/FilterCommands.h"

#include "core/MessageCatalog.h"
#include "core/OutOfMemoryWarning.h"
#include "core/WaitCursor.h"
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

// Why a filter refused: a value of the measure panel below its least (the
// box's name and the value), an image without a colour table, a foreground
// equal to the background.
constexpr int kNeedsValueMessage = 540;
constexpr int kNeedsIndexedMessage = 541;
constexpr int kNeedsTwoColoursMessage = 542;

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
        WaitCursor wait;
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
        refuse(getMessage(kNeedsIndexedMessage));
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
    // What a refused filter needs: the measure panel's box and the least
    // value it takes, else a message of its own.
    const char* box = nullptr;
    int least = 0;
    int refusal = 0;
    switch (row.check) {
    case FC::None:
    case FC::Indexed:
        break;
    case FC::NAtLeast1:
    case FC::NThenIndexed:
        if (n < 1) {
            box = "N";
            least = 1;
        } else if (row.check == FC::NThenIndexed && !indexed) {
            refusal = kNeedsIndexedMessage;
        }
        break;
    case FC::XAtLeast1:
    case FC::XAtLeast2:
        least = row.check == FC::XAtLeast1 ? 1 : 2;
        if (x < least)
            box = "X";
        break;
    case FC::YAtLeast1:
    case FC::YAtLeast2:
        least = row.check == FC::YAtLeast1 ? 1 : 2;
        if (y < least)
            box = "Y";
        break;
    case FC::XYAtLeast1:
        least = 1;
        if (x < 1)
            box = "X";
        else if (y < 1)
            box = "Y";
        break;
    case FC::FgDiffersBg:
        if (fg == bg)
            refusal = kNeedsTwoColoursMessage;
        break;
    }
    if (box || refusal) {
        refuse(box ? getMessage(kNeedsValueMessage)
                         .replace(QLatin1String("%1"), QLatin1String(box))
                         .replace(QLatin1String("%2"), QString::number(least))
                   : getMessage(refusal));
        return false;
    }
    // The undo step copies the whole picture: the wait starts with it.
    WaitCursor wait;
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

void FilterCommands::refuse(const QString& why)
{
    c.calls.beep();
    // The rounds of a repeat meet the same values: one word is enough.
    if (repeating && refusalShown)
        return;
    refusalShown = true;
    c.calls.showWarning(getMessage(9), why, getMessage(3));
}

void FilterCommands::contourAverage()
{
    KanvoxDoc* doc = c.parts.document;
    if (c.calls.refusedWhileProtected() || !doc->currentLayer())
        return;
    const QSize pen = c.panels.pen->lineSize();
    WaitCursor wait;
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
    WaitCursor wait;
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
    // A round that ran out of memory (refused by its own check, or an
    // allocation that failed) ends the repeat: its warning is the only one.
    KanvoxUnRedo* undo = c.parts.undo;
    WaitCursor wait;
    repeating = true;
    refusalShown = false;
    int steps = 0;
    for (int i = 0; i < rounds; ++i) {
        const size_t before = undo->undoStack.size();
        const unsigned warnings = outOfMemoryWarningCount();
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
        if (outOfMemoryWarningCount() != warnings)
            break;
    }
    repeating = false;
    if (steps > 1)
        undo->putMultistep(steps);
}
