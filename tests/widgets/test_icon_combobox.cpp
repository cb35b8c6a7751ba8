/*
 * Checks an icon selector made of a tool button and, from three entries on, a popup menu. The
 * tests fill a box with coloured icons, then change the selection by clicks, menu actions or
 * direct calls, and watch the current index and the two change signals. Entry data is ten times
 * the index, so an index passed where data belongs shows up at once.
 */
#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include "widgets/KanvoxIconCombobox.h"

namespace {

QIcon icon(int w, int h, Qt::GlobalColor color)
{
    // The icon holds a single pixmap, so the size the box finds for it is exactly w by h.
    QPixmap p(w, h);
    p.fill(color);
    return QIcon(p);
}

void fill(KanvoxIconCombobox& box, int n)
{
    const Qt::GlobalColor colors[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    for (int i = 0; i < n; ++i)
        box.addItem(icon(22, 22, colors[i % 4]), QStringLiteral("entry %1").arg(i), QVariant(i * 10));
}

QToolButton* buttonOf(KanvoxIconCombobox& box)
{
    return box.findChild<QToolButton*>();
}

} // namespace

TEST(IconCombobox, ClickDependsOnTheNumberOfEntries)
{
    struct Case {
        int entries;
        std::vector<int> indexAfterClicks;
        bool menuOpens;
    };
    // One entry stays at 0, two entries toggle 0, 1, 0, 1 with successive clicks, and three open
    // the menu, which leaves the index at 0 when closed without a choice.
    const Case cases[] = {{1, {0, 0}, false}, {2, {1, 0, 1}, false}, {3, {0}, true}};
    for (const Case& c : cases) {
        KanvoxIconCombobox box;
        fill(box, c.entries);
        box.show();
        QToolButton* button = buttonOf(box);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->menu() != nullptr, c.menuOpens) << c.entries;
        bool menuSeen = false;
        for (int expected : c.indexAfterClicks) {
            if (c.menuOpens) {
                // The menu runs its own loop: look at it and close it from there.
                QTimer::singleShot(0, [&] {
                    QMenu* menu = box.findChild<QMenu*>();
                    menuSeen = menu && menu->isVisible();
                    if (menu)
                        menu->close();
                });
            }
            // With a menu this call blocks until the menu closes, which is why the timer above has
            // to be queued first.
            QTest::mouseClick(button, Qt::LeftButton);
            QApplication::processEvents();
            EXPECT_EQ(box.currentIndex(), expected) << c.entries;
        }
        EXPECT_EQ(menuSeen, c.menuOpens) << c.entries;
    }
}

TEST(IconCombobox, MenuEntrySelects)
{
    KanvoxIconCombobox box;
    fill(box, 3);
    QSignalSpy data(&box, &KanvoxIconCombobox::currentDataChanged);
    // Triggering the third action directly selects index 2 without opening the menu, so no nested
    // loop is needed; its data is 2 * 10 = 20.
    box.findChild<QMenu*>()->actions().at(2)->trigger();
    EXPECT_EQ(box.currentIndex(), 2);
    ASSERT_EQ(data.count(), 1);
    EXPECT_EQ(data.at(0).at(0).value<QVariant>(), QVariant(20));
    EXPECT_EQ(buttonOf(box)->toolTip(), QStringLiteral("entry 2"));
}

TEST(IconCombobox, SelectionSignalsInOrder)
{
    KanvoxIconCombobox box;
    fill(box, 4);
    std::vector<QString> order;
    QObject::connect(&box, &KanvoxIconCombobox::currentIndexChanged,
                     [&](int i) { order.push_back(QStringLiteral("index %1").arg(i)); });
    QObject::connect(&box, &KanvoxIconCombobox::currentDataChanged,
                     [&](QVariant v) { order.push_back(QStringLiteral("data %1").arg(v.toInt())); });

    // Starting from the last of four entries makes selectNext wrap round to 0. The signals of this
    // preparatory step are cleared so that just the wrap is recorded, index before data.
    box.setCurrentIndex(3);
    order.clear();
    box.selectNext();
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("index 0"), QStringLiteral("data 0")}));
    EXPECT_EQ(box.currentData(), QVariant(0));

    // Index 0 is current here, so the calls below either name the current entry or one that does
    // not exist. None of them may signal or move the selection.
    order.clear();
    box.setCurrentData(QVariant(0)); // already current
    box.setCurrentData(QVariant(99)); // no such entry
    box.setCurrentIndex(0);
    box.setCurrentIndex(4); // outside: nothing
    box.setCurrentIndex(-1);
    box.selectFirst();
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(box.currentIndex(), 0);

    box.setCurrentData(QVariant(20));
    EXPECT_EQ(box.currentIndex(), 2);
    box.selectFirst();
    EXPECT_EQ(box.currentIndex(), 0);
}

TEST(IconCombobox, SingleEntryNeverMoves)
{
    KanvoxIconCombobox box;
    // An empty box answers with an invalid QVariant and a 1 by 1 icon size instead of failing.
    EXPECT_FALSE(box.currentData().isValid());
    EXPECT_EQ(box.maxIconSize(), QSize(1, 1));
    fill(box, 1);
    QSignalSpy spy(&box, &KanvoxIconCombobox::currentIndexChanged);
    // The next entry after a lone one is itself, so there is no change and no signal.
    box.selectNext();
    box.selectFirst();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(box.currentData(), QVariant(0));
}

TEST(IconCombobox, SizesFollowTheLargestIcon)
{
    KanvoxIconCombobox box;
    box.addItem(icon(22, 22, Qt::red), QString(), 1);
    box.addItem(icon(16, 32, Qt::blue), QString(), 2);
    // Width and height are maximised separately: 22 comes from the first icon and 32 from the
    // second, though neither icon is 22 by 32. The button limit adds 4 to both, giving 26 by 36.
    EXPECT_EQ(box.maxIconSize(), QSize(22, 32));
    EXPECT_EQ(buttonOf(box)->maximumSize(), QSize(26, 36));
    box.show();
    QApplication::processEvents();
    EXPECT_LE(buttonOf(box)->width(), 26);
    EXPECT_LE(buttonOf(box)->height(), 36);
    // The menu is at least as wide as the widest icon plus its margins.
    EXPECT_GE(box.findChild<QMenu*>()->maximumWidth(), 32);
}
