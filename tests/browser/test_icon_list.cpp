// The folder model: grid layout, sort keys, filters, texts, lookup by
// initial, rename and delete.
#include "BrowserTestUtil.h"

#include "core/ConfigFile.h"
#include "core/ReaderWriterMutex.h"

#include <kload_protocol.h>

#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <thread>
#include <sys/stat.h>

using namespace browsertest;

namespace {

// Most tests fill a list with made-up records, change its sorting, filters or display settings,
// lay it out again and compare the names in grid order. The comparator tests skip the list and
// call QPtrListIcon on raw records, which they free themselves. The tests on IconListFiles load
// real images and check that the list and the folder on disk agree after a rename or removal.
// Display bits are kept outside the list, so the test that changes them saves them and puts them
// back.
std::vector<std::string> shownNames(IconList &list)
{
    std::vector<std::string> v;
    for (int i = 0; i < list.count(); ++i)
        v.push_back(list.itemName(i).toStdString());
    return v;
}

// Ten items fill rows of 4, 4 and 2, which leaves the last two cells of the third row free.
TEST(IconListLayout, TenItemsInFourColumns)
{
    FakeWindow w;
    IconList list(&w, 4, 40, 40);
    fill(list, named({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}));
    EXPECT_EQ(list.rows(), 3);
    EXPECT_EQ(list.columns(), 4);
    const int rowH = 40 + list.textHeight();
    // The two corners are inclusive: x runs from 2 * 40 = 80 to 4 * 40 - 1 = 159, and y covers the
    // third row alone.
    EXPECT_EQ(list.freeArea(), QRect(QPoint(80, 2 * rowH), QPoint(159, 3 * rowH - 1)));
    // Item 9 sits in the third row, second column, its caption under it.
    IconItem *last = list.item(9);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->iconRect(), QRect(40, 2 * rowH, 40, 40));
    EXPECT_EQ(last->textRect(), QRect(40, 2 * rowH + 40, 40, list.textHeight()));
    // The icon takes the first 40 pixels of a cell, so offset 41 is in the caption, which counts
    // as part of the item. The next point lies in the empty third column and gives -1.
    EXPECT_EQ(list.itemAt(45, 2 * rowH + 41), 9);
    EXPECT_EQ(list.itemAt(85, 2 * rowH + 1), -1);

    // Fewer items than columns keep that many columns and no free area.
    fill(list, named({"a", "b", "c", "d"}), 9);
    EXPECT_EQ(list.columns(), 4);
    EXPECT_EQ(list.rows(), 1);
}

// For kind 0, the bits 0x10, 0x20, 0x40 and 0x80 together give four lines. The bits 0x4, 0x100 and
// 0x200 add none, yet one line remains. Kind 1 stays at one line even with 0xF0 set.
TEST(IconListLayout, CaptionLinesFollowTheDisplayBits)
{
    FakeWindow w;
    IconList list(&w, 4, 40, 40);
    const int saved = getBrowseImageDisplay();
    struct Case {
        int bits;
        int kind;
        int lines;
    } cases[] = {{0x80, 0, 1}, {0x80 | 0x10 | 0x20 | 0x40, 0, 4}, {0x4 | 0x100 | 0x200, 0, 1}, {0xF0, 1, 1}};
    for (const Case &c : cases) {
        // Setting a flag only adds bits, so all are cleared first to get exactly those of the
        // case. The restore at the end does the same.
        setBrowseImageDisplayFlag(0xFFFF, false);
        setBrowseImageDisplayFlag(c.bits, true);
        list.setFileKind(c.kind);
        fill(list, named({"a"}));
        // The line height is 1 until a load sets it.
        EXPECT_EQ(list.textHeight(), c.lines) << c.bits;
    }
    setBrowseImageDisplayFlag(0xFFFF, false);
    setBrowseImageDisplayFlag(saved, true);
}

// Ten records with values at the edges of 31 and 32 bits, where a comparison by narrow subtraction
// or truncation goes wrong. The fields step through their tables at different strides, so they do
// not all rise together, and names from "n00" to "n41" are unique.
std::vector<Rec> extremeRecords()
{
    std::vector<Rec> v;
    const uint32_t sizes[] = {0, 1, 2147483647u, 2147483648u, 4294967295u};
    const int64_t times[] = {0, 1, 4294967295LL, 4294967296LL + 5, 8589934592LL};
    const int widths[] = {1, 21475, 262140, 262140, 7};
    const int xres[] = {1, 1, 1, 0, 254000};
    const int types[] = {0, 1, 2, 7, 1};
    const int loaders[] = {1, 60, 3, 4, 1};
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 2; ++j) {
            Rec r;
            r.name = "n" + std::to_string(i) + std::to_string(j);
            r.size = sizes[(i + j) % 5];
            r.time = times[(i + 2 * j) % 5];
            r.width = widths[i];
            r.height = widths[(i + j) % 5];
            r.xres = xres[(i + j) % 5];
            r.yres = xres[i];
            r.type = types[i];
            r.colours = j ? 0 : 200;
            r.loader = loaders[(i + j) % 5];
            r.repeatX = uint16_t(65535 * j);
            r.repeatY = uint16_t(i * 1000);
            v.push_back(r);
        }
    }
    return v;
}

