// The colour-map panel on real documents: loading layers, the mouse edits,
// the five buttons and the cell contents.
#include "colormap_test_env.h"

#include "core/IconPath.h"
#include "document/KanvoxDoc.h"
#include "kplatform.h"
#include "panels/ColPaletteDlg.h"

#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace cmaptest;

namespace {

// Drives the colour-map panel on an 8-bit document held in memory and checks what it does to the
// layer's colour table, marks and pixels. Panel joins a document to a ColPaletteDlg, sends mouse
// clicks to the grid's inner widget, and collects the dialog's undo signals and the document's
// layer records in one log. Because both sources share that log, a test can compare a whole
// sequence of records, including its order. Most edits are checked in the working buffer imageBuf
// and some in the committed origBuf too. Tests clear the log between edits, so each expected list
// covers just the last one.
struct Panel {
    std::unique_ptr<KanvoxDoc> doc;
    std::unique_ptr<ColPaletteDlg> dlg;
    std::vector<std::string> log; // undo signals and layer records, in order

    // The document is declared before the dialog, so it exists when the dialog takes its pointer
    // and outlives it on destruction.
    explicit Panel(const std::vector<QRgb>& colours) : doc(indexedDoc(colours))
    {
        dlg = std::make_unique<ColPaletteDlg>(nullptr, "ColorPalette", doc.get());
        // as the window wires it
        QObject::connect(doc.get(), &KanvoxDoc::layerChanged, dlg.get(), &ColPaletteDlg::layerChangedSlot);
        // The colour in this entry is the one the table held before the edit, since the signal
        // feeds undo. The lambdas capture this, so a Panel has to stay where it was constructed; a
        // moved one would leave them writing to the old object.
        QObject::connect(dlg.get(), &ColPaletteDlg::putColorUndo, [this](QRgb c, int i) {
            log.push_back("colour " + std::to_string(i) + " " + QColor(c).name().toStdString());
        });
        QObject::connect(dlg.get(), &ColPaletteDlg::putColorProtectedUndo,
                         [this](bool on, int i) { log.push_back("protected " + std::to_string(i) + " " + (on ? "1" : "0")); });
        QObject::connect(dlg.get(), &ColPaletteDlg::putColorTransparentUndo,
                         [this](bool on, int i) { log.push_back("transparent " + std::to_string(i) + " " + (on ? "1" : "0")); });
        QObject::connect(dlg.get(), &ColPaletteDlg::putMultistepUndo,
                         [this](int n) { log.push_back("multistep " + std::to_string(n)); });
        // The change type is logged as its plain number, so expected strings such as "layer 2" and
        // "layer 20" depend on the enumerator values and change if the enum is renumbered.
        QObject::connect(doc.get(), &KanvoxDoc::putUndoStackSig,
                         [this](Layer*, LayerChangeType t, std::shared_ptr<LayerChangeParams>) {
                             log.push_back("layer " + std::to_string(int(t)));
                         });
        dlg->show();
        // The document was built in the initialiser list, before layerChanged was connected, so
        // the panel has to be handed its first layer here.
        dlg->layerChangedSlot(doc->mainLayer);
        // The beep count lives outside the Panel, so it is zeroed once loading is done and each
        // test can expect absolute counts.
        resetBeeps();
    }
    ColorPaletteImage* grid() const { return dlg->colorP; }
    Layer* layer() const { return doc->currentLayer(); }
    QPoint cell(int k) const { return grid()->cellRect(k).center(); }
    void click(int k, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QTest::mouseClick(grid()->innerWidget(), b, m, cell(k));
    }
    // As the window system delivers one: a click, then the double click.
    void doubleClick(int k)
    {
        // This first click goes through ordinary selection, so the panel has to bring the earlier
        // selection back when the double click follows.
        QTest::mouseClick(grid()->innerWidget(), Qt::LeftButton, Qt::NoModifier, cell(k));
        QTest::mouseDClick(grid()->innerWidget(), Qt::LeftButton, Qt::NoModifier, cell(k));
    }
    std::vector<QPushButton*> buttons() const
    {
        return {dlg->btnRefresh, dlg->btnRemove, dlg->btnMerge, dlg->btnPlus, dlg->btnMinus};
    }
};

// Copies the entries out of the image, so a later edit of its table cannot change the snapshot it
// is compared with.
std::vector<QRgb> tableOf(const KanvoxImage& img)
{
    return std::vector<QRgb>(img.colorTable(), img.colorTable() + img.numColors());
}

} // namespace

