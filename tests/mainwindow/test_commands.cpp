// The window's command switch, its colour commands and its single keys,
// driven on a real window with a counted beep.
#include "WindowTestUtil.h"

#include "core/ConfigFile.h"
#include "core/MemoryBudget.h"
#include "core/MessageCatalog.h"
#include "core/OutOfMemoryWarning.h"
#include "core/UiHooks.h"
#include "document/KanvoxClipboard.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "document/UndoRecords.h"
#include "mainwindow/KanvoxApp.h"
#include "panels/ColPaletteDlg.h"
#include "document/KanvoxBrushList.h"
#include "panels/PenBrushSet.h"
#include "panels/PenBrushUtil.h"
#include "tools/DrawToolBar.h"
#include "tools/MeasureToolProp.h"
#include "tools/BrushToolProp.h"
#include "tools/FillToolProp.h"
#include "tools/SprayOptions.h"
#include "tools/StitchOptions.h"
#include "tools/ToolsCtrl.h"
#include "view/KanvoxView.h"
#include "view/Ruler.h"
#include "widgets/SpinBoxTrampoline.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace wintest;

namespace {

// Records what the filter commands hand to the layer filter; passes it on
// only when asked to.
class CommandWindow : public KanvoxApp {
public:
    // The window takes no parent, and deletion goes through WindowDeleter in the fixture below.
    CommandWindow() : KanvoxApp(nullptr, 1) {}
    // The members stand in the order of applyFilterToCurrentLayer's parameters, because the
    // override fills them by position. A change to that signature has to be made here in the same
    // order.
    struct Call {
        uint32_t code;
        int fg, bg, x, y, n;
        bool o1, o2, o3;
    };
    QList<Call> calls;
    // While this is false a filter is only logged and the pixels stay as they were. The command
    // around it still records its undo step, so tests can count steps without running the filter.
    bool runFilters = false;
    // The warnings shown, title and text.
    QStringList warnings;

    // Nothing is passed on to the base class, so a refused command only leaves a line here. Title
    // and text are joined with a bar so that a test can compare both as one string, for example
    // "Title|needs a table". The third argument is dropped.
    void showWarning(const QString& title, const QString& text, const QString&) override
    {
        warnings << title + QLatin1Char('|') + text;
    }

protected:
    void applyFilterToCurrentLayer(uint32_t code, int fg, int bg, int x, int y, int n, bool o1, bool o2,
                                   bool o3) override
    {
        // The call is logged before the base class runs, so it is on the list whether or not the
        // filter changes anything.
        calls << Call{code, fg, bg, x, y, n, o1, o2, o3};
        if (runFilters)
            KanvoxApp::applyFilterToCurrentLayer(code, fg, bg, x, y, n, o1, o2, o3);
    }
};

// Each test gets its own window, started without a document. Tests make their picture with
// indexed() or trueColour(), which also empty the undo stack, then send commands and look at the
// layer, the stack, the logged calls and the beeps. The document pointer belongs to the window and
// is good only as long as the window lives.
class Commands : public ::testing::Test {
protected:
    void SetUp() override
    {
        loadTestMessages();
        // The hook goes in before the window is built, so a beep during construction would be
        // counted too. It captures the fixture, which is why TearDown has to put the previous hook
        // back.
        previous = setBeepHook([this] { ++beeps; });
        w.reset(new CommandWindow);
        doc = w->document();
    }
    void TearDown() override
    {
        // The window goes first, while the counting hook is still in place, so a beep while it
        // closes does not reach the previous hook.
        w.reset();
        setBeepHook(previous);
    }

    // An 8-bit image of index 0 with a table of 16 distinct colours.
    void indexed(int width, int height, int colours = 16)
    {
        // The document comes first and the layer is fetched afterwards, because newDoc replaces
        // the layers. A Layer pointer held from before this call must not be used again.
        doc->newDoc(width, height, 8, 0xffffffff, colours);
        Layer* l = doc->currentLayer();
        // Red rises by 15 with each index, which alone keeps the entries apart: entry 2 is (30,
        // 225, 80), and entry 7 has blue 280 & 255 = 24. The red and green steps stay inside a
        // byte up to index 17.
        for (int i = 0; i < colours; ++i)
            setEntry(l, i, qRgb(i * 15, 255 - i * 15, (i * 40) & 255));
        l->imageBuf.fill(0);
        // The committed copy may use the same bytes as the working image. Only when it has its own
        // must it be filled as well, otherwise the two would disagree before the command under
        // test starts.
        if (l->origBuf.data() != l->imageBuf.data())
            l->origBuf.fill(0);
        // Whatever setting up the picture recorded is dropped, so undoSize() counts only the steps
        // of the test itself.
        undo()->undoStack.clear();
    }
    // A layer of 24 bits without a colour table, filled with one colour. Commands that need a
    // table can be tried on it for their refusal.
    void trueColour(int width, int height, QRgb colour = qRgb(10, 100, 200))
    {
        doc->newDoc(width, height, 24, colour, 0);
        undo()->undoStack.clear();
    }
    // Writes the table entry into both images of the layer, so a command reading the committed
    // copy sees the same colour as one reading the working image.
    static void setEntry(Layer* l, int i, QRgb c)
    {
        l->imageBuf.setColor(i, c);
        if (l->origBuf.data() != l->imageBuf.data())
            l->origBuf.setColor(i, c);
    }
    // The value is a table index on an indexed layer. Like setEntry it goes around the undo stack,
    // so drawing a test pattern adds no step.
    static void setPixels(Layer* l, int x, int y, int w, int h, uint32_t v)
    {
        l->imageBuf.fillRect(x, y, w, h, v);
        if (l->origBuf.data() != l->imageBuf.data())
            l->origBuf.fillRect(x, y, w, h, v);
    }
    KanvoxUnRedo* undo() const { return w->undoStore(); }
    int undoSize() const { return int(undo()->undoStack.size()); }
    QSize layerSize() const { return doc->currentLayer()->pos.size(); }
    ToolBase* currentTool() const { return w->toolController()->currentTool(); }
    // Sets index and RGB of both colours separately, so a test can give one index two different
    // RGBs or two indices the same RGB and see which of them a command compares.
    void colours(int fgIndex, QRgb fg, int bgIndex, QRgb bg)
    {
        w->penBrushPanel()->setBgFgIndxCol(fgIndex, fg, bgIndex, bg);
    }
    // The values go in through the panel's own boxes, which is where the commands read X, Y and N
    // from. They stay set until the next call, also across a new document.
    void measure(int x, int y, int n)
    {
        w->measureOptions()->xBox->setValue(x);
        w->measureOptions()->yBox->setValue(y);
        w->measureOptions()->valueBox->setValue(n);
    }
    // The event is handed straight to the window's key handler, so the result does not depend on
    // which widget has the focus or on whether the window is active.
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier, const QString& text = QString())
    {
        QKeyEvent e(QEvent::KeyPress, k, m, text);
        w->windowKeyPressEvent(&e);
    }

    // Runs on through the whole test unless it is set back, so most checks compare it with a value
    // taken just before the command.
    int beeps = 0;
    BeepHook previous;
    std::unique_ptr<CommandWindow, WindowDeleter> w;
    KanvoxDoc* doc = nullptr;
};

} // namespace

// ---- the switch ----

