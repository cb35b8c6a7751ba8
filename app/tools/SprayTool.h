// The airbrush (mode 0: pen dots scattered in a circle) and the smudge
// (mode 1: random pixel pairs in the circle swapped), both driven by a
// 25 ms timer while a button is held.
#pragma once

#include "raster/PenShape.h"
#include "tools/ToolBase.h"

#include <QElapsedTimer>
#include <QPoint>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class DrawOpSet;
class KanvoxDoc;
class SprayOptions;

class SprayTool : public ToolBase {
    Q_OBJECT

public:
    static constexpr int tickMs = 25;
    static constexpr int earlyMovesBeforeRestart = 100;

    bool pressed = false;
    int posX = 0, posY = 0;
    QTimer *timer = nullptr;
    int mode = 0;
    int button = 0;
    DrawOpSet *ops = nullptr;
    SprayOptions *panel = nullptr;
    KanvoxDoc *doc = nullptr;
    const uint8_t *protectedColors = nullptr;
    bool aspectDrawWasOn = false;
    int dotWidth = 1;
    PenShape dotShape = PenShapeCircle;
    int64_t nextTickMs = 0;
    // Milliseconds of a monotonic clock; tests put their own here.
    std::function<int64_t()> clock;
    // Counts every (re)start of the timer.
    int timerStarts = 0;

    SprayTool(ToolWindow *app, DrawOpSet *ops, int kind, int mode, KanvoxDoc *doc, PropObject *props);

    void mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseReleased(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void drawViewContents(QPainter *painter, int clipX, int clipY, int clipW, int clipH) override;
    void enterEvent(QEvent *e) override;
    void leaveEvent(QEvent *e) override;
    bool usesSpansImageSet() override { return mode == 0; }
    bool usesPixelImage() override { return mode == 1; }
    void onActivate() override;
    void onDeactivate() override;

    // Count of leading dot-table entries of a circle dot of width w (4..50).
    static int dotCount(int w);
    // The pixels of one dot of the shape and width around (x, y).
    static std::vector<QPoint> dotPixels(PenShape shape, int w, int x, int y);
    // The moves counted before the next tick, shared by all spray tools.
    static int earlyMoves;

    void sprayAt(int x, int y);
    void mixAt(int x, int y);

public slots:
    void penShapeChangedSlot(PenShape shape) { dotShape = shape; }
    void drawOrMixPoints();

private:
    int radius() const;
    int numPoints() const;
    void scaleFactors(double &fx, double &fy) const;
    // A random point of the circle around (x, y); false when the pair was
    // rejected.
    bool randomPoint(int x, int y, QPoint &out) const;
    void refreshAround(int oldX, int oldY, bool useFg, bool final);
    void updatePosition(const KanvoxMouseEventWrapper &e);
    void restartTimer();
    int64_t now() const { return clock(); }

    QElapsedTimer monotonic;
};
