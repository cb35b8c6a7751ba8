// The browser dialog's filter box, choosing an entry, stepping through the
// images and the keys the dialog swallows.
#include "DialogTestUtil.h"

#include "core/ConfigFile.h"
#include "core/UiHooks.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace browsertest;

namespace {

// Index of the entry of that name; -1 when not shown.
int indexOfName(IconList *list, const QString &name)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->itemName(i) == name)
            return i;
    return -1;
}

// Sorted, so expected lists don't depend on the browser's own order. The sort is case-sensitive
// and puts capitals first, which is why "Avocado.png" stands before "apple.png" in the
// expectations below.
QStringList shownNames(IconList *list)
{
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names << list->itemName(i);
    names.sort();
    return names;
}

// The assertion leaves only this helper when the name isn't listed. The calling test carries on,
// with the failure recorded and the selection unchanged.
void select(IconViewDlg *dlg, const QString &name)
{
    const int i = indexOfName(dlg->getIconList(), name);
    ASSERT_GE(i, 0) << name.toStdString();
    dlg->getIconList()->setSelectedIcon(i, true);
}

// A black and white striped bilevel PNG.
void writeTwoColours(const std::string &path, int width)
{
    QImage img(width, 4, QImage::Format_Mono);
    img.setColorCount(2);
    img.setColor(0, qRgb(255, 255, 255));
    img.setColor(1, qRgb(0, 0, 0));
    // Columns alternate between index 0 and index 1, so both colours really occur in the pixels.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < width; ++x)
            img.setPixel(x, y, uint(x & 1));
    ASSERT_TRUE(img.save(QString::fromStdString(path), "PNG"));
}

const char *const svgText = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\">"
                            "<rect width=\"20\" height=\"10\" fill=\"red\"/></svg>\n";

} // namespace

