// The layer list: rows, selection, drag and drop of rows onto rows and
// buttons, the eye, the info line and the compact selector.
#include "LayerOpsFixture.h"

#include "dialogs/LayerSelDlg.h"
#include "document/Layer.h"
#include "widgets/SharedWidgets.h"
#include "widgets/SpinBoxTrampoline.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace layerops;

namespace {

// The document with the list and the compact selector, wired as the window
// wires them.
struct List {
    // Declared before the two widgets because both are built with its address; members are
    // destroyed in reverse order, so the document outlives them.
    Doc d;
    LayerSelDlg dlg{nullptr, "layer selection dialog", &d.doc};
    LayerSelSimpleWid simple{nullptr, "layer selection simple", &d.doc};
    // The document's current index at each putLayerNum, and the value sent.
    std::vector<std::pair<int, int>> layerNums;

    // Adds the given number of floating layers above the main one. Layer i + 1 is 120x80 at (10 +
    // 20 * i, 30 + 10 * i), so the default list has layer 1 at (10, 30) and layer 2 at (30, 40).
    explicit List(int floating = 2)
    {
        // Connected before any layer is added, so the rows and the selector fill through the
        // document's signals. The overload is spelled out because refreshLayerTab() can also be
        // called without a layer.
        QObject::connect(&d.doc, &KanvoxDoc::newLayerSig, &dlg, QOverload<Layer *>::of(&LayerSelDlg::refreshLayerTab));
        QObject::connect(&d.doc, &KanvoxDoc::removeLayer, &dlg, &LayerSelDlg::removeLayerSlot);
        QObject::connect(&d.doc, &KanvoxDoc::newLayerSig, &simple, &LayerSelSimpleWid::newLayerSlot);
        QObject::connect(&d.doc, &KanvoxDoc::removeLayer, &simple, &LayerSelSimpleWid::removeLayerSlot);
        for (LayerSelDlg *sender : {&dlg})
            QObject::connect(sender, &LayerSelDlg::putLayerNum, &d.context,
                             [this](int i) { layerNums.emplace_back(d.doc.currentIndex, i); });
        QObject::connect(&simple, &LayerSelSimpleWid::putLayerNum, &d.context,
                         [this](int i) { layerNums.emplace_back(d.doc.currentIndex, i); });
        // Gives the main layer its row by hand, since it existed before the connections; the
        // floating layers below arrive by signal.
        dlg.refreshLayerTab(d.doc.currentLayer());
        for (int i = 0; i < floating; ++i)
            d.add(10 + 20 * i, 30 + 10 * i, 120, 80);
        dlg.resize(300, 400);
        dlg.show();
        // Drops what the setup recorded. layerNums is left as it is, so a number sent during the
        // setup would fail the tests that expect it to be empty.
        d.undo.clear();
    }
    TableDrag *table() const { return dlg.table; }
    LayerWidgetInList *row(int r) const { return qobject_cast<LayerWidgetInList *>(table()->cellWidget(r, 0)); }
    // In viewport coordinates, which is why the tests send their drops to the table's viewport and
    // not to the table.
    QPoint rowCentre(int r) const { return table()->visualRect(table()->model()->index(r, 0)).center(); }
    // Starts a drag of row r as the table does.
    std::unique_ptr<QMimeData> drag(int r)
    {
        // rowDragData() takes no row, so row r is made current first. This goes through the normal
        // selection and can switch the document's layer, so tests that compare the undo entries
        // clear them after the drag starts. The caller owns the returned data.
        table()->setCurrentCell(r, 0);
        return std::unique_ptr<QMimeData>(table()->rowDragData());
    }
    // The layers by document index, main layer first. This is the reverse of the rows: with three
    // layers, row 0 shows index 2.
    std::vector<Layer *> order() const
    {
        std::vector<Layer *> v;
        for (int i = 0; i < d.doc.count; ++i)
            v.push_back(d.doc.getLayer(i));
        return v;
    }
};

// Enter, move and drop at pos, as the toolkit delivers a drag.
void dropOn(QWidget *target, const QPoint &pos, const QMimeData *data)
{
    // QApplication hands the move and the drop to the widget that accepted the enter, so the enter
    // has to come first. sendEvent() delivers before it returns, which lets the events live on the
    // stack.
    QDragEnterEvent enter(pos, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(pos, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(pos), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// Compares the pixels, as two pixmaps with the same picture can be different objects. A null
// pixmap on either side counts as not shown, so a missing icon cannot match an empty label.
bool showsPixmap(QLabel *label, const QPixmap &pixmap)
{
    const QPixmap shown = label->pixmap(Qt::ReturnByValue);
    return !shown.isNull() && !pixmap.isNull() && shown.toImage() == pixmap.toImage();
}

} // namespace

TEST(LayerList, RowsRunFromTheTopLayerAndSelectingRecordsFirst)
{
    List l;
    ASSERT_EQ(l.table()->rowCount(), 3);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(l.row(r)->layer, l.d.layer(2 - r)) << r;
    EXPECT_EQ(l.table()->currentRow(), 0) << "the new layer's row";

    // A selection made in the document moves the row but must not send putLayerNum, or following
    // the document would look like a choice made by the user.
    l.d.doc.selectLayer(0);
    EXPECT_EQ(l.table()->currentRow(), 2) << "the row follows the document";
    EXPECT_TRUE(l.layerNums.empty()) << "following records nothing";

    // A selection made in the table sends the number first: the pair {0, 0} holds the index still
    // current at that moment and the value sent, and only then does the document go to index 2.
    l.table()->setCurrentCell(0, 0);
    EXPECT_EQ(l.layerNums, (std::vector<std::pair<int, int>>{{0, 0}})) << "old index, sent before the switch";
    EXPECT_EQ(l.d.doc.currentIndex, 2);
}

TEST(LayerList, RowDroppedOnRowSwapsTheLayers)
{
    List l;
    Layer *l1 = l.d.layer(1), *l2 = l.d.layer(2);
    // Row 0 is layer 2 and row 1 is layer 1, so the drop trades document indices 1 and 2. The
    // dragged layer goes down one row and stays current.
    auto data = l.drag(0);
    dropOn(l.table()->viewport(), l.rowCentre(1), data.get());
    EXPECT_EQ(l.d.layer(1), l2);
    EXPECT_EQ(l.d.layer(2), l1);
    EXPECT_EQ(l.table()->currentRow(), 1) << "the dragged layer's row";
    EXPECT_EQ(l.row(1)->layer, l2);
    EXPECT_EQ(l.row(0)->layer, l1);
}

TEST(LayerList, FloatingRowDroppedOnTheMainRowBecomesTheMainLayer)
{
    List l;
    Layer *oldMain = l.d.layer(0), *l2 = l.d.layer(2);
    // Read before the drop, because this layer's image becomes the main image and the old main
    // layer is placed by its size.
    const int W = l2->imageWidth(), H = l2->imageHeight();
    auto data = l.drag(0);
    dropOn(l.table()->viewport(), l.rowCentre(2), data.get());
    EXPECT_EQ(l.d.doc.mainLayer, l2);
    EXPECT_EQ(l2->type, MainLayer);
    ASSERT_TRUE(l.d.doc.containsLayer(oldMain));
    EXPECT_NE(oldMain->type, MainLayer);
    // Two thirds of the new main image in integer division: 120x80 gives (80, 53).
    EXPECT_EQ(oldMain->pos.topLeft(), QPoint(2 * W / 3, 2 * H / 3));
    EXPECT_EQ(l.row(2)->layer, l2);
}

TEST(LayerList, RowDroppedOnNewCopiesTheLayer)
{
    const struct {
        int row;
        QPoint at;
        QSize size;
    } cases[] = {
        {2, {0, 0}, {480, 480}},    // the main layer: at the origin, its full size
        {1, {10, 30}, {120, 80}},   // a floating layer: where it is
    };
    for (const auto &c : cases) {
        // A new list for each case, so that the copy is index 3 and row 0 both times.
        List l;
        auto data = l.drag(c.row);
        // Cleared between the drag and the drop, so the single CreateLayer entry expected below
        // can come only from the drop.
        l.d.undo.clear();
        dropOn(l.dlg.btnNew, QPoint(3, 3), data.get());
        ASSERT_EQ(l.d.doc.count, 4) << c.row;
        Layer *copy = l.d.layer(3);
        EXPECT_EQ(copy->pos.topLeft(), c.at) << c.row;
        EXPECT_EQ(QSize(copy->imageWidth(), copy->imageHeight()), c.size) << c.row;
        EXPECT_EQ(l.d.doc.currentLayer(), copy);
        EXPECT_EQ(l.d.undo, (std::vector<std::pair<Layer *, int>>{{copy, CreateLayer}})) << c.row;
        EXPECT_EQ(l.table()->rowCount(), 4);
        EXPECT_EQ(l.row(0)->layer, copy);
    }
}

TEST(LayerList, RowDroppedOnDeleteDeletesAnyButTheMainLayer)
{
    List l;
    Layer *l1 = l.d.layer(1);
    Layer *l2 = l.d.layer(2);
    // Row 1 of three is layer 1. Its pointer is only compared after the drop, not followed, since
    // the layer has been deleted by then.
    auto data = l.drag(1);
    l.d.undo.clear();
    dropOn(l.dlg.btnClose, QPoint(3, 3), data.get());
    EXPECT_EQ(l.d.undo, (std::vector<std::pair<Layer *, int>>{{l1, DeleteLayer}}));
    EXPECT_EQ(l.order(), (std::vector<Layer *>{l.d.doc.mainLayer, l2}));
    EXPECT_EQ(l.table()->rowCount(), 2);

    // With two rows left, row 1 is now the main layer. The drag also makes that row current, so
    // removeSelected() below tries the same layer by the other route; neither may delete or
    // record.
    auto main = l.drag(1);
    l.d.undo.clear();
    dropOn(l.dlg.btnClose, QPoint(3, 3), main.get());
    l.dlg.removeSelected();
    EXPECT_TRUE(l.d.undo.empty());
    EXPECT_EQ(l.d.doc.count, 2);
}

TEST(LayerList, DuplicateAtTwentyLayersAddsAndRecordsNothing)
{
    // The main layer counts towards the limit, so one floating layer fewer than maxLayers fills
    // the document.
    List l(KanvoxDoc::maxLayers - 1);
    ASSERT_EQ(l.d.doc.count, KanvoxDoc::maxLayers);
    auto data = l.drag(3);
    l.d.undo.clear();
    const auto before = l.order();
    // Both checks matter: an entry recorded before the limit is noticed would leave an undo step
    // for a layer that was not added.
    dropOn(l.dlg.btnNew, QPoint(3, 3), data.get());
    EXPECT_EQ(l.order(), before);
    EXPECT_TRUE(l.d.undo.empty());
}

TEST(LayerList, DropsThatNameNoRowOfThisTableChangeNothing)
{
    List l;
    // A second window with its own document and the same three rows, so a row number from it is
    // also valid here and only the source of the drag tells them apart.
    List other;
    const auto before = l.order();
    l.table()->setCurrentCell(0, 0);
    l.d.undo.clear();
    // Tries the main layer's row, New and Delete in turn. Taken as a valid row, the data would
    // change the main layer, add a copy or delete a layer, so the order or the undo entries would
    // show it.
    auto dropEverywhere = [&](const QMimeData *data, const char *what) {
        dropOn(l.table()->viewport(), l.rowCentre(2), data);
        dropOn(l.dlg.btnNew, QPoint(3, 3), data);
        dropOn(l.dlg.btnClose, QPoint(3, 3), data);
        EXPECT_EQ(l.order(), before) << what;
        EXPECT_TRUE(l.d.undo.empty()) << what;
    };
    // A row of another window's list, in the same format.
    auto foreign = other.drag(1);
    dropEverywhere(foreign.get(), "another table");
    // This table's own drag whose payload names no row.
    for (const char *bytes : {"abc", "-1", "99", "3", "", "1x", " 1"}) {
        // The data comes from this table each time and only the bytes are replaced, so the source
        // check passes and the row number is what gets tested. Rows run from 0 to 2, which makes
        // "3" the first one past the end; "1x" and " 1" are there because a lenient parser would
        // read both as row 1.
        std::unique_ptr<QMimeData> data(l.table()->rowDragData());
        data->setData(QStringLiteral("Kanvox/Layer"), QByteArray(bytes));
        dropEverywhere(data.get(), bytes);
    }
    // The clipboard's layer format is another thing.
    QMimeData clipboard;
    clipboard.setData(QStringLiteral("application/kanvoxLayer"), QByteArray("1"));
    dropEverywhere(&clipboard, "clipboard format");

    // The drag enter is refused as well.
    QDragEnterEvent enter(l.rowCentre(1), Qt::MoveAction, foreign.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(l.table()->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDragEnterEvent onButton(QPoint(3, 3), Qt::MoveAction, foreign.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(l.dlg.btnClose, &onButton);
    EXPECT_FALSE(onButton.isAccepted());
    // The same table's own row is taken.
    auto own = l.drag(1);
    // The counterpart of the refusal above: the same button takes a row of its own table, so it
    // was the data that was refused and not dragging as such.
    QDragEnterEvent ownEnter(QPoint(3, 3), Qt::MoveAction, own.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(l.dlg.btnClose, &ownEnter);
    EXPECT_TRUE(ownEnter.isAccepted());
}

TEST(LayerList, EyeSwitchesFloatingLayersAndSurvivesARebuild)
{
    List l;
    // If an icon were missing or both were the same picture, the label checks below could not tell
    // a shown layer from a hidden one.
    ASSERT_FALSE(l.dlg.eyePixmap.isNull());
    ASSERT_FALSE(l.dlg.noEyePixmap.isNull());
    ASSERT_NE(l.dlg.eyePixmap.toImage(), l.dlg.noEyePixmap.toImage());
    // Emits the label's signal directly, so no mouse position is involved. Row 1 is layer 1.
    emit l.row(1)->eyeLabel->clickedLeft();
    EXPECT_TRUE(l.d.layer(1)->hidden);
    EXPECT_TRUE(showsPixmap(l.row(1)->eyeLabel, l.dlg.noEyePixmap));
    // A rebuild may replace the row widgets, so the row is looked up again afterwards. The
    // struck-out eye has to come from the layer's hidden flag and not from the old label.
    l.dlg.refreshLayerTab();
    EXPECT_TRUE(showsPixmap(l.row(1)->eyeLabel, l.dlg.noEyePixmap)) << "after a rebuild";
    EXPECT_TRUE(showsPixmap(l.row(0)->eyeLabel, l.dlg.eyePixmap));
    emit l.row(1)->eyeLabel->clickedLeft();
    EXPECT_FALSE(l.d.layer(1)->hidden);
    EXPECT_TRUE(showsPixmap(l.row(1)->eyeLabel, l.dlg.eyePixmap));

    emit l.row(2)->eyeLabel->clickedLeft();
    EXPECT_FALSE(l.d.doc.mainLayer->hidden) << "the main layer's eye ignores clicks";
    EXPECT_TRUE(showsPixmap(l.row(2)->eyeLabel, l.dlg.eyePixmap));
}

TEST(LayerList, InfoLineGivesSizeAndPositionFromTheLowerLeft)
{
    // Positions count from 1 at the lower left. For the first case x gives 10 + 1 = 11, and the
    // lower edge 30 + 80 - 1 = 109 gives 480 - 109 = 371. For the second the lower edge is 479,
    // which gives 1.
    const struct {
        int x, y, w, h;
        const char *text;
    } cases[] = {
        {10, 30, 120, 80, "120x80@11,371"}, // lower edge 109 over 480 rows
        {0, 400, 120, 80, "120x80@1,1"},    // lower edge on the last row
    };
    for (const auto &c : cases) {
        List l(0);
        l.d.add(c.x, c.y, c.w, c.h);
        EXPECT_EQ(l.row(0)->infoLabel->text().toStdString(), c.text);
        EXPECT_EQ(l.row(1)->infoLabel->text().toStdString(), "480x480") << "the main layer has no position";
    }
    List l(1);
    Layer *top = l.d.layer(1);
    // The position is changed directly and then announced by hand, as a move would be. Only x
    // differs, so the text goes from 11 to 16 and keeps 371.
    top->pos.moveTo(15, 30);
    emit l.d.doc.layerMovedSig(top->pos, top);
    EXPECT_EQ(l.row(0)->infoLabel->text().toStdString(), "120x80@16,371") << "follows a move";
    // Renaming in the row names the layer and records nothing.
    l.d.undo.clear();
    l.row(0)->nameEdit->setFocus();
    // Selecting the old name makes the typed text replace it instead of being added to it.
    l.row(0)->nameEdit->selectAll();
    QTest::keyClicks(l.row(0)->nameEdit, "Top");
    EXPECT_EQ(l.d.layer(1)->name, "Top");
    EXPECT_TRUE(l.d.undo.empty());
}

TEST(LayerList, DeleteTakesTheRowsLayerWithThatLayersEntry)
{
    List l;
    Layer *l1 = l.d.layer(1), *l2 = l.d.layer(2);
    l.d.doc.selectLayer(1);
    // The main layer reported changed: its row is current, delete does nothing.
    emit l.d.doc.layerChanged(l.d.doc.mainLayer);
    EXPECT_EQ(l.table()->currentRow(), 2);
    EXPECT_EQ(l.d.doc.currentIndex, 1);
    l.d.undo.clear();
    l.dlg.removeSelected();
    EXPECT_EQ(l.d.doc.count, 3);
    EXPECT_TRUE(l.d.undo.empty());

    // Layer 2's row current while layer 1 is the document's current layer.
    emit l.d.doc.layerChanged(l2);
    EXPECT_EQ(l.table()->currentRow(), 0);
    EXPECT_EQ(l.d.doc.currentIndex, 1);
    // The row decides again: layer 2 goes, and the undo entry must name layer 2 as well. An entry
    // for the current layer 1 would bring back the wrong layer on undo.
    l.dlg.removeSelected();
    EXPECT_EQ(l.d.undo, (std::vector<std::pair<Layer *, int>>{{l2, DeleteLayer}}));
    EXPECT_EQ(l.order(), (std::vector<Layer *>{l.d.doc.mainLayer, l1}));
    EXPECT_EQ(l.table()->rowCount(), 2);
    EXPECT_EQ(l.row(0)->layer, l1);
}

TEST(LayerList, MovesAndDoubleClickFollowTheDocument)
{
    List l;
    Layer *l1 = l.d.layer(1);
    l.d.doc.selectLayer(1);
    // Up raises the document index from 1 to 2, which lowers the row from 1 to 0; the layer stays
    // selected throughout.
    l.dlg.moveLayerUp();
    EXPECT_EQ(l.d.layer(2), l1);
    EXPECT_EQ(l.table()->currentRow(), 0);
    EXPECT_EQ(l.row(0)->layer, l1);
    l.dlg.moveLayerDown();
    EXPECT_EQ(l.d.layer(1), l1);
    EXPECT_EQ(l.table()->currentRow(), 1);

    // Double-click puts a floating layer at two thirds of the main image.
    l.dlg.cellDoubleClickedSlot(1, 0);
    // 2 * 480 / 3 is 320 on both axes. The info line then reads 321 for x and, with the lower edge
    // at 320 + 80 - 1 = 399, 480 - 399 = 81 for y.
    EXPECT_EQ(l1->pos.topLeft(), QPoint(2 * 480 / 3, 2 * 480 / 3));
    EXPECT_EQ(l.row(1)->infoLabel->text().toStdString(), "120x80@321,81");
    l.dlg.cellDoubleClickedSlot(2, 0);
    EXPECT_EQ(l.d.doc.mainLayer->pos.topLeft(), QPoint(0, 0));
}

namespace {

// Counts the row widgets the table takes in.
struct RowWidgetsMade : QObject {
    int made = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        // A cell widget becomes a child of the viewport when the table takes it, already fully
        // built, so the cast can recognise it. During the construction of a child its class would
        // not be known yet.
        if (e->type() == QEvent::ChildAdded &&
            qobject_cast<LayerWidgetInList *>(static_cast<QChildEvent *>(e)->child()))
            ++made;
        // Lets the event go on to the viewport; the filter only counts.
        return false;
    }
};

} // namespace

// Each change of the layers leaves the rows as a list built afresh shows
// them; a new layer makes one row widget and keeps every other row's.
TEST(LayerList, NewLayerMakesOneRowAndTheRowsMatchAFreshList)
{
    const struct {
        const char *what;
        // A plain function pointer, which the lambdas convert to because they capture nothing;
        // each gets its list as the argument.
        void (*change)(List &);
        int made; // -1: not counted
    } cases[] = {
        {"a floating layer added", [](List &l) { l.d.add(5, 5, 40, 30); }, 1},
        {"a row dropped on New",
         [](List &l) {
             auto data = l.drag(1);
             dropOn(l.dlg.btnNew, QPoint(3, 3), data.get());
         },
         1},
        {"names and eyes changed unannounced, then a layer added",
         [](List &l) {
             // Neither change sends a signal, so the existing rows can only learn of them when the
             // new layer arrives. They must be brought up to date then without being replaced.
             l.d.layer(1)->name = QStringLiteral("Renamed");
             l.d.layer(2)->hidden = true;
             l.d.add(5, 5, 40, 30);
         },
         1},
        {"the current layer made the main layer", [](List &l) { l.d.doc.selectionToMainLayer(); }, -1},
        {"the top layer traded with the main layer", [](List &l) { l.dlg.swapLayersOfRows(0, 2); }, -1},
        {"the middle layer moved up",
         [](List &l) {
             l.d.doc.selectLayer(1);
             l.dlg.moveLayerUp();
         },
         -1},
    };
    for (const auto &c : cases) {
        List l;
        // A QPointer becomes null when its widget is deleted, so a row made anew cannot pass for
        // the old one by getting the same address.
        std::vector<QPointer<LayerWidgetInList>> before;
        for (int r = 0; r < l.table()->rowCount(); ++r)
            before.emplace_back(l.row(r));
        Layer *announced = nullptr;
        // Remembers the layer last announced, so the fresh list can be refreshed for the same
        // layer and its current row can be compared.
        QObject::connect(&l.d.doc, &KanvoxDoc::newLayerSig, &l.d.context, [&](Layer *n) { announced = n; });
        RowWidgetsMade counter;
        l.table()->viewport()->installEventFilter(&counter);
        c.change(l);
        l.table()->viewport()->removeEventFilter(&counter);

        // Built on the same document after the change and connected to nothing, so its rows come
        // from this one refresh and show what the layers hold now.
        LayerSelDlg fresh(nullptr, "fresh", &l.d.doc);
        fresh.refreshLayerTab(announced ? announced : l.d.doc.currentLayer());
        ASSERT_EQ(l.table()->rowCount(), fresh.table->rowCount()) << c.what;
        EXPECT_EQ(l.table()->currentRow(), fresh.table->currentRow()) << c.what;
        for (int r = 0; r < l.table()->rowCount(); ++r) {
            LayerWidgetInList *got = l.row(r);
            auto *want = qobject_cast<LayerWidgetInList *>(fresh.table->cellWidget(r, 0));
            ASSERT_TRUE(got && want) << c.what << ", row " << r;
            EXPECT_EQ(got->layer, want->layer) << c.what << ", row " << r;
            EXPECT_EQ(got->nameEdit->text().toStdString(), want->nameEdit->text().toStdString())
                << c.what << ", row " << r;
            EXPECT_EQ(got->infoLabel->text().toStdString(), want->infoLabel->text().toStdString())
                << c.what << ", row " << r;
            EXPECT_TRUE(showsPixmap(got->eyeLabel, want->layer->hidden ? l.dlg.noEyePixmap : l.dlg.eyePixmap))
                << c.what << ", row " << r;
        }
        // The cases marked -1 only have to look right; they may rebuild their rows.
        if (c.made < 0)
            continue;
        // The new layer takes row 0, so what was row r must now be found at row r + 1.
        EXPECT_EQ(counter.made, c.made) << c.what;
        // The rows under the new one keep their widgets.
        for (size_t r = 0; r < before.size(); ++r)
            EXPECT_EQ(l.row(int(r) + 1), before[r].data()) << c.what << ", old row " << r;
    }
}

TEST(LayerList, CompactSelectorShowsFromTwoLayersAndSelects)
{
    List l(0);
    EXPECT_TRUE(l.simple.isHidden());
    l.d.add(0, 0, 20, 20);
    EXPECT_FALSE(l.simple.isHidden());
    // The selector counts from 1 while the document counts from 0: two layers give a maximum of 2,
    // and index 0 shows as 1.
    EXPECT_EQ(l.simple.spinBox->maximum(), 2);
    l.d.doc.selectLayer(0);
    EXPECT_EQ(l.simple.spinBox->value(), 1);
    EXPECT_TRUE(l.layerNums.empty());
    // Value 2 selects index 1. As in the table, the number is sent while the old index 0 is still
    // current.
    l.simple.spinBox->setValue(2);
    EXPECT_EQ(l.d.doc.currentIndex, 1);
    EXPECT_EQ(l.layerNums, (std::vector<std::pair<int, int>>{{0, 0}}));
    // The entry is recorded while the layer still exists. Deleting it leaves one layer, and the
    // selector hides again.
    l.d.doc.putUndoStack(DeleteLayer);
    l.d.doc.deleteLayer(1);
    EXPECT_TRUE(l.simple.isHidden());
}

// A hidden row header measures its sections in its own font, not the bold
// one the stock header uses: the rows must come out as high as the stock
// header makes them, in the list and in a bare table where nothing but the
// header decides a row's height.
TEST(LayerList, HiddenRowHeaderGivesTheRowsTheStockHeights)
{
    const auto heights = [](QTableWidget &t) {
        std::vector<int> h;
        for (int r = 0; r < t.rowCount(); ++r)
            h.push_back(t.rowHeight(r));
        return h;
    };
    // Takes the reference from the same header while it is shown, then hides it again. This
    // resizes the sections, so the heights to be compared must be read before the call.
    const auto stockHeights = [&](QTableWidget &t) {
        t.verticalHeader()->show();
        t.verticalHeader()->resizeSections(QHeaderView::ResizeToContents);
        std::vector<int> h = heights(t);
        t.verticalHeader()->hide();
        return h;
    };
    for (const int pt : {6, 9, 13, 22}) {
        QTableWidget t;
        // Put in place first, because the later verticalHeader() calls set up whichever header the
        // table has at that time.
        t.setVerticalHeader(new HiddenRowHeader(Qt::Vertical, &t));
        QFont f = t.font();
        f.setPointSize(pt);
        t.setFont(f);
        t.setStyleSheet(QStringLiteral("QHeaderView::section:vertical {margin-top: 0px; margin-bottom: 0px;}"));
        t.verticalHeader()->hide();
        t.verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        t.setColumnCount(1);
        t.setRowCount(12); // two-digit sections as well
        t.show();
        // Lets the pending layout run, so the heights read next are the ones the hidden header
        // measured.
        QApplication::processEvents();
        const std::vector<int> hidden = heights(t);
        // Without this, rows that were never measured could equal a reference that was not
        // measured either, and the comparison would pass for nothing.
        EXPECT_GT(hidden.front(), QFontMetrics(f).height() / 2) << pt << " pt: the sections are measured";
        EXPECT_EQ(hidden, stockHeights(t)) << pt << " pt";
    }
    // The real list as well, where the row widgets have a say in the heights besides the header.
    List l;
    QApplication::processEvents();
    const std::vector<int> hidden = heights(*l.table());
    EXPECT_EQ(hidden, stockHeights(*l.table()));
}