TEST_F(Commands, UnknownIdsDoNothingSilently)
{
    // The first round runs before there is any document, the second with an indexed layer and some
    // more ids. Neither may beep, record a step or become the last filter, which stays at -1 as
    // long as no filter has run.
    for (int id : {0, 6, 7, 250, -3, 315})
        w->menuActivated(id);
    indexed(8, 8);
    for (int id : {0, 6, 7, 250, -3, 315, 75, 140, 175, 197, 218, 305})
        w->menuActivated(id);
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(undoSize(), 0);
    EXPECT_EQ(w->lastFilterCommand(), -1);
    EXPECT_TRUE(w->calls.isEmpty());
}

// These filters need a count N. With N at 0 they are refused, yet the measure tool is made current
// all the same, so that the user is at the panel where the missing value is entered. A refused
// filter neither records a step nor becomes the one to repeat.
TEST_F(Commands, CountFiltersWithoutCountBeepOnceTheMeasureToolIsCurrent)
{
    indexed(8, 8);
    measure(3, 3, 0);
    for (int id : {14, 15, 16, 35, 36, 37, 38, 39, 40, 150, 151, 152, 153}) {
        // The brush is chosen again for every id, otherwise the measure tool left by the previous
        // round would hide a command that fails to switch.
        w->toolBar()->selectTool(w->namedTool("brushTool"), true);
        const int before = beeps;
        w->menuActivated(id);
        EXPECT_EQ(beeps, before + 1) << id;
        EXPECT_EQ(currentTool(), w->namedTool("measureTool")) << id;
    }
    EXPECT_EQ(undoSize(), 0);
    EXPECT_TRUE(w->calls.isEmpty());
    EXPECT_EQ(w->lastFilterCommand(), -1);
}

// On an indexed layer the colours are handed over as indices, here 3 and 7, not as the RGB values
// set beside them. X, Y and N are passed on as they stand in the panel, whether or not the filter
// needs them.
TEST_F(Commands, FiltersPassTheirCodeParametersAndOptions)
{
    indexed(8, 8);
    measure(4, 5, 6);
    colours(3, 0xff112233, 7, 0xff445566);
    // The first two boxes are checked and the third is not. A case with options set must pass
    // true, true, false. The others must pass false three times although the boxes are checked, so
    // they do not hand on the panel's state.
    w->measureOptions()->indexedOption->setChecked(true);
    w->measureOptions()->scaleOption->setChecked(true);
    w->measureOptions()->bilinearOption->setChecked(false);
    struct Case {
        int id;
        uint32_t code;
        bool options;
    } cases[] = {{14, 0, true}, {16, 2, true}, {11, 4, false}, {13, 6, false}, {19, 9, true}, {22, 12, false},
                 {37, 30, true}, {40, 33, true}, {71, 41, false}, {114, 34, false}, {115, 35, false},
                 {132, 62, true}, {152, 44, true}, {153, 45, true}, {172, 82, true}, {195, 105, true}};
    for (const Case& c : cases) {
        // Cleared each round so that front() is the call of this id and a command that calls the
        // filter twice is noticed.
        w->calls.clear();
        w->menuActivated(c.id);
        ASSERT_EQ(w->calls.size(), 1) << c.id;
        const auto& call = w->calls.front();
        EXPECT_EQ(call.code, c.code) << c.id;
        EXPECT_EQ(call.fg, 3) << c.id;
        EXPECT_EQ(call.bg, 7) << c.id;
        EXPECT_EQ(std::make_tuple(call.x, call.y, call.n), std::make_tuple(4, 5, 6)) << c.id;
        EXPECT_EQ(call.o1, c.options) << c.id;
        EXPECT_EQ(call.o2, c.options) << c.id;
        EXPECT_FALSE(call.o3) << c.id;
        EXPECT_EQ(w->lastFilterCommand(), c.id);
    }
    EXPECT_EQ(beeps, 0);
    // There is one step for each case although the filters did not run. The command itself records
    // the step, not the filter function that is overridden here.
    EXPECT_EQ(undoSize(), int(std::size(cases)));
}

TEST_F(Commands, IndexedOnlyFiltersBeepOnTrueColourBeforeTheToolChanges)
{
    trueColour(8, 8);
    // X, Y and N are all 1, so the count check passes for 153 and its refusal can come only from
    // the image type.
    measure(1, 1, 1);
    for (int id : {10, 12, 20, 66, 153}) {
        w->toolBar()->selectTool(w->namedTool("brushTool"), true);
        const int before = beeps;
        w->menuActivated(id);
        EXPECT_EQ(beeps, before + 1) << id;
        // 153 checks the count first and the image type after the tool.
        EXPECT_EQ(currentTool(), w->namedTool(id == 153 ? "measureTool" : "brushTool")) << id;
    }
    EXPECT_TRUE(w->calls.isEmpty());
    EXPECT_EQ(undoSize(), 0);
}

// A refused filter says, besides the beep, which value of the measure panel
// it needs and how much, or what else it needs.
TEST_F(Commands, RefusedFiltersSayWhatTheyNeed)
{
    // A catalogue of its own makes the expected texts independent of the program's wording. It
    // replaces the one SetUp loaded, and the next test's SetUp loads that again.
    const QString path = tempFolder() + "/filter-refusals.msg";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // In text 540 the amount %2 stands before the name %1, so the check also shows that the
        // places are filled by number and not by their order in the text.
        f.write("#3\nFine\n#9\nTitle\n#540\nneeds %2 or more in %1\n#541\nneeds a table\n"
                "#542\nneeds two colours\n");
    }
    MessageCatalog::clear();
    MessageCatalog::loadFile(path);
    // Values the filter does not ask for are set high enough to rule them out. Splitting
    // horizontally with X at 5 and Y at 1 is refused for Y, so X was not taken in its place. The
    // two contour cases differ only in N: with 0 the count is named, with 2 the check goes on to
    // the missing table.
    const struct {
        const char* name;
        int id;
        bool indexedLayer;
        int x, y, n;
        const char* text;
    } cases[] = {
        {"wave", 38, true, 3, 3, 0, "needs 1 or more in N"},
        {"marble", 150, true, 3, 3, 0, "needs 1 or more in N"},
        {"contour filter without count", 153, false, 3, 3, 0, "needs 1 or more in N"},
        {"contour filter on true colour", 153, false, 3, 3, 2, "needs a table"},
        {"airbrush X", 17, true, 0, 1, 1, "needs 1 or more in X"},
        {"airbrush X and Y", 19, true, 1, 0, 1, "needs 1 or more in Y"},
        {"split horizontally", 27, true, 5, 1, 0, "needs 2 or more in Y"},
        {"join vertically", 30, true, 1, 5, 0, "needs 2 or more in X"},
        {"noise on true colour", 20, false, 1, 1, 1, "needs a table"},
        {"gradient of one colour", 158, true, 1, 1, 1, "needs two colours"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.indexedLayer)
            indexed(8, 8);
        else
            trueColour(8, 8);
        // Foreground and background are the same in index and in RGB, which is what the gradient
        // case needs for its refusal. The other cases are refused for their own reason before the
        // colours matter.
        colours(2, 0xff112233, 2, 0xff112233);
        measure(c.x, c.y, c.n);
        w->warnings.clear();
        const int before = beeps;
        w->menuActivated(c.id);
        EXPECT_EQ(beeps, before + 1);
        EXPECT_EQ(w->warnings, QStringList{QString("Title|") + c.text});
        EXPECT_TRUE(w->calls.isEmpty());
    }
    // Given what it needs, the filter runs without a word.
    indexed(8, 8);
    measure(1, 1, 1);
    w->warnings.clear();
    w->menuActivated(38);
    EXPECT_TRUE(w->warnings.isEmpty());
    EXPECT_EQ(w->calls.size(), 1);
    // Ten refused rounds of a repeat beep ten times and say why once.
    measure(1, 1, 0);
    // The filter that just ran is the one to repeat, and N is now 0. Each of the ten rounds is
    // refused and beeps, but the warning list holds one entry, so a repeat does not pile up the
    // same message.
    const int before = beeps;
    w->slotFiltersRepeatLast10();
    EXPECT_EQ(beeps, before + 10);
    EXPECT_EQ(w->warnings, QStringList{"Title|needs 1 or more in N"});
}

