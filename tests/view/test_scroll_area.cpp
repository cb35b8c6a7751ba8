// The contents widget of the scroll areas: calls on its owner, synthesised
// enter and leave, and wheel events passed on.
#include "view/ScrollAreaWithContents.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Stands in as the owner of the inner widget and logs the name of each call in the order it
// arrives, so a test can compare the whole sequence at once.
struct Recorder : ScrollAreaWithContentsOverrides {
    std::vector<std::string> calls;
    ScrollAreaInnerWidget<Recorder> *inner = new ScrollAreaInnerWidget<Recorder>(this);
    bool acceptWheel = false;

    Recorder()
    {
        // Without tracking, Qt drops moves made with no button held, and the enter and leave
        // checks would see nothing.
        inner->setMouseTracking(true);
        // The tests' positions depend on this size: valid x runs from 0 to 99.
        inner->resize(100, 80);
        setWidget(inner);
    }
    void contentsMousePressEvent(QMouseEvent *) override { calls.push_back("press"); }
    void contentsMouseReleaseEvent(QMouseEvent *) override { calls.push_back("release"); }
    void contentsMouseMoveEvent(QMouseEvent *) override { calls.push_back("move"); }
    void contentsMouseDoubleClickEvent(QMouseEvent *) override { calls.push_back("double"); }
    void contentsEnterEvent(QEvent *) override { calls.push_back("enter"); }
    void contentsLeaveEvent(QEvent *) override { calls.push_back("leave"); }
    void contentsWheelEvent(QWheelEvent *e) override
    {
        calls.push_back("wheel");
        if (acceptWheel)
            e->accept();
    }
};

// Sends the event straight to the widget, so neither a shown window nor the real pointer is
// involved.
void move(QWidget *w, QPointF p, Qt::MouseButtons buttons = Qt::NoButton)
{
    QMouseEvent e(QEvent::MouseMove, p, Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

TEST(ScrollAreaInner, MovesSynthesiseEnterAndLeave)
{
    Recorder r;
    // Start as if the pointer were already inside, so the first move outside has a state to leave.
    r.inner->mouseInside = true;
    move(r.inner, QPointF(100, 10)); // x == width is outside
    move(r.inner, QPointF(0, 10));   // x == 0 is inside
    move(r.inner, QPointF(5, 10));
    // The crossing is reported before the move that caused it: x = 100 gives leave then move, x =
    // 0 gives enter then move, and x = 5 a plain move.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"leave", "move", "enter", "move", "move"}));
    r.calls.clear();
    move(r.inner, QPointF(-3, 10), Qt::LeftButton); // a drag: only moves
    EXPECT_EQ(r.calls, (std::vector<std::string>{"move"}));
    // With a button held, x = -3 does not count as leaving, so the state stays inside.
    EXPECT_TRUE(r.inner->mouseInside);
}

TEST(ScrollAreaInner, DoubleClickReachesTheOwnerAsPressThenDouble)
{
    Recorder r;
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                           QEvent::MouseButtonRelease}) {
        QMouseEvent e(t, QPointF(10, 10), Qt::LeftButton, t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(r.inner, &e);
    }
    // Four events give five calls, because the double click is passed on as a press followed by a
    // double.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"press", "release", "press", "double", "release"}));
}

TEST(ScrollAreaInner, UnhandledWheelStaysIgnoredForTheParents)
{
    for (bool accept : {false, true}) {
        // A fresh owner for each round, so its log starts empty.
        Recorder r;
        r.acceptWheel = accept;
        QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(r.inner, &e);
        EXPECT_EQ(r.calls, (std::vector<std::string>{"wheel"}));
        // An ignored wheel event travels on to the scroll area.
        EXPECT_EQ(e.isAccepted(), accept);
    }
}