TEST(BrowserFilters, IgnoredWhileHiddenAndAppliedTogetherWhenShown)
{
    restoreDefaults();
    // Set before the dialog exists, so the filter box is hidden from the first show.
    setBrowseWithFilter(0);
    testsupport::TempDir dir;
    // The sizes are picked so that each condition alone leaves a different set. Width > 100 keeps
    // 120, 150 and 200; two colours keeps 120 and 50; only wideMono.png meets both.
    writeTwoColours(dir.file("wideMono.png"), 120);
    writeTwoColours(dir.file("narrowMono.png"), 50);
    writeImage(dir.file("wideFour.png"), QImage::Format_Indexed8, 150, 4);
    writeImage(dir.file("wideRgb.png"), QImage::Format_RGB888, 200, 4);
    ::mkdir(dir.file("sub").c_str(), 0700);
    Browser br;
    br.dlg->showForMode(q(dir), BrowseOpenDocument);
    ASSERT_TRUE(br.waitLoads(1));
    IconList *list = br.dlg->getIconList();
    // Four images and the folder "sub".
    ASSERT_EQ(list->count(), 5);
    // Asks about visibility relative to the dialog, so the result doesn't depend on the dialog
    // itself being on screen.
    EXPECT_FALSE(br.dlg->gbFilter->isVisibleTo(br.dlg.get()));

    // Width > 100 and colours = 2, set while the box is hidden: nothing happens.
    br.dlg->cbFilter1->setCurrentIndex(1);
    br.dlg->cbComp1->setCurrentIndex(0);
    br.dlg->sbFilter1->setValue(100);
    br.dlg->filter1Changed(0);
    br.dlg->cbFilter2->setCurrentIndex(5);
    br.dlg->cbComp2->setCurrentIndex(2);
    br.dlg->sbFilter2->setValue(2);
    br.dlg->filter2Changed(0);
    // An unchanged count gives nothing to wait for, so queued work gets a few rounds to show an
    // unwanted effect.
    pumpEvents();
    EXPECT_EQ(list->count(), 5);
    EXPECT_FALSE(br.dlg->sbFilter1->isEnabled());

    // Switching the box on applies what the controls hold once they are touched.
    br.dlg->cbFilter->setChecked(true);
    // The switch writes the global setting as well as showing the box, hence the reset at the end
    // of the test.
    EXPECT_EQ(getBrowseWithFilter(), 1);
    br.dlg->filter1Changed(0);
    br.dlg->filter2Changed(0);
    EXPECT_TRUE(br.dlg->sbFilter1->isEnabled());
    EXPECT_TRUE(br.dlg->cbComp2->isEnabled());
    // The result is ignored on purpose: after a timeout the next check still fails and prints the
    // names actually shown.
    pumpUntil([&] { return list->count() == 2; });
    // The folder has neither width nor colours, yet it stays: the conditions sort out images only.
    EXPECT_EQ(shownNames(list), QStringList({"sub", "wideMono.png"}));
    // The title counts images and not folders: 1 shown out of 4, although the list holds two
    // entries.
    EXPECT_EQ(br.dlg->windowTitle(), m(11) + "; " + m(748) + " 1(4) " + m(876));

    // Kind 0 disables its row's controls and passes every image.
    br.dlg->cbFilter2->setCurrentIndex(0);
    br.dlg->filter2Changed(0);
    EXPECT_FALSE(br.dlg->sbFilter2->isEnabled());
    EXPECT_FALSE(br.dlg->cbComp2->isEnabled());
    // Only width > 100 is left, so the three wide images and the folder remain and narrowMono.png
    // with its 50 pixels drops out.
    ASSERT_TRUE(pumpUntil([&] { return list->count() == 4; }));
    EXPECT_EQ(shownNames(list), QStringList({"sub", "wideFour.png", "wideMono.png", "wideRgb.png"}));

    // Off shows everything and keeps the conditions for the next time.
    br.dlg->cbFilter->setChecked(false);
    ASSERT_TRUE(pumpUntil([&] { return list->count() == 5; }));
    // No filter slot is called here: the kept width condition has to take effect from the switch
    // alone.
    br.dlg->cbFilter->setChecked(true);
    ASSERT_TRUE(pumpUntil([&] { return list->count() == 4; }));
    setBrowseWithFilter(0);
}