TEST(ColorMapPanel, LoadingALayerSelectsItsForegroundWithoutAnnouncingIt)
{
    const auto colours = ramp(8);
    Panel p(colours);
    QSignalSpy fgBg(p.dlg.get(), &ColPaletteDlg::bgFgChanged);
    // Both spies start after the constructor has loaded the layer, so they see just the reloads
    // below.
    QSignalSpy changed(p.dlg.get(), &ColPaletteDlg::colorChanged);
    struct Case {
        int fgNum, bgNum, fg, bg;
    };
    // The table has 8 entries. An index past the end wraps by that size, so foreground 10 gives 2
    // and background 9 gives 1. Values in range, 3 and 7, are kept. With -1 the foreground becomes
    // 1 and the background 0.
    for (const Case c : {Case{-1, -1, 1, 0}, Case{10, 3, 2, 3}, Case{7, 9, 7, 1}}) {
        p.layer()->fgNum = c.fgNum;
        p.layer()->bgNum = c.bgNum;
        p.dlg->layerChangedSlot(p.layer());
        EXPECT_EQ(p.grid()->currentIndex(), c.fg) << c.fgNum;
        ASSERT_FALSE(fgBg.isEmpty());
        // The last signal is the one that counts, as it carries the final state: foreground index
        // and colour, then background index and colour.
        const QList<QVariant> args = fgBg.takeLast();
        EXPECT_EQ(args.at(0).toInt(), c.fg);
        EXPECT_EQ(args.at(1).value<QRgb>(), colours[size_t(c.fg)]);
        EXPECT_EQ(args.at(2).toInt(), c.bg);
        EXPECT_EQ(args.at(3).value<QRgb>(), colours[size_t(c.bg)]);
    }
    EXPECT_EQ(changed.count(), 0);
    for (QPushButton* b : p.buttons())
        EXPECT_TRUE(b->isEnabled());
    EXPECT_EQ(p.dlg->objectName(), QStringLiteral("ColorPalette"));
    EXPECT_EQ(p.grid()->objectName(), QStringLiteral("colorP"));
}

TEST(ColorMapPanel, TrueColourLayersShowNoCells)
{
    Panel p(ramp(8));
    // A fixed size keeps the sampled pixel positions below independent of the dialog's default
    // size.
    p.dlg->resize(174, 212);
    // The slot is not called by hand here, so the panel has to follow the new document through the
    // layerChanged connection.
    p.doc->newDoc(8, 6, 24, qRgb(10, 20, 30), 0);
    EXPECT_FALSE(p.grid()->hasColorTable());
    EXPECT_FALSE(p.grid()->isIndexedLayer());
    for (QPushButton* b : p.buttons())
        EXPECT_FALSE(b->isEnabled());
    const QImage grey = render(p.grid()->viewport());
    EXPECT_EQ(grey.pixel(5, 5), qRgb(128, 128, 128));
    EXPECT_EQ(grey.pixel(grey.width() / 2, grey.height() / 2), qRgb(128, 128, 128));

    p.doc->newDoc(8, 6, 32, qRgba(10, 20, 30, 0), 0);
    ASSERT_EQ(p.layer()->imageBuf.type(), RGBA);
    EXPECT_FALSE(p.grid()->verticalScrollBar()->isVisible());
    EXPECT_FALSE(p.grid()->horizontalScrollBar()->isVisible());
    const QImage tiles = render(p.grid()->innerWidget());
    EXPECT_EQ(p.grid()->innerWidget()->size(), p.grid()->size());
    const QImage pattern(iconPathForName("transparency-32"));
    ASSERT_EQ(pattern.size(), QSize(32, 32));
    // The pattern repeats every 32 pixels from the top left corner, so (40, 44) shows its pixel
    // (8, 12) and (100, 70) its pixel (4, 6). The alpha is forced to opaque because the rendered
    // widget gives opaque pixels.
    for (const QPoint at : {QPoint(3, 3), QPoint(12, 3), QPoint(40, 44), QPoint(100, 70)})
        EXPECT_EQ(tiles.pixel(at), pattern.pixel(at.x() % 32, at.y() % 32) | 0xff000000u);
    // The two sampled spots differ in tone, so a flat fill could not have passed the comparison
    // above.
    EXPECT_NE(pattern.pixel(3, 3), pattern.pixel(12, 3));
    for (QPushButton* b : p.buttons())
        EXPECT_FALSE(b->isEnabled());
    // A null layer has to be accepted and must leave the buttons off.
    p.dlg->layerChangedSlot(nullptr);
    for (QPushButton* b : p.buttons())
        EXPECT_FALSE(b->isEnabled());
}

