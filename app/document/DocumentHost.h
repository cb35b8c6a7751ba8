// What the document needs of its window, the window's tool controller and
// the brush library. The window and the brush library implement these.
#pragma once

#include <QtGui/qrgb.h>

class KanvoxApp;
class KanvoxDoc;
class QObject;

class DocumentWindow {
public:
    virtual ~DocumentWindow() = default;

    // The window as the owner of layer images.
    virtual KanvoxApp *imageOwner() = 0;
    // The window's object: emits shutdownStartedSig() and has the slot layerOp().
    virtual QObject *windowObject() = 0;
    // Background colour of the pen-and-brush panel.
    virtual QRgb bgColorRgb() const = 0;
    // The image-operation object handed to raster filters; may be null.
    virtual void *imageOps() = 0;

    // The tool controller's current tool and its canvas needs.
    virtual bool hasCurrentTool() = 0;
    virtual bool currentToolNeedsPixelImage() = 0;
    virtual bool currentToolNeedsSpansImageSet() = 0;
};

class DocumentBrushLibrary {
public:
    virtual ~DocumentBrushLibrary() = default;
    // The back pointer the brush library keeps to its document.
    virtual void setDocument(KanvoxDoc *doc) = 0;
};
