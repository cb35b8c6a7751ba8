#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "core/UiHooks.h"
#include "widgets/SpinBoxTrampoline.h"

namespace {

// An active window with single-key commands on "B", "Del" and "-".
struct ShortcutWindow {
    QWidget window;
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
        for (QAction* a : {b, del, minus})
            window.addAction(a);
        QObject::connect(b, &QAction::triggered, [this] { ++bFired; });
        QObject::connect(del, &QAction::triggered, [this] { ++delFired; });
        QObject::connect(minus, &QAction::triggered, [this] { ++minusFired; });
        box->setRange(0, 100000);
        window.show();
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
    w.box->findChild<QLineEdit*>()->clear();

    QTest::keyClick(w.box, Qt::Key_B);
    EXPECT_EQ(w.bFired, 1);

    QTest::keyClick(w.box, Qt::Key_5);
    QTest::keyClick(w.box, Qt::Key_5);
    EXPECT_EQ(editText(w.box), QStringLiteral("55"));

    QApplication::clipboard()->setText(QStringLiteral("7"));
    QTest::keyClick(w.box, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(editText(w.box), QStringLiteral("557"));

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

    QSignalSpy finished(w.box, &QAbstractSpinBox::editingFinished);
    QTest::keyClick(w.box, Qt::Key_Return);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(w.box->value(), 5);
}

TEST(SpinBoxes, DoubleBoxKeepsPointAndNegativeSign)
{
    ShortcutWindow w;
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
    w.dbox->stepBy(3);
    EXPECT_DOUBLE_EQ(w.dbox->value(), 10.0);
    setKeyboardModifiersHook(old);

    // The integer box has no finer step.
    w.box->setValue(5);
    w.focus(w.box);
    QTest::keyClick(w.box, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(w.box->value(), 6);
}
