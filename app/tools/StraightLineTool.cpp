#include "tools/StraightLineTool.h"

#include "core/IconPath.h"
#include "core/MessageCatalog.h"
#include "engine/DrawOpSet.h"
#include "document/KanvoxDoc.h"
#include "engine/KanvoxDraw.h"
#include "widgets/SpinBoxTrampoline.h"
#include "raster/DrawingParameters.h"
#include "tools/LineTool.h"
#include "tools/ToolsCtrl.h"

#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>

#include <cmath>
#include <cstdint>
#include <new>
#include <stdexcept>

// ---- panel -----------------------------------------------------------------

StraightLineProp::StraightLineProp(QWidget *parent, const char *name) : PropWidgetWrapper<QWidget>(parent)
{
    setObjectName(QString::fromLatin1(name));
    setStyleSheet(QStringLiteral("QLabel{ padding-top: -2px; }"));
    const bool rtl = ::isRightToLeft(); // the message file's flag, not QWidget's
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    auto label = [&](const QString &ltr, const QString &rtlText, int row, int col, int colSpan) {
        grid->addWidget(new QLabel(rtl ? rtlText : ltr, this), row, col, 1, colSpan,
                        rtl ? Qt::Alignment() : Qt::AlignRight);
    };
    auto box = [&](const char *boxName, int row, int col) {
        auto *b = new SpinBoxTrampoline(this);
        b->setObjectName(QString::fromLatin1(boxName));
        b->setRange(0, 262140);
        grid->addWidget(b, row, col);
        return b;
    };
    label(QStringLiteral("X1:"), QStringLiteral(":X1"), 0, 0, 1);
    x1Box = box("x1Box", 0, 1);
    label(QStringLiteral("X2:"), QStringLiteral(":X2"), 0, 2, 1);
    x2Box = box("x2Box", 0, 3);
    label(QStringLiteral("Y1:"), QStringLiteral(":Y1"), 1, 0, 1);
    y1Box = box("y1Box", 1, 1);
    label(QStringLiteral("Y2:"), QStringLiteral(":Y2"), 1, 2, 1);
    y2Box = box("y2Box", 1, 3);
    label(getMessage(642) + QLatin1Char(':'), QLatin1Char(':') + getMessage(642), 2, 0, 3);
    lengthBox = box("lengthBox", 2, 3);
    label(getMessage(50) + QLatin1Char(':'), QLatin1Char(':') + getMessage(50), 3, 0, 3);
    angleBox = box("angleBox", 3, 3);
    applyButton = new QPushButton(this);
    applyButton->setObjectName(QStringLiteral("applyButton"));
    applyButton->setIcon(QIcon(iconPixmapForName("apply")));
    applyButton->setStyleSheet(QStringLiteral("QPushButton{ padding-top: -2px; padding-bottom: -2px; }"));
    grid->addWidget(applyButton, 4, 3);

    connect(applyButton, &QPushButton::clicked, this, &StraightLineProp::okClicked);
    for (SpinBoxTrampoline *b : {x1Box, y1Box, x2Box, y2Box})
        connect(b, qOverload<int>(&QSpinBox::valueChanged), this, &StraightLineProp::startOrEndpointCoordChanged);
    for (SpinBoxTrampoline *b : {angleBox, lengthBox})
        connect(b, qOverload<int>(&QSpinBox::valueChanged), this, &StraightLineProp::angleOrLengthChanged);
}

void StraightLineProp::okClicked()
{
    if (tool)
        tool->drawFromPanel();
}

void StraightLineProp::startOrEndpointCoordChanged()
{
    if (updatingEndPoint)
        return;
    const int64_t dx = int64_t(x2Box->value()) - x1Box->value();
    const int64_t dy = int64_t(y2Box->value()) - y1Box->value();
    const long length = std::lround(std::sqrt(double(dx * dx + dy * dy)));
    double angle = std::atan2(double(dy), double(dx)) * 57.29577951308232;
    if (angle < 0)
        angle += 360.0;
    updatingLengthAngle = true;
    lengthBox->setValue(int(length));
    angleBox->setValue(int(std::lround(angle)));
    updatingLengthAngle = false;
}

