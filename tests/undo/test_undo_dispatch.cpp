// Undo and redo steps over the kinds that keep no file.
#include "UndoTestUtil.h"

#include <gtest/gtest.h>

#include <functional>

using namespace undotest;
using Lines = std::vector<std::string>;

namespace {

// Drives the undo store of a fresh Fixture through undo and redo and checks three things: the
// document, the order of record kinds on both stacks, and the logged events and operations. A test
// usually puts a record holding the old value, makes the change, then steps back and forth. The
// store takes records from the back of a stack, so the kind lists built here read from oldest to
// newest. Group markers and running or ended transforms change how far one step reaches, and the
// later tests pin that down.
std::vector<int> kinds(const std::vector<UnRedoEntryPtr> &s)
{
    std::vector<int> k;
    for (const auto &e : s)
        k.push_back(e->kind);
    return k;
}

} // namespace

TEST(UndoDispatch, UndoOnAnEmptyStackEmitsNothing)
{
    // Neither stack holds a record here, so both steps must return without logging any event.
    Fixture f;
    f.store.undoStep();
    f.store.redoStep();
    EXPECT_TRUE(f.events.empty());
}

TEST(UndoDispatch, MultistepUndoesItsRecordsAsOneStep)
{
    Fixture f;
    Layer *main = f.doc.currentLayer();
    for (int i : {3, 4, 5}) {
        f.store.putColorProtected(false, i); // the mark before the change
        main->protectedColors[i] = 1;
    }
    // The count covers the records directly below the marker, so it has to equal the three just
    // put.
    f.store.putMultistep(3);
    // Clears what recording logged, so that the count below covers the undo step alone.
    f.events.clear();
    f.store.undoStep();
    for (int i : {3, 4, 5})
        EXPECT_EQ(main->protectedColors[i], 0);
    // Three colour records and the Multistep marker itself give one event each, 3 + 1 = 4.
    EXPECT_EQ(std::count(f.events.begin(), f.events.end(), "undo"), 4);
    // The marker ends on top of the redo stack as well, where the next redo meets it first and
    // again takes all three records as one step.
    EXPECT_EQ(kinds(f.store.redoStack), (std::vector<int>{ColorProtected, ColorProtected, ColorProtected, Multistep}));
    EXPECT_TRUE(f.store.undoStack.empty());
    f.store.redoStep();
    for (int i : {3, 4, 5})
        EXPECT_EQ(main->protectedColors[i], 1);
    EXPECT_EQ(kinds(f.store.undoStack), (std::vector<int>{ColorProtected, ColorProtected, ColorProtected, Multistep}));
    EXPECT_TRUE(f.store.redoStack.empty());
}

TEST(UndoDispatch, ColourEntryAndMarksRestoreAndSwap)
{
    Fixture f;
    Layer *main = f.doc.currentLayer();
    main->setColorMapEntry(7, qRgb(1, 1, 1));
    // The record carries the old colour and is put before the entry becomes 9, 9, 9; undo swaps
    // the two, which leaves the new colour for redo.
    f.store.putColorData(qRgb(1, 1, 1), 7);
    main->setColorMapEntry(7, qRgb(9, 9, 9));
    f.store.putColorTransparent(false, 2);
    main->transColors[2] = 1;
    // The newest record goes first: this step clears the mark of entry 2, and the next one
    // restores the colour of entry 7.
    f.store.undoStep();
    EXPECT_EQ(main->transColors[2], 0);
    f.store.undoStep();
    EXPECT_EQ(main->origBuf.color(7), qRgb(1, 1, 1));
    EXPECT_EQ(main->imageBuf.color(7), qRgb(1, 1, 1));
    EXPECT_EQ(f.panel.pos, 7); // the entry is shown selected
    f.store.redoStep();
    EXPECT_EQ(main->origBuf.color(7), qRgb(9, 9, 9));
    f.store.redoStep();
    EXPECT_EQ(main->transColors[2], 1);
}

