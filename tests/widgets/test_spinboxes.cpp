/*
 * Sends real key events to spin boxes inside a window that has single-key commands, and checks who
 * gets each key. Keys that edit the number must stay in the box, command keys must trigger their
 * action, and the rest must arrive at the window. The window fixture counts commands and records
 * leftover keys, while the tests read the text of the inner line edit. Finer stepping with Shift
 * is checked by key events and through the modifier hook.
 */
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "core/UiHooks.h"
#include "widgets/SpinBoxTrampoline.h"

namespace {

// A window that takes the keys no widget took, as the main window does.
struct KeyWindow : QWidget {
    // Holds the keys that the focused child ignored, in the order they arrived.
    QList<int> keys;
    void keyPressEvent(QKeyEvent* e) override
    {
        keys << e->key();
        e->accept();
    }
};

// An active window with single-key commands on "B", "Del" and "-".
struct ShortcutWindow {
    // Declared first because the actions and boxes below are created with it as parent. It also
    // deletes them, so the raw pointers need no cleanup.
    KeyWindow window;
    QAction* b = new QAction(&window);
    QAction* del = new QAction(&window);
    QAction* minus = new QAction(&window);
    SpinBoxTrampoline* box = new SpinBoxTrampoline(&window);
    DoubleSpinBoxTrampoline* dbox = new DoubleSpinBoxTrampoline(&window);
    int bFired = 0, delFired = 0, minusFired = 0;

    ShortcutWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(box);
        layout->addWidget(dbox);
        b->setShortcut(QKeySequence(QStringLiteral("B")));
        del->setShortcut(QKeySequence(QStringLiteral("Del")));
        minus->setShortcut(QKeySequence(QStringLiteral("-")));
        // Being the parent is not enough: a shortcut works once its action has been added to a
        // widget.
        for (QAction* a : {b, del, minus})
            window.addAction(a);
        QObject::connect(b, &QAction::triggered, [this] { ++bFired; });
        QObject::connect(del, &QAction::triggered, [this] { ++delFired; });
        QObject::connect(minus, &QAction::triggered, [this] { ++minusFired; });
        // The lower limit of 0 matters: without negative numbers, the minus key is free to be a
        // command.
        box->setRange(0, 100000);
        window.show();
        // Shortcuts and keyboard focus need an active window, and pending events must run before
        // the activation can be relied on.
        QApplication::setActiveWindow(&window);
        window.activateWindow();
        QApplication::processEvents();
    }

    void focus(QWidget* w)
    {
        w->setFocus();
        QApplication::processEvents();
    }
};

// Reads the text as typed, which may not be committed yet, unlike the box's value().
QString editText(QAbstractSpinBox* box)
{
    return box->findChild<QLineEdit*>()->text();
}

} // namespace

