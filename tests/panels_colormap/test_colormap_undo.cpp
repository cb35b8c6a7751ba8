// The panel wired to the real undo store as the window wires it: every edit
// undoes to the state before it, and a random session undoes to its start
// and redoes to its end byte for byte.
#include "colormap_test_env.h"

#include "document/KanvoxUnRedo.h"
#include "kplatform.h"
#include "panels/ColPaletteDlg.h"
#include "window_double.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <sstream>

using namespace cmaptest;

namespace {

// Checks that edits made through the colour-map panel can be undone and redone exactly by the real
// undo store. Wired connects a document, the panel and a KanvoxUnRedo. A test takes the layer's
// state as a string, edits through clicks, buttons or setColor, steps the store, and compares
// strings. expectPanelFollows checks separately that the panel's copy of the table still matches
// the layer. The store is declared last because it takes pointers to the other three members, so
// it is built after them and destroyed first.
struct Wired {
    testsupport::TestWindow window;
    KanvoxDoc doc;
    ColPaletteDlg dlg{nullptr, "ColorPalette", &doc};
    KanvoxUnRedo store{&window, &doc, nullptr, &dlg};

    explicit Wired(const std::vector<QRgb>& colours, int w = 12, int h = 9)
    {
        QObject::connect(&doc, &KanvoxDoc::layerChanged, &dlg, &ColPaletteDlg::layerChangedSlot);
        // These four connections carry the panel's own records. Without them the store would miss
        // changes of single colours and marks, and undo would stop short of the starting state.
        QObject::connect(&dlg, &ColPaletteDlg::putColorUndo, &store, &KanvoxUnRedo::putColorData);
        QObject::connect(&dlg, &ColPaletteDlg::putColorProtectedUndo, &store, &KanvoxUnRedo::putColorProtected);
        QObject::connect(&dlg, &ColPaletteDlg::putColorTransparentUndo, &store, &KanvoxUnRedo::putColorTransparent);
        QObject::connect(&dlg, &ColPaletteDlg::putMultistepUndo, &store, &KanvoxUnRedo::putMultistep);
        dlg.show();
        // the first document turns recording on
        doc.newDoc(w, h, 8, colours[0], int(colours.size()));
        // newDoc takes just one colour and a count, so the real table is put in afterwards and the
        // panel is told to load the layer again. This setup must leave the undo stack empty, since
        // tests undo until nothing is left.
        setTable(doc.mainLayer, colours);
        dlg.layerChangedSlot(doc.mainLayer);
    }
    Layer* layer() const { return doc.currentLayer(); }
    QPoint cell(int k) const { return dlg.colorP->cellRect(k).center(); }
    // As the window system delivers one: a click, then the double click.
    void doubleClick(int k)
    {
        QTest::mouseClick(dlg.colorP->innerWidget(), Qt::LeftButton, Qt::NoModifier, cell(k));
        QTest::mouseDClick(dlg.colorP->innerWidget(), Qt::LeftButton, Qt::NoModifier, cell(k));
    }
};

// Turns an 8-bit image into text, so that two states compare as strings and any difference in
// entry count, colour or pixel index shows.
std::string bytes(const KanvoxImage& img)
{
    std::ostringstream os;
    os << img.numColors() << ':';
    for (int i = 0; i < img.numColors(); ++i)
        os << std::hex << img.colorTable()[i] << ',';
    os << '|';
    // The cast is needed because a uint8_t would be written as a character. The stream is still in
    // hex after the table, so index 10 appears as "a"; that does no harm as both sides are written
    // the same way.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            os << int(img.scanLine(y)[x]) << ',';
    return os.str();
}

// Tables, marks and pixels of the layer, working and committed.
std::string state(const Layer* l)
{
    std::ostringstream os;
    os << bytes(l->imageBuf) << "\n" << bytes(l->origBuf) << "\nmarks ";
    // All 256 marks are written, not just those of existing entries, so a mark left behind past
    // the end of the table also counts as a difference.
    for (int i = 0; i < 256; ++i)
        os << int(l->transColors[i]) << int(l->protectedColors[i]);
    return os.str();
}

// An ASSERT here leaves just this helper and the calling test goes on. Comparing the counts first
// keeps the loop from reading entries the panel does not have.
void expectPanelFollows(const Wired& w)
{
    const KanvoxImage& img = w.layer()->imageBuf;
    ASSERT_EQ(w.dlg.colorP->numColors(), img.numColors());
    for (int i = 0; i < img.numColors(); ++i)
        ASSERT_EQ(w.dlg.colorP->colorOf(i), img.colorTable()[i]) << "entry " << i;
}

} // namespace