// Sorting relies on three rules, checked here for each key: an item equals itself, swapping the
// two sides swaps the sign, and a < b with b < c means a < c. A comparator that breaks them can
// leave a wrong order or make a standard sort run out of bounds.
TEST(IconListSort, EveryKeyIsAStrictWeakOrderOnExtremeValues)
{
    imageInfo *recs = makeRecords(extremeRecords());
    const int n = int(extremeRecords().size());
    QPtrListIcon cmp;
    for (int key = 0; key <= 14; ++key) {
        cmp.sortKey = key;
        for (int a = 0; a < n; ++a) {
            EXPECT_EQ(cmp.compareItems(&recs[a], &recs[a]), 0) << key;
            for (int b = 0; b < n; ++b) {
                // A difference taken in 32 bits would fail here: 0 - 4294967295 wraps to 1, which
                // would put the smallest size after the largest.
                const int ab = cmp.compareItems(&recs[a], &recs[b]);
                const int ba = cmp.compareItems(&recs[b], &recs[a]);
                ASSERT_EQ(ab < 0, ba > 0) << "key " << key << " " << a << " " << b;
                for (int c = 0; c < n; ++c) {
                    if (ab < 0 && cmp.compareItems(&recs[b], &recs[c]) < 0) {
                        ASSERT_LT(cmp.compareItems(&recs[a], &recs[c]), 0) << "key " << key;
                    }
                }
            }
        }
    }
    // No list took these records, so the test releases what each one holds and then the array
    // itself.
    for (int i = 0; i < n; ++i)
        freeImageI(&recs[i]);
    free(recs);
}

// Key 3 puts the newest first when not descending, and equal times fall back to the name, as with
// bw, map0, rgba and vec. Descending reverses the whole order, tie-breaks included. Key 7 goes by
// colour depth, with the vector file last whatever its type.
TEST(IconListSort, KeysOrderAsTheBrowserShowsThem)
{
    FakeWindow w;
    IconList list(&w, 4, 40, 40);
    std::vector<Rec> recs = named({"old", "new", "mid", "vec", "bw", "rgba", "map0"});
    recs[0].time = 100;
    // Cut to 32 bits this time would be 100, the same as that of "old", and the two would tie.
    recs[1].time = 4294967296LL + 100; // newest, past 32 bits
    recs[2].time = 4294967295LL;
    recs[3].loader = kVectorLoader;
    recs[4].type = 0;
    recs[5].type = 7;
    recs[6].colours = 0; // 256 colours
    fill(list, recs);

    struct Case {
        int key;
        bool descending;
        std::vector<std::string> order;
    } cases[] = {
        {3, false, {"new", "mid", "bw", "map0", "rgba", "vec", "old"}},
        {3, true, {"old", "vec", "rgba", "map0", "bw", "mid", "new"}},
        {7, false, {"bw", "mid", "new", "old", "map0", "rgba", "vec"}},
        {0, false, {"bw", "map0", "mid", "new", "old", "rgba", "vec"}},
    };
    for (const Case &c : cases) {
        // The direction must be set first, since the next call does the sorting.
        list.setSortDescending(c.descending);
        list.setSortKeyAndSort(c.key);
        list.layoutItems(4, 40, 40);
        EXPECT_EQ(shownNames(list), c.order) << "key " << c.key;
    }
}

TEST(IconListSort, PhysicalSizeAndTieBreaks)
{
    QPtrListIcon cmp;
    // "b" and "a" have width and height swapped, while "c" and "d" differ in name alone and have
    // no resolution.
    imageInfo *r = makeRecords({{"b", 262140, 1, 1, 16, 1, 0, 0, 1, 1}, {"a", 1, 262140, 1, 16, 1, 0, 0, 1, 1},
                                {"c", 10, 10, 1, 16, 1, 0, 0, 0, 0}, {"d", 10, 10, 1, 16, 1, 0, 0, 0, 0}});
    cmp.sortKey = 10; // width 262,140 at resolution 1 is the widest
    EXPECT_GT(cmp.compareItems(&r[0], &r[1]), 0);
    EXPECT_LT(cmp.compareItems(&r[2], &r[0]), 0); // no resolution counts 0
    EXPECT_LT(cmp.compareItems(&r[2], &r[3]), 0); // neither: the names
    cmp.sortKey = 11;
    // By height the pair turns round: "b" is 1 high and "a" is 262140.
    EXPECT_LT(cmp.compareItems(&r[0], &r[1]), 0);
    cmp.sortKey = 1; // format names alone, no tie-break
    EXPECT_EQ(cmp.compareItems(&r[2], &r[3]), 0);
    for (int i = 0; i < 4; ++i)
        freeImageI(&r[i]);
    free(r);
}

