// The clean-up tool: inside a small disc under the pointer it paints the
// colour that dominates a larger disc, snaps two-colour borders of indexed
// layers to the nearer colour, or smooths indexed contours. CleanupProp is
// its option panel.
#pragma once

#include "tools/ToolBase.h"
#include "tools/CleanupProp.h"

#include <QPoint>
#include <QRect>
#include <QRgb>

#include <cstdint>
#include <optional>

class DrawOpSet;
class KanvoxDoc;
class QCheckBox;
class QGridLayout;
class QLabel;
class SpinBoxTrampoline;

class CleanupTool : public ToolBase {
    Q_OBJECT
public:
    // drawOpSet and doc must not be null (std::invalid_argument).
    CleanupTool(ToolWindow *app, DrawOpSet *drawOpSet, int kind, KanvoxDoc *doc, PropObject *props);

    bool drawing = false;
    DrawOpSet *drawOpSet;
    KanvoxDoc *doc;
    CleanupProp *panel = nullptr;
    bool twoColorMode = false;
    bool smoothMode = false;
    bool savedAspectDraw = false;
    uint8_t borderColors[2] = {0, 0};
    QPoint lastPoint;

    // (x, y) in main-layer coordinates.
    void cleanAt(KanvoxQPainter *painter, int x, int y, int A, int D, KanvoxImage &image, bool finalDraw,
                 const uint8_t *protectedMarks, const QRect &layerRect);
    // Index or QRgb of the disc of radius A around a layer point; none when
    // no pixel of the disc lies inside the image.
    std::optional<uint32_t> averageColor(int cx, int cy, int A);
    void paintDisc(int cx, int cy, uint32_t colour, int D);
    QRect brushBounds(int cx, int cy);
    static int colorDistance(QRgb c1, QRgb c2);
    // The document's pixel aspect, or the tool's own when that is 1:1.
    void aspectFactors(double &ax, double &ay) const;

    void mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseReleased(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void drawCursor(QPainter *painter, QPoint scrollOffset, int mx, int my) override;
    void leaveEvent(QEvent *e) override;
    CanvasMode::AspectMode aspectMode() override;
    void onActivate() override;
    void onDeactivate() override;

public slots:
    void layerChangedSlot(Layer *l);

private:
    // The panel, made first if it waits for its first use; null without one.
    const CleanupProp *options() const;
    int drawR() const;
    int averageR() const;
    bool borderOn() const;
    bool smoothOn() const;
};
