// The text tool on a real document and engine: inserts, placement, the
// layer kinds of the option table, drags, right clicks and refusals.
#include "../tools/ToolsFixture.h"
#include "TextFixture.h"

#include "core/UiHooks.h"
#include "tools/ToolPenColours.h"
#include "tools/WriteTool.h"

#include <QPainter>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QCheckBox>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace toolstest;

namespace {

using texttest::FakePen;

// A document with the text tool already current, its panel set to a fixed family, size 20 and the
// text "+". Undo records and beeps are collected, so a test can check both what an action did and
// what it left alone.
struct TextRig {
    Rig rig;
    FakePen pen;
    std::unique_ptr<WriteTool> tool;
    std::vector<int> records;
    std::vector<int> recordLayerIds; // the layer each record was made for
    int beeps = 0;
    BeepHook oldBeep;

    explicit TextRig(int depth = 8, int w = 200, int h = 150) : rig(w, h)
    {
        // Rig has already made a document of this size; only another depth needs a new one.
        if (depth != 8)
            rig.doc.newDoc(w, h, depth, 0xffffffff, 0);
        rig.view.documentChangedSlot();
        pen.draw = &rig.draw;
        tool = std::make_unique<WriteTool>(&rig.win, nullptr, 1, &rig.ops, &rig.doc, &rig.view, &pen, nullptr);
        // Both vectors grow together, so the same index in each describes one record. A record
        // without a layer is noted as -1. The connection comes after newDoc, so making the
        // document adds nothing to the lists.
        QObject::connect(&rig.doc, &KanvoxDoc::putUndoStackSig,
                         [this](Layer *l, LayerChangeType t, std::shared_ptr<LayerChangeParams>) {
                             records.push_back(int(t));
                             recordLayerIds.push_back(l ? l->id : -1);
                         });
        // The hook is global and captures this rig, so the previous one is kept and put back by
        // the destructor. Otherwise a later beep would count into a destroyed object.
        oldBeep = setBeepHook([this] { ++beeps; });
        rig.ctrl.setCurrentTool(tool.get(), false);
        panel().familyHighlighted(QString(texttest::kFamily));
        panel().sizeChanged("20");
        // A plus sign has ink at the centre of its box and none in the corners, which
        // LayerKindsByOptions relies on when it reads those pixels.
        setText("+");
    }
    ~TextRig()
    {
        // Must come first: the tool is destroyed before the rig, as members go in reverse order,
        // and the controller would be left with a tool that no longer exists.
        rig.ctrl.deactivateCurrentTool();
        setBeepHook(oldBeep);
    }
    TextFontSelect &panel() { return *tool->panel(); }
    void setText(const QString &t) { panel().textEditor()->setPlainText(t); }
    // A click without movement: press and release at the same document point, sent straight to the
    // tool.
    void press(int x, int y, Qt::MouseButton b = Qt::LeftButton)
    {
        tool->mousePressed(mouse(QEvent::MouseButtonPress, x, y, b), nullptr);
        tool->mouseReleased(mouse(QEvent::MouseButtonRelease, x, y, b), nullptr);
    }
    Layer *current() { return rig.doc.currentLayer(); }
    void setAntialias(bool on)
    {
        // A click toggles the box, so it is sent only when the state differs; calling this twice
        // with the same value changes nothing.
        if (panel().useAntiAlias() != on)
            panel().antiAliasBox()->click();
    }
    void setTransparent(bool on) { (on ? panel().transparentOption() : panel().bgColorOption())->click(); }
};

} // namespace