// Commands 27 and 29 look at Y, 28 and 30 at X, and each needs at least 2 there. The other value
// may be 1, and N stays 0 throughout because none of them needs it. A refused one neither calls
// the filter nor records a step.
TEST_F(Commands, SplitAndJoinNeedTwo)
{
    indexed(8, 8);
    struct Case {
        int id, x, y;
        bool runs;
    } cases[] = {{27, 5, 1, false}, {27, 1, 2, true}, {29, 5, 1, false}, {28, 1, 5, false}, {28, 2, 1, true},
                 {30, 2, 1, true}};
    for (const Case& c : cases) {
        measure(c.x, c.y, 0);
        const int before = beeps, recorded = undoSize();
        w->calls.clear();
        w->menuActivated(c.id);
        EXPECT_EQ(beeps, before + (c.runs ? 0 : 1)) << c.id << " " << c.x << "," << c.y;
        EXPECT_EQ(w->calls.size(), c.runs ? 1 : 0) << c.id;
        EXPECT_EQ(undoSize(), recorded + (c.runs ? 1 : 0)) << c.id;
    }
}

// On an indexed layer two colours are different when their indices differ: 4 and 4 are refused
// despite black and white, 4 and 5 run despite the same black. On true colour only the RGB counts,
// so the same two situations come out the other way round.
TEST_F(Commands, GradientComparesIndicesOnIndexedAndRgbOnTrueColour)
{
    indexed(8, 8);
    colours(4, 0xff000000, 4, 0xffffffff);
    w->menuActivated(158);
    EXPECT_EQ(beeps, 1);
    colours(4, 0xff000000, 5, 0xff000000);
    w->menuActivated(159);
    EXPECT_EQ(beeps, 1);
    ASSERT_EQ(w->calls.size(), 1);
    EXPECT_EQ(w->calls.back().fg, 4);

    // The beep count is not set back here. It goes from 1 to 2 with the refused command and must
    // still be 2 after the one that runs.
    trueColour(8, 8);
    colours(4, 0xff102030, 5, 0xff102030);
    w->menuActivated(158);
    EXPECT_EQ(beeps, 2) << "one RGB in two indices";
    colours(4, 0xff102030, 4, 0xff405060);
    w->menuActivated(158);
    EXPECT_EQ(beeps, 2);
    ASSERT_EQ(w->calls.size(), 2);
    // The filter takes its colours as int, and an RGB with full alpha is negative there. The cast
    // compares the bits instead of the sign.
    EXPECT_EQ(uint32_t(w->calls.back().fg), 0xff102030u);
    EXPECT_EQ(uint32_t(w->calls.back().bg), 0xff405060u);
}

// For these ids the foreground arrives as an RGB value on true colour while the background is
// still the index 9. Filter code reading the two has to treat them differently.
TEST_F(Commands, PlacementsTakeTheForegroundAsRgbOnTrueColour)
{
    trueColour(8, 8);
    colours(3, 0xff223344, 9, 0xff556677);
    for (int id : {120, 132, 160, 172, 180, 195}) {
        w->calls.clear();
        w->menuActivated(id);
        ASSERT_EQ(w->calls.size(), 1) << id;
        EXPECT_EQ(uint32_t(w->calls.front().fg), 0xff223344u) << id;
        EXPECT_EQ(w->calls.front().bg, 9) << id;
    }
    // Others keep the indices.
    w->calls.clear();
    measure(1, 1, 1);
    // Even on a true colour layer this filter gets the index 3, so the change to RGB depends on
    // the command and not on the layer alone.
    w->menuActivated(14);
    ASSERT_EQ(w->calls.size(), 1);
    EXPECT_EQ(w->calls.front().fg, 3);
}

// The real filters run here, so the undo record is one made for work actually done. N is 0, which
// shows that these commands do not need a count. Commands 23 and 26 bring up the measure tool, 31
// and 34 leave the brush in hand.
TEST_F(Commands, TiltAndMoveRecordTheFilterAndMoveKeepsTheTool)
{
    indexed(6, 4);
    // A single column of index 2 at the left edge, so that the layer is not of one colour when it
    // is tilted or moved.
    setPixels(doc->currentLayer(), 0, 0, 1, 4, 2);
    measure(1, 1, 0);
    w->runFilters = true;
    struct Case {
        int id;
        const char* toolAfter;
    } cases[] = {{23, "measureTool"}, {26, "measureTool"}, {31, "brushTool"}, {34, "brushTool"}};
    for (const Case& c : cases) {
        w->toolBar()->selectTool(w->namedTool("brushTool"), true);
        w->menuActivated(c.id);
        ASSERT_FALSE(undo()->undoStack.empty());
        EXPECT_EQ(undo()->undoStack.back()->kind, LayerFilterData) << c.id;
        EXPECT_EQ(currentTool(), w->namedTool(c.toolAfter)) << c.id;
        EXPECT_EQ(w->lastFilterCommand(), c.id);
    }
    // The third call belongs to command 31, the first of the two that keep the tool.
    EXPECT_EQ(w->calls.at(2).code, 20u);
    EXPECT_EQ(beeps, 0);
}

// A side of 262140 is still allowed. Doubling 131071 gives 262142 and tripling 87381 gives 262143,
// and both are refused, in height as in width. At the small end a third of 2 leaves no pixel, so 2
// x 100 is refused by command 110 while 3 x 3 becomes 1 x 1. A refusal leaves size and undo stack
// alone.
TEST_F(Commands, SizeLimitsOfDuplicateMultiplyAndShrink)
{
    struct Case {
        int id, width, height;
        QSize after; // empty: refused with a beep
    } cases[] = {
        {44, 131070, 1, QSize(262140, 1)}, {44, 131071, 1, QSize()},      {54, 1, 131071, QSize()},
        {89, 87380, 1, QSize(262140, 1)},  {89, 87381, 1, QSize()},       {110, 2, 100, QSize()},
        {110, 3, 3, QSize(1, 1)},          {113, 5, 1, QSize()},          {106, 131071, 1, QSize()},
    };
    for (const Case& c : cases) {
        // Every case starts from a new picture with an empty stack, so a size left by the previous
        // case cannot decide this one. Two table entries are enough, as only the size matters.
        indexed(c.width, c.height, 2);
        const int before = beeps;
        w->menuActivated(c.id);
        // A default QSize is -1 x -1 and counts as empty, which lets the table mark a refusal
        // without a further field.
        if (c.after.isEmpty()) {
            EXPECT_EQ(beeps, before + 1) << c.id << " " << c.width << "x" << c.height;
            EXPECT_EQ(layerSize(), QSize(c.width, c.height)) << c.id;
            EXPECT_EQ(undoSize(), 0) << c.id;
        } else {
            EXPECT_EQ(beeps, before) << c.id << " " << c.width << "x" << c.height;
            EXPECT_EQ(layerSize(), c.after) << c.id;
            EXPECT_EQ(w->lastFilterCommand(), c.id);
        }
    }
}