TEST(BrowserFilters, NameFilterAndChangesDuringALoad)
{
    restoreDefaults();
    // The filter is on from the start, but its controls hold no condition yet, so the first load
    // shows all 155 images.
    setBrowseWithFilter(1);
    testsupport::TempDir dir;
    for (const char *name : {"apple.png", "Avocado.png", "banana.png", "cAb.png", "xab.png"})
        writeImage(dir.file(name), QImage::Format_RGB888);
    // Adds zz1000.png to zz1149.png. They give the reload below enough to do to be caught running,
    // and none of their names contains an "a", so the name filters drop them all.
    writeManyImages(dir, 150, "zz");
    Browser br;
    br.dlg->showForMode(q(dir), BrowseOpenDocument);
    ASSERT_TRUE(br.waitLoads(1));
    IconList *list = br.dlg->getIconList();
    ASSERT_EQ(list->count(), 155);

    // Matching ignores case. With a wildcard the pattern covers the whole name, so "a*" needs a
    // leading "a" and leaves out banana.png; plain text may stand anywhere, so "AB" finds cAb.png
    // and xab.png.
    struct Case {
        const char *text;
        QStringList names;
    } cases[] = {
        {"a*", {"Avocado.png", "apple.png"}},
        {"AB", {"cAb.png", "xab.png"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        br.dlg->edFilter->setText(QLatin1String(c.text));
        // Waits for the names and not for a count: both cases give two entries, so a count would
        // already be met by the previous case's list.
        pumpUntil([&] { return shownNames(list) == c.names; });
        EXPECT_EQ(shownNames(list), c.names);
    }

    // Requests made while a load holds the list apply together after it.
    br.dlg->edFilter->clear();
    ASSERT_TRUE(pumpUntil([&] { return list->count() == 155; }));
    br.dlg->reloadBtnClicked();
    // The changes must arrive while the load is running; without this wait they could be applied
    // before it starts.
    ASSERT_TRUE(pumpUntil([&] { return br.dlg->isLoadRunning(); }));
    // All five fruit and "ab" names contain an "a", so the name filter alone would leave five
    // entries.
    br.dlg->edFilter->setText(QStringLiteral("a"));
    br.dlg->cbFilter1->setCurrentIndex(1);
    br.dlg->sbFilter1->setValue(100);
    br.dlg->filter1Changed(0);
    // The count runs from the making of the dialog: load 1 was the first show, load 2 is the
    // reload.
    ASSERT_TRUE(br.waitLoads(2));
    br.dlg->cbFilter1->setCurrentIndex(1);
    // These images are 8 pixels wide, so width > 100 leaves none of them.
    ASSERT_TRUE(pumpUntil([&] { return list->count() == 0; }));
    // Now 8 > 0 holds for every image and only the name filter still counts. Changing the value is
    // enough to filter again; no slot is called by hand.
    br.dlg->sbFilter1->setValue(0);
    ASSERT_TRUE(pumpUntil([&] { return list->count() == 5; }));
    EXPECT_EQ(shownNames(list), QStringList({"Avocado.png", "apple.png", "banana.png", "cAb.png", "xab.png"}));
    setBrowseWithFilter(0);
}

TEST(BrowserChoose, EachModeAnswersWithItsSignal)
{
    restoreDefaults();
    // A converter that is never run: vector files are listed without previews.
    {
        testsupport::TempDir conf;
        testsupport::writeFile(conf.file(".selvik"), "#VECTOR_PREVIEW_COMMAND=/nonexistent/convert\n");
        // Reading settings drops the test messages. They aren't loaded again here because this
        // test compares no message text.
        readConfigFile(QString::fromStdString(conf.file(".selvik")));
        // Bit 512 is the vector preview switch. It is cleared after the read, so the file's
        // settings can't override it.
        setBrowseImageDisplayFlag(512, false);
        passCommandsToLoadLibrary();
    }
    testsupport::TempDir dir;
    // The upper-case extension checks that vector files are recognised whatever the case.
    testsupport::writeFile(dir.file("X.SVG"), svgText);
    writeImage(dir.file("b.png"), QImage::Format_RGB888);
    Browser br;
    br.dlg->showForMode(q(dir), BrowseOpenDocument);
    ASSERT_TRUE(br.waitLoads(1));
    ASSERT_EQ(shownNames(br.dlg->getIconList()), QStringList({"X.SVG", "b.png"}));
    IconViewDlg *d = br.dlg.get();
    QSignalSpy imported(d, &IconViewDlg::importDocSig), loaded(d, &IconViewDlg::loadDocSig),
        layer(d, &IconViewDlg::loadLayerSig), brush(d, &IconViewDlg::loadBrushSig),
        chosen(d, &IconViewDlg::iconSelectedSig);
    // The iconSelectedSig spy is left out: it is never cleared and adds up over all the cases, to
    // be checked once at the end.
    QSignalSpy *spies[] = {&imported, &loaded, &layer, &brush};

    // When opening a document the kind of file decides: a vector file is imported, a bitmap
    // loaded. For a layer or a brush the mode alone decides, even for a vector file. Mode 8 sends
    // none of the four signals, only iconSelectedSig.
    struct Case {
        int mode;
        const char *name;
        QSignalSpy *expected; // null: none
    } cases[] = {
        {BrowseOpenDocument, "X.SVG", &imported},
        {BrowseOpenDocument, "b.png", &loaded},
        {BrowseLayer, "X.SVG", &layer},
        {BrowseBrush, "X.SVG", &brush},
        {8, "b.png", nullptr},
    };
    int n = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + c.name);
        d->showForMode(q(dir), c.mode);
        // Each show reads the folder again, so the five cases wait for loads 2 to 6. Selecting
        // earlier could hit a list that is about to be replaced.
        ASSERT_TRUE(br.waitLoads(++n));
        for (QSignalSpy *s : spies)
            s->clear();
        select(d, QLatin1String(c.name));
        d->iconSelectedSlot();
        for (QSignalSpy *s : spies) {
            // With a null expectation no spy matches, so all four must stay at 0.
            EXPECT_EQ(s->count(), s == c.expected ? 1 : 0);
            if (s == c.expected && s->count() == 1)
                EXPECT_EQ(s->first().at(0).toString(), q(dir) + "/" + c.name);
        }
    }
    EXPECT_EQ(chosen.count(), 5);
}