TEST(WriteTool, ConstructionAndAnswers)
{
    Rig rig;
    FakePen pen;
    pen.draw = &rig.draw;
    // The document, the operations and the pen colours are required, and the constructor throws
    // without them. The null second and last arguments are accepted, as the tool built below
    // shows.
    EXPECT_THROW(WriteTool(&rig.win, nullptr, 1, &rig.ops, nullptr, &rig.view, &pen, nullptr), std::bad_alloc);
    EXPECT_THROW(WriteTool(&rig.win, nullptr, 1, nullptr, &rig.doc, &rig.view, &pen, nullptr), std::bad_alloc);
    EXPECT_THROW(WriteTool(&rig.win, nullptr, 1, &rig.ops, &rig.doc, &rig.view, nullptr, nullptr), std::bad_alloc);

    WriteTool tool(&rig.win, nullptr, 1, &rig.ops, &rig.doc, &rig.view, &pen, nullptr);
    EXPECT_EQ(tool.name, QString("Write Tool"));
    EXPECT_EQ(tool.cursor().shape(), Qt::CrossCursor);
    EXPECT_FALSE(tool.useAntiAlias()); // never shown
    EXPECT_TRUE(tool.usesSpansImageSet());
    EXPECT_FALSE(tool.usesPixelImage());
    EXPECT_EQ(tool.aspectMode(), CanvasMode::Native);
    EXPECT_FALSE(tool.useOversamplingForAntialiasing());
    EXPECT_TRUE(tool.wantsLayerPainter());

    QSignalSpy relayed(&tool, &WriteTool::useAntiAliasChanged);
    tool.panel()->show();
    tool.panel()->antiAliasBox()->click();
    // Two clicks bring the box back to its first state, yet both changes must be relayed: the
    // signal reports each toggle, not the net result.
    tool.panel()->antiAliasBox()->click();
    EXPECT_EQ(relayed.count(), 2);
}

TEST(WriteTool, ActivationShowsAndHidesPanel)
{
    TextRig t;
    EXPECT_TRUE(t.panel().isVisible());
    t.rig.ctrl.deactivateCurrentTool();
    EXPECT_FALSE(t.panel().isVisible());
}

// The tool that takes over depends on the current layer at closing. With nothing inserted that is
// the main layer and the brush follows; after an insert it is a selection and the selection tool
// follows. The second close goes through the panel's button, which must end in the same signal.
TEST(WriteTool, CloseHandsOverBySelection)
{
    TextRig t;
    RecordingTool select(&t.rig.win, 1, nullptr, "select");
    RecordingTool brush(&t.rig.win, 0, nullptr, "brush");
    t.rig.win.brush = &brush;
    t.tool->setSelectionTool(&select);
    QSignalSpy spy(t.tool.get(), &WriteTool::closeSig);
    t.tool->closeIt();
    t.tool->insertSlot();
    t.panel().closeButton()->click();
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[0][0].value<ToolBase *>(), &brush);
    EXPECT_EQ(spy[1][0].value<ToolBase *>(), &select);
}

TEST(WriteTool, SecondInsertReplacesFirstAtItsCorner)
{
    TextRig t;
    t.tool->insertSlot();
    ASSERT_EQ(t.rig.doc.count, 2);
    Layer *first = t.current();
    EXPECT_EQ(first->type, SelectionLayer);
    const int firstId = first->id;
    const QPoint corner = first->pos.topLeft();
    EXPECT_EQ(corner, t.rig.view.visibleRectInImageCoords().topLeft()); // main layer was current
    EXPECT_TRUE(first->isMoved());

    // One pixel inside the corner, so the press lands on the layer and starts a drag. That is
    // where the MoveLayer between the two creations comes from, although nothing moves.
    t.press(corner.x() + 1, corner.y() + 1);
    t.setText("++");
    t.tool->insertSlot();
    // The old text layer is deleted before its successor is created, which keeps the count at two.
    // Undoing therefore brings the old text back only after the new one is gone.
    EXPECT_EQ(t.records, (std::vector<int>{CreateLayer, MoveLayer, DeleteLayer, CreateLayer}));
    ASSERT_EQ(t.rig.doc.count, 2);
    // Each creation is recorded for the layer made, so a redo makes it again.
    ASSERT_EQ(t.recordLayerIds.size(), 4u);
    EXPECT_EQ(t.recordLayerIds[0], firstId);
    EXPECT_EQ(t.recordLayerIds[3], t.current()->id);
    EXPECT_EQ(t.current()->pos.topLeft(), corner);
    EXPECT_GT(t.current()->pos.width(), 0);
    // Two inserts, two restores of the pen.
    EXPECT_EQ(t.pen.restored, 2);
}