// A main layer with tiles is left at its size without a beep. Without tiles it is cut to the
// rectangle that differs from the rest: 60 x 40 starting at (20, 30), so the old pixel (20, 30) is
// the new (0, 0). The layer remains the main layer, and the command does not become one that can
// be repeated.
TEST_F(Commands, ReduceToContentCropsAnUntiledMainLayer)
{
    indexed(100, 100, 4);
    doc->mainLayer->useTiles = true;
    w->menuActivated(4);
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(doc->count, 1);
    EXPECT_EQ(layerSize(), QSize(100, 100));

    indexed(100, 100, 4);
    setPixels(doc->currentLayer(), 20, 30, 60, 40, 2);
    w->menuActivated(4);
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(doc->count, 1);
    ASSERT_EQ(doc->currentLayer(), doc->mainLayer);
    EXPECT_EQ(layerSize(), QSize(60, 40));
    EXPECT_EQ(doc->mainLayer->imageBuf.pixel(0, 0), doc->mainLayer->imageBuf.color(2));
    EXPECT_EQ(w->lastFilterCommand(), -1);
}

// ---- repeating the last filter ----

TEST_F(Commands, RepeatLastBeforeAnyFilterBeeps)
{
    // With nothing to repeat each slot beeps once. The tenfold repeat does not beep ten times
    // here, as it does when a known filter is refused in every round.
    indexed(8, 8);
    w->slotFiltersRepeatLast1();
    w->slotFiltersRepeatLast10();
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(undoSize(), 0);
}

// Only the command is remembered, not the colours it ran with. The first run removes the square of
// index 2 and leaves that of index 3. After the foreground changes to 3 the repeat removes the
// second one.
TEST_F(Commands, RepeatLastRunsContourRemoveWithTheCurrentForeground)
{
    indexed(12, 6, 4);
    Layer* l = doc->currentLayer();
    // Two separate squares of 3 x 3, whose middle pixels (2, 2) and (8, 2) are looked at below.
    setPixels(l, 1, 1, 3, 3, 2);
    setPixels(l, 7, 1, 3, 3, 3);
    colours(2, l->imageBuf.color(2), 0, l->imageBuf.color(0));
    w->slotContourRemove();
    EXPECT_NE(l->imageBuf.pixel(2, 2), l->imageBuf.color(2));
    EXPECT_EQ(l->imageBuf.pixel(8, 2), l->imageBuf.color(3));
    colours(3, l->imageBuf.color(3), 0, l->imageBuf.color(0));
    w->slotFiltersRepeatLast1();
    EXPECT_NE(l->imageBuf.pixel(8, 2), l->imageBuf.color(3));
    EXPECT_EQ(undoSize(), 2);
    EXPECT_EQ(w->lastFilterCommand(), 41);
    EXPECT_EQ(beeps, 0);
}

// The first run finds an empty picture and still counts as a step and as the last filter. The
// speck is drawn only afterwards, so its removal can come only from the repeat.
TEST_F(Commands, RepeatLastRunsTheDespeckleSlotAgain)
{
    indexed(9, 9, 4);
    Layer* l = doc->currentLayer();
    w->slotFiltersContourDespecleAll();
    EXPECT_EQ(w->lastFilterCommand(), 6);
    setPixels(l, 4, 4, 1, 1, 3);
    w->slotFiltersRepeatLast1();
    EXPECT_EQ(l->imageBuf.pixel(4, 4), l->imageBuf.color(0));
    EXPECT_EQ(undoSize(), 2);
    EXPECT_EQ(w->lastFilterCommand(), 6);
}