TEST(ColorMapUndo, OneUndoAfterTheSecondDoubleClickBringsProtectionBack)
{
    Wired w(ramp(8));
    w.doubleClick(3);
    w.doubleClick(3);
    // The second double click turned protection off and transparency on. Both changes form one
    // step, so a single undo has to reverse the two together.
    ASSERT_TRUE(w.layer()->transColors[3]);
    w.store.undoStep();
    EXPECT_TRUE(w.layer()->protectedColors[3]);
    EXPECT_FALSE(w.layer()->transColors[3]);
    w.store.undoStep();
    EXPECT_FALSE(w.layer()->protectedColors[3]);
    // An empty stack after two undos also shows that the plain click inside each double click left
    // no record.
    EXPECT_TRUE(w.store.isStackEmpty(Undo));
}

TEST(ColorMapUndo, EachButtonUndoesToTheStateBeforeIt)
{
    auto colours = ramp(10);
    // Entry 7 repeats entry 2, so the merge has a pair to join and a pixel to renumber. The marks
    // on entries 9 and 4 have to move with their colours when the unused entries are removed.
    colours[7] = colours[2];
    Wired w(colours);
    setPixel(w.layer(), 0, 0, 7);
    setPixel(w.layer(), 1, 0, 9);
    setPixel(w.layer(), 2, 0, 4);
    w.layer()->protectedColors[9] = 1;
    w.layer()->transColors[4] = 1;
    // The order matters, as each button starts from the result of the one before. Removing the
    // unused entries leaves a last entry that is in use, so the minus button has something to
    // remove just because plus has added an unused one.
    for (QPushButton* b : {w.dlg.btnMerge, w.dlg.btnRemove, w.dlg.btnPlus, w.dlg.btnMinus}) {
        const std::string before = state(w.layer());
        const size_t records = w.store.undoStack.size();
        b->click();
        ASSERT_EQ(w.store.undoStack.size(), records + 1) << b->objectName().toStdString();
        // Without this check a button that did nothing would pass the undo comparison.
        ASSERT_NE(state(w.layer()), before) << b->objectName().toStdString();
        w.store.undoStep();
        EXPECT_EQ(state(w.layer()), before) << b->objectName().toStdString();
        expectPanelFollows(w);
        // Redo puts the edit back, so the next button works on the edited table.
        w.store.redoStep();
    }
}