TEST(ColorMapPanel, AddColorAppendsADistantEntryUpTo256)
{
    // With 255 entries there is exactly one free place, so the first add succeeds at index 255 and
    // the next one meets a full table.
    Panel p(ramp(255));
    QSignalSpy changed(p.dlg.get(), &ColPaletteDlg::colorChanged);
    // The new colour is drawn from kp_rand, so the seed is fixed here and used again below to
    // reproduce the same entry.
    kp_srand(7);
    p.dlg->btnPlus->click();
    EXPECT_EQ(beeps(), 0);
    ASSERT_EQ(p.layer()->imageBuf.numColors(), 256);
    EXPECT_EQ(p.grid()->currentIndex(), 255);
    const QRgb added = p.layer()->imageBuf.colorTable()[255];
    // The entry has to reach the committed buffer and the panel's own copy as well, or the three
    // tables would disagree about index 255.
    EXPECT_EQ(p.layer()->origBuf.colorTable()[255], added);
    EXPECT_EQ(p.grid()->colorOf(255), added);
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_EQ(changed.last().at(0).value<QRgb>(), added);
    EXPECT_EQ(changed.last().at(1).toInt(), 255);
    EXPECT_EQ(p.log, std::vector<std::string>{"layer 20"});
    // Alpha is masked off, so the new entry must differ from the other 255 in red, green or blue.
    for (int i = 0; i < 255; ++i)
        EXPECT_NE(p.layer()->imageBuf.colorTable()[i] & 0xffffff, added & 0xffffff);

    // full: a beep and nothing else
    p.log.clear();
    p.dlg->addColor();
    EXPECT_EQ(beeps(), 1);
    EXPECT_EQ(p.layer()->imageBuf.numColors(), 256);
    EXPECT_TRUE(p.log.empty());

    // the same seed draws the same colour
    Panel q(ramp(255));
    // Seeding comes after the panel is built, as in the first run, so both start drawing at the
    // same point of the sequence.
    kp_srand(7);
    q.dlg->addColor();
    EXPECT_EQ(q.layer()->imageBuf.colorTable()[255], added);
}

TEST(ColorMapPanel, AddColorOnAnEmptyTableTakesTheFirstCandidate)
{
    Panel p(ramp(1));
    p.layer()->imageBuf.setNumColors(0);
    // Both buffers are emptied together so that they agree before the entry is added.
    p.layer()->origBuf = p.layer()->imageBuf.clone();
    kp_srand(3);
    // The three draws sit in separate declarators because those are evaluated in order; as
    // arguments of one qRgb call their order would be unspecified. Seeding again afterwards lets
    // addColor draw the same three numbers, and with no entries to keep away from it takes them as
    // they are.
    const int r = kp_rand() % 256, g = kp_rand() % 256, b = kp_rand() % 256;
    kp_srand(3);
    p.dlg->addColor();
    ASSERT_EQ(p.layer()->imageBuf.numColors(), 1);
    EXPECT_EQ(p.layer()->imageBuf.colorTable()[0], qRgb(r, g, b));
}