void StraightLineProp::angleOrLengthChanged()
{
    if (updatingLengthAngle)
        return;
    const double a = angleBox->value() * 0.017453292519943295;
    const double l = lengthBox->value();
    updatingEndPoint = true;
    x2Box->setValue(x1Box->value() + int(std::lround(std::cos(a) * l)));
    y2Box->setValue(y1Box->value() + int(std::lround(std::sin(a) * l)));
    updatingEndPoint = false;
}

// ---- tool ------------------------------------------------------------------

StraightLineTool::StraightLineTool(ToolWindow *app, DrawOpSet *drawOps, KanvoxDoc *doc, PropObject *props)
    : ToolBase(app, PaintingTool, props), drawOps(drawOps), doc(doc)
{
    if (!drawOps)
        throw std::bad_alloc();
    toolCursor = QCursor(Qt::ArrowCursor);
    setIcons(iconPixmapForName("draw-line"), iconPixmapForName("draw-straight-line"));
    if (props) {
        setShowsProperties(true);
        if (!props->hasWidget() ||
            (props->built() && !dynamic_cast<StraightLineProp *>(props->built()->widget())))
            throw std::invalid_argument("StraightLineTool: the panel is not a StraightLineProp");
        // A panel made on first use is wired when it is made.
        props->whenBuilt([this](AbstractPropWidget *made) {
            panel = dynamic_cast<StraightLineProp *>(made->widget());
            if (panel)
                panel->tool = this;
        });
    }
    if (KanvoxDraw *engine = app ? app->engine() : nullptr) {
        connect(this, &StraightLineTool::setGradientControlPointSig, engine, &KanvoxDraw::setGradientControlPointSlot);
        connect(this, &StraightLineTool::clearAllGradientControlPointsSig, engine,
                &KanvoxDraw::clearAllGradientControlPointsSlot);
    }
}

int StraightLineTool::mainHeight() const
{
    return doc && doc->mainLayer ? doc->mainLayer->pos.height() : 1;
}

void StraightLineTool::clearCanvas()
{
    if (Layer *l = doc ? doc->currentLayer() : nullptr)
        l->clearDrawingCanvas();
}

Qt::PenCapStyle StraightLineTool::capStyle() const
{
    if (snapToAngles)
        return Qt::FlatCap;
    return halfPenWidth == 1 ? Qt::RoundCap : Qt::FlatCap;
}

void StraightLineTool::applyCap(KanvoxQPainter *painter) const
{
    if (!painter || !painter->painter)
        return;
    QPen pen = painter->painter->pen();
    pen.setCapStyle(capStyle());
    painter->painter->setPen(pen);
}

void StraightLineTool::drawCurrentLine(KanvoxQPainter *painter)
{
    clearCanvas();
    applyCap(painter);
    DrawingParameters dp;
    dp.resetFromKanvoxQPainter(painter);
    drawOps->drawLine(dp, startX, startY, endX, endY, true, useForeground, chaining ? allPreview : allIsFinished);
}

void StraightLineTool::endChain(KanvoxQPainter *painter)
{
    if (!chaining.end())
        return;
    std::shared_ptr<KanvoxQPainter> own;
    painter = chaining.painter(painter, own);
    if (!painter)
        return;
    drawCurrentLine(painter);
}

void StraightLineTool::drawFromPanel()
{
    needPanel();
    if (!panel)
        return;
    ToolsCtrl *c = toolsCtrl();
    std::shared_ptr<KanvoxQPainter> kp = c ? c->layerPainter() : nullptr;
    if (!kp)
        return;
    const int h = mainHeight();
    startX = panel->x1Box->value() - 1;
    startY = h - panel->y1Box->value();
    endX = panel->x2Box->value() - 1;
    endY = h - panel->y2Box->value();
    drawCurrentLine(kp.get());
}