TEST(WriteTool, PlacementOnASelection)
{
    TextRig t;
    KanvoxImage img = indexedImage(60, 50, 3);
    ASSERT_TRUE(t.rig.doc.createNewLayer(img, nullptr, 50, 40));
    Layer *sel = t.current();
    const uint64_t selId = sel->id;

    // The selection covers x 50 to 109 and y 40 to 89, so (70, 60) is inside and becomes the
    // corner of the text.
    t.press(70, 60); // inside
    t.tool->insertSlot();
    EXPECT_EQ(t.current()->pos.topLeft(), QPoint(70, 60));
    // F10: the user's own selection is not the text layer and stays.
    EXPECT_GE(t.rig.doc.indexOfLayerId(selId), 0);

    t.rig.doc.selectLayer(t.rig.doc.indexOfLayerId(selId));
    // A press outside the selection is no placement, so the text falls back to the corner of the
    // visible part, here (0, 0).
    t.press(5, 5); // outside the selection
    t.tool->insertSlot();
    EXPECT_EQ(t.current()->pos.topLeft(), QPoint(0, 0));
    EXPECT_GE(t.rig.doc.indexOfLayerId(selId), 0);
    // The main layer, the user's selection and both texts. The first text survives because the
    // selection, not that text, was current at the second insert.
    EXPECT_EQ(t.rig.doc.count, 4);
    for (int r : t.records)
        EXPECT_NE(r, DeleteLayer);
}

TEST(WriteTool, LayerKindsByOptions)
{
    // T is a transparent background, A antialiasing, swatch a transparent pen background. In these
    // rows a mask is kept when T or swatch is set, RGBA is used for swatch or for T with A, and
    // oversampling is 16 exactly when A is set. Without RGBA, A decides between TRUE_COL and CMAP.
    struct Row {
        bool t, a, swatch;
        int type;    // layer image type
        bool mask;   // the layer keeps a mask
        int oversampling;
    } rows[] = {
        {true, false, false, CMAP, true, 1},
        {true, false, true, RGBA, true, 1},
        {false, false, false, CMAP, false, 1},
        {false, false, true, RGBA, true, 1},
        {false, true, false, TRUE_COL, false, 16},
        {false, true, true, RGBA, true, 16},
        {true, true, false, RGBA, true, 16},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "T " << r.t << " A " << r.a << " swatch " << r.swatch);
        // A fresh rig for each row: a text layer left from the row before would be replaced, and
        // its options would carry over.
        TextRig t;
        t.pen.bgTrans = r.swatch;
        t.setAntialias(r.a);
        t.setTransparent(r.t);
        t.tool->insertSlot();
        ASSERT_EQ(t.rig.doc.count, 2);
        Layer *l = t.current();
        EXPECT_EQ(l->imageBuf.type(), r.type);
        EXPECT_EQ(l->useMask, r.mask);
        EXPECT_EQ(l->canvasOversampling(), r.oversampling);
        // The corner of the "+" box is background, its centre glyph.
        const int cx = l->imageWidth() / 2, cy = l->imageHeight() / 2;
        if (r.type == RGBA) {
            EXPECT_EQ(qAlpha(l->imageBuf.pixel(0, 0)), 0);
            EXPECT_GT(qAlpha(l->imageBuf.pixel(cx, cy)), 0);
            EXPECT_GE(qRed(l->imageBuf.pixel(cx, cy)), 200);
        } else if (r.type == CMAP) {
            // An indexed layer holds the background index in the corner even when the text is
            // transparent; there the mask bit, checked below, tells background from glyph.
            EXPECT_EQ(int(l->imageBuf.scanLine(0)[0]), t.pen.bgIdx);
            EXPECT_EQ(int(l->imageBuf.scanLine(cy)[cx]), t.pen.fgIdx);
        } else {
            EXPECT_EQ(l->imageBuf.rgbPixel(0, 0) & 0xffffff, t.pen.bg & 0xffffff);
            EXPECT_GE(qRed(l->imageBuf.rgbPixel(cx, cy)), 200);
        }
        if (r.mask && r.type != RGBA) {
            EXPECT_EQ(l->mask.pixelIndex(0, 0), 0);
            EXPECT_EQ(l->mask.pixelIndex(cx, cy), 1);
        }
    }
}