TEST(ColorMapPanel, RemoveColorRemovesTheLastEntryOnlyWhenUnused)
{
    Panel p(ramp(6));
    // Entry 2 is selected to show that the button acts on the last entry, 5, and not on the
    // selection.
    p.grid()->setColorPos(2);
    setPixel(p.layer(), 3, 3, 5);
    p.dlg->btnMinus->click();
    EXPECT_EQ(beeps(), 1);
    EXPECT_EQ(p.layer()->imageBuf.numColors(), 6);
    EXPECT_TRUE(p.log.empty());
    // With the pixel moved to entry 1 nothing uses entry 5 any more, so the same button now works.
    // The beep count is not reset and therefore stays at 1.
    setPixel(p.layer(), 3, 3, 1);
    p.dlg->btnMinus->click();
    EXPECT_EQ(beeps(), 1);
    EXPECT_EQ(p.layer()->imageBuf.numColors(), 5);
    EXPECT_EQ(p.layer()->origBuf.numColors(), 5);
    EXPECT_EQ(p.grid()->numColors(), 5);
    EXPECT_EQ(p.log, std::vector<std::string>{"layer 20"});
}

TEST(ColorMapPanel, RemoveUnusedAndMergeRenumberThePixelsAfterASnapshot)
{
    auto colours = ramp(6);
    // Entry 4 repeats entry 1, which gives the merge a pair to join; the pixel set to 4 below is
    // one it has to renumber.
    colours[4] = colours[1];
    Panel p(colours);
    setPixel(p.layer(), 0, 0, 4);
    setPixel(p.layer(), 1, 0, 5);
    p.dlg->btnMerge->click();
    EXPECT_EQ(p.log, std::vector<std::string>{"layer 2"});
    // This reference reads the live buffer, so the checks after each button see the current
    // pixels. They compare colours rather than indexes, which may change as long as each pixel
    // keeps its look.
    const KanvoxImage& img = p.layer()->imageBuf;
    EXPECT_EQ(img.pixel(0, 0), colours[1]);
    EXPECT_EQ(img.pixel(1, 0), colours[5]);
    EXPECT_EQ(img.pixel(2, 0), colours[0]);
    p.log.clear();
    p.dlg->btnRemove->click();
    EXPECT_EQ(p.log, std::vector<std::string>{"layer 2"});
    // The pixels show the colours of the original entries 0, 1 and 5, so 3 of the 6 entries
    // remain.
    EXPECT_EQ(img.numColors(), 3);
    EXPECT_EQ(p.grid()->numColors(), 3);
    EXPECT_EQ(img.pixel(0, 0), colours[1]);
    EXPECT_EQ(img.pixel(1, 0), colours[5]);
}

TEST(ColorMapPanel, ProtectedLayerKeepsEveryEdit)
{
    Panel p(ramp(6));
    // Entries 0 and 3 are now in use, so without protection the remove buttons would have unused
    // entries to drop.
    setPixel(p.layer(), 0, 0, 3);
    const auto before = tableOf(p.layer()->imageBuf);
    p.doc->protectLayer = true;
    // The buttons stay enabled on a protected layer. The refusal happens on the click, and it is
    // silent: no record and no beep.
    for (QPushButton* b : {p.dlg->btnRemove, p.dlg->btnMerge, p.dlg->btnPlus, p.dlg->btnMinus}) {
        ASSERT_TRUE(b->isEnabled());
        b->click();
    }
    EXPECT_EQ(tableOf(p.layer()->imageBuf), before);
    EXPECT_TRUE(p.log.empty());
    EXPECT_EQ(beeps(), 0);
}

