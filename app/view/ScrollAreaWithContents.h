// Scroll areas whose scrolled contents a subclass paints and handles
// through eight virtual operations, and the contents widget that calls them.
#pragma once

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollArea>
#include <QWheelEvent>
#include <QWidget>

// Shared by the two classes below, which have different Qt bases. ScrollAreaInnerWidget calls
// these by name, so they must stay accessible to it and match in both. The bodies are empty so
// that a subclass overrides only what it needs. Comments inside must be block comments, as a line
// comment would swallow the continued lines.
#define DSN_CONTENTS_OVERRIDES                                                                               \
    virtual void drawContents(QPainter *, const QRect &) {}                                                  \
    /* The whole region to paint; by default its bounding rectangle. */                                      \
    virtual void drawContentsRegion(QPainter *p, const QRegion &r) { drawContents(p, r.boundingRect()); }    \
    virtual void contentsMousePressEvent(QMouseEvent *) {}                                                   \
    virtual void contentsMouseReleaseEvent(QMouseEvent *) {}                                                 \
    virtual void contentsMouseMoveEvent(QMouseEvent *) {}                                                    \
    virtual void contentsMouseDoubleClickEvent(QMouseEvent *) {}                                             \
    virtual void contentsWheelEvent(QWheelEvent *) {}                                                        \
    virtual void contentsLeaveEvent(QEvent *) {}                                                             \
    virtual void contentsEnterEvent(QEvent *) {}

// QScrollArea moves the contents widget itself, so painting and mouse positions are in contents
// coordinates.
class ScrollAreaWithContentsOverrides : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    DSN_CONTENTS_OVERRIDES
};

// Here the subclass has to handle the scroll position, as QAbstractScrollArea moves no contents by
// itself.
class AbstractScrollAreaWithContentsOverrides : public QAbstractScrollArea {
public:
    using QAbstractScrollArea::QAbstractScrollArea;
    DSN_CONTENTS_OVERRIDES
};

#undef DSN_CONTENTS_OVERRIDES

// Contents widget of owner T; enter and leave are also synthesised from
// moves without a held button.
template <class T> class ScrollAreaInnerWidget : public QWidget {
public:
    // Starts without a parent; putting it into a scroll area sets one. The owner is a plain
    // pointer and must be valid whenever an event arrives.
    explicit ScrollAreaInnerWidget(T *owner_) : QWidget(nullptr), owner(owner_) {}

    T *owner;
    // Shared by real and synthesised enter and leave events, so that a move doesn't report a state
    // the owner already knows.
    bool mouseInside = false;
    // Off for contents that look the same with and without the focus: a
    // focus change then paints nothing.
    bool repaintOnFocusChange = true;

protected:
    void focusInEvent(QFocusEvent *e) override
    {
        if (repaintOnFocusChange)
            QWidget::focusInEvent(e);
    }
    void focusOutEvent(QFocusEvent *e) override
    {
        if (repaintOnFocusChange) {
            QWidget::focusOutEvent(e);
            return;
        }
        // what the base class does beside its repaint
        if (QGuiApplication::inputMethod() && qApp && qApp->autoSipEnabled() &&
            testAttribute(Qt::WA_InputMethodEnabled))
            QGuiApplication::inputMethod()->hide();
    }
    void paintEvent(QPaintEvent *e) override
    {
        QPainter p(this);
        // Passes the exact region, so an owner can skip the area between separate dirty parts; the
        // default joins them into one rectangle.
        owner->drawContentsRegion(&p, e->region());
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        // The base class marks the event as ignored, so it must run first: the owner can then
        // accept it, and otherwise it goes on to the parent.
        QWidget::mousePressEvent(e);
        owner->contentsMousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        QWidget::mouseReleaseEvent(e);
        owner->contentsMouseReleaseEvent(e);
    }
    void mouseDoubleClickEvent(QMouseEvent *e) override
    {
        // The base class calls mousePressEvent, so the owner gets a press before the double click.
        QWidget::mouseDoubleClickEvent(e);
        owner->contentsMouseDoubleClickEvent(e);
    }
    void wheelEvent(QWheelEvent *e) override
    {
        QWidget::wheelEvent(e);
        owner->contentsWheelEvent(e);
    }
    void enterEvent(QEvent *e) override
    {
        QWidget::enterEvent(e);
        mouseInside = true;
        owner->contentsEnterEvent(e);
    }
    void leaveEvent(QEvent *e) override
    {
        QWidget::leaveEvent(e);
        mouseInside = false;
        owner->contentsLeaveEvent(e);
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        QWidget::mouseMoveEvent(e);
        // With a button held, Qt keeps sending moves from outside the widget, and those must not
        // end the owner's inside state.
        if (e->buttons() == Qt::NoButton) {
            const QPointF p = e->localPos();
            // The far edges are outside: at width 200, x 199 is inside and 200 is not.
            const bool inside = p.x() >= 0 && p.x() < width() && p.y() >= 0 && p.y() < height();
            if (inside && !mouseInside) {
                mouseInside = true;
                // The owner gets the mouse move itself here, so its enter and leave handlers can't
                // rely on the event's type.
                owner->contentsEnterEvent(e);
            } else if (!inside && mouseInside) {
                mouseInside = false;
                owner->contentsLeaveEvent(e);
            }
        }
        // Comes last, so the owner hears of an enter before the first move inside.
        owner->contentsMouseMoveEvent(e);
    }
};
