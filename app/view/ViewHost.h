// What the canvas view and its renderers need of their window. The window
// implements it.
#pragma once

#include <QImage>
#include <QRect>

#include "image/KanvoxImage.h"

class DocumentWindow;
class KanvoxAppBase;
class KanvoxIO;
class KanvoxView;
class Layer;
class QKeyEvent;
class QWidget;

class ViewWindow {
public:
    virtual ~ViewWindow() = default;

    // The window's renderer, made on first use.
    virtual KanvoxIO *viewRenderer() = 0;
    // Averaged display below zoom 1.
    virtual bool antialiasView() const = 0;
    // View blend mode of a layer: 0 plain, 1 half mix, 2 add, 3 difference.
    virtual int viewTransparencyMode(Layer *layer) = 0;
    // The view built in document mode for the window.
    virtual KanvoxView *mainView() = 0;
    // Keys the main view leaves to the window.
    virtual void windowKeyPressEvent(QKeyEvent *event) = 0;
    // Parent of the view and the rulers; may be null.
    virtual QWidget *centralContainer() = 0;
    // The window as deferred work sees it: what a renderer posts is bound
    // to it and dropped once it starts shutting down; null: posted unbound.
    virtual KanvoxAppBase *appBase() = 0;
    // The window as the document of a dialog's private view sees it; null:
    // that document works without a window.
    virtual DocumentWindow *documentWindow() { return nullptr; }
};

