// The browser dialog: its form, its modes, background folder loads one at a
// time, navigation, the path box and the title.
#include "browser/IconViewDlg.h"
#include "browser/PreviewImageDlg.h"

#include "DialogTestUtil.h"

#include "core/ConfigFile.h"
#include "core/IconPath.h"
#include "core/MessageCatalog.h"
#include "core/UiHooks.h"

#include <kload_protocol.h>

#include <QApplication>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace browsertest;

namespace {

// A folder of 10 images (4 named a*, 6 named b*), 2 other files and 3 sub-folders.
void writeCountFolder(const testsupport::TempDir &dir)
{
    // The digit runs on across both letters, so the names are a0 to a3 and b4 to b9, and the
    // pattern "a*" keeps exactly four of them.
    for (int i = 0; i < 10; ++i)
        writeImage(dir.file((i < 4 ? "a" : "b") + std::to_string(i) + ".png"), QImage::Format_Indexed8);
    // These two are counted in the title as other files but are not entries of the list. With the
    // folders below a full list holds 3 + 10 = 13 entries, not 15.
    testsupport::writeFile(dir.file("notes.txt"), "notes\n");
    testsupport::writeFile(dir.file("readme"), "readme\n");
    for (const char *sub : {"s1", "s2", "s3"})
        ::mkdir(dir.file(sub).c_str(), 0700);
}

} // namespace


// First of the program: the home folder is the first folder of the process.
TEST(BrowserDialog, ShowForModeStoresTheFolderTheHomeAndTheModeTitle)
{
    testsupport::TempDir a, b;
    Browser br;
    // The folder is given without a trailing separator; the dialog stores it with one.
    br.dlg->showForMode(q(a), BrowseBrush);
    EXPECT_EQ(br.dlg->currentFolder(), q(a) + "/");
    EXPECT_EQ(br.dlg->homeFolder(), q(a) + "/");
    EXPECT_EQ(br.dlg->currentModeTitle(), m(722));
    // The number given to waitLoads is the running total of loads of this Browser, not the number
    // still to come. Each further request in a test therefore raises it by one.
    ASSERT_TRUE(br.waitLoads(1));

    // This time the separator is already there, and the stored folder must still end in one, not
    // two.
    br.dlg->showForMode(q(b) + "/", BrowseOpenDocument);
    EXPECT_EQ(br.dlg->currentFolder(), q(b) + "/");
    // Home was fixed by the first folder shown, so showing another folder leaves it alone.
    EXPECT_EQ(br.dlg->homeFolder(), q(a) + "/");
    ASSERT_TRUE(br.waitLoads(2));

    // A second browser of the process has no home of its own.
    Browser other;
    other.dlg->showForMode(q(b), BrowseLayer);
    EXPECT_TRUE(other.dlg->homeFolder().isEmpty());
    ASSERT_TRUE(other.waitLoads(1));

    // Home goes back to the first folder.
    br.dlg->homeBtnClicked();
    // Third load of br: the load made by the other browser counts only for that one.
    ASSERT_TRUE(br.waitLoads(3));
    EXPECT_EQ(br.dlg->currentFolder(), q(a) + "/");

    // Indexed by the mode number. Several modes share a title: 2, 4 and 5 use message 61, and 6
    // and 7 use 264.
    const int titles[8] = {11, 604, 61, 722, 61, 61, 264, 264};
    for (int mode = 0; mode < 8; ++mode) {
        br.dlg->showForMode(q(a), mode);
        EXPECT_EQ(br.dlg->currentModeTitle(), m(titles[mode])) << mode;
        // Three loads came before the loop, so mode 0 waits for the fourth and mode 7 for the
        // eleventh. The request after the loop is then the twelfth.
        ASSERT_TRUE(br.waitLoads(4 + mode));
    }
    // Above 7 the title stays.
    br.dlg->showForMode(q(a), 8);
    // The title is still that of mode 7, the last one of the loop, while the mode itself is stored
    // as 8.
    EXPECT_EQ(br.dlg->currentModeTitle(), m(264));
    EXPECT_EQ(br.dlg->currentBrowseMode(), 8);
    ASSERT_TRUE(br.waitLoads(12));
    EXPECT_TRUE(br.dlg->windowTitle().startsWith(m(264) + "; "));
}

