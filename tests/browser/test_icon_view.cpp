// The icon grid: layout against the view width, keys, presses, tooltips.
#include "BrowserTestUtil.h"

#include "browser/IconListView.h"

#include "core/ConfigFile.h"
#include "core/ReaderWriterMutex.h"
#include "core/UiHooks.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

using namespace browsertest;

namespace {

// Drives the icon grid with made-up records, and once with a real folder, and checks columns, the
// current item, signals and tooltips. Tests on made-up records start with show(), which fills the
// list, sizes the view and lays it out; the cell and rowH it leaves behind give the press
// positions. Input goes to the view's own handlers or through QTest, and results are read back
// from the list, the spies and the contents widget. A write lock held on the list makes the view
// refuse keys and defer its layout.
class IconView : public ::testing::Test {
protected:
    // Members are destroyed in reverse, so the view goes before the list it points to, and both
    // before the window they were given.
    FakeWindow w;
    IconList list{&w, 4, 40, 40};
    IconListView view{&w, nullptr, "iconViewList2"};
    int cell = 0, rowH = 0;

    void show(const std::vector<Rec> &recs, int width, int height = 400)
    {
        list.takeRecords(makeRecords(recs), int(recs.size()));
        view.resize(width, height);
        view.setIconList(&list);
        view.updateLayout(true);
        pumpEvents();
        cell = view.cellWidth();
        // A row is an icon cell plus its caption. In four columns, item i starts at x = (i % 4) *
        // cell, y = (i / 4) * rowH.
        rowH = cell + list.textHeight();
    }
    void press(QPoint p, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QMouseEvent e(QEvent::MouseButtonPress, p, b, b, m);
        view.contentsMousePressEvent(&e);
        pumpEvents();
    }
    void key(int k, const QString &text = QString(), Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QTest::keyClick(&view, Qt::Key(k), m);
        (void)text;
        pumpEvents();
    }
};

// Counting from 100 keeps the names equally long, so name order equals index order up to 900
// names: item 29 is f129.
std::vector<Rec> many(int n)
{
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i)
        names.push_back("f" + std::to_string(100 + i));
    return named(names);
}

TEST_F(IconView, ColumnsFollowTheWidth)
{
    show(many(10), 50);
    EXPECT_EQ(list.columns(), 1);
    EXPECT_EQ(view.contentsWidth(), view.cellWidth());
    EXPECT_EQ(view.contentsHeight(), 10 * (view.cellHeight() + list.textHeight()));

    // There is room for ten cells but only three items: the items cap the column count, so the
    // contents are three cells wide.
    show(many(3), 10 * view.cellWidth());
    EXPECT_EQ(list.columns(), 3);
    EXPECT_EQ(view.contentsWidth(), 3 * view.cellWidth());
    EXPECT_EQ(view.contentsWidget()->width(), 3 * view.cellWidth());
}

TEST_F(IconView, ArrowKeysAndPagesMoveWithinTheItemsOnly)
{
    show(many(30), 4 * 122 + 30, 2 * 200);
    ASSERT_EQ(list.columns(), 4);
    QSignalSpy changed(&view, &IconListView::iconSelectionChanged);
    // A move that would leave 0 to 29 is refused, not clamped to the nearest item: Down from 28
    // would reach 32 and Up from 2 would reach -2, so both stay. Down from 2 adds a row of four
    // and gives 6.
    struct Case {
        int from;
        int key;
        int to;
    } cases[] = {
        {0, Qt::Key_Left, 0},      {29, Qt::Key_Right, 29}, {0, Qt::Key_Right, 1}, {2, Qt::Key_Up, 2},
        {2, Qt::Key_Down, 6},      {28, Qt::Key_Down, 28},  {5, Qt::Key_Up, 1},    {29, Qt::Key_PageDown, 29},
        {1, Qt::Key_PageUp, 1},
    };
    for (const Case &c : cases) {
        list.setSelectedIcon(c.from, false);
        // Drops anything the selection above may have announced, so that only the key's own signal
        // is counted.
        changed.clear();
        key(c.key);
        EXPECT_EQ(list.currentIndex(), c.to) << c.from << " key " << c.key;
        // Refused moves are still announced.
        EXPECT_EQ(changed.count(), 1) << c.from << " key " << c.key;
    }
    list.setSelectedIcon(0, false);
    key(Qt::Key_PageDown);
    // A page is the number of whole rows in the viewport, at least one. If two fit, PageDown from
    // 0 lands on 2 * 4 = 8.
    const int perPage = std::max(1, view.viewport()->height() / rowH);
    EXPECT_EQ(list.currentIndex(), perPage * 4);
}