TEST(IconListFilter, NumberFiltersNameFiltersTypesAndFormats)
{
    FakeWindow w;
    IconList list(&w, 4, 40, 40);
    std::vector<Rec> recs = named({"wide.png", "tall.PNG", "png_notes.gif", "small.jpg"});
    recs[0].width = 100, recs[0].height = 10;
    recs[1].width = 40, recs[1].height = 100;
    recs[2].width = 100, recs[2].height = 3, recs[2].type = 2;
    recs[3].width = 100, recs[3].height = 100, recs[3].loader = 7;
    fill(list, recs);
    list.setFilterEnabled(true);

    // Slot 0 kind 3 tests both sides, slot 1 kind 1 the width only.
    list.setFilter(0, 3, 0, 5);
    // An item has to pass both slots. tall.PNG fails on its width of 40, png_notes.gif on its
    // height of 3; the other two are wider than 50 and above 5 on both sides.
    list.setFilter(1, 1, 0, 50);
    list.layoutItems(4, 40, 40);
    EXPECT_EQ(shownNames(list), (std::vector<std::string>{"small.jpg", "wide.png"}));
    list.setFilter(0, 0, 0, 0);
    // Kind 0 switches a slot off, so the text filters below act alone.
    list.setFilter(1, 0, 0, 0);

    struct Case {
        const char *text;
        std::vector<std::string> shown;
    } cases[] = {
        {"*.png", {"tall.PNG", "wide.png"}},
        {"PNG", {"png_notes.gif", "tall.PNG", "wide.png"}},
        {"?mall.*", {"small.jpg"}},
        {"", {"png_notes.gif", "small.jpg", "tall.PNG", "wide.png"}},
    };
    // Case is ignored. A text with wildcards must match the whole name, so "*.png" leaves out
    // png_notes.gif; plain text matches anywhere in the name, so "PNG" finds it. An empty text
    // shows everything.
    for (const Case &c : cases) {
        list.setFilterText(QString::fromLatin1(c.text));
        list.layoutItems(4, 40, 40);
        EXPECT_EQ(shownNames(list), c.shown) << c.text;
    }
    // Depth filter 3 selects records of type 2, and 0 means no depth filter.
    list.setDepthFilter(3); // RGB
    list.layoutItems(4, 40, 40);
    EXPECT_EQ(shownNames(list), (std::vector<std::string>{"png_notes.gif"}));
    list.setDepthFilter(0);
    list.setFormatFilter(7);
    list.layoutItems(4, 40, 40);
    EXPECT_EQ(shownNames(list), (std::vector<std::string>{"small.jpg"}));
    // The total counts only the items shown: 100 for the one left here, 400 for all four once the
    // filters are off.
    EXPECT_EQ(list.totalSizeText(), QStringLiteral("100"));
    // Off: everything, whatever the stored filters.
    list.setFilterEnabled(false);
    list.layoutItems(4, 40, 40);
    EXPECT_EQ(list.count(), 4);
    EXPECT_EQ(list.totalSizeText(), QStringLiteral("400"));
    // A condition stored while off is kept for later and hides nothing now;
    // on again, the stored conditions apply.
    list.setFormatFilter(0);
    const std::function<void()> setters[] = {
        [&] { list.setFilterText(QStringLiteral("*.gif")); },
        [&] { list.setDepthFilter(3); },
        [&] { list.setFilter(2, 1, 0, 50); },
    };
    for (const auto &set : setters) {
        set();
        list.layoutItems(4, 40, 40);
        EXPECT_EQ(list.count(), 4);
        // Reads the items as well as the count, so a filter that hid items without changing the
        // count would be noticed.
        EXPECT_EQ(shownNames(list).size(), 4u);
    }
    // All three stored conditions now apply together, and png_notes.gif meets each: its ending,
    // type 2 and a width of 100. The format filter had to be reset before, as its loader is not 7.
    list.setFilterEnabled(true);
    list.layoutItems(4, 40, 40);
    EXPECT_EQ(shownNames(list), (std::vector<std::string>{"png_notes.gif"}));
}

