/*
 * Answers what tools, panels, documents and views ask of the window by reading its members through
 * the reference w at the moment of the call. Nothing is cached here, so an answer follows whatever
 * tool, document or brush list the window holds right then. Some answers cover a null member with
 * null, false or an empty string, while others go straight through the pointer and need it set
 * beforehand. The two questions about the current tool's needs go through currentTool(), so both
 * are false when there is no tool.
 */
#include "mainwindow/KanvoxAppHost.h"

#include "document/KanvoxBrushList.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "panels/CommonProp.h"
#include "panels/PenBrushUtil.h"
#include "tools/BSplineTool.h"
#include "tools/BezierTool.h"
#include "tools/BrushTool.h"
#include "tools/CleanupTool.h"
#include "tools/ElipArcTool.h"
#include "tools/ShiftImageTool.h"
#include "tools/SimpleTransformTool.h"
#include "tools/UnselectTool.h"
#include "tools/LineTool.h"
#include "tools/RectTool.h"
#include "tools/LayerMoveTool.h"
#include "tools/SelectTool.h"
#include "tools/SprayTool.h"
#include "tools/StraightLineTool.h"
#include "tools/ToolsCtrl.h"
#include "tools/TransformTool.h"
#include "tools/WriteTool.h"

#include <QAction>

ToolBase* KanvoxApp::Host::currentTool()
{
    return w.toolsCtrl ? w.toolsCtrl->currentTool() : nullptr;
}

// The context object bounds the connection: Qt drops it when context or the window is destroyed,
// so fn cannot run for a dead listener. The returned handle lets the caller disconnect earlier.
QMetaObject::Connection KanvoxApp::Host::connectShutdownStarted(QObject* context, std::function<void()> fn)
{
    return QObject::connect(&w, &KanvoxApp::shutdownStartedSig, context, std::move(fn));
}

// All three signals end in the same slot. The connections are not unique ones, so a second call
// for the same document would run layerOp twice for each signal.
void KanvoxApp::Host::followLayerList(KanvoxDoc* document)
{
    QObject::connect(document, &KanvoxDoc::newLayerSig, &w, &KanvoxApp::layerOp);
    QObject::connect(document, &KanvoxDoc::removeLayer, &w, &KanvoxApp::layerOp);
    QObject::connect(document, &KanvoxDoc::layerSelected, &w, &KanvoxApp::layerOp);
}

// The name is the one kept in the main layer's image buffer; without a document or main layer it
// is an empty string.
QString KanvoxApp::Host::documentName() const
{
    return w.doc && w.doc->mainLayer ? w.doc->mainLayer->imageBuf.name() : QString();
}

bool KanvoxApp::Host::currentToolNeedsPixelImage()
{
    ToolBase* tool = currentTool();
    return tool && tool->usesPixelImage();
}

bool KanvoxApp::Host::currentToolNeedsSpansImageSet()
{
    ToolBase* tool = currentTool();
    return tool && tool->usesSpansImageSet();
}

ToolCommonProp* KanvoxApp::Host::commonProp()
{
    return w.commonProp;
}

ToolBase* KanvoxApp::Host::brushTool()
{
    return w.brushTool;
}

ToolBase* KanvoxApp::Host::layerMoveTool()
{
    return w.layerMoveTool;
}

bool KanvoxApp::Host::penPreview() const
{
    return w.penPreviewAction && w.penPreviewAction->isChecked();
}

void KanvoxApp::Host::rotateTransformDialogBy(int degrees)
{
    if (w.transformTool)
        w.transformTool->rotateDialogAngleBy(degrees);
}

bool KanvoxApp::Host::stampFlag() const
{
    return w.brushTool && w.brushTool->stampMode;
}

// Reads brushList unchecked, as the brush edits below do. brushEdits() hands out that interface
// only while the window has a brush list.
bool KanvoxApp::Host::cloneStyleFlag() const
{
    return w.brushList->cloneStyle;
}

void KanvoxApp::Host::mirrorCurrentBrushX()
{
    w.brushList->mirrorCurrentBrushX();
}

void KanvoxApp::Host::mirrorCurrentBrushY()
{
    w.brushList->mirrorCurrentBrushY();
}

void KanvoxApp::Host::swapCurrentBrushHalves()
{
    w.brushList->swapCurrentBrushHalves();
}

void KanvoxApp::Host::mirrorFlip(int direction)
{
    w.brushList->mirrorFlip(direction);
}

QRgb KanvoxApp::Host::fgColor() const
{
    return w.penBrushUtil->fgColor();
}

QRgb KanvoxApp::Host::bgColor() const
{
    return w.penBrushUtil->bgColor();
}

int KanvoxApp::Host::fgIndex() const
{
    return w.penBrushUtil->fgIndex();
}

int KanvoxApp::Host::bgIndex() const
{
    return w.penBrushUtil->bgIndex();
}

bool KanvoxApp::Host::fgTransparent() const
{
    return w.penBrushUtil->fgTransparent();
}

bool KanvoxApp::Host::bgTransparent() const
{
    return w.penBrushUtil->bgTransparent();
}

// Despite the order in the name, the foreground index and colour come first, then the background
// pair.
void KanvoxApp::Host::setBgFgIndxCol(int fgIdx, QRgb fgCol, int bgIdx, QRgb bgCol)
{
    w.penBrushUtil->setBgFgIndxCol(fgIdx, fgCol, bgIdx, bgCol);
}

// The text tool draws antialiased by its font panel's setting, not by the
// option panel's.
bool KanvoxApp::Host::panelTextToolAntialias()
{
    return w.writeTool && w.writeTool->useAntiAlias();
}

ToolBase* KanvoxApp::Host::panelTool(PanelTool which)
{
    switch (which) {
    case PanelTool::StraightLine:
        return w.straightLineTool;
    case PanelTool::Polyline:
        return w.polylineTool;
    case PanelTool::EllipticArc:
        return w.elipArcTool;
    case PanelTool::Bezier:
        return w.bezierTool;
    case PanelTool::BSpline:
        return w.bSplineTool;
    case PanelTool::Brush:
        return w.brushTool;
    case PanelTool::Rectangle:
        return w.rectTool;
    case PanelTool::Square:
        return w.squareTool;
    case PanelTool::Ellipse:
        return w.ellipseTool;
    case PanelTool::Circle:
        return w.circleTool;
    case PanelTool::Airbrush:
        return w.airbrushTool;
    case PanelTool::Smudge:
        return w.smudgeTool;
    case PanelTool::Cleanup:
        return w.cleanupTool;
    case PanelTool::Text:
        return w.writeTool;
    }
    // Reached only by a value that no case lists. A listed tool can be null as well, when the
    // window's member is not set.
    return nullptr;
}