TEST(UndoDispatch, ColourAndMarkRecordsGoBackToTheLayerTheyChanged)
{
    // A layer is created, the main layer chosen again and edited: redone
    // after the creation, while the created layer is current, the edit
    // still goes to the main layer.
    enum What { Colour, Protected, Transparent };
    for (What what : {Colour, Protected, Transparent}) {
        Fixture f;
        Layer *main = f.doc.currentLayer();
        KanvoxImage img;
        img.create(4, 4, 8);
        // Four colours give the new layer an entry 3 of its own, the same index as the edit, so an
        // edit sent to the wrong layer has an entry to land on.
        const QRgb table[] = {qRgb(1, 2, 3), qRgb(4, 5, 6), qRgb(7, 8, 9), qRgb(10, 11, 12)};
        img.setColorTable(table, 4);
        img.fill(3);
        // Taken before the layer is added, because the two undo steps below take back both the
        // edit and the creation.
        const std::string start = documentSnapshot(f.doc);
        ASSERT_TRUE(f.addLayer(img, 2, 2));
        // Makes the main layer current again without adding a record; the ASSERT on the stack
        // below expects just the creation and the edit.
        f.doc.setCurrentLayerIndex(0);
        switch (what) {
        case Colour:
            f.store.putColorData(main->origBuf.color(3), 3);
            main->setColorMapEntry(3, qRgb(250, 0, 0));
            break;
        case Protected:
            f.store.putColorProtected(false, 3);
            main->protectedColors[3] = 1;
            break;
        case Transparent:
            f.store.putColorTransparent(false, 3);
            main->transColors[3] = 1;
            break;
        }
        const std::string edited = documentSnapshot(f.doc);
        ASSERT_EQ(kinds(f.store.undoStack), (std::vector<int>{LayerData, what == Colour      ? ColorData
                                                                         : what == Protected ? ColorProtected
                                                                                             : ColorTransparent}));
        f.store.undoStep();
        f.store.undoStep();
        EXPECT_EQ(documentSnapshot(f.doc), start) << what;
        f.store.redoStep();
        // Without this the test would prove nothing: the created layer must be current when the
        // edit is redone.
        ASSERT_NE(f.doc.currentLayer(), main);
        f.store.redoStep();
        EXPECT_EQ(documentSnapshot(f.doc), edited) << what;
    }
}

TEST(UndoDispatch, OnlyTransformStepsWhileTransforming)
{
    Fixture f;
    f.store.putColorData(0, 1);
    f.doc.transforming = true;
    f.events.clear();
    f.store.undoStep();
    EXPECT_EQ(kinds(f.store.undoStack), (std::vector<int>{ColorData}));
    // The step is still announced although the colour record stays where it was.
    EXPECT_EQ(f.events.back(), "undo");
    f.doc.transforming = false;
}

TEST(UndoDispatch, StepsOfAnEndedTransformAreSkipped)
{
    Fixture f;
    f.doc.currentLayer()->setColorMapEntry(1, qRgb(5, 5, 5));
    f.store.putColorData(qRgb(4, 4, 4), 1);
    // The document is not transforming, so these two records belong to a transform that is over.
    f.store.putTransformData(1, 1, 0, 3, 3);
    f.store.putTransformData(2, 2, 0, 6, 6);
    // One step passes both transform records and undoes the colour record beneath them. The
    // transform records are dropped and do not reach the redo stack.
    f.store.undoStep();
    EXPECT_TRUE(f.store.undoStack.empty());
    EXPECT_EQ(f.doc.currentLayer()->origBuf.color(1), qRgb(4, 4, 4));
    EXPECT_EQ(kinds(f.store.redoStack), (std::vector<int>{ColorData}));
}

TEST(UndoDispatch, RunningFreeTransformRefusesUndo)
{
    Fixture f;
    f.store.putColorData(0, 1);
    // Unlike the transforming flag above, a nonzero state is set here; the record must stay on the
    // undo stack.
    f.doc.freeTransformState = 1;
    f.store.undoStep();
    EXPECT_EQ(f.store.undoStack.size(), 1u);
    f.doc.freeTransformState = 0;
}

TEST(UndoDispatch, LayerFilterRunsItsInverseOnItsOwnLayer)
{
    Fixture f;
    KanvoxImage img;
    img.create(4, 4, 24);
    ASSERT_TRUE(f.doc.createNewLayer(img, nullptr, 1, 1));
    f.store.putLayerFilterData(13, 0, 0, 0, 0, 0);
    // Moves away from the filtered layer, so that undo has to select layer 1 for the filter and
    // then return to layer 0.
    f.doc.selectLayer(0);
    f.ops.calls.clear();
    int selectedDuring = -1;
    // Declared after the captured variable, so it is destroyed first and the connection ends while
    // that variable still exists.
    QObject ctx;
    QObject::connect(&f.doc, &KanvoxDoc::layerSelected, &ctx, [&](int i) {
        // Keeps the first selection alone; the later return to layer 0 would otherwise overwrite
        // it.
        if (selectedDuring < 0)
            selectedDuring = i;
    });
    f.store.undoStep();
    // Filter 13 is undone by running filter 14, and redo runs 13 again.
    EXPECT_EQ(f.ops.calls, (Lines{"filter 14"}));
    EXPECT_EQ(selectedDuring, 1);
    EXPECT_EQ(f.doc.currentIndex, 0);
    f.store.redoStep();
    EXPECT_EQ(f.ops.calls, (Lines{"filter 14", "filter 13"}));

    // Gone with its layer: the record stays and nothing is emitted.
    f.store.undoStep();
    f.store.redoStep();
    f.doc.deleteLayer(1);
    f.events.clear();
    f.store.undoStep();
    EXPECT_EQ(kinds(f.store.undoStack).back(), LayerFilterData);
    EXPECT_TRUE(std::find(f.events.begin(), f.events.end(), "undo") == f.events.end());
}