TEST(BrowserDialog, ControlsCarryTheirNamesIconsAndTexts)
{
    // The settings are shared by the whole process, so the test starts from the defaults whatever
    // ran before it.
    restoreDefaults();
    Browser br;
    IconViewDlg &d = *br.dlg;
    EXPECT_EQ(d.objectName(), "iconViewDialog");

    // A message number of 0 stands for an empty tool tip or text. A null icon means that a button
    // must have none; for labels the icon column is not looked at.
    struct Row {
        const char *name;
        const char *icon;
        int toolTip, text;
    };
    const Row rows[] = {
        {"btnDirUp", "go-up", 750, 0},
        {"btnReload", "reload", 751, 0},
        {"btnHome", "go-home", 754, 0},
        {"btnChView", "listView", 866, 0},
        {"btnRename", "rename", 712, 0},
        {"btnCompress", "compress", 266, 0},
        {"btnDelete", "edit-delete", 14, 0},
        {"btnOpenWithPaint", "Dessinova6-22", 827, 0},
        {"btnSubDir", "treeNoLeafs", 749, 0},
        {"btnOk", nullptr, 0, 3},
        {"btnClose", "close", 86, 0},
        {"cbFilter", "filter", 661, 0},
        {"lbSort", nullptr, 0, 658},
        {"cbSortDescending", "view-sort-descending", 877, 0},
        {"cbRaport", nullptr, 0, 54},
        {"cbName", nullptr, 0, 81},
        {"cbSuffix", nullptr, 0, 806},
        {"cbSize", nullptr, 0, 167},
        {"cbFileSize", nullptr, 0, 659},
        {"cbDate", "date", 660, 0},
        {"cbVectorPreview", "pdf", 858, 0},
        {"cbDirInfo", "folder-info-32", 833, 0},
        {"cbDirectory", nullptr, 0, 113},
        {"lbFileName", nullptr, 0, 81},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Controls are found by object name, so renaming one in the dialog breaks its row here.
        // The assertion ends the test at once because the pointer is used right below.
        QWidget *w = d.findChild<QWidget *>(QLatin1String(r.name));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->toolTip(), r.toolTip ? m(r.toolTip) : QString());
        QString text;
        if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            text = b->text();
            if (r.icon) {
                ASSERT_FALSE(b->icon().isNull());
                // QIcon has no comparison, so both icons are drawn at 16 by 16 and compared pixel
                // by pixel. The image is converted first, because equal pictures in different
                // pixel formats can compare as different.
                const QImage expected = QIcon(iconPathForName(r.icon)).pixmap(16, 16).toImage();
                EXPECT_EQ(b->icon().pixmap(16, 16).toImage().convertToFormat(expected.format()), expected);
            } else {
                EXPECT_TRUE(b->icon().isNull());
            }
        } else if (auto *l = qobject_cast<QLabel *>(w)) {
            text = l->text();
        }
        // A widget that is neither button nor label leaves the text null, which equals the empty
        // string expected for a row with text 0.
        EXPECT_EQ(text, r.text ? m(r.text) : QString());
    }

    // The sort keys, the filter kinds and the depths.
    ASSERT_EQ(d.cbSort->count(), 13);
    EXPECT_EQ(d.cbSort->itemText(3), m(660));
    EXPECT_EQ(d.cbSort->itemText(8), m(864) + " X");
    // The unit in this sort key follows the metric setting, so the expected text is built from
    // that setting and not written out.
    EXPECT_EQ(d.cbSort->itemText(11), m(22) + (getMetricSystem() ? " (cm)" : " (in)"));
    EXPECT_EQ(d.cbSort->itemText(12), m(854));
    EXPECT_EQ(d.cbSort->currentIndex(), getBrowseImageSort());
    for (QComboBox *c : {d.cbFilter1, d.cbFilter4}) {
        ASSERT_EQ(c->count(), 6);
        EXPECT_EQ(c->itemText(4), m(665));
    }
    EXPECT_EQ(d.cbComp2->itemText(1), "<");
    EXPECT_EQ(d.sbFilter3->maximum(), 262140);
    EXPECT_EQ(d.sbFilter3->value(), 10);
    EXPECT_FALSE(d.sbFilter1->isEnabled());
    ASSERT_EQ(d.cbFilterDepth->count(), 5);
    EXPECT_EQ(d.cbFilterDepth->itemText(3), m(141));

    // The formats: "all", then the short name of every loader.
    ASSERT_EQ(d.cbFilterFormat->count(), 78);
    EXPECT_EQ(d.cbFilterFormat->itemText(0), m(847));
    // Loader numbers start at 1 and item 0 is "all", so item k belongs to loader k, and 77 loaders
    // give 78 items.
    for (int k = 1; k <= 77; ++k) {
        EXPECT_EQ(d.cbFilterFormat->itemText(k), QString::fromUtf8(returnLoaderStringNoLogo(k))) << k;
        // An item has an icon exactly when its loader's logo string is not empty. Both sides are
        // true for a loader without a logo.
        EXPECT_EQ(d.cbFilterFormat->itemIcon(k).isNull(), !*returnLoaderStringJustLogo(k)) << k;
    }

    // At start: the icon grid, the filter box shown and checked.
    EXPECT_FALSE(d.listView->isHidden());
    EXPECT_TRUE(d.detailTable->isHidden());
    EXPECT_FALSE(d.gbFilter->isHidden());
    EXPECT_TRUE(d.cbFilter->isChecked());
    // The preview's minimum is the icon size plus 2 in each direction, so it follows the icon size
    // setting.
    EXPECT_EQ(d.previewImage->minimumSize(), QSize(getBrowseIconSize() + 2, getBrowseIconSize() + 2));
    EXPECT_EQ(d.size(), QSize(getDefSizeImageBrowseWidth(), getDefSizeImageBrowseHeight()));
}

