// What the undo store needs of the window, its tools, its colour panel and
// of layer operations that live elsewhere. The owners implement these.
#pragma once

#include "core/Geometry.h"

#include <QPolygon>
#include <QRect>
#include <QtGui/qrgb.h>

#include <cstdint>
#include <memory>

class KanvoxImage;
class Layer;
class ToolBase;  // layering: the tool a saved state belongs to, compared, never called

// State a tool saves with a draw and takes back after its undo or redo;
// given back only to its owner in the same activation.
class UnredoToolState {
public:
    virtual ~UnredoToolState() = default;
    ToolBase *owner = nullptr;       // not owned
    uint64_t activationCounter = 0;  // the owner's activation counter when saved
};

// The window's tool controller.
class UndoToolsCtrl {
public:
    virtual ~UndoToolsCtrl() = default;
    // The state's tool is current and still in the same activation.
    virtual bool isCurrentToolState(const std::shared_ptr<UnredoToolState> &state) = 0;
    virtual std::shared_ptr<UnredoToolState> saveCurrentToolState() = 0;
    // stack: 0 undo, 1 redo.
    virtual void restoreToolState(const std::shared_ptr<UnredoToolState> &state, int stack) = 0;
};

// The window's colour-map panel.
class UndoColorPanel {
public:
    virtual ~UndoColorPanel() = default;
    virtual QRgb colorAt(int index) = 0;
    virtual void setColorPos(int index) = 0;
    // Sets the colour of the selected entry without recording.
    virtual void setColorWithoutUndo(QRgb colour) = 0;
};

// The window's transform tool.
class UndoTransformTool {
public:
    virtual ~UndoTransformTool() = default;
    virtual void undoParams(double &sx, double &sy, double &angle, int &width, int &height) = 0;
    virtual void applyTransform(double sx, double sy, double angle, int dstWid, int dstHei, int flag,
                                int interpolation) = 0;
    virtual int interpolationMode() = 0;
};

// Document and layer operations that undo replays but other code owns.
// Each acts on the document's current layer and records nothing.
class UndoDocumentOps {
public:
    virtual ~UndoDocumentOps() = default;
    virtual void mirrorY() {}
    virtual void mirrorX() {}
    // The part of the square the image does not cover takes this
    // background (an index on indexed layers).
    virtual void mirrorDiagonal(int /*variant*/, int /*bgNum*/, QRgb /*bgCol*/) {}
    // direction 1 clockwise, 2 counter-clockwise.
    virtual void rotateQuarter(int /*direction*/) {}
    virtual void explode() {}
    // The inverse of explode (explode again only for even sizes).
    virtual void unexplode() { explode(); }
    virtual void fillBorderFromSelection(int /*sides*/) {}
    // Puts the layer back as the main layer; false when refused.
    virtual bool restoreMainLayer(Layer * /*layer*/) { return false; }
    virtual void selectionToMainLayer() {}
    // The colour operation of the colour command, without recording.
    virtual void colorOp(int /*code*/) {}
    virtual void applyLayerFilter(int /*what*/, int /*fgCol*/, int /*bgCol*/, int /*penX*/, int /*penY*/,
                                  int /*value*/) {}
    virtual void mergeCurrentLayerIntoMain(int /*transparencyMode*/) {}
    virtual void setMainLayerTilesEnabled(bool /*on*/) {}
    virtual void setMainLayerTiling(int32_t /*tx*/, int32_t /*ty*/, Fraction /*offx*/, Fraction /*offy*/) {}
    // Inserts (insert) or removes num columns or rows of the current layer
    // at pos; data holds the pixels of inserted ones or is null.
    virtual void insertRemove(bool /*columns*/, int /*pos*/, int /*num*/, bool /*insert*/,
                              const uint8_t * /*data*/) {}
    virtual void resizeMainCanvas(int /*width*/, int /*height*/) {}
};