TEST(SpinBoxes, WindowLettersReachTheWindowDigitsStayInTheBox)
{
    ShortcutWindow w;
    ASSERT_TRUE(w.window.isActiveWindow());
    w.focus(w.box);
    ASSERT_TRUE(w.box->hasFocus());
    // Removes the initial number, so the expected texts hold just what is typed.
    w.box->findChild<QLineEdit*>()->clear();

    QTest::keyClick(w.box, Qt::Key_B);
    EXPECT_EQ(w.bFired, 1);

    QTest::keyClick(w.box, Qt::Key_5);
    QTest::keyClick(w.box, Qt::Key_5);
    EXPECT_EQ(editText(w.box), QStringLiteral("55"));

    QApplication::clipboard()->setText(QStringLiteral("7"));
    QTest::keyClick(w.box, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(editText(w.box), QStringLiteral("557"));

    // With the cursor at the start, Delete removes the first 5 of "557". The Del command must not
    // fire, which the counter check further down confirms.
    QTest::keyClick(w.box, Qt::Key_Home);
    QTest::keyClick(w.box, Qt::Key_Delete);
    EXPECT_EQ(editText(w.box), QStringLiteral("57"));
    QTest::keyClick(w.box, Qt::Key_End);
    QTest::keyClick(w.box, Qt::Key_Backspace);
    EXPECT_EQ(editText(w.box), QStringLiteral("5"));

    // A minus sign is a command where the box takes no negative numbers.
    QTest::keyClick(w.box, Qt::Key_Minus);
    EXPECT_EQ(w.minusFired, 1);
    EXPECT_EQ(editText(w.box), QStringLiteral("5"));

    EXPECT_EQ(w.bFired, 1);
    EXPECT_EQ(w.delFired, 0);

    // Created just before Return, so the earlier editing is not counted.
    QSignalSpy finished(w.box, &QAbstractSpinBox::editingFinished);
    QTest::keyClick(w.box, Qt::Key_Return);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(w.box->value(), 5);
}

TEST(SpinBoxes, DoubleBoxKeepsPointAndNegativeSign)
{
    ShortcutWindow w;
    // A negative lower limit makes the minus key part of the number, so here its command must stay
    // silent while B still fires.
    w.dbox->setRange(-100, 100);
    w.dbox->setDecimals(2);
    w.focus(w.dbox);
    ASSERT_TRUE(w.dbox->hasFocus());
    w.dbox->findChild<QLineEdit*>()->clear();

    QTest::keyClick(w.dbox, Qt::Key_Minus);
    QTest::keyClick(w.dbox, Qt::Key_1);
    QTest::keyClick(w.dbox, Qt::Key_Period);
    QTest::keyClick(w.dbox, Qt::Key_5);
    EXPECT_EQ(editText(w.dbox), QStringLiteral("-1.5"));
    QTest::keyClick(w.dbox, Qt::Key_B);
    EXPECT_EQ(w.minusFired, 0);
    EXPECT_EQ(w.bFired, 1);
    EXPECT_EQ(editText(w.dbox), QStringLiteral("-1.5"));
}

TEST(SpinBoxes, ShiftStepsTenTimesFiner)
{
    ShortcutWindow w;
    w.dbox->setRange(0, 10);
    w.dbox->setDecimals(2);
    w.dbox->setSingleStep(1.0);
    w.dbox->setValue(5.0);
    w.focus(w.dbox);

    // Up goes from 5 to 6, Shift+Up adds a tenth of the step to reach 6.1, and two Shift+Down end
    // at 5.9.
    QTest::keyClick(w.dbox, Qt::Key_Up);
    EXPECT_DOUBLE_EQ(w.dbox->value(), 6.0);
    QTest::keyClick(w.dbox, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_NEAR(w.dbox->value(), 6.1, 1e-9);
    QTest::keyClick(w.dbox, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(w.dbox, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_NEAR(w.dbox->value(), 5.9, 1e-9);

    // The modifiers come through the core's hook; the range still holds.
    KeyboardModifiersHook old = setKeyboardModifiersHook([] { return Qt::KeyboardModifiers(Qt::ShiftModifier); });
    w.dbox->setValue(9.95);
    // No key event is involved, so Shift is known from the hook alone. Three fine steps from 9.95
    // would reach 10.25, and the range cuts that to 10.
    w.dbox->stepBy(3);
    EXPECT_DOUBLE_EQ(w.dbox->value(), 10.0);
    setKeyboardModifiersHook(old);

    // The integer box has no finer step.
    w.box->setValue(5);
    w.focus(w.box);
    QTest::keyClick(w.box, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(w.box->value(), 6);
}

TEST(SpinBoxes, KeysTheBoxCannotUseGoOnToTheWindow)
{
    ShortcutWindow w;
    w.box->setRange(0, 500);
    w.focus(w.box);
    w.box->findChild<QLineEdit*>()->clear();
    // The digits give "12", the next five keys belong to the window, then Left moves between the
    // digits and Backspace removes the 1. K is used because B would be taken by its shortcut
    // before reaching the window.
    for (Qt::Key k : {Qt::Key_1, Qt::Key_2, Qt::Key_K, Qt::Key_Plus, Qt::Key_BracketRight, Qt::Key_Escape, Qt::Key_F5,
                      Qt::Key_Left, Qt::Key_Backspace})
        QTest::keyClick(w.box, k);
    EXPECT_EQ(editText(w.box), QStringLiteral("2")) << "the 1 taken back";
    EXPECT_EQ(w.window.keys, (QList<int>{Qt::Key_K, Qt::Key_Plus, Qt::Key_BracketRight, Qt::Key_Escape, Qt::Key_F5}));
    EXPECT_TRUE(w.box->hasFocus());

    // The point and the minus sign of a box with decimals and negative values
    // are its own.
    w.window.keys.clear();
    w.dbox->setRange(-10, 10);
    w.dbox->setDecimals(1);
    w.focus(w.dbox);
    w.dbox->findChild<QLineEdit*>()->clear();
    for (Qt::Key k : {Qt::Key_Minus, Qt::Key_2, Qt::Key_Period, Qt::Key_5, Qt::Key_X})
        QTest::keyClick(w.dbox, k);
    EXPECT_EQ(editText(w.dbox), QStringLiteral("-2.5"));
    EXPECT_EQ(w.window.keys, (QList<int>{Qt::Key_X}));
}