TEST(BrowserDialog, FilterRowsAndTheFilterBoxFollowTheSettings)
{
    // The flags tell which of the four filter rows are shown, and whether the filter box is shown
    // and checked. The last case asks for 9 rows where four exist, and gets all four.
    struct Case {
        const char *settings;
        bool rows[4];
        bool filterBox;
    } cases[] = {
        {"#NUM_BROWSE_FILTERS=1\n", {true, false, false, false}, true},
        {"#NUM_BROWSE_FILTERS=3\n", {true, true, true, false}, true},
        {"#NUM_BROWSE_FILTERS=4\n#BROWSE_WITH_FILTER=0\n", {true, true, true, true}, false},
        {"#NUM_BROWSE_FILTERS=9\n", {true, true, true, true}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings);
        restoreDefaults();
        testsupport::TempDir dir;
        testsupport::writeFile(dir.file("c"), c.settings);
        // The settings are read before the Browser is made, and each case makes a new one, so the
        // rows are checked as a fresh dialog sets them up.
        ASSERT_TRUE(readConfigFile(q(dir.file("c"))));
        reloadMessages();
        Browser br;
        IconViewDlg &d = *br.dlg;
        QWidget *rows[4][3] = {{d.cbFilter1, d.cbComp1, d.sbFilter1},
                               {d.cbFilter2, d.cbComp2, d.sbFilter2},
                               {d.cbFilter3, d.cbComp3, d.sbFilter3},
                               {d.cbFilter4, d.cbComp4, d.sbFilter4}};
        // isHidden() gives the state of the widget itself, while isVisible() would also be false
        // under a parent that is not shown. The third case depends on this: its four rows are not
        // hidden although the box around them is.
        for (int r = 0; r < 4; ++r)
            for (QWidget *w : rows[r])
                EXPECT_EQ(!w->isHidden(), c.rows[r]) << w->objectName().toStdString();
        EXPECT_EQ(!d.gbFilter->isHidden(), c.filterBox);
        EXPECT_EQ(d.cbFilter->isChecked(), c.filterBox);
        EXPECT_EQ(getBrowseWithFilter(), c.filterBox);
    }
    // The last case leaves 9 filter rows in the shared settings; later tests must not see that.
    restoreDefaults();
}