TEST(BrowserChoose, SubFolderImagesFoldersAndUnreachableFolders)
{
    restoreDefaults();
    testsupport::TempDir dir;
    ::mkdir(dir.file("inner").c_str(), 0700);
    ::mkdir(dir.file("gone").c_str(), 0700);
    writeImage(dir.file("inner/deep.png"), QImage::Format_RGB888);
    Browser br;
    br.dlg->showForMode(q(dir), BrowseOpenDocument);
    ASSERT_TRUE(br.waitLoads(1));
    int beeps = 0;
    // The hook holds a reference to the local counter, so the old one has to be put back before
    // the test ends.
    BeepHook old = setBeepHook([&beeps] { ++beeps; });

    // A folder gone since the listing cannot be entered.
    ASSERT_EQ(::rmdir(dir.file("gone").c_str()), 0);
    // Nothing has read the folder again, so the removed entry is still listed and can be selected.
    select(br.dlg.get(), "gone");
    br.dlg->iconSelectedSlot();
    pumpEvents();
    EXPECT_EQ(beeps, 1);
    // The folder is refused before any load starts: the count still stands at the first show.
    EXPECT_EQ(br.loads, 1);

    // A folder is entered.
    select(br.dlg.get(), "inner");
    br.dlg->iconSelectedSlot();
    ASSERT_TRUE(br.waitLoads(2));
    // The current folder ends in a separator, unlike what q() returns for a test folder.
    EXPECT_EQ(br.dlg->currentFolder(), q(dir) + "/inner/");

    // From the parent with sub-folders included the path names the sub-folder.
    br.dlg->dirUpBtnClicked();
    ASSERT_TRUE(br.waitLoads(3));
    // This is a toggle that also reads the folder again; the second call at the end switches
    // sub-folders back off.
    br.dlg->subDirClicked();
    ASSERT_TRUE(br.waitLoads(4));
    QSignalSpy loaded(br.dlg.get(), &IconViewDlg::loadDocSig);
    // The entry goes by its bare file name even when it comes from a sub-folder; only the signal's
    // path tells where it lies.
    select(br.dlg.get(), "deep.png");
    br.dlg->iconSelectedSlot();
    ASSERT_EQ(loaded.count(), 1);
    EXPECT_EQ(loaded.first().at(0).toString(), q(dir) + "/inner/deep.png");
    setBeepHook(old);
    br.dlg->subDirClicked();
    ASSERT_TRUE(br.waitLoads(5));
}