TEST(UndoDispatch, LayerNumberOfTheCurrentLayerSelectsNothing)
{
    Fixture f;
    int selections = 0;
    QObject ctx;
    QObject::connect(&f.doc, &KanvoxDoc::layerSelected, &ctx, [&](int) { ++selections; });
    f.store.putLayerNum(0);
    f.store.undoStep();
    EXPECT_EQ(selections, 0);
    EXPECT_EQ(kinds(f.store.redoStack), (std::vector<int>{LayerNum}));
    // The swapped record holds the layer that was current before the step, which is 0 here too.
    EXPECT_EQ(f.store.redoStack.back()->value, 0);
}

TEST(UndoDispatch, JoinedStepsGroupOnlyTheRecordsOfTheirOwnGesture)
{
    // Mark records stand for what a drag records; the layer pick is taken in
    // only while it is the last record, and a group is never nested.
    struct Case {
        const char *name;
        std::function<void(KanvoxUnRedo &)> run;
        std::vector<int> kinds;
        int groupSize; // the top Multistep's count; 0 for none
    };
    // Puts a record without touching the layer; the index merely tells the records apart, since
    // the stack's shape is what is checked.
    const auto mark = [](KanvoxUnRedo &s, int i) { s.putColorProtected(false, i); };
    const Case cases[] = {
        {"pick then one record", [&](KanvoxUnRedo &s) {
             mark(s, 1);
             s.putLayerNum(0);
             // The argument true asks for a layer pick on top of the stack to join the group: pick
             // and mark 2 make 2, while mark 1 stays outside.
             s.beginJoinedSteps(true);
             mark(s, 2);
             s.endJoinedSteps();
         }, {ColorProtected, LayerNum, ColorProtected, Multistep}, 2},
        {"a record after the pick", [&](KanvoxUnRedo &s) {
             s.putLayerNum(0);
             mark(s, 1);
             // Mark 1 lies above the pick, so the pick is left out. That leaves mark 2 alone, and
             // a single record gets no marker.
             s.beginJoinedSteps(true);
             mark(s, 2);
             s.endJoinedSteps();
         }, {LayerNum, ColorProtected, ColorProtected}, 0},
        {"the pick undone before the press, an older one below", [&](KanvoxUnRedo &s) {
             mark(s, 1);
             s.putLayerNum(0);
             s.putLayerNum(0);
             s.undoStep();
             // The top is a LayerNum record again, but an older one. The kind of the top record is
             // therefore not enough to decide; the group holds marks 2 and 3 only.
             s.beginJoinedSteps(true);
             mark(s, 2);
             mark(s, 3);
             s.endJoinedSteps();
         }, {ColorProtected, LayerNum, ColorProtected, ColorProtected, Multistep}, 2},
        {"an undo during the drag", [&](KanvoxUnRedo &s) {
             mark(s, 1);
             s.beginJoinedSteps(false);
             // Shrinks the stack from 1 to 0 below where the gesture began. Counting from the old
             // depth of 1 would find just one record, 2 - 1, yet both new marks must be grouped.
             s.undoStep();
             mark(s, 2);
             mark(s, 3);
             s.endJoinedSteps();
         }, {ColorProtected, ColorProtected, Multistep}, 2},
        {"a group inside", [&](KanvoxUnRedo &s) {
             s.beginJoinedSteps(false);
             mark(s, 1);
             mark(s, 2);
             // A marker already lies among the gesture's records, so ending the gesture adds no
             // outer one and mark 3 stays on top by itself.
             s.putMultistep(2);
             mark(s, 3);
             s.endJoinedSteps();
         }, {ColorProtected, ColorProtected, Multistep, ColorProtected}, 0},
        {"an end without a begin", [&](KanvoxUnRedo &s) {
             mark(s, 1);
             mark(s, 2);
             s.endJoinedSteps();
         }, {ColorProtected, ColorProtected}, 0},
    };
    for (const Case &c : cases) {
        Fixture f;
        c.run(f.store);
        EXPECT_EQ(kinds(f.store.undoStack), c.kinds) << c.name;
        const UnRedoEntryPtr top = f.store.topEntry(Undo);
        // A top record of another kind, or no top at all, counts as group size 0.
        EXPECT_EQ(top && top->kind == Multistep ? top->value : 0, c.groupSize) << c.name;
    }
}