TEST(WriteTool, AspectHalvesTheHeight)
{
    TextRig plain;
    plain.setText("HHHH");
    plain.tool->insertSlot();
    const QSize a = plain.current()->pos.size();

    TextRig tall;
    tall.rig.doc.aspectX = 1.0;
    tall.rig.doc.aspectY = 2.0;
    // The stretch is the aspect ratio in percent: 2.0 / 1.0 gives 200. Glyphs twice as wide for
    // their height let the text lose half its height and still keep about the width of the plain
    // one.
    EXPECT_EQ(tall.panel().currentFont().stretch(), 200);
    tall.setText("HHHH");
    tall.tool->insertSlot();
    const QSize b = tall.current()->pos.size();
    EXPECT_NEAR(b.width(), a.width(), a.width() * 0.15);
    EXPECT_NEAR(b.height(), a.height() / 2.0, a.height() * 0.1);
}

TEST(WriteTool, DragClampsToLastColumnAndPressRecords)
{
    TextRig t;
    t.tool->insertSlot();
    t.records.clear();
    const QRect start = t.current()->pos;
    const QPoint in = start.center();
    t.tool->mouseMoved(mouse(QEvent::MouseMove, in.x(), in.y()), nullptr);
    t.tool->mousePressed(mouse(QEvent::MouseButtonPress, in.x(), in.y(), Qt::LeftButton), nullptr);
    // The record is made at the press, while the layer is still at its old place.
    EXPECT_EQ(t.records, std::vector<int>{MoveLayer});
    EXPECT_EQ(t.current()->pos, start); // the press alone moves nothing
    t.tool->mouseMoved(mouse(QEvent::MouseMove, 5000, in.y()), nullptr);
    t.tool->mouseReleased(mouse(QEvent::MouseButtonRelease, 5000, in.y(), Qt::LeftButton), nullptr);
    // The pointer is clamped to the last column, 199 of a width of 200, before the distance is
    // taken. A drag begun at x = 10 thus moves the layer by 189, not by 4990.
    EXPECT_EQ(t.current()->pos.topLeft(), start.topLeft() + QPoint(199 - in.x(), 0));

    // A drag that starts outside the layer moves nothing.
    const QRect now = t.current()->pos;
    t.tool->mouseMoved(mouse(QEvent::MouseMove, 0, 149), nullptr);
    t.tool->mousePressed(mouse(QEvent::MouseButtonPress, 0, 149, Qt::LeftButton), nullptr);
    t.tool->mouseMoved(mouse(QEvent::MouseMove, 50, 100), nullptr);
    EXPECT_EQ(t.current()->pos, now);
}

TEST(WriteTool, RightClickMergesOrDeletesOutside)
{
    TextRig t;
    t.tool->insertSlot();
    t.records.clear();
    const QRect pos = t.current()->pos;
    t.press(pos.center().x(), pos.center().y(), Qt::RightButton);
    EXPECT_EQ(t.records, std::vector<int>{MergeLayer});
    EXPECT_EQ(t.rig.doc.count, 1);
    int red = 0;
    // The main layer starts at the document's origin and has one byte per pixel here, so the
    // layer's old position indexes its rows directly. Pixels of index 1 show that the glyph
    // reached the main image.
    for (int y = pos.top(); y <= pos.bottom(); ++y)
        for (int x = pos.left(); x <= pos.right(); ++x)
            red += t.rig.doc.mainLayer->imageBuf.scanLine(y)[x] == 1;
    EXPECT_GT(red, 0);

    // Main layer current now: a new layer, nothing deleted.
    t.records.clear();
    t.tool->insertSlot();
    EXPECT_EQ(t.records, std::vector<int>{CreateLayer});
    // This takes the layer away from the click at (0, 0) below. A right click outside the layer
    // drops it without a record, where one inside merges it.
    t.rig.doc.moveCurrentLayerTo(-1000, -1000);
    t.records.clear();
    t.press(0, 0, Qt::RightButton);
    EXPECT_TRUE(t.records.empty());
    EXPECT_EQ(t.rig.doc.count, 1);
}