TEST(BrowserChoose, NextAndPreviousStepOverFoldersAndWrap)
{
    restoreDefaults();
    testsupport::TempDir dir, lone;
    for (const char *sub : {"f1", "f2"})
        ::mkdir(dir.file(sub).c_str(), 0700);
    for (const char *name : {"a.png", "b.png", "c.png"})
        writeImage(dir.file(name), QImage::Format_RGB888);
    Browser br;
    br.dlg->showForMode(q(dir), BrowseOpenDocument);
    ASSERT_TRUE(br.waitLoads(1));
    IconList *list = br.dlg->getIconList();
    auto current = [&] { return list->itemName(list->currentIndex()); };

    // Starting on the last image makes the very first step wrap round.
    select(br.dlg.get(), "c.png");
    br.dlg->nextImageSlot();
    EXPECT_EQ(current(), "a.png");
    br.dlg->previousImageSlot();
    EXPECT_EQ(current(), "c.png");
    br.dlg->previousImageSlot();
    EXPECT_EQ(current(), "b.png");

    // A lone image stays current.
    ::mkdir(lone.file("sub").c_str(), 0700);
    writeImage(lone.file("only.png"), QImage::Format_RGB888);
    // Changes the folder of the open dialog directly, without a new show; this counts as the
    // second load.
    br.dlg->setupData(q(lone));
    ASSERT_TRUE(br.waitLoads(2));
    select(br.dlg.get(), "only.png");
    // The only other entry is a folder, so the step has to come back to where it began.
    br.dlg->nextImageSlot();
    EXPECT_EQ(current(), "only.png");
    br.dlg->previousImageSlot();
    EXPECT_EQ(current(), "only.png");
}

TEST(BrowserChoose, ReturnInTheFilterOrPathBoxNeitherChoosesNorCloses)
{
    restoreDefaults();
    setBrowseWithFilter(1);
    testsupport::TempDir dir;
    writeImage(dir.file("b.png"), QImage::Format_RGB888);
    Browser br;
    br.dlg->showForMode(q(dir), BrowseOpenDocument);
    ASSERT_TRUE(br.waitLoads(1));
    select(br.dlg.get(), "b.png");
    QSignalSpy loaded(br.dlg.get(), &IconViewDlg::loadDocSig);
    // Qt reports the main Return key and the keypad's Enter as different keys, so both are tried.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        // A QDialog normally answers Return by clicking its default button, which could choose the
        // selected b.png and close the dialog.
        QTest::keyClick(br.dlg->edFilter, key);
        pumpEvents();
    }
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_TRUE(br.dlg->isVisible());

    // OK chooses and closes.
    br.dlg->btnOk->click();
    EXPECT_EQ(loaded.count(), 1);
    ASSERT_TRUE(pumpUntil([&] { return !br.dlg->isVisible(); }));
    setBrowseWithFilter(0);
}

TEST(BrowserDisplay, SwitchesStoreTheirBitsAndNamesGateTheSuffixSwitch)
{
    restoreDefaults();
    testsupport::TempDir dir;
    writeImage(dir.file("b.png"), QImage::Format_RGB888);
    Browser br;
    br.dlg->showForMode(q(dir), BrowseOpenDocument);
    ASSERT_TRUE(br.waitLoads(1));
    // Each switch owns one bit of the display setting. The suffix switch is inverted: ticking it
    // clears bit 2, unticking it sets the bit.
    struct Case {
        QCheckBox *box;
        int bit;
        bool inverted;
    } cases[] = {
        {br.dlg->cbRaport, 1, false}, {br.dlg->cbSuffix, 2, true},   {br.dlg->cbDate, 16, false},
        {br.dlg->cbSize, 32, false},  {br.dlg->cbFileSize, 64, false}, {br.dlg->cbVectorPreview, 512, false},
        {br.dlg->cbName, 128, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bit);
        for (bool on : {true, false}) {
            // A check box signals only a real change, so it is first put in the opposite state to
            // make sure the next call runs its slot.
            c.box->setChecked(!on);
            c.box->setChecked(on);
            // The != works as an exclusive or: the suffix switch with on = true gives true !=
            // true, so its bit must be clear.
            EXPECT_EQ((getBrowseImageDisplay() & c.bit) != 0, on != c.inverted);
        }
    }
    br.dlg->cbName->setChecked(false);
    EXPECT_FALSE(br.dlg->cbSuffix->isEnabled());
    br.dlg->cbName->setChecked(true);
    EXPECT_TRUE(br.dlg->cbSuffix->isEnabled());

    // The detail view disables the grid's switches and brings them back.
    br.dlg->btnChViewClicked();
    EXPECT_TRUE(br.dlg->isDetailView());
    EXPECT_FALSE(br.dlg->cbName->isEnabled());
    EXPECT_FALSE(br.dlg->cbSuffix->isEnabled());
    EXPECT_EQ(br.dlg->btnChView->toolTip(), m(865));
    br.dlg->btnChViewClicked();
    EXPECT_TRUE(br.dlg->cbName->isEnabled());
    // The suffix switch comes back enabled because the names are still switched on.
    EXPECT_TRUE(br.dlg->cbSuffix->isEnabled());
    EXPECT_EQ(br.dlg->btnChView->toolTip(), m(866));
}