TEST(ColorMapUndo, RandomSessionUndoesToItsStartAndRedoesToItsEnd)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        // The plus button draws from the same generator as the loop below, so one seed fixes the
        // whole session, added colours included.
        kp_srand(seed);
        auto colours = ramp(12);
        colours[9] = colours[4];
        Wired w(colours);
        for (int y = 0; y < w.layer()->imageBuf.height(); ++y)
            for (int x = 0; x < w.layer()->imageBuf.width(); ++x)
                w.layer()->imageBuf.scanLine(y)[x] = uint8_t(kp_rand() % 10);
        // The pixels were written straight into the working buffer, so the committed one is made
        // equal before the start state is taken.
        w.layer()->origBuf = w.layer()->imageBuf.clone();
        const std::string start = state(w.layer());

        QWidget* inner = w.dlg.colorP->innerWidget();
        for (int step = 0; step < 80; ++step) {
            const int n = w.dlg.colorP->numColors();
            // The result runs from 0 to n, and n is one past the last entry.
            const int k = kp_rand() % (n + 1); // sometimes an empty cell
            switch (kp_rand() % 9) {
            case 0: QTest::mouseClick(inner, Qt::LeftButton, Qt::NoModifier, w.cell(k)); break;
            case 1: QTest::mouseClick(inner, Qt::RightButton, Qt::NoModifier, w.cell(k)); break;
            case 2: QTest::mouseClick(inner, Qt::MiddleButton, Qt::NoModifier, w.cell(k)); break;
            case 3: w.doubleClick(k); break;
            case 4: QTest::mouseClick(inner, Qt::LeftButton, Qt::ControlModifier, w.cell(k)); break;
            case 5: w.dlg.btnPlus->click(); break;
            case 6: w.dlg.btnMinus->click(); break;
            case 7: w.dlg.btnRemove->click(); break;
            default: w.dlg.btnMerge->click(); break;
            }
            expectPanelFollows(w);
        }
        const std::string end = state(w.layer());
        // A session that changed nothing would make the undo and redo checks meaningless.
        ASSERT_NE(end, start);
        // The start is reached only if the store still holds the records of all 80 steps.
        while (!w.store.isStackEmpty(Undo))
            w.store.undoStep();
        EXPECT_EQ(state(w.layer()), start) << "seed " << seed;
        expectPanelFollows(w);
        while (!w.store.isStackEmpty(Redo))
            w.store.redoStep();
        EXPECT_EQ(state(w.layer()), end) << "seed " << seed;
        expectPanelFollows(w);
    }
}

// The panel shows the layer a change was last announced for, which need not
// be the current one (a main-layer repeat announces the main layer while a
// floating layer is current): an entry edited there is undone there.
TEST(ColorMapUndo, EntryUndoesOnTheLayerThePanelShows)
{
    Wired w(ramp(8));
    Layer* main = w.doc.mainLayer;
    KanvoxImage img;
    img.create(4, 3, 8);
    const std::vector<QRgb> own = {qRgb(9, 9, 9), qRgb(50, 60, 70), qRgb(200, 10, 10)};
    img.setColorTable(own.data(), int(own.size()));
    // The indexes run 0, 1, 2, 0 along the first row and shift by one on each row, so all three
    // entries are in use.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            img.scanLine(y)[x] = uint8_t((x + y) % 3);
    ASSERT_TRUE(w.doc.createNewLayer(img, nullptr, 1, 1));
    Layer* floating = w.doc.currentLayer();
    ASSERT_NE(floating, main);
    // Both buffers are replaced by copies of the same image, so the floating layer starts with a
    // known three-entry table, unlike the eight entries of the main layer.
    floating->imageBuf = img.clone();
    floating->origBuf = img.clone();
    // Emitting the signal by hand moves the panel to the main layer while the floating one stays
    // current.
    emit w.doc.layerChanged(main);
    const std::string mainBefore = state(main), floatingBefore = state(floating);

    // Entry 1 exists in both tables, so an edit or undo that went to the wrong layer would show up
    // in the state of the floating one.
    w.dlg.colorP->setColorPos(1);
    w.dlg.setColor(qRgb(1, 2, 3), true);
    ASSERT_EQ(main->origBuf.color(1), qRgb(1, 2, 3));
    ASSERT_EQ(state(floating), floatingBefore);
    w.store.undoStep();
    EXPECT_EQ(state(main), mainBefore);
    EXPECT_EQ(state(floating), floatingBefore);
    w.store.redoStep();
    EXPECT_EQ(main->origBuf.color(1), qRgb(1, 2, 3));
    EXPECT_EQ(state(floating), floatingBefore);
}