TEST(WriteTool, RefusalsChangeNothing)
{
    {
        TextRig t;
        t.setText(" \n\t");
        t.tool->insertSlot();
        EXPECT_EQ(t.beeps, 1);
        EXPECT_TRUE(t.records.empty());
        EXPECT_EQ(t.rig.doc.count, 1);
    }
    {
        TextRig t;
        KanvoxImage img = indexedImage(4, 4, 1);
        // createNewLayer makes no undo record itself, so the records stay empty while the document
        // fills up. The current layer is not the tool's own text, so the insert cannot free a
        // place by replacing it.
        while (t.rig.doc.count < KanvoxDoc::maxLayers)
            ASSERT_TRUE(t.rig.doc.createNewLayer(img, nullptr, 0, 0));
        t.tool->insertSlot();
        EXPECT_EQ(t.beeps, 1);
        EXPECT_TRUE(t.records.empty());
        EXPECT_EQ(t.rig.doc.count, KanvoxDoc::maxLayers);
    }
    {
        // At 16x this passes the 2 GiB an image may have.
        TextRig t;
        t.setAntialias(true);
        t.panel().sizeInPixelsBox()->setChecked(true);
        t.panel().sizeChanged("999");
        // The long first line gives the width and the short ones the height. Sixteen times on both
        // axes makes 256 times as many samples.
        t.setText("WWWWWWWWWWWWWWWWWWWW\nW\nW\nW");
        t.tool->insertSlot();
        EXPECT_EQ(t.beeps, 1);
        EXPECT_TRUE(t.records.empty());
        EXPECT_EQ(t.rig.doc.count, 1);
    }
}

TEST(WriteTool, AntialiasedCoverageMatchesPainter)
{
    TextRig t(24, 1200, 200);
    // Black on white makes the grey value a measure of coverage: 255 counts 0, 0 counts 1 and 51
    // counts 0.8.
    t.pen.fg = 0xff000000;
    t.pen.bg = 0xffffffff;
    t.setAntialias(true);
    t.setTransparent(false);
    t.panel().sizeChanged("72");
    const QString text = "The quick brown fox";
    t.setText(text);
    t.tool->insertSlot();
    ASSERT_EQ(t.rig.doc.count, 2);
    Layer *l = t.current();
    ASSERT_EQ(l->imageBuf.type(), TRUE_COL);
    double ours = 0;
    for (int y = 0; y < l->imageHeight(); ++y)
        for (int x = 0; x < l->imageWidth(); ++x)
            ours += (255 - qGray(l->imageBuf.rgbPixel(x, y))) / 255.0;

    QFont f = t.panel().currentFont();
    f.setStyleStrategy(QFont::PreferAntialias);
    const QFontMetrics m(f);
    // The spare 40 pixels of width and the doubled height leave room for glyphs that reach past
    // their advance, as clipped ink would lower the reference sum.
    QImage ref(m.horizontalAdvance(text) + 40, m.height() * 2, QImage::Format_ARGB32_Premultiplied);
    ref.fill(0);
    {
        QPainter p(&ref);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(QPointF(10, m.ascent() + 10), text);
    }
    double theirs = 0;
    for (int y = 0; y < ref.height(); ++y)
        for (int x = 0; x < ref.width(); ++x)
            theirs += qAlpha(ref.pixel(x, y)) / 255.0;
    // Guards the comparison: two blank images would agree perfectly.
    ASSERT_GT(theirs, 1000);
    // Totals are compared and not single pixels, since the two renderings may place the text at
    // different offsets.
    EXPECT_NEAR(ours, theirs, theirs * 0.05);
}