// The first show sets the switches from the stored bits, and each switch
// that changes runs its slot: the folder-information switch reads the folder
// again. Later shows change no switch and read it once.
TEST(BrowserDisplay, FirstShowRunsTheSlotsOfTheStoredSwitches)
{
    for (bool dirInfo : {false, true}) {
        SCOPED_TRACE(dirInfo);
        restoreDefaults();
        setBrowseImageDisplayFlag(256, dirInfo);
        testsupport::TempDir dir;
        writeImage(dir.file("b.png"), QImage::Format_RGB888);
        Browser br;
        br.dlg->showForMode(q(dir), BrowseOpenDocument);
        // With the bit stored, one read comes from the show and a second from the slot of the
        // switch it ticks.
        const int firstReads = dirInfo ? 2 : 1;
        ASSERT_TRUE(pumpUntil([&] { return br.loads >= firstReads && br.running == 0; }));
        ASSERT_TRUE(br.waitLoads(1));
        // The wait accepts more loads than expected; this exact check catches a surplus one.
        EXPECT_EQ(br.loads, firstReads);
        EXPECT_EQ(br.dlg->cbDirInfo->isChecked(), dirInfo);

        br.dlg->showForMode(q(dir), BrowseOpenDocument);
        ASSERT_TRUE(pumpUntil([&] { return br.loads >= firstReads + 1 && br.running == 0; }));
        EXPECT_EQ(br.loads, firstReads + 1);
        EXPECT_EQ((getBrowseImageDisplay() & 256) != 0, dirInfo);
    }
}

TEST(BrowserDisplay, SortingStoresTheKeyAndTheDirectionReversesTheOrder)
{
    restoreDefaults();
    // Widths of 30, 10 and 20 for b, a and c make the order by width (a, c, b) differ from the
    // order by name in either direction.
    testsupport::TempDir dir;
    writeImage(dir.file("b.png"), QImage::Format_RGB888, 30, 4);
    writeImage(dir.file("a.png"), QImage::Format_RGB888, 10, 4);
    writeImage(dir.file("c.png"), QImage::Format_RGB888, 20, 4);
    Browser br;
    br.dlg->showForMode(q(dir), BrowseOpenDocument);
    ASSERT_TRUE(br.waitLoads(1));
    IconList *list = br.dlg->getIconList();
    // Unlike shownNames() this keeps the list's own order, which is what is being tested.
    auto order = [&] {
        QStringList names;
        for (int i = 0; i < list->count(); ++i)
            names << list->itemName(i);
        return names;
    };
    struct Case {
        int key;
        bool descending;
        QStringList names;
    } cases[] = {
        {0, false, {"a.png", "b.png", "c.png"}},
        {0, true, {"c.png", "b.png", "a.png"}},
        {4, false, {"a.png", "c.png", "b.png"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        br.dlg->sortIcons(c.key);
        // The direction is set in every case because it would otherwise carry over: the third case
        // has to undo the second's descending order.
        br.dlg->cbSortDescendingClicked(c.descending);
        pumpUntil([&] { return order() == c.names; });
        EXPECT_EQ(order(), c.names);
        // The key is stored without the direction: it is still 0 after the descending case.
        EXPECT_EQ(getBrowseImageSort(), c.key);
    }
    br.dlg->cbSortDescendingClicked(false);
    setBrowseImageSort(0);
}