TEST(ColorMapPanel, RightClickCopiesAndMiddleClickSwaps)
{
    const auto colours = ramp(6);
    Panel p(colours);
    p.click(1);
    // The selected colour, entry 1, is copied into entry 3, which then becomes the selection. The
    // log holds the old colour of entry 3.
    p.click(3, Qt::RightButton);
    EXPECT_EQ(p.grid()->currentIndex(), 3);
    EXPECT_EQ(p.layer()->imageBuf.colorTable()[3], colours[1]);
    EXPECT_EQ(p.layer()->origBuf.colorTable()[3], colours[1]);
    EXPECT_EQ(p.log, std::vector<std::string>{"colour 3 " + QColor(colours[3]).name().toStdString()});

    p.log.clear();
    p.click(5, Qt::MiddleButton); // 3 is already recorded since its selection
    EXPECT_EQ(p.grid()->currentIndex(), 5);
    EXPECT_EQ(p.layer()->imageBuf.colorTable()[3], colours[5]);
    EXPECT_EQ(p.layer()->imageBuf.colorTable()[5], colours[1]);
    EXPECT_EQ(p.log, std::vector<std::string>{"colour 5 " + QColor(colours[5]).name().toStdString()});

    p.log.clear();
    // A new selection starts recording afresh, so the swap that follows logs both entries, 0 and
    // 2, where the one before logged just entry 5.
    p.click(0);
    p.click(2, Qt::MiddleButton);
    EXPECT_EQ(p.log.size(), 2u);
    EXPECT_EQ(p.layer()->imageBuf.colorTable()[0], colours[2]);
    EXPECT_EQ(p.layer()->imageBuf.colorTable()[2], colours[0]);
}

TEST(ColorMapPanel, DoubleClicksCycleTheMarksAndKeepTheSelection)
{
    Panel p(ramp(8));
    QSignalSpy changed(p.dlg.get(), &ColPaletteDlg::colorChanged);
    p.click(6);
    const QRgb drawing = changed.last().at(0).value<QRgb>();
    Layer* l = p.layer();
    p.doubleClick(2);
    EXPECT_TRUE(l->protectedColors[2]);
    EXPECT_FALSE(l->transColors[2]);
    EXPECT_EQ(p.grid()->currentIndex(), 6);
    // The last colour announced has to be that of entry 6 again, or drawing would go on with the
    // entry whose mark was changed.
    EXPECT_EQ(changed.last().at(0).value<QRgb>(), drawing);
    p.doubleClick(2);
    EXPECT_FALSE(l->protectedColors[2]);
    EXPECT_TRUE(l->transColors[2]);
    p.doubleClick(2);
    EXPECT_FALSE(l->protectedColors[2]);
    EXPECT_FALSE(l->transColors[2]);
    EXPECT_EQ(p.grid()->currentIndex(), 6);
    // On the main layer the cycle is none, protected, transparent, none. Each entry logs the value
    // before the change. The second step changes both marks, so it is followed by "multistep 2",
    // which joins the two records into one undo step.
    const std::vector<std::string> main{"protected 2 0", "protected 2 1", "transparent 2 0", "multistep 2",
                                        "transparent 2 1"};
    EXPECT_EQ(p.log, main);

    // a floating layer starts with transparency
    KanvoxImage img;
    img.create(4, 4, 8);
    img.setColorTable(ramp(8).data(), 8);
    ASSERT_TRUE(p.doc->createNewLayer(img, nullptr, 1, 1));
    // Making the layer may log records of its own, so the log is cleared before the clicks.
    p.log.clear();
    for (int i = 0; i < 3; ++i)
        p.doubleClick(4);
    const std::vector<std::string> other{"transparent 4 0", "transparent 4 1", "protected 4 0", "multistep 2",
                                         "protected 4 1"};
    EXPECT_EQ(p.log, other);
    EXPECT_FALSE(p.layer()->transColors[4]);
    EXPECT_FALSE(p.layer()->protectedColors[4]);
}

