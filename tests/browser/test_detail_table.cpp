// The detail table: cells by column and unit, colours and icons, sorting by
// header clicks, keys.
#include "BrowserTestUtil.h"

#include "browser/DetailFileTable.h"

#include "core/ConfigFile.h"
#include "core/IconPath.h"

#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace browsertest;

namespace {

// The tests fill an icon list with made-up records, attach a detail table to it and read cells,
// headers and selection back through the table's model. build() sets the unit, makes a new table,
// hands over the records and updates the table, and cell() relies on that having happened. Clicks
// and keys go to the table while their effect is checked on the list, which holds the order and
// the current index. The list is declared before the table and so outlives it. The unit setting
// lies outside the fixture, so TearDown puts it back to metric.
class DetailTable : public ::testing::Test {
protected:
    FakeWindow w;
    IconList list{&w, 1, 40, 40};
    std::unique_ptr<DetailFileTable> table;

    void build(const std::vector<Rec> &recs, bool metric = true)
    {
        setMetricSystem(metric ? 1 : 0);
        // A second build() in one test destroys the earlier table here, before the list gets its
        // new records.
        table = std::make_unique<DetailFileTable>();
        list.takeRecords(makeRecords(recs), int(recs.size()));
        table->setIconList(&list);
        table->updateTable(true);
    }
    QVariant cell(int row, int column, int role = Qt::DisplayRole)
    {
        DetailFileTableModel *m = table->tableModel();
        return m->data(m->index(row, column), role);
    }
    void TearDown() override { setMetricSystem(1); }
};

// Uses a table of its own, because build() would call updateTable(true) at once. Attaching a list
// of two records and calling updateTable(false) both leave the model at 0 rows.
TEST_F(DetailTable, NoRowsBeforeTheFirstUpdate)
{
    list.takeRecords(makeRecords(named({"a", "b"})), 2);
    DetailFileTable t;
    t.setIconList(&list);
    EXPECT_EQ(t.tableModel()->rowCount(), 0);
    EXPECT_EQ(t.tableModel()->columnCount(), 11);
    t.updateTable(false);
    EXPECT_EQ(t.tableModel()->rowCount(), 0);
    t.updateTable(true);
    EXPECT_EQ(t.tableModel()->rowCount(), 2);
}

// Column 6 shows the stored resolution divided by 1000, so 254000 reads 254. Width 2540 / 254
// gives 10.0 in, times 2.54 gives 25.4 cm; height 1270 gives 5.0 in and 12.7 cm.
TEST_F(DetailTable, PhysicalSizeInTheChosenUnit)
{
    std::vector<Rec> recs = named({"a", "b"});
    recs[0].width = 2540;
    recs[0].height = 1270;
    recs[0].xres = recs[0].yres = 254000;
    // A resolution of 0 must come out as size 0.0, not as a division by zero.
    recs[1].xres = recs[1].yres = 0;
    struct Case {
        bool metric;
        const char *unit;
        const char *width, *height;
    } cases[] = {{true, "cm", "25.4", "12.7"}, {false, "in", "10.0", "5.0"}};
    for (const Case &c : cases) {
        build(recs, c.metric);
        DetailFileTableModel *m = table->tableModel();
        EXPECT_EQ(m->headerData(8, Qt::Horizontal).toString(), QStringLiteral("m23 (%1)").arg(c.unit));
        EXPECT_EQ(m->headerData(9, Qt::Horizontal).toString(), QStringLiteral("m22 (%1)").arg(c.unit));
        EXPECT_EQ(cell(0, 8).toString(), QString::fromLatin1(c.width));
        EXPECT_EQ(cell(0, 9).toString(), QString::fromLatin1(c.height));
        EXPECT_EQ(cell(0, 6).toString(), QStringLiteral("254"));
        // Without a resolution.
        EXPECT_EQ(cell(1, 8).toString(), QStringLiteral("0.0"));
        EXPECT_EQ(cell(1, 6).toString(), QStringLiteral("0"));
        EXPECT_EQ(cell(1, 7).toString(), QStringLiteral("0"));
    }
    EXPECT_EQ(table->tableModel()->headerData(6, Qt::Horizontal).toString(), QStringLiteral("m864 X"));
    // Columns run from 0 to 10, so section 11 is the first without a header.
    EXPECT_FALSE(table->tableModel()->headerData(11, Qt::Horizontal).isValid());
}

TEST_F(DetailTable, ColoursIconsAndColourCounts)
{
    std::vector<Rec> recs = named({"bw", "map", "rgb", "rgba", "vec", "wait"});
    recs[0].type = 0;
    // A stored colour count of 0 means 256, as the expected text of row 1 shows.
    recs[1].colours = 0;
    recs[2].type = 2;
    recs[3].type = 7;
    recs[4].type = 2;
    // Same type as row 2, so the colour text is the same, yet the background differs: for the
    // background the vector loader outranks the type.
    recs[4].loader = kVectorLoader;
    recs[5].ready = false;
    build(recs);
    struct Case {
        int row;
        QColor background;
        QVariant colours;
    } cases[] = {
        {0, QColor(224, 224, 224), QStringLiteral("m862")}, {1, QColor(255, 255, 255), QStringLiteral("256")},
        {2, QColor(255, 224, 224), QStringLiteral("m867")}, {3, QColor(224, 224, 255), QStringLiteral("m863")},
        {4, QColor(255, 224, 255), QStringLiteral("m867")}, {5, QColor(220, 255, 220), QVariant()},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(cell(c.row, 5, Qt::BackgroundRole).value<QColor>(), c.background) << c.row;
        EXPECT_EQ(cell(c.row, 5), c.colours) << c.row;
    }
    const QImage vector = QIcon(iconPathForName("vector-48")).pixmap(22).toImage();
    const QImage image = QIcon(iconPathForName("format-justify-center")).pixmap(22).toImage();
    // Two null images compare equal, so without this check a missing icon would let the comparison
    // below pass.
    ASSERT_FALSE(vector.isNull());
    EXPECT_EQ(cell(4, 0, Qt::DecorationRole).value<QIcon>().pixmap(22).toImage(), vector);
    EXPECT_EQ(cell(2, 0, Qt::DecorationRole).value<QIcon>().pixmap(22).toImage(), image);
    EXPECT_FALSE(cell(2, 1, Qt::DecorationRole).isValid());
    // 130 is Qt's AlignVCenter (128) plus AlignRight (2); 129 is AlignVCenter plus AlignLeft (1).
    EXPECT_EQ(cell(3, 3, Qt::TextAlignmentRole).toInt(), 130);
    EXPECT_EQ(cell(3, 2, Qt::TextAlignmentRole).toInt(), 129);
    EXPECT_FALSE(cell(6, 0).isValid());
}

// A click on the sorted column flips the order, and a click on another column starts ascending
// again. By size, b 10, d 20, a 30, c 40 gives "bdac".
TEST_F(DetailTable, HeaderClicksToggleTheOrderAndKeepTheCurrentItem)
{
    std::vector<Rec> recs = named({"a", "b", "c", "d"});
    const uint32_t sizes[] = {30, 10, 40, 20};
    for (int i = 0; i < 4; ++i)
        recs[size_t(i)].size = sizes[i];
    build(recs);
    // The selection is an index, so it has to move with the item: "c" goes from 2 to 3 in "bdac"
    // and to 0 in "cadb".
    list.setSelectedIcon(2, false); // "c"
    auto names = [&] {
        std::string s;
        for (int i = 0; i < list.count(); ++i)
            s += list.itemName(i).toStdString();
        return s;
    };
    struct Click {
        int column;
        int order;
        const char *names;
    } clicks[] = {{10, 0, "bdac"}, {10, 1, "cadb"}, {10, 0, "bdac"}, {0, 0, "abcd"}, {0, 1, "dcba"}, {10, 0, "bdac"}};
    for (const Click &c : clicks) {
        table->onHeaderClicked(c.column);
        EXPECT_EQ(table->currentSortColumn(), c.column);
        EXPECT_EQ(table->currentSortOrder(), c.order);
        EXPECT_EQ(names(), c.names);
        EXPECT_EQ(list.itemName(list.currentIndex()), QStringLiteral("c"));
        ASSERT_FALSE(table->selectionModel()->selectedRows().isEmpty());
        EXPECT_EQ(table->selectionModel()->selectedRows().first().row(), list.currentIndex());
    }
    // The list numbers its sort keys differently from the table's columns: column 10 sorts by key
    // 2.
    EXPECT_EQ(list.sortKey(), 2);
}

TEST_F(DetailTable, KeysAndSelection)
{
    build(named({"apple", "berry", "cherry"}));
    // The spies need the table that build() made, and their counts add up over the whole test.
    QSignalSpy open(table.get(), &DetailFileTable::openImageWithDessinova);
    QSignalSpy selected(table.get(), &DetailFileTable::iconSelected);
    QSignalSpy changed(table.get(), &DetailFileTable::iconChanged);
    QTest::keyClick(table.get(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(open.count(), 1);
    EXPECT_EQ(selected.count(), 0);
    QTest::keyClick(table.get(), Qt::Key_Return);
    EXPECT_EQ(open.count(), 1);
    EXPECT_EQ(selected.count(), 1);

    // Selecting a row in the table must also move the list's current index.
    table->selectRow(1);
    EXPECT_EQ(list.currentIndex(), 1);
    EXPECT_GE(changed.count(), 1);
    // A letter key jumps to the next name with that initial, here from "berry" to "cherry".
    QTest::keyClick(table.get(), 'c');
    EXPECT_EQ(list.currentIndex(), 2);
}

} // namespace