// Ten rounds are one command: one undo step gives back what was there
// before them, one redo brings all of them back, also when the side's limit
// stopped the growth after two rounds.
TEST_F(Commands, RepeatLastTenIsOneUndoStepAndStopsGrowingAtTheLimit)
{
    // Width 2 is 4 after the single command and 4 * 2^10 = 4096 after ten more. Width 20000 is
    // 40000 after the first, then 80000 and 160000. The next doubling to 320000 is over the limit,
    // so the remaining eight rounds are refused with a beep each.
    const struct {
        int width, afterTen, beeps;
    } cases[] = {{2, 4 << 10, 0}, {20000, 160000, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        beeps = 0;
        indexed(c.width, 1, 2);
        w->slotDuplicateX1();
        ASSERT_EQ(layerSize(), QSize(2 * c.width, 1));
        w->slotFiltersRepeatLast10();
        EXPECT_EQ(layerSize(), QSize(c.afterTen, 1));
        EXPECT_EQ(beeps, c.beeps);
        w->slotEditUndo();
        EXPECT_EQ(layerSize(), QSize(2 * c.width, 1));
        w->slotEditRedo();
        EXPECT_EQ(layerSize(), QSize(c.afterTen, 1));
        // The first of these undoes the ten rounds again, the second the single command before
        // them, and with that the stack is empty.
        w->slotEditUndo();
        w->slotEditUndo();
        EXPECT_EQ(layerSize(), QSize(c.width, 1));
        EXPECT_EQ(undoSize(), 0);
    }
}

// The memory the checks see and the warnings shown, in place of the
// machine's for the stretch of a test.
class TestMemory {
public:
    // Both hooks are replaced together and the warning count starts at 0. Since limit and count
    // are shared, only one object should be in use at a time. A second limit in the same test gets
    // a new object after the first one's block has ended.
    explicit TestMemory(int64_t bytes)
    {
        limit = bytes;
        warnings = 0;
        previousSource = memorybudget::setSource([] { return limit; });
        previousHandler = setOutOfMemoryHandler([](KanvoxApp*) { ++warnings; });
    }
    ~TestMemory()
    {
        // Putting the hooks back in the destructor covers a test that leaves early through a
        // failed ASSERT as well. Otherwise the small limit would hold for the tests that follow.
        memorybudget::setSource(previousSource);
        setOutOfMemoryHandler(previousHandler);
    }
    // Static like the limit, so that the hooks can reach them without capturing an object. The
    // count can still be read through the class name.
    static int warnings;

private:
    static int64_t limit;
    memorybudget::Source previousSource;
    OutOfMemoryHandler previousHandler;
};
int TestMemory::warnings = 0;
int64_t TestMemory::limit = 0;

// A repeat of a growth step stops at the first round whose result the memory
// cannot hold, before that round records or allocates anything, and says so
// once; the rounds before it stay one undo step. The machine could give
// every round here: only the check stops them.
TEST_F(Commands, RepeatedGrowthStopsAtTheFirstRoundTheMemoryCannotHold)
{
    // A layer keeps its working image and its committed copy.
    const struct {
        // In the first case six rounds lead from 128 to 8192, which fills the limit exactly and is
        // allowed; the seventh would need 2 MiB. In the second, four rounds lead from 128 to 2048,
        // and the fifth would need 1572864 bytes.
        const char* name;
        void (KanvoxApp::*grow)();
        bool indexedLayer;
        int64_t limit;
        QSize first, stopped;
    } cases[] = {
        // A byte a pixel: two copies of 8192 x 64 are 1 MiB.
        {"multiply X", &KanvoxApp::slotMultiplyX2, true, 1 << 20, {128, 64}, {8192, 64}},
        // 3 bytes a pixel: two of 64 x 2048 are 768 KiB, of 64 x 4096
        // more than the limit.
        {"duplicate Y", &KanvoxApp::slotDuplicateY1, false, (1 << 20) - 1, {64, 128}, {64, 2048}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        beeps = 0;
        if (c.indexedLayer)
            indexed(64, 64, 2);
        else
            trueColour(64, 64);
        // The limit is set only after the picture exists, so it applies to the growth commands and
        // not to making the document.
        TestMemory memory(c.limit);
        (w.get()->*c.grow)();
        ASSERT_EQ(layerSize(), c.first);
        w->slotFiltersRepeatLast10();
        EXPECT_EQ(layerSize(), c.stopped);
        EXPECT_EQ(TestMemory::warnings, 1);
        // Running out of memory is reported by the warning alone. The beep belongs to the other
        // refusals, such as a side that is too long.
        EXPECT_EQ(beeps, 0);
        // One undo goes back over all the rounds that succeeded to the size after the single
        // command, so the stopped repeat was closed properly as one step.
        w->slotEditUndo();
        EXPECT_EQ(layerSize(), c.first);
    }
}

// A single growth command that cannot fit changes and records nothing; the
// middle picture of four times counts.
TEST_F(Commands, GrowthBeyondTheMemoryIsRefusedWithAWarning)
{
    trueColour(16, 16);
    // Two copies of 64 x 64 at 3 bytes a pixel, and of 32 x 32.
    const int64_t result = 2 * 64 * 64 * 3, middle = 2 * 32 * 32 * 3;
    {
        // The block ends this object before the next is made, so the original hooks are back in
        // place and the count starts again.
        TestMemory memory(result + middle - 1);
        w->slotScale4X();
        EXPECT_EQ(layerSize(), QSize(16, 16));
        EXPECT_EQ(undoSize(), 0);
        EXPECT_EQ(TestMemory::warnings, 1);
    }
    TestMemory memory(result + middle);
    w->slotScale4X();
    EXPECT_EQ(layerSize(), QSize(64, 64));
    EXPECT_EQ(TestMemory::warnings, 0);
}

// A diagonal mirror whose square cannot fit changes and records nothing: the
// square, its committed copy and the mask a floating layer takes for it.
TEST_F(Commands, DiagonalMirrorBeyondTheMemoryIsRefusedWithAWarning)
{
    // The square has the longer side of the layer: 16 x 8 becomes 16 x 16 and 8 x 2 becomes 8 x 8.
    // That makes 1536 bytes for the main layer and 384 + 32 = 416 for the floating one. Each is
    // tried with one byte less and then with exactly that much.
    const struct {
        const char* name;
        bool floating;
        int64_t needed;
        QSize before, after;
    } cases[] = {
        // Two copies of 16 x 16 at 3 bytes a pixel.
        {"main layer", false, 2 * 16 * 16 * 3, {16, 8}, {16, 16}},
        // Two copies of 8 x 8, and a mask of 8 rows of 4 bytes.
        {"floating layer", true, 2 * 8 * 8 * 3 + 8 * 4, {8, 2}, {8, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        trueColour(16, 8);
        if (c.floating) {
            ASSERT_TRUE(doc->createLayerFromArea(2, 3, 8, 2, SelectionLayer, Layer::RectangleG, false));
            // Making the floating layer records a step of its own, which must not be counted with
            // the mirror's.
            undo()->undoStack.clear();
        }
        Layer* l = doc->currentLayer();
        ASSERT_EQ(layerSize(), c.before);
        // Place and mask flag are kept from before, because a refusal must come before either is
        // touched. A mask switched on without its memory would leave the layer half changed.
        const QRect pos = l->pos;
        const bool useMask = l->useMask;
        {
            TestMemory memory(c.needed - 1);
            w->slotMirrorDiagonalSUp();
            EXPECT_EQ(l->pos, pos);
            EXPECT_EQ(l->imageBuf.width(), c.before.width());
            EXPECT_EQ(l->useMask, useMask);
            EXPECT_EQ(undoSize(), 0);
            EXPECT_EQ(TestMemory::warnings, 1);
        }
        TestMemory memory(c.needed);
        // The same layer is used again after the refusal, so this also shows that the refused
        // attempt left it fit to be mirrored.
        w->slotMirrorDiagonalSUp();
        EXPECT_EQ(layerSize(), c.after);
        EXPECT_EQ(undoSize(), 1);
        EXPECT_EQ(TestMemory::warnings, 0);
    }
}

// The commands that may take seconds on a large design show the wait cursor
// while they work: it is up when the command records its undo step (a copy
// of the whole picture), when the document reports the change and when a
// copy hands its picture to the system clipboard, and gone once the command
// returned.
TEST_F(Commands, LongCommandsShowTheWaitCursorWhileTheyWork)
{
    // Copy and paste go through the clipboard folder of this program's data.
    struct ClipboardFolder {
        // Tied to a local object so that the folder is cleaned up even when an ASSERT ends the
        // test early.
        ClipboardFolder() { KanvoxClipboard::init(); }
        ~ClipboardFolder() { KanvoxClipboard::cleanup(); }
    } folder;
    ASSERT_TRUE(KanvoxClipboard::folderOk());
    // One entry for each signal that arrives, holding the cursor shape at that moment, or -1 when
    // no override cursor is set. The cursor has to be read inside the signal, because it is gone
    // again when the command returns.
    std::vector<int> shapes;
    const auto look = [&shapes] {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        shapes.push_back(cursor ? int(cursor->shape()) : -1);
    };
    QObject::connect(doc, &KanvoxDoc::putUndoStackSig, w.get(), look);
    QObject::connect(doc, &KanvoxDoc::layerChanged, w.get(), look);
    QObject::connect(doc, &KanvoxDoc::refreshSig, w.get(), look);
    QObject::connect(doc, &KanvoxDoc::mainLayerChanged, w.get(), look);
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, w.get(), look);
    // Without this the noise command would only be logged and would change no picture.
    w->runFilters = true;
    // The order of the cases matters. Each repeat runs the filter left by an earlier case, since a
    // new document does not clear the last command: "repeat" follows the scaling, "thinning
    // repeated" the thinning. A new case with a filter must not come between such a pair.
    const struct {
        const char* name;
        bool indexedLayer;
        std::function<void()> run;
        // Preparation such as filling the clipboard or making a step to undo. It sends signals
        // too, which is why the list is emptied between it and the command proper.
        std::function<void()> before;
    } cases[] = {
        {"noise", true, [&] { w->menuActivated(20); }, nullptr},
        {"contrast stretch", false, [&] { w->slotContrastStretch(); }, nullptr},
        {"colour count", false, [&] { doc->setColorCountOfCurrentLayer(16, 0, false, false); }, nullptr},
        // The colour codes over every pixel of a true colour layer.
        {"lightness inverted", false, [&] { w->slotColorInvertGrey(); }, nullptr},
        {"saturation and lightness exchanged", false, [&] { w->slotColorSwapSL(); }, nullptr},
        {"channels inverted", false, [&] { w->slotColorInvertAll(); }, nullptr},
        {"scale", false, [&] { w->slotScale2X(); }, nullptr},
        {"repeat", false, [&] { w->slotFiltersRepeatLast1(); }, nullptr},
        {"contour average", true, [&] { w->slotFiltersContourAverage(); }, nullptr},
        {"contour remove", true, [&] { w->slotContourRemove(); }, nullptr},
        {"contour remove repeated", true, [&] { w->slotFiltersRepeatLast10(); }, nullptr},
        {"thinning", true, [&] { w->slotContourThin(); }, nullptr},
        {"thinning repeated", true, [&] { w->slotFiltersRepeatLast1(); }, nullptr},
        {"pruning", true, [&] { w->slotContourPrune(); }, nullptr},
        {"despeckle all", true, [&] { w->slotFiltersContourDespecleAll(); }, nullptr},
        {"despeckle all repeated", true, [&] { w->slotFiltersRepeatLast1(); }, nullptr},
        {"despeckle selected", true, [&] { w->slotFiltersContourDespecleSelected(); }, nullptr},
        // The whole-picture edits of the Edit menu.
        {"copy", false, [&] { w->slotEditCopy(); }, nullptr},
        {"paste", false, [&] { w->slotEditPaste(); }, [&] { w->slotEditCopy(); }},
        {"cut", false, [&] { w->slotEditCut(); }, [&] { w->slotEditSelectAll(); }},
        {"undo", false, [&] { w->slotEditUndo(); }, [&] { w->slotScale2X(); }},
        {"redo", false, [&] { w->slotEditRedo(); }, [&] {
             // Redo needs a step that has been taken back, so the scaling is done and undone
             // first.
             w->slotScale2X();
             w->slotEditUndo();
         }},
        // The whole-layer buttons, their record included.
        {"mirror x", false, [&] { w->namedTool("mirrorXTool")->doAction(false); }, nullptr},
        {"mirror y", false, [&] { w->namedTool("mirrorYTool")->doAction(false); }, nullptr},
        {"quarter turn", false, [&] { w->namedTool("mirrorFlipTool")->doAction(false); }, nullptr},
        {"explode", false, [&] { w->namedTool("explodeTool")->doAction(false); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.indexedLayer)
            indexed(16, 16);
        else
            trueColour(16, 16);
        // Gives the filters that need a count one, as a refused command would send no signal.
        measure(1, 1, 1);
        if (c.before)
            c.before();
        shapes.clear();
        c.run();
        // Without this check a command that reports nothing would pass, since the loop below would
        // have nothing to compare.
        ASSERT_FALSE(shapes.empty());
        for (int shape : shapes)
            EXPECT_EQ(shape, int(Qt::WaitCursor));
        // The view may hold a tool's cursor of its own; the wait is over.
        const QCursor* after = QGuiApplication::overrideCursor();
        EXPECT_TRUE(!after || after->shape() != Qt::WaitCursor);
    }
}

// ---- colour commands ----

TEST_F(Commands, InvertingTwiceGivesTheTableBackAsTwoSteps)
{
    indexed(4, 4);
    Layer* l = doc->currentLayer();
    // A copy of the 16 entries, because colorTable() points into the image and would show the
    // inverted colours afterwards.
    QVector<QRgb> table(l->imageBuf.colorTable(), l->imageBuf.colorTable() + 16);
    w->slotColorInvertAll();
    EXPECT_NE(l->imageBuf.color(1), table[1]);
    w->slotColorInvertAll();
    EXPECT_EQ(QVector<QRgb>(l->imageBuf.colorTable(), l->imageBuf.colorTable() + 16), table);
    // Two inversions that cancel out are still two steps; they are not merged or dropped.
    EXPECT_EQ(undoSize(), 2);
}

// On an indexed layer only the table changes, and a protected entry is passed over: entry 2 stays,
// while entry 3 goes from red 45 to another value. True colour has no entries to protect, so every
// pixel is inverted, (10, 100, 200) to (245, 155, 55).
TEST_F(Commands, ColourOperationsKeepProtectedEntriesAndChangeEveryTrueColourPixel)
{
    indexed(4, 4);
    Layer* l = doc->currentLayer();
    l->protectedColors[2] = 1;
    const QRgb kept = l->imageBuf.color(2), other = l->imageBuf.color(3);
    w->slotColorInvertRed();
    EXPECT_EQ(l->imageBuf.color(2), kept);
    EXPECT_NE(l->imageBuf.color(3), other);

    trueColour(5, 3, qRgb(10, 100, 200));
    w->slotColorInvertAll();
    // The layer is fetched again, since trueColour() made a new document and the earlier pointer
    // no longer holds.
    l = doc->currentLayer();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(qRgb(qRed(l->imageBuf.pixel(x, y)), qGreen(l->imageBuf.pixel(x, y)),
                           qBlue(l->imageBuf.pixel(x, y))),
                      qRgb(245, 155, 55))
                << x << "," << y;
}

// Each sort is one undo step, five in all. The four in the list must leave the layer's foreground
// number at 5; the similarity sort sets it to 0. The number is set anew before each of them so
// that one cannot hide behind another.
TEST_F(Commands, OnlyTheSimilaritySortResetsTheForegroundNumber)
{
    indexed(4, 4);
    Layer* l = doc->currentLayer();
    void (KanvoxApp::*sorts[])() = {&KanvoxApp::slotColorsPopylarity, &KanvoxApp::slotColorsHue,
                                    &KanvoxApp::slotColorsSaturation, &KanvoxApp::slotColorsLightness};
    for (auto sort : sorts) {
        l->fgNum = 5;
        (w.get()->*sort)();
        EXPECT_EQ(l->fgNum, 5);
    }
    w->slotColorsSimilarity();
    EXPECT_EQ(l->fgNum, 0);
    EXPECT_EQ(undoSize(), 5);
}

// Each of the 16 entries gets a record, also the 13 that were not marked, and a Multistep record
// closes the group, which makes 17. One undoStep then takes the whole group back and exactly the
// marks 1, 4 and 9 return.
TEST_F(Commands, ClearingTransparentMarksIsOneUndoStep)
{
    indexed(4, 4, 16);
    Layer* l = doc->currentLayer();
    for (int i : {1, 4, 9})
        l->transColors[i] = 1;
    w->slotColorClearTransparent();
    ASSERT_EQ(undoSize(), 17);
    int marks = 0;
    for (const auto& e : undo()->undoStack)
        marks += e->kind == ColorTransparent;
    EXPECT_EQ(marks, 16);
    EXPECT_EQ(undo()->undoStack.back()->kind, Multistep);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(l->transColors[i], 0) << i;
    undo()->undoStep();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(l->transColors[i] != 0, i == 1 || i == 4 || i == 9) << i;
}

// The colour map and the pen panel are set to different colours, 3 and 2. The speck of index 2
// goes and that of index 3 stays, so the panel's foreground decides.
TEST_F(Commands, DespeckleSelectedTakesThePanelsForeground)
{
    indexed(10, 10, 4);
    Layer* l = doc->currentLayer();
    setPixels(l, 2, 2, 1, 1, 2);
    setPixels(l, 7, 7, 1, 1, 3);
    w->colorMapPanel()->setColorPos(3);
    colours(2, l->imageBuf.color(2), 0, l->imageBuf.color(0));
    // Makes sure that setting the panel did not move the map's selection along. With both on the
    // same colour the test could not tell them apart.
    ASSERT_EQ(w->colorMapPanel()->selectedColorIndex(), 3);
    w->slotFiltersContourDespecleSelected();
    EXPECT_EQ(l->imageBuf.pixel(2, 2), l->imageBuf.color(0));
    EXPECT_EQ(l->imageBuf.pixel(7, 7), l->imageBuf.color(3));
    EXPECT_EQ(w->lastFilterCommand(), 7);
}

// Besides leaving the stack empty, a refused command must not mark the document as changed or
// become the last filter.
TEST_F(Commands, IndexedOnlyColourCommandsLeaveTrueColourAlone)
{
    trueColour(4, 4);
    w->slotColorSwapPalette();
    EXPECT_EQ(beeps, 1);
    for (void (KanvoxApp::*slot)() :
         {&KanvoxApp::slotFiltersContourDespecleAll, &KanvoxApp::slotFiltersContourDespecleSelected,
          &KanvoxApp::slotColorsHue, &KanvoxApp::slotColorsSimilarity, &KanvoxApp::slotColorInvertProtected,
          &KanvoxApp::slotColorClearTransparent})
        (w.get()->*slot)();
    EXPECT_EQ(undoSize(), 0);
    EXPECT_FALSE(undo()->isChanged());
    EXPECT_EQ(w->lastFilterCommand(), -1);
}

// Switching the setting must not touch pixels, undo stack or changed mark on either kind of layer.
// It is switched once per round, so after the two rounds it has its first value again and later
// tests are not affected.
TEST_F(Commands, FirstPaletteColourIsOnlyASetting)
{
    for (bool indexedLayer : {false, true}) {
        if (indexedLayer)
            indexed(4, 4);
        else
            trueColour(4, 4);
        const QRgb before = doc->currentLayer()->imageBuf.pixel(1, 1);
        const bool was = getFirstPaletteColor() != 0;
        w->setFirstPalleteColor(!was);
        EXPECT_EQ(getFirstPaletteColor() != 0, !was);
        EXPECT_EQ(doc->currentLayer()->imageBuf.pixel(1, 1), before);
        EXPECT_EQ(undoSize(), 0) << indexedLayer;
        EXPECT_FALSE(undo()->isChanged()) << indexedLayer;
    }
}

// Every refused command, slot and key beeps exactly once. The floating layer is there so that
// deleting, joining or moving between layers would have something to act on, and the unchanged
// layer count is a real result.
TEST_F(Commands, ProtectionRefusesWhatWouldChangeTheLayer)
{
    indexed(8, 8);
    doc->createLayerFromArea(0, 0, 4, 4, SelectionLayer, Layer::RectangleG, false);
    undo()->undoStack.clear();
    const int layers = doc->count;
    w->protectLayer(true, false);
    int expected = 0;
    for (int id : {44, 41, 9, 5, 221}) {
        w->menuActivated(id);
        EXPECT_EQ(beeps, ++expected) << id;
    }
    for (void (KanvoxApp::*slot)() :
         {&KanvoxApp::slotColorInvertAll, &KanvoxApp::slotColorsHue, &KanvoxApp::slotColorClearProtected,
          &KanvoxApp::slotColorCmapToTrue, &KanvoxApp::slotFiltersContourAverage, &KanvoxApp::slotContrastStretch})
        (w.get()->*slot)(), ++expected;
    EXPECT_EQ(beeps, expected);
    key(Qt::Key_Delete);
    key(Qt::Key_D, Qt::ControlModifier);
    key(Qt::Key_BracketLeft, Qt::AltModifier);
    key(Qt::Key_F);
    EXPECT_EQ(beeps, expected + 4);
    w->menuActivated(2);
    w->menuActivated(250);
    EXPECT_EQ(beeps, expected + 4) << "the histogram only shows; unknown ids stay silent";
    EXPECT_EQ(undoSize(), 0);
    EXPECT_EQ(doc->count, layers);
    w->protectLayer(false, false);
}

// ---- keys ----

TEST_F(Commands, KeysAndCommandsWithoutADocumentChangeNothing)
{
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
    } keys[] = {{Qt::Key_3, {}},          {Qt::Key_Escape, {}},       {Qt::Key_Z, {}},
                {Qt::Key_F, {}},          {Qt::Key_Y, Qt::AltModifier}, {Qt::Key_Delete, {}},
                {Qt::Key_F11, {}},        {Qt::Key_F12, {}},          {Qt::Key_D, Qt::ControlModifier},
                {Qt::Key_BracketRight, Qt::AltModifier}, {Qt::Key_T, Qt::ControlModifier}};
    for (const auto& k : keys)
        key(k.key, k.mods);
    for (int id : {1, 2, 4, 14, 44, 221, 300})
        w->menuActivated(id);
    w->slotFiltersContourAverage();
    w->slotColorInvertAll();
    w->slotColorTrueToCmap();
    EXPECT_EQ(doc->count, 0);
    EXPECT_EQ(undoSize(), 0);
    EXPECT_EQ(w->lastFilterCommand(), -1);
    EXPECT_EQ(beeps, 0);
}

TEST_F(Commands, DigitsZoomOnlyWithoutModifiersAndEscapeTogglesOneToOne)
{
    // A 5 with the keypad modifier leaves the zoom at 1, while the plain 3 is taken. Escape goes
    // to 1 and, pressed again, back to the zoom before it, and Shift does not matter to it.
    indexed(50, 50);
    key(Qt::Key_5, Qt::KeypadModifier);
    EXPECT_DOUBLE_EQ(w->canvasView()->zoomX, 1.0);
    key(Qt::Key_3);
    EXPECT_DOUBLE_EQ(w->canvasView()->zoomX, 3.0);
    key(Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(w->canvasView()->zoomX, 1.0);
    key(Qt::Key_Escape);
    EXPECT_DOUBLE_EQ(w->canvasView()->zoomX, 3.0);
    // Unlike the 5 above, the 1 with the keypad modifier is taken and sets one to one.
    key(Qt::Key_1, Qt::KeypadModifier);
    EXPECT_DOUBLE_EQ(w->canvasView()->zoomX, 1.0);
}

TEST_F(Commands, LettersSelectToolsByTheirModifiers)
{
    indexed(8, 8);
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        // The cases run on from each other, so "stays" means the tool the previous case left, not
        // the one the window started with.
        const char* tool; // null: the tool stays
    } cases[] = {
        {Qt::Key_L, Qt::NoModifier, "freeHandSelectTool"}, {Qt::Key_M, Qt::NoModifier, "selectTool"},
        {Qt::Key_L, Qt::AltModifier, nullptr},             {Qt::Key_L, Qt::ShiftModifier, nullptr},
        {Qt::Key_H, Qt::AltModifier, nullptr},             {Qt::Key_H, Qt::ShiftModifier, "verticalCutTool"},
        {Qt::Key_I, Qt::ShiftModifier, "measureTool"},      {Qt::Key_Q, Qt::ShiftModifier, "squareTool"},
        {Qt::Key_C, Qt::NoModifier, nullptr},              {Qt::Key_P, Qt::NoModifier, "brushTool"},
    };
    for (const Case& c : cases) {
        ToolBase* before = currentTool();
        key(c.key, c.mods);
        EXPECT_EQ(currentTool(), c.tool ? w->namedTool(c.tool) : before) << c.key << " " << int(c.mods);
    }
}

// Plain Y and Alt+Y both turn the layer but record opposite directions, 1 and 2. Ctrl+Y must not
// turn it, so the list ends after two entries.
TEST_F(Commands, AltYTurnsTheOtherWay)
{
    indexed(6, 4);
    QList<int> directions;
    QObject::connect(doc, &KanvoxDoc::putUndoStackSig, [&](Layer*, LayerChangeType t,
                                                          std::shared_ptr<LayerChangeParams> p) {
        // The parameters may be cast to the flip's own type only after the change type has been
        // checked, because the static cast does not check it.
        if (t == ChangeLayerFlip)
            directions << std::static_pointer_cast<LayerChangeParams_ChangeLayerFlip>(p)->direction;
    });
    key(Qt::Key_Y, Qt::AltModifier);
    key(Qt::Key_Y);
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(directions, (QList<int>{2, 1}));
}

TEST_F(Commands, MirrorKeysRefreshTheStampOnlyInStampMode)
{
    indexed(40, 40);
    const QRect stamp(11, 13, 5, 7);
    w->brushLibrary()->setStampRect(stamp);
    QSignalSpy refreshes(doc, &KanvoxDoc::refreshSig);
    // Counts refreshes of exactly the stamp's rectangle with two pixels added on each side: (11,
    // 13, 5, 7) becomes (9, 11, 9, 11). Refreshes of other areas, such as the mirrored picture's,
    // are not counted.
    auto stampRefreshes = [&] {
        int n = 0;
        for (const auto& args : refreshes)
            n += QRect(args[0].toInt(), args[1].toInt(), args[2].toInt(), args[3].toInt()) ==
                 stamp.adjusted(-2, -2, 2, 2);
        return n;
    };
    // The colour is read before the corner is marked with index 5. After the mirror the mark has
    // moved to the other side and the corner shows the old colour again, which proves the key did
    // its work even though no stamp refresh came.
    const QRgb corner = doc->currentLayer()->imageBuf.pixel(0, 0);
    setPixels(doc->currentLayer(), 0, 0, 1, 1, 5);
    w->brushOptions()->setStampModeChecked(false);
    key(Qt::Key_F);
    EXPECT_EQ(doc->currentLayer()->imageBuf.pixel(0, 0), corner) << "mirrored";
    EXPECT_EQ(stampRefreshes(), 0);
    key(Qt::Key_S);
    EXPECT_TRUE(w->brushOptions()->isStampModeChecked());
    // What switching to stamp mode itself refreshed is dropped, so the one refresh counted comes
    // from the mirror key.
    refreshes.clear();
    key(Qt::Key_F, Qt::ShiftModifier);
    EXPECT_EQ(stampRefreshes(), 1);
}

// The brackets change the width and the braces the height, one pixel for each press. Shift does
// not matter to the brackets, whereas a brace with any of the modifiers tried here is ignored.
TEST_F(Commands, BracesAndBracketsSizeThePen)
{
    indexed(8, 8);
    PenBrushUtil* pen = w->penBrushPanel();
    // Width and height apart.
    pen->penBrushSet()->findChild<QPushButton*>("link button")->setChecked(true);
    key(Qt::Key_BracketRight);
    key(Qt::Key_BracketRight, Qt::ShiftModifier);
    key(Qt::Key_BraceRight);
    const QSize grown = pen->lineSize();
    key(Qt::Key_BraceRight, Qt::ShiftModifier);
    key(Qt::Key_BraceLeft, Qt::ControlModifier);
    EXPECT_EQ(pen->lineSize(), grown) << "braces with a modifier do nothing";
    key(Qt::Key_BraceLeft);
    EXPECT_EQ(pen->lineSize().height(), grown.height() - 1);
    // Alt alone with a bracket moves through the layers. With Shift added the key goes to the pen
    // again.
    key(Qt::Key_BracketLeft, Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_EQ(pen->lineSize().width(), grown.width() - 1);
}

// The map has six entries, so F11 from 0 goes round to 5 and F12 from there back to 0 and on to 1.
TEST_F(Commands, FunctionKeysWalkTheColourMapAround)
{
    indexed(4, 4, 6);
    ColPaletteDlg* map = w->colorMapPanel();
    map->setColorPos(0);
    ASSERT_EQ(map->selectedColorIndex(), 0);
    key(Qt::Key_F11);
    EXPECT_EQ(map->selectedColorIndex(), 5);
    key(Qt::Key_F12);
    EXPECT_EQ(map->selectedColorIndex(), 0);
    key(Qt::Key_F12);
    EXPECT_EQ(map->selectedColorIndex(), 1);
}

TEST_F(Commands, ZTogglesGuidesOnlyWithoutOrWithShift)
{
    indexed(40, 40);
    // No mouse moves over the view in this test, so the position is set by hand. It stays the same
    // for both presses, and the second Z takes away the guide the first one put there.
    w->canvasView()->lastMouseViewPos = QPoint(10, 12);
    Ruler* vertical = w->verticalRulerWidget();
    Ruler* horizontal = w->horizontalRulerWidget();
    // All four lists are added up, so the check does not depend on which ruler keeps which guide.
    auto guides = [&] {
        return vertical->horizontalGuides.size() + vertical->verticalGuides.size() +
               horizontal->horizontalGuides.size() + horizontal->verticalGuides.size();
    };
    const int before = guides();
    key(Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(guides(), before);
    key(Qt::Key_Z);
    EXPECT_EQ(guides(), before + 1);
    key(Qt::Key_Z);
    EXPECT_EQ(guides(), before);
}

// The new layer is the current one at index 1 and the main layer is at 0. At either end a further
// press stays where it is without a beep. Delete and Backspace leave the main layer alone, also
// silently, and remove a floating layer in one undo step.
TEST_F(Commands, LayerKeysStayInsideTheLayerList)
{
    indexed(8, 8);
    doc->createLayerFromArea(0, 0, 4, 4, SelectionLayer, Layer::RectangleG, false);
    ASSERT_EQ(doc->count, 2);
    ASSERT_EQ(doc->currentIndex, 1);
    key(Qt::Key_BracketRight, Qt::AltModifier);
    EXPECT_EQ(doc->currentIndex, 1);
    key(Qt::Key_BracketLeft, Qt::AltModifier);
    EXPECT_EQ(doc->currentIndex, 0);
    key(Qt::Key_BracketLeft, Qt::AltModifier);
    EXPECT_EQ(doc->currentIndex, 0);
    undo()->undoStack.clear();
    key(Qt::Key_Delete);
    key(Qt::Key_Backspace);
    EXPECT_EQ(doc->count, 2) << "the main layer stays";
    EXPECT_EQ(undoSize(), 0);
    key(Qt::Key_BracketRight, Qt::AltModifier);
    key(Qt::Key_Backspace);
    EXPECT_EQ(doc->count, 1);
    EXPECT_EQ(undoSize(), 1);
    EXPECT_EQ(beeps, 0);
}

// ---- the menus ----

namespace {

// Chooses item in menu, opened as a submenu of each of parents in turn,
// by keyboard as a user would.
void chooseThroughMenus(const QList<QMenu*>& chain, QAction* item)
{
    // popup() returns at once, unlike exec(), so the keys below can be sent from the test.
    chain.front()->popup(QPoint(10, 10));
    for (int i = 1; i < chain.size(); ++i) {
        chain[i - 1]->setActiveAction(chain[i]->menuAction());
        QTest::keyClick(chain[i - 1], Qt::Key_Right);
        // A submenu may open only after events have run, so this waits for it. If it does not
        // appear, the function returns here and no item is chosen, which the caller then sees in
        // its counts.
        QTRY_VERIFY(chain[i]->isVisible());
    }
    chain.back()->setActiveAction(item);
    QTest::keyClick(chain.back(), Qt::Key_Return);
    settle();
}

} // namespace

// Goes through the menus themselves, so an item connected twice would show as two calls or two
// undo steps. That is something the tests calling menuActivated directly cannot notice.
TEST_F(Commands, MenusRunTheirItemsOnce)
{
    indexed(8, 8);
    measure(1, 1, 1);
    chooseThroughMenus({w->menu("filtersMenu"), w->menu("ikatMenu")}, w->menuItem(15));
    ASSERT_EQ(w->calls.size(), 1);
    EXPECT_EQ(w->calls.front().code, 1u);

    // The spy starts after the first choice, so it counts only what the conversion and its two
    // menus send.
    QSignalSpy hides(w->canvasView(), &KanvoxView::hideOutlineSig);
    undo()->undoStack.clear();
    chooseThroughMenus({w->menu("colorsMenu"), w->menu("colorConvertMenu")}, w->action("colorCmapToTrueAction"));
    EXPECT_EQ(undoSize(), 1);
    EXPECT_EQ(doc->currentLayer()->imageBuf.type(), TRUE_COL);
    // The command's own, then one for each menu on the way.
    EXPECT_EQ(hides.size(), 3);
}