// A dot separates each group of three digits from the right, so 999 has none and 1000 is the first
// to get one. The last value needs more than 32 bits.
TEST(IconListTexts, GroupedNumbersAndItemTexts)
{
    struct Case {
        unsigned long long v;
        const char *text;
    } cases[] = {{0, "0"},           {999, "999"},           {1000, "1.000"},
                 {1234567, "1.234.567"}, {1000000000, "1.000.000.000"}, {12345678901ULL, "12.345.678.901"}};
    for (const Case &c : cases)
        EXPECT_EQ(groupedNumber(c.v), QString::fromLatin1(c.text));

    FakeWindow w;
    IconList list(&w, 4, 40, 40);
    std::vector<Rec> recs = named({"a", "b", "c"});
    recs[0].size = 1234567;
    recs[0].colours = 0;
    recs[1].type = 0;
    recs[2].type = 7;
    recs[2].loader = kVectorLoader;
    fill(list, recs);
    IconItem *a = list.item(0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->fileSizeText(), QStringLiteral("1.234.567 m840"));
    // The stored colour count 0 is written as 256.
    EXPECT_EQ(a->detailText(false), QStringLiteral("10x10 256 m610"));
    EXPECT_EQ(list.item(1)->detailText(false), QStringLiteral("10x10 m139"));
    EXPECT_EQ(list.item(2)->detailText(false), QStringLiteral("10x10 m636"));
    // A vector document names only its format.
    EXPECT_EQ(list.item(2)->detailText(true), QString::fromLocal8Bit(returnLoaderString(kVectorLoader)));
    // Indices outside the list are answered with an empty name or a null item.
    EXPECT_TRUE(list.itemName(7).isEmpty());
    EXPECT_EQ(list.item(-1), nullptr);
}

// The search starts after the selected item and wraps: from 3, 'a' finds 0. The selected item
// itself comes last, so 'b' from 2 returns 2. The initial is case-sensitive, hence -1 for 'A'.
TEST(IconListLookup, FindByInitialWrapsAndSkipsTheSelectedItem)
{
    FakeWindow w;
    IconList list(&w, 4, 40, 40);
    fill(list, named({"apple", "avocado", "banana", "cherry"}));
    struct Case {
        int selected;
        char c;
        int found;
    } cases[] = {{0, 'a', 1}, {1, 'a', 0}, {3, 'a', 0}, {0, 'b', 2}, {2, 'b', 2}, {0, 'z', -1}, {0, 'A', -1}};
    for (const Case &c : cases) {
        list.setSelectedIcon(c.selected, false);
        EXPECT_EQ(list.findByInitial(c.c), c.found) << c.selected << " " << c.c;
    }
    fill(list, named({"x"}));
    // A list of one item returns index 0 even when the letter does not match.
    EXPECT_EQ(list.findByInitial('q'), 0);
}

// Gives each test a folder of three real images, loaded and laid out in name order, so indices 0
// to 2 are a.png, b.png and c.png. The list is declared last and so is destroyed before the folder
// and the window it uses.
class IconListFiles : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    FakeWindow w;
    IconList list{&w, 4, 40, 40};
    void SetUp() override
    {
        for (const char *n : {"a.png", "b.png", "c.png"})
            ASSERT_TRUE(writeImage(dir.file(n), QImage::Format_Indexed8));
        ASSERT_TRUE(loadNow(list, dir.path()));
        list.layoutItems(4, 40, 40);
        ASSERT_EQ(list.count(), 3);
    }
    // Asks the disk, not the list, so a test can tell whether a change really reached the files.
    bool exists(const std::string &n) { return QFileInfo::exists(QString::fromStdString(dir.file(n))); }
};

TEST_F(IconListFiles, RemovingTheSelectedLastImageSelectsTheNewLast)
{
    list.setSelectedIcon(2, false);
    QSignalSpy spy(&list, &IconList::selectedIconChanged);
    EXPECT_EQ(list.removeItem(2), 1);
    EXPECT_FALSE(exists("c.png"));
    // The index is corrected by the removal itself, before any new layout: 2 is no longer valid
    // with two images left, so it becomes 1.
    EXPECT_EQ(list.currentIndex(), 1);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toInt(), 1);
    list.layoutItems(4, 40, 40);
    EXPECT_EQ(shownNames(list), (std::vector<std::string>{"a.png", "b.png"}));
    EXPECT_EQ(list.imageCount(), 2);
    // A file that is gone already changes nothing.
    std::remove(dir.file("a.png").c_str());
    // Returns 0 and keeps the entry, so the list still counts two items although one file is
    // missing.
    EXPECT_EQ(list.removeItem(0), 0);
    EXPECT_EQ(list.count(), 2);
}