TEST(BrowserDialog, TitleCountsImagesOtherFilesAndFolders)
{
    restoreDefaults();
    testsupport::TempDir dir;
    writeCountFolder(dir);
    Browser br;
    br.dlg->showForMode(q(dir), BrowseOpenDocument);
    ASSERT_TRUE(br.waitLoads(1));
    EXPECT_EQ(br.dlg->windowTitle(), m(11) + "; " + m(748) + " 10 " + m(876) + " 2 " + m(878) + " 3 " + m(113));
    // The signal that ends a load carries the folder in its stored form, with the trailing
    // separator.
    EXPECT_EQ(br.finished->last().at(0).toString(), q(dir) + "/");
    // Both controls deal with sub-folders and are enabled because this folder has three.
    EXPECT_TRUE(br.dlg->btnSubDir->isEnabled());
    EXPECT_TRUE(br.dlg->cbDirInfo->isEnabled());

    // A filter keeping 4 of the 10 images: shown (all) images, nothing else.
    IconList *list = br.dlg->getIconList();
    list->setFilterEnabled(true);
    list->setFilterText(QStringLiteral("a*"));
    // The filter takes effect later, through the event loop, so the count is polled. Folders are
    // not filtered: the 3 folders stay beside the 4 images named a*.
    ASSERT_TRUE(pumpUntil([&] { return list->count() == 3 + 4; }));
    // The filter was set on the list and not through the dialog, so the dialog is told to bring
    // its title up to date.
    br.dlg->updateDialog();
    EXPECT_EQ(br.dlg->windowTitle(), m(11) + "; " + m(748) + " 4(10) " + m(876));

    // A folder of images only: no other counts, and no sub-folder button.
    testsupport::TempDir plain;
    writeImage(plain.file("one.png"), QImage::Format_RGB888);
    // Off as the user turns it off, through the dialog: the dialog applies
    // its own filter state to the list, so a list switched behind its back
    // could be switched on again by a request still waiting.
    br.dlg->showFilter(false);
    // Waits until the ten images are back, so that the next folder is loaded with no filter change
    // still under way.
    ASSERT_TRUE(pumpUntil([&] { return list->count() == 3 + 10; }));
    br.dlg->setupData(q(plain));
    ASSERT_TRUE(br.waitLoads(2));
    EXPECT_EQ(br.dlg->windowTitle(), m(11) + "; " + m(748) + " 1 " + m(876));
    EXPECT_FALSE(br.dlg->btnSubDir->isEnabled());
    EXPECT_FALSE(br.dlg->cbDirInfo->isEnabled());
}

