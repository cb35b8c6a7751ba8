// The measure tool's panel: the measured length in pixels, centimetres and
// inches, the XOR measure line, and the X, Y and value boxes with the
// twelve move, tilt, split and join commands of the window.
#pragma once

#include "tools/ToolBase.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <functional>

#include "widgets/SpinBoxTrampoline.h"

class MeasureToolProp : public PropWidgetWrapper<QWidget> {
    Q_OBJECT

public:
    // The window's menu command of an id (its menuActivated(int)).
    using MenuCommand = std::function<void(int)>;
    // command runs the buttons' commands; may be empty.
    MeasureToolProp(MenuCommand command, KanvoxDoc *doc, QWidget *parent, const char *name);

    // dx, dy in pixels; resolutions in thousandths of a dot per inch.
    void showMeasurement(int dx, int dy, double xResolution, double yResolution);
    void drawMeasureLine(QPainter *painter, int x0, int y0, int x1, int y1, double zoomX, double zoomY);
    // The picture pixels the line from x0, y0 to x1, y1 and its end marks
    // reach at the zoom, so that a refresh of them wipes or shows it whole.
    static QRect lineArea(int x0, int y0, int x1, int y1, double zoomX, double zoomY);

    // Set while the panel is hidden; the measure tool of its window draws no
    // overlay then.
    bool overlayHidden = false;
    // The area of the line last drawn, refreshed when the panel hides.
    QRect drawnArea;

    MenuCommand menuCommand;
    KanvoxDoc *doc = nullptr;
    QLabel *lengthLabel = nullptr;
    QLabel *cmLabel = nullptr;
    QLabel *inchLabel = nullptr;
    QPushButton *moveLeftButton = nullptr;
    QPushButton *moveRightButton = nullptr;
    QPushButton *moveUpButton = nullptr;
    QPushButton *moveDownButton = nullptr;
    QPushButton *tiltLeftButton = nullptr;
    QPushButton *tiltRightButton = nullptr;
    QPushButton *tiltDownButton = nullptr;
    QPushButton *tiltUpButton = nullptr;
    QPushButton *splitVerticalButton = nullptr;
    QPushButton *joinVerticalButton = nullptr;
    QPushButton *splitHorizontalButton = nullptr;
    QPushButton *joinHorizontalButton = nullptr;
    SpinBoxTrampoline *xBox = nullptr;
    SpinBoxTrampoline *yBox = nullptr;
    SpinBoxTrampoline *valueBox = nullptr;
    QLabel *xLabel = nullptr;
    QLabel *yLabel = nullptr;
    QLabel *valueLabel = nullptr;
    QCheckBox *indexedOption = nullptr;
    QCheckBox *scaleOption = nullptr;
    QCheckBox *bilinearOption = nullptr;

public slots:
    void moveLeftClicked() { command(31); }
    void moveRightClicked() { command(32); }
    void moveUpClicked() { command(33); }
    void moveDownClicked() { command(34); }
    void tiltLeftClicked() { command(23); }
    void tiltRightClicked() { command(24); }
    void tiltDownClicked() { command(25); }
    void tiltUpClicked() { command(26); }
    void splitHorizontalClicked() { command(27); }
    void splitVerticalClicked() { command(28); }
    void joinHorizontalClicked() { command(29); }
    void joinVerticalClicked() { command(30); }

protected:
    void hideEvent(QHideEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void command(int id);
};