// Once the last image is gone the index is -1. The reload asks to keep the selection, but -1 must
// not be carried over to a folder that has images again, so it becomes 0.
TEST_F(IconListFiles, RemovingEveryImageLeavesNoSelectionThatOutlivesAReload)
{
    for (int i = 0; i < 3; ++i) {
        list.setSelectedIcon(0, false);
        ASSERT_EQ(list.removeItem(0), 1);
        list.layoutItems(4, 40, 40);
    }
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.currentIndex(), -1);
    ASSERT_TRUE(writeImage(dir.file("d.png"), QImage::Format_Indexed8));
    ASSERT_TRUE(loadNow(list, dir.path(), true));
    EXPECT_EQ(list.currentIndex(), 0);
}

// A refused rename returns 0 and leaves both the shown name and the files as they were.
TEST_F(IconListFiles, RenameRefusesPathsDotsEmptyAndExistingNames)
{
    // With a folder "a" present, a rename to "a/b" would succeed on disk, so only the list's own
    // check can refuse it. Likewise, a plain POSIX rename onto b.png would silently replace that
    // file.
    ASSERT_EQ(::mkdir(dir.file("a").c_str(), 0700), 0);
    for (const char *bad : {"../x.png", "a/b", "..", ".", "", "b.png"}) {
        EXPECT_EQ(list.renameItem(0, QString::fromLatin1(bad)), 0) << bad;
        EXPECT_EQ(list.itemName(0), QStringLiteral("a.png"));
    }
    EXPECT_TRUE(exists("a.png"));
    EXPECT_TRUE(exists("b.png"));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir.path() + "../x.png")));
    EXPECT_EQ(testsupport::readFile(dir.file("b.png")).size(), testsupport::readFile(dir.file("c.png")).size());

    EXPECT_EQ(list.renameItem(0, QStringLiteral("z.png")), 1);
    EXPECT_FALSE(exists("a.png"));
    EXPECT_TRUE(exists("z.png"));
    EXPECT_EQ(list.itemName(0), QStringLiteral("z.png"));
    EXPECT_EQ(list.itemPath(0), QString::fromStdString(dir.file("z.png")));
    // The renamed item keeps its place at 0 and is not sorted in at once, so b.png is still at 1.
    EXPECT_EQ(list.indexOfPath(QString::fromStdString(dir.file("b.png"))), 1);
}

TEST_F(IconListFiles, ImagesOfSubFoldersKeepTheirFolderForPathAndRename)
{
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
    ASSERT_TRUE(writeImage(dir.file("sub/x.png"), QImage::Format_Indexed8));
    // Has to be set before the load, because it decides which folders are listed.
    list.setIncludeSubDirs(true);
    ASSERT_TRUE(loadNow(list, dir.path()));
    list.layoutItems(4, 40, 40);
    int x = -1;
    for (int i = 0; i < list.count(); ++i)
        if (list.itemName(i) == QLatin1String("x.png"))
            x = i;
    ASSERT_GE(x, 0);
    EXPECT_EQ(list.itemPath(x), QString::fromStdString(dir.file("sub/x.png")));
    EXPECT_EQ(list.item(0)->subFolderText(), QString()); // a top-level image
    // The new name is given without a folder and applies inside the item's own: sub/x.png becomes
    // sub/y.png and does not move up to the top folder.
    EXPECT_EQ(list.renameItem(x, QStringLiteral("y.png")), 1);
    EXPECT_TRUE(exists("sub/y.png"));
    EXPECT_FALSE(exists("sub/x.png"));
    EXPECT_FALSE(exists("y.png"));
}

TEST_F(IconListFiles, FileOperationsChangeNothingWhileTheListIsHeld)
{
    // Another thread takes the read hold and detaches it, so the hold outlives that thread. After
    // join() the list is certain to be held, and not by this thread.
    std::thread([this] {
        list.mutex().lockRead();
        list.mutex().detachReadFromCurrentThread();
    }).join();
    // Both operations must give up at once. Waiting would hang the test, since this same thread
    // releases the hold further down.
    EXPECT_EQ(list.renameItem(0, QStringLiteral("q.png")), 0);
    EXPECT_EQ(list.removeItem(0), 0);
    EXPECT_TRUE(exists("a.png"));
    // The hold is attached to this thread first, so that the thread that unlocks is also the one
    // that owns it.
    list.mutex().attachReadToCurrentThread();
    list.mutex().unlockRead();
}

} // namespace