TEST(BrowserDialog, ProgressTitlesComeAtMostEvery100Ms)
{
    restoreDefaults();
    testsupport::TempDir dir;
    Browser br;
    br.dlg->showForMode(q(dir), BrowseLayer);
    ASSERT_TRUE(br.waitLoads(1));

    // The dialog is given this clock instead of the real one, so one second of reports can be
    // played without waiting. The lambda refers to the variable, and changing it moves the
    // dialog's time.
    QTime now(10, 0);
    br.dlg->setClock([&now] { return now; });
    QStringList titles;
    struct Filter : QObject {
        QStringList *titles;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            // The title is noted at each change, as the final title alone would not show how many
            // came before it.
            if (e->type() == QEvent::WindowTitleChange)
                titles->append(static_cast<QWidget *>(o)->windowTitle());
            // False lets the event go on to the dialog, which is watched here and not altered.
            return false;
        }
    } filter;
    filter.titles = &titles;
    br.dlg->installEventFilter(&filter);
    // A report every 10 ms for one second, from a thread as the list's load does.
    std::thread reporter([&] {
        for (int n = 1; n <= 100; ++n) {
            // The time moves before the report, so report n comes at 10 * n ms after the start:
            // the first at 10 ms, the last at 1000 ms.
            now = now.addMSecs(10);
            EXPECT_EQ(br.dlg->updateNumLoaded(n), IconList::Continue);
        }
    });
    reporter.join();
    // Widgets may be changed only in the GUI thread, so titles asked for by the reporter appear
    // once this thread has handled its events.
    pumpEvents();
    // 110 ms, 220 ms, ...: the 11th, 22nd, ... report.
    ASSERT_EQ(titles.size(), 9);
    // A gap of exactly 100 ms is not enough, and the next report comes at 110 ms. Nine such gaps
    // reach 990 ms with report 99; report 100 is only 10 ms later and gives no title.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(titles[i], m(604) + " " + m(748) + QStringLiteral(" %1").arg(11 * (i + 1)));
    br.dlg->removeEventFilter(&filter);
}