TEST(UndoDispatch, CancelledFreeTransformUndoesUpToItsStart)
{
    Fixture f;
    KanvoxImage img;
    img.create(4, 4, 24);
    ASSERT_TRUE(f.doc.createNewLayer(img, nullptr, 1, 1));
    // Puts the record that marks the start of the free transform, below the two colour records
    // that follow.
    f.doc.putUndoStack(FreeTransformLayer);
    f.store.putColorData(0, 1);
    f.store.putColorData(0, 2);
    f.doc.markFreeTransformUndo();
    f.store.undoUpToKind(FreeTransformData);
    EXPECT_TRUE(f.store.undoStack.empty());
    // The start record is used up along with the others, but only the colour records can be
    // redone.
    EXPECT_EQ(kinds(f.store.redoStack), (std::vector<int>{ColorData, ColorData}));
    EXPECT_EQ(f.doc.freeTransformState, 0);
}

TEST(UndoDispatch, UndoUpToAKindTheStackLacksUndoesNothing)
{
    Fixture f;
    KanvoxImage img;
    img.create(4, 4, 24);
    ASSERT_TRUE(f.doc.createNewLayer(img, nullptr, 1, 1));
    f.store.putColorData(0, 1);
    f.store.putColorData(0, 2);
    // With no record of that kind to stop at, undoing until one turns up would empty the stack;
    // both records must stay.
    f.store.undoUpToKind(FreeTransformData);
    EXPECT_EQ(kinds(f.store.undoStack), (std::vector<int>{ColorData, ColorData}));
    EXPECT_TRUE(f.store.redoStack.empty());
}

TEST(UndoDispatch, RefusedMergeRedoDropsTheRecord)
{
    Fixture f;
    KanvoxImage img;
    img.create(4, 4, 24);
    ASSERT_TRUE(f.doc.createNewLayer(img, nullptr, 1, 1));
    auto e = std::make_shared<UnRedoEntry>(MergeLayerData);
    e->payload = std::make_unique<LayerUndoData>();
    // Pushed straight onto the redo stack, so no merge has to be made and undone first.
    f.store.pushEntry(e, Redo);
    // This flag makes the document refuse the merge. The record then leaves the redo stack without
    // reaching the undo stack, and neither an operation nor a redo event follows.
    f.doc.protectLayer = true;
    f.events.clear();
    f.store.redoStep();
    EXPECT_TRUE(f.store.redoStack.empty());
    EXPECT_TRUE(f.store.undoStack.empty());
    EXPECT_TRUE(f.ops.calls.empty());
    EXPECT_TRUE(std::find(f.events.begin(), f.events.end(), "redo") == f.events.end());
}

TEST(UndoDispatch, QuarterTurnUndoTurnsTheOtherWay)
{
    Fixture f;
    KanvoxImage img;
    img.create(4, 4, 24);
    ASSERT_TRUE(f.doc.createNewLayer(img, nullptr, 1, 1));
    // Parameter 1 is the turn that was made: undo runs rotate 2, and redo runs rotate 1.
    f.doc.putUndoStack(ChangeLayerFlip, std::make_shared<LayerChangeParams_ChangeLayerFlip>(1));
    f.store.undoStep();
    f.store.redoStep();
    EXPECT_EQ(f.ops.calls, (Lines{"rotate 2", "rotate 1"}));
    // Colour operations 9 and 10 undo each other, without new records.
    f.ops.calls.clear();
    f.doc.putUndoStack(ColorOp9);
    // Measured after the record is put, so an undo and a redo must bring the stack back to this
    // size; an operation that recorded itself would leave it deeper.
    const size_t depth = f.store.undoStack.size();
    f.store.undoStep();
    f.store.redoStep();
    EXPECT_EQ(f.ops.calls, (Lines{"colorOp 10", "colorOp 9"}));
    EXPECT_EQ(f.store.undoStack.size(), depth);
}
