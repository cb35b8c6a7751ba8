// The select tool's edits undone through a real undo store: what an undo
// gives back is the layer as it was, pixels and repeat included.
#include "SelectFixture.h"
#include "../tools/UndoFakes.h"

#include "document/KanvoxUnRedo.h"
#include "tools/SelectTool.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace seltest;

namespace {

struct UndoRig {
    SelectRig rig;
    toolstest::NullColorPanel panel;
    toolstest::NullUndoWindow undoWin;
    KanvoxUnRedo store{&undoWin, &rig.doc, nullptr, &panel};
    UndoRig() { store.newDocSlot(); }
};

// Main-layer pixels that differ from their neighbours, so that a cut from
// another place shows.
void patternMain(KanvoxDoc &doc)
{
    Layer *main = doc.mainLayer;
    for (int y = 0; y < main->imageBuf.height(); ++y)
        for (int x = 0; x < main->imageBuf.width(); ++x)
            main->imageBuf.setPixel(x, y, uint32_t((x + 2 * y + x / 3) % 4));
    main->origBuf = main->imageBuf.clone();
}

std::string state(const Layer *l)
{
    std::ostringstream os;
    os << l->pos.x() << ',' << l->pos.y() << ' ' << l->pos.width() << 'x' << l->pos.height() << " image "
       << l->origBuf.width() << 'x' << l->origBuf.height() << " tiles " << l->useTiles << ' ' << l->tilex << 'x'
       << l->tiley << " origin " << l->tileOriginX << ',' << l->tileOriginY << " pixels";
    for (int y = 0; y < l->origBuf.height(); ++y)
        for (int x = 0; x < l->origBuf.width(); ++x)
            os << ' ' << std::hex << l->origBuf.pixel(x, y);
    return os.str();
}

} // namespace

// A new selection's pixels are changed by a recorded edit, then an edge
// drag of the select tool redefines it to 12 rows, cut again from the main
// layer. One undo gives back the edited selection whole, the next one the
// selection as it was made; redoing both gives back the strip.
TEST(SelectUndo, RedefinedSelectionUndoesToItsPixels)
{
    UndoRig u;
    KanvoxDoc &doc = u.rig.doc;
    patternMain(doc);
    SelectTool select(&u.rig.win, SelectionTool, 0, &doc, nullptr);
    select.layerChangedSlot(nullptr);
    drag(select, 10, 10, 49, 35);
    Layer *l = doc.currentLayer();
    ASSERT_EQ(l->pos, QRect(10, 10, 40, 26));
    const std::string made = state(l);

    doc.putUndoStack(ChangeLayerImage);
    l->imageBuf.fill(3);
    l->origBuf = l->imageBuf.clone();
    const std::string edited = state(l);

    drag(select, 30, 35, 30, 21);
    l = doc.currentLayer();
    ASSERT_EQ(l->pos, QRect(10, 10, 40, 12));
    const std::string strip = state(l);
    ASSERT_NE(strip, edited);

    u.store.undoStep();
    EXPECT_EQ(state(doc.currentLayer()), edited);
    u.store.undoStep();
    EXPECT_EQ(state(doc.currentLayer()), made);
    u.store.redoStep();
    u.store.redoStep();
    EXPECT_EQ(state(doc.currentLayer()), strip);
    u.store.undoStep();
    EXPECT_EQ(state(doc.currentLayer()), edited);
}