TEST(BrowserDialog, ReloadsDuringALoadNeverOverlapAndTheLastCompletes)
{
    restoreDefaults();
    testsupport::TempDir dir;
    // So many images keep the first load busy long enough for the reloads to arrive while it runs.
    writeManyImages(dir, 5000);
    Browser br;
    br.dlg->showForMode(q(dir), BrowseOpenDocument);
    IconList *list = br.dlg->getIconList();
    // Without this wait the reloads could be asked for before the first load has begun, and
    // nothing would overlap.
    ASSERT_TRUE(pumpUntil([&] { return list->loadingCount() > 0; }));
    for (int i = 0; i < 3; ++i)
        br.dlg->reloadBtnClicked();
    ASSERT_TRUE(br.waitLoads(4));
    // One first load and three reloads: requests made during a load are queued and each is run,
    // not merged or dropped.
    EXPECT_EQ(br.loads, 4);
    // The highest number of loads seen running at once; 1 means that each waited for the one
    // before.
    EXPECT_EQ(br.maxRunning, 1);
    EXPECT_EQ(br.running, 0);
    EXPECT_EQ(list->imageCount(), 5000);
    EXPECT_EQ(br.dlg->windowTitle(), m(11) + "; " + m(748) + " 5000 " + m(876));
    // Null means that the stack of override cursors is empty: each cursor set for a load has been
    // taken back.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(BrowserDialog, UpFromTheRootReloadsTheRoot)
{
    restoreDefaults();
    Browser br;
    br.dlg->showForMode(QStringLiteral("/"), BrowseOpenDocument);
    EXPECT_EQ(br.dlg->currentFolder(), "/");
    ASSERT_TRUE(br.waitLoads(1));
    br.dlg->dirUpBtnClicked();
    // The root has no parent to go to, yet the button still causes a load, so the total rises to
    // 2.
    ASSERT_TRUE(br.waitLoads(2));
    EXPECT_EQ(br.dlg->currentFolder(), "/");
    // For other folders the box leaves out the trailing separator. For the root the separator is
    // the whole path and stays.
    EXPECT_EQ(br.dlg->comboBoxPath->currentText(), "/");

    // Up from a sub-folder: its parent, with one trailing separator.
    testsupport::TempDir dir;
    ::mkdir(dir.file("sub").c_str(), 0700);
    br.dlg->setupData(q(dir.file("sub")));
    ASSERT_TRUE(br.waitLoads(3));
    br.dlg->dirUpBtnClicked();
    ASSERT_TRUE(br.waitLoads(4));
    EXPECT_EQ(br.dlg->currentFolder(), q(dir) + "/");
}

TEST(BrowserDialog, AnUnlistableFolderIsRefused)
{
    restoreDefaults();
    testsupport::TempDir dir;
    writeCountFolder(dir);
    Browser br;
    br.dlg->showForMode(q(dir), BrowseOpenDocument);
    ASSERT_TRUE(br.waitLoads(1));
    const QString title = br.dlg->windowTitle();
    int beeps = 0;
    // The hook refers to the local counter, so the old one must be put back before the test
    // returns.
    BeepHook old = setBeepHook([&beeps] { ++beeps; });

    // As root every folder is readable: a path below a file cannot be.
    const QString bad[] = {q(dir.file("notes.txt")) + "/inner", q(dir.file("missing"))};
    for (const QString &path : bad) {
        SCOPED_TRACE(path.toStdString());
        br.dlg->comboBoxPath->setEditText(path);
        // Setting the edit text does not activate the box, so the slot is called by hand. The
        // index passed is 0, but the typed text is what gets tried.
        br.dlg->comboPathChanged(0);
        pumpEvents();
        EXPECT_EQ(br.dlg->currentFolder(), q(dir) + "/");
        // The box drops the refused text and shows the current folder again, without its trailing
        // separator.
        EXPECT_EQ(br.dlg->comboBoxPath->currentText(), q(dir));
        // The 3 folders and 10 images of the old folder are still listed, so a refusal does not
        // empty the list.
        EXPECT_EQ(br.dlg->getIconList()->count(), 13);
        EXPECT_FALSE(br.dlg->isLoadRunning());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    EXPECT_EQ(beeps, 2);
    // The only load is the first one: a bad path is turned down before a load is started.
    EXPECT_EQ(br.loads, 1);
    EXPECT_EQ(br.finished->count(), 1);
    EXPECT_EQ(br.dlg->windowTitle(), title);
    setBeepHook(old);
}

TEST(BrowserDialog, PathBoxSelectsHistoryFoldersAndKeepsOneTemporaryItem)
{
    restoreDefaults();
    testsupport::TempDir a, b, c, d;
    Browser br;
    QComboBox *box = br.dlg->comboBoxPath;
    br.dlg->showForMode(q(c), BrowseOpenDocument);
    ASSERT_TRUE(br.waitLoads(1));
    // The list given here is the history of folders offered by the path box.
    br.dlg->setFilterList({q(a), q(b)});
    // Inserted at 0 in turn: b, a; the current folder is the temporary item 0.
    ASSERT_EQ(box->count(), 3);
    EXPECT_EQ(box->itemText(0), q(c));
    EXPECT_EQ(box->itemText(1), q(b));
    EXPECT_EQ(box->itemText(2), q(a));
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_EQ(br.dlg->temporaryPathItem(), 0);

    // A second folder outside the history replaces the temporary text.
    br.dlg->setupData(q(d));
    ASSERT_TRUE(br.waitLoads(2));
    // Still the two history folders and one temporary item: the text of item 0 was overwritten and
    // no item was inserted.
    ASSERT_EQ(box->count(), 3);
    EXPECT_EQ(box->itemText(0), q(d));
    EXPECT_EQ(box->currentIndex(), 0);

    // A history folder is selected and the temporary item goes.
    box->setCurrentIndex(2);
    // Changing the index from code does not activate the box either, so the slot is called as a
    // user's choice would call it. Index 2 is folder a; once the temporary item at 0 is gone, a
    // moves to index 1.
    br.dlg->comboPathChanged(2);
    ASSERT_TRUE(br.waitLoads(3));
    EXPECT_EQ(br.dlg->currentFolder(), q(a) + "/");
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->currentText(), q(a));
    // -1 says that the box has no temporary item.
    EXPECT_EQ(br.dlg->temporaryPathItem(), -1);

    // A typed folder becomes the temporary item, not an item of its own.
    box->lineEdit()->setText(q(c));
    // A real key press, so that the box's own signals are tested too. By default an editable
    // QComboBox adds the typed text as a new item on Return; the count of 3 below shows that the
    // dialog prevents a second copy.
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(br.waitLoads(4));
    EXPECT_EQ(br.dlg->currentFolder(), q(c) + "/");
    ASSERT_EQ(box->count(), 3);
    EXPECT_EQ(box->itemText(0), q(c));
    EXPECT_EQ(br.dlg->temporaryPathItem(), 0);
}

TEST(BrowserDialog, DestroyingTheDialogDuringALoadIsClean)
{
    restoreDefaults();
    testsupport::TempDir dir;
    writeManyImages(dir, 2000);
    // Declared outside the block and cleared by Qt when the list is destroyed, so it can tell how
    // long the list outlives the dialog.
    QPointer<IconList> list;
    {
        Browser br;
        br.dlg->showForMode(q(dir), BrowseOpenDocument);
        list = br.dlg->getIconList();
        ASSERT_TRUE(pumpUntil([&] { return list->loadingCount() > 0; }));
        ASSERT_TRUE(br.dlg->isLoadRunning());
        // A queued change dies with the dialog, unrun.
        br.dlg->reloadBtnClicked();
        br.dlg.reset();
        // The dialog is gone but the list must still exist, since its load was running. It is
        // deleted later, while events are handled.
        EXPECT_FALSE(list.isNull());
        ASSERT_TRUE(pumpUntil([&] { return list.isNull(); }));
        // The reload asked for just before the reset never became a second load.
        EXPECT_EQ(br.loads, 1);
    }
    pumpEvents();
    // A load cut short must give back its wait cursor as a finished one does.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(BrowserDialog, ChosenDocumentsAreImportedOrLoadedBySuffix)
{
    restoreDefaults();
    Browser br;
    QSignalSpy imported(br.dlg.get(), &IconViewDlg::importDocSig), loaded(br.dlg.get(), &IconViewDlg::loadDocSig);
    // The suffix is compared without regard to case. The files need not exist, as only the name
    // decides which signal is sent.
    for (const char *name : {"/d/a.SVG", "/d/b.svgz", "/d/c.Pdf", "/d/d.ps", "/d/e.eps"})
        br.dlg->chooseDocument(QLatin1String(name));
    // Only the last suffix counts, so g.svg.png is loaded as an image, and a file merely called
    // eps has no suffix at all.
    for (const char *name : {"/d/f.png", "/d/g.svg.png", "/d/eps"})
        br.dlg->chooseDocument(QLatin1String(name));
    EXPECT_EQ(imported.count(), 5);
    EXPECT_EQ(loaded.count(), 3);
}

TEST(BrowserDialog, TheShownModeTellsThePreviewWhetherTheDocumentRepeats)
{
    restoreDefaults();
    testsupport::TempDir dir;
    ASSERT_TRUE(writeTileImage(dir.file("tile.png")));
    Browser br;
    ASSERT_TRUE(br.doc.loadDoc(q(dir.file("tile.png")), true, true, false));
    // Two tiles across and one down make the document repeat; the 1 by 1 tiling further down does
    // not.
    br.doc.setMainLayerTiling(2, 1, Fraction(), Fraction(), false);
    br.dlg->showForMode(q(dir), BrowseRepeatForDrawingInRepeat);
    // Checked before the load is waited for: showForMode sets this itself, whatever the folder
    // holds.
    EXPECT_TRUE(br.dlg->previewWindow()->isRepeatView());
    ASSERT_TRUE(br.waitLoads(1));
    br.doc.setMainLayerTiling(1, 1, Fraction(), Fraction(), false);
    br.dlg->showForMode(q(dir), BrowseRepeatForDrawingInRepeat);
    // The mode is the same as before, so the dialog has to look at the document again on each call
    // and not only when the mode changes.
    EXPECT_FALSE(br.dlg->previewWindow()->isRepeatView());
    ASSERT_TRUE(br.waitLoads(2));
}