TEST_F(IconView, PressesSelectOpenPreviewAndRename)
{
    show(many(8), 4 * 122 + 30);
    QSignalSpy open(&view, &IconListView::openImageWithDessinova);
    QSignalSpy preview(&view, &IconListView::openPreview);
    QSignalSpy rename(&view, &IconListView::renameImageSig);
    // Item 5 is in row 1, column 1 of the four-column grid. Its caption begins one cell height
    // below its icon's top, at rowH + cell.
    const QPoint item5Icon(cell + 5, rowH + 5);
    const QPoint item5CaptionLeft(cell + 2, rowH + cell + 1);
    const QPoint item5CaptionRight(cell + cell - 3, rowH + cell + 1);

    press(item5Icon, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(list.currentIndex(), 5);
    EXPECT_EQ(open.count(), 1);
    EXPECT_EQ(rename.count(), 0);

    press(item5Icon, Qt::MiddleButton);
    EXPECT_EQ(open.count(), 2);
    press(QPoint(5, 5), Qt::RightButton);
    EXPECT_EQ(list.currentIndex(), 0);
    EXPECT_EQ(preview.count(), 1);

    // Ctrl with Shift is a plain press: the caption's left half renames.
    press(item5CaptionLeft, Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(open.count(), 2);
    EXPECT_EQ(rename.count(), 1);
    press(item5CaptionRight);
    EXPECT_EQ(rename.count(), 1);
    press(item5CaptionLeft);
    EXPECT_EQ(rename.count(), 2);

    // Outside every cell: nothing.
    list.setSelectedIcon(1, false);
    press(QPoint(4 * cell + 3, 2));
    press(QPoint(5, 2 * rowH + 3));
    EXPECT_EQ(list.currentIndex(), 1);

    testsupport::TempDir dir;
    // The leading # belongs to the setting and does not comment the line out. With 0, a press on
    // the caption's left half still selects but no longer renames.
    testsupport::writeFile(dir.file("c"), "#RENAME_BY_CLICK_ON_FILENAME=0\n");
    ASSERT_TRUE(readConfigFile(QString::fromStdString(dir.file("c"))));
    press(item5CaptionLeft);
    EXPECT_EQ(list.currentIndex(), 5);
    EXPECT_EQ(rename.count(), 2);
    restoreDefaults();
}

TEST_F(IconView, LettersCycleAndUnknownOnesBeep)
{
    show(named({"a1", "b1", "a2", "a3"}), 4 * 122 + 30); // shown a1 a2 a3 b1
    int beeps = 0;
    // The hook captures a local by reference, so the old one has to be back in place before this
    // test returns.
    BeepHook old = setBeepHook([&] { ++beeps; });
    list.setSelectedIcon(0, false);
    std::vector<int> seen;
    // Each press searches onward from the current item and wraps: from a1 it reaches a2, a3, a1
    // and a2 again, passing over b1.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(&view, 'a');
        pumpEvents();
        seen.push_back(list.currentIndex());
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 0, 1}));
    QTest::keyClick(&view, 'z');
    EXPECT_EQ(beeps, 1);
    setBeepHook(old);
}

TEST_F(IconView, KeysThatActOnTheItemNeedAFreeList)
{
    show(many(3), 4 * 122 + 30);
    QSignalSpy selected(&view, &IconListView::iconSelected);
    QSignalSpy del(&view, &IconListView::deleteImageSig);
    QSignalSpy compress(&view, &IconListView::compressImageSig);
    key(Qt::Key_Return);
    key(Qt::Key_Delete);
    key(Qt::Key_Period);
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(del.count(), 1);
    EXPECT_EQ(compress.count(), 1);

    // Another thread takes the write lock and detaches it, so the lock stays held after that
    // thread ends. The join guarantees it is held before the next key is sent.
    std::thread([this] {
        list.mutex().lockWrite();
        list.mutex().detachWriteFromCurrentThread();
    }).join();
    key(Qt::Key_Return);
    key(Qt::Key_Delete);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    view.contentsMouseDoubleClickEvent(&dbl);
    // Painting and resizing defer instead of waiting.
    view.contentsWidget()->repaint();
    view.resize(200, 300);
    view.setupContentsNonblocking(false);
    EXPECT_TRUE(view.isLayoutPending());
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(del.count(), 1);
    // This thread has to adopt the detached lock before it can release it. The deferred layout
    // then runs from the event loop, and 200 pixels hold one column.
    list.mutex().attachWriteToCurrentThread();
    list.mutex().unlockWrite();
    EXPECT_TRUE(pumpUntil([&] { return !view.isLayoutPending(); }));
    EXPECT_EQ(list.columns(), 1);
}