void StraightLineTool::penPreviewAt(KanvoxQPainter *painter, const QPoint &p)
{
    if (!mouseInView)
        return;
    DrawingParameters dp;
    dp.resetFromKanvoxQPainter(painter);
    drawPenPreview(doc, drawOps, dp, p.x(), p.y());
}

void StraightLineTool::mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter)
{
    needPanel();
    if (!e || !e->event)
        return;
    if (chaining)
        endChain(painter);
    chaining.setIfCtrl(*e);
    if (dragging)
        return;
    lastButton = int(e->event->button());
    if (lastButton != Qt::LeftButton && lastButton != Qt::RightButton)
        return;
    const QPoint p = eventPixel(*e);
    emit setGradientControlPointSig(0, p);
    startX = endX = p.x();
    startY = endY = p.y();
    dragging = true;
    const int penWidth = painter ? (painter->painter ? painter->painter->pen().width() : painter->penWidth) : 1;
    halfPenWidth = (penWidth + 2) / 2;
    if (panel) {
        const int h = mainHeight();
        panel->x1Box->setValue(p.x() + 1);
        panel->y1Box->setValue(h - p.y());
        panel->x2Box->setValue(p.x() + 1);
        panel->y2Box->setValue(h - p.y());
    }
    applyCap(painter);
    DrawingParameters dp;
    dp.resetFromKanvoxQPainter(painter);
    drawOps->drawLine(dp, startX, startY, endX, endY, true, lastButton == Qt::LeftButton, allPreview);
}

void StraightLineTool::mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter)
{
    needPanel();
    if (!e || !e->event)
        return;
    const QPoint p = eventPixel(*e);
    const bool dragOn = lastButton == Qt::LeftButton || lastButton == Qt::RightButton;
    if (dragOn)
        chaining.beginIfCtrl(*e);
    if (!dragging && !chaining) {
        penPreviewAt(painter, p);
        return;
    }
    if (!dragOn)
        return;
    emit setGradientControlPointSig(1, p);
    clearCanvas();
    QPoint end = p;
    if (snapToAngles) {
        int sx, sy;
        snapTo45Degrees(startX, startY, p.x(), p.y(), sx, sy);
        end = QPoint(sx, sy);
    }
    DrawingParameters dp;
    dp.resetFromKanvoxQPainter(painter);
    drawOps->drawLine(dp, startX, startY, end.x(), end.y(), true, lastButton == Qt::LeftButton, allPreview);
    endX = end.x();
    endY = end.y();
    if (panel) {
        panel->x2Box->setValue(end.x() + 1);
        panel->y2Box->setValue(mainHeight() - end.y());
    }
}

void StraightLineTool::mouseReleased(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter)
{
    if (!dragging)
        return;
    dragging = false;
    if (e)
        chaining.beginIfCtrl(*e);
    useForeground = lastButton == Qt::LeftButton;
    drawCurrentLine(painter);
    lastButton = 0;
}

void StraightLineTool::repaint(KanvoxQPainter *painter)
{
    if (chaining)
        drawCurrentLine(painter);
}

bool StraightLineTool::switchAlternativeMode(int)
{
    endChain(nullptr);
    if (toolActive)
        snapToAngles = !snapToAngles;
    return toolActive;
}

QPixmap StraightLineTool::icon()
{
    return snapToAngles ? alternativeIcon : toolIcon;
}

void StraightLineTool::enableCommonProperties(bool enable)
{
    if (ToolCommonProp *common = app ? app->commonProp() : nullptr) {
        common->showAspectDrawOption(enable);
        common->showThickLinesOption(enable);
    }
}

void StraightLineTool::onActivate()
{
    dragging = false;
    chaining.set(false);
    startX = startY = endX = endY = 0;
    toolActive = true;
    emit clearAllGradientControlPointsSig();
}

void StraightLineTool::onDeactivate()
{
    endChain(nullptr);
    toolActive = false;
    emit clearAllGradientControlPointsSig();
}