TEST(ColorMapPanel, CellsShowMarksUseAndGreyness)
{
    std::vector<QRgb> colours{qRgb(50, 50, 50), qRgb(240, 240, 200), qRgb(250, 250, 250), qRgb(10, 200, 30)};
    Panel p(colours);
    ColorPaletteImage* g = p.grid();
    p.layer()->transColors[1] = 1;
    p.layer()->protectedColors[3] = 1;
    // One pixel uses entry 2 and the others stay at 0, so entries 1 and 3 are unused.
    setPixel(p.layer(), 0, 0, 2);
    p.dlg->showUsedColors();
    ASSERT_TRUE(g->usedMarking());

    struct Case {
        int index;
        Qt::GlobalColor pen;
        bool italic, underline;
        const char* icon;
    };
    // entry 0 and 2 are used by pixels; 0 and 2 are grey
    for (const Case c : {Case{0, Qt::white, true, true, nullptr}, Case{1, Qt::white, false, false, "transparency-16"},
                         Case{2, Qt::black, true, true, nullptr}, Case{3, Qt::white, false, false, "lock-16"}}) {
        const QRect cell(0, 0, 27, 27);
        // The expected cell is painted by hand on an identical image, and the two are compared
        // pixel by pixel, so size, format and background have to match.
        QImage drawn(cell.size(), QImage::Format_RGB32), wanted(cell.size(), QImage::Format_RGB32);
        drawn.fill(colours[size_t(c.index)]);
        wanted.fill(colours[size_t(c.index)]);
        QPainter a(&drawn);
        g->drawCellNumber(&a, cell, c.index);
        a.end();
        QPainter b(&wanted);
        // The mark goes down before the number. A 16-pixel icon at 5 covers pixels 5 to 20 of the
        // 27-pixel cell, so it lies under the centred text and the order shows.
        if (c.icon)
            b.drawPixmap(5, 5, QPixmap(iconPathForName(c.icon)));
        QFont f = b.font();
        f.setItalic(c.italic);
        f.setUnderline(c.underline);
        b.setFont(f);
        b.setPen(c.pen);
        b.drawText(cell, Qt::AlignCenter, QString::number(c.index));
        b.end();
        EXPECT_EQ(drawn, wanted) << "entry " << c.index;
    }
    p.dlg->disableUsedColors();
    EXPECT_FALSE(g->usedMarking());
}

TEST(ColorMapPanel, LookupsOutsideTheTableGiveZero)
{
    const auto colours = ramp(6);
    Panel p(colours);
    EXPECT_EQ(p.dlg->colorAt(300), 0u);
    EXPECT_EQ(p.dlg->colorAt(-1), 0u);
    EXPECT_EQ(p.dlg->colorAt(4), colours[4]);
    // Entries run from 0 to 5, so cell 7 holds none and must not become the selected index.
    p.click(7); // the empty tail of the first row
    EXPECT_EQ(p.dlg->selectedColorIndex(), 0);
    p.click(4);
    EXPECT_EQ(p.dlg->selectedColorIndex(), 4);
}

TEST(ColorMapPanel, IconsResolveAndRender)
{
    struct Icon {
        const char* name;
        int size;
    };
    for (const Icon i : {Icon{"lock-16", 16}, Icon{"transparency-16", 16}, Icon{"transparency-32", 32},
                         Icon{"dialog-information", 22}, Icon{"edit-delete", 22}, Icon{"arrow-join", 22},
                         Icon{"list-add", 22}, Icon{"list-remove", 22}}) {
        const QImage img(iconPathForName(i.name));
        ASSERT_FALSE(img.isNull()) << i.name;
        EXPECT_EQ(img.size(), QSize(i.size, i.size)) << i.name;
        int painted = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                painted += qAlpha(img.pixel(x, y)) > 0;
        // More than a tenth of the icon has to be painted, which catches one that loads but
        // renders blank. Integer division makes the limit 25 pixels for size 16, 48 for 22 and 102
        // for 32.
        EXPECT_GT(painted, i.size * i.size / 10) << i.name;
    }
}