TEST_F(IconView, ImageTooltipsGiveResolutionAndPhysicalSize)
{
    std::vector<Rec> recs = named({"a.png", "b.svg", "c.png"});
    for (Rec &r : recs) {
        r.width = 1000;
        r.height = 500;
        // The fields hold dpi times 1000: 254000 is 254 dpi, or 100 dots per cm. So 1000 x 500
        // pixels measure 10.0 x 5.0 cm, and 1000 / 254 and 500 / 254 round to 3.9 and 2.0 in.
        r.xres = r.yres = 254000;
    }
    recs[1].loader = kVectorLoader;
    // 127 dpi is 50 dots per cm, so the height becomes 500 / 50 = 10.0 cm. Unequal axes are
    // written as a pair, equal ones once.
    recs[2].yres = 127000;
    recs[2].repeatX = 50;
    show(recs, 4 * 122 + 30);
    view.setToolTip(0);
    const QString a = view.contentsWidget()->toolTip();
    EXPECT_TRUE(a.startsWith(QStringLiteral("a.png\n")));
    EXPECT_TRUE(a.contains(QStringLiteral("\n254 dpi, 100 m839/cm"))) << a.toStdString();
    EXPECT_TRUE(a.contains(QStringLiteral("\n10.0 x 5.0 cm"))) << a.toStdString();
    EXPECT_TRUE(a.contains(QStringLiteral("\n3.9 x 2.0 in"))) << a.toStdString();
    EXPECT_FALSE(a.contains(QStringLiteral("m853")));

    view.setToolTip(1);
    const QString b = view.contentsWidget()->toolTip();
    EXPECT_TRUE(b.startsWith(QStringLiteral("b.svg\n")));
    for (const char *absent : {"dpi", " cm", " in", "m853"})
        EXPECT_FALSE(b.contains(QString::fromLatin1(absent))) << absent;

    view.setToolTip(2);
    const QString c = view.contentsWidget()->toolTip();
    EXPECT_TRUE(c.contains(QStringLiteral("\n254x127 dpi, 100x50 m839/cm"))) << c.toStdString();
    EXPECT_TRUE(c.contains(QStringLiteral("\n10.0 x 10.0 cm"))) << c.toStdString();
    EXPECT_TRUE(c.contains(QStringLiteral("\nm853 X 50%"))) << c.toStdString();
}

TEST_F(IconView, AStaleFolderCountIsDropped)
{
    testsupport::TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
    testsupport::writeFile(dir.file("sub/a.txt"), "a");
    writeImage(dir.file("x.png"), QImage::Format_Indexed8);
    const bool had = getBrowseImageDisplay() & 0x100;
    setBrowseImageDisplayFlag(0x100, false);
    view.resize(4 * 122 + 30, 400);
    view.setIconList(&list);
    ASSERT_TRUE(loadNow(list, dir.path()));
    view.updateLayout(true);

    // The folder's text needs a count that arrives later. Moving on to the image at once leaves
    // that count under way, and its result must not replace the image's text.
    view.setToolTip(0);
    view.setToolTip(1);
    const QString image = view.contentsWidget()->toolTip();
    EXPECT_TRUE(image.startsWith(QStringLiteral("x.png")));
    // Let the count finish and its step run: the image's text stays.
    QTest::qWait(50);
    pumpEvents();
    EXPECT_EQ(view.contentsWidget()->toolTip(), image);

    view.setToolTip(0);
    EXPECT_TRUE(pumpUntil([&] { return view.contentsWidget()->toolTip() == QStringLiteral("sub\nm114 1"); }));
    setBrowseImageDisplayFlag(0x100, had);
}

TEST_F(IconView, MovingOverItemsBuildsTheTooltipOnlyForANewItem)
{
    show(many(4), 4 * 122 + 30);
    auto move = [&](QPoint p) {
        QMouseEvent e(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        view.contentsMouseMoveEvent(&e);
    };
    move(QPoint(5, 5));
    EXPECT_TRUE(view.contentsWidget()->toolTip().startsWith(QStringLiteral("f100")));
    move(QPoint(5, 2 * rowH + 5)); // empty space
    EXPECT_TRUE(view.contentsWidget()->toolTip().isEmpty());
    // Empty space clears the text but not the memory of the last item, so coming back to that item
    // builds nothing.
    move(QPoint(6, 6)); // the same item again: nothing new
    EXPECT_TRUE(view.contentsWidget()->toolTip().isEmpty());
    move(QPoint(cell + 5, 5));
    EXPECT_TRUE(view.contentsWidget()->toolTip().startsWith(QStringLiteral("f101")));
}

} // namespace
