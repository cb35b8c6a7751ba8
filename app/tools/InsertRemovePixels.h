// Inserting and removing whole pixel columns and rows of the main layer:
// the options dialog, the tool that marks the place on the canvas (straight
// cuts, cuts along a clicked path, cuts along a one-colour path it searches
// itself) and the pixel operations behind them.
#pragma once

#include "core/OnFirstUse.h"
#include "image/KanvoxImage.h"
#include "tools/ToolBase.h"

#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QVector>

#include <functional>

#include <cstdint>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class SpinBoxTrampoline;
class DrawOpSet;
class KanvoxDoc;
class Layer;
class PropObject;
class KanvoxBrushList;
class ToolWindow;

// What fills inserted pixels (0 area, 1 line, 2 colour) and whether they copy
// their neighbours (area or line); kept while the program runs.
extern int insertFillKind;
extern bool insertDuplicates;

// Largest count and largest resulting width or height of a cut.
constexpr int kInsRemMaxPixels = 262140;

namespace insrem {

// Operation codes as InsertRemovePixelsDialog::operation answers them.
enum Operation { InsertColumns = 0, InsertRows = 1, RemoveColumns = 2, RemoveRows = 3 };
inline bool isColumnOp(int op) { return op == InsertColumns || op == RemoveColumns; }
inline bool isInsertOp(int op) { return op == InsertColumns || op == InsertRows; }

// One change of a straight cut: what putUndo gets and the layer then does.
struct Step {
    bool horizontal; // columns
    int pos;
    int count;
    bool insert;
    bool operator==(const Step &o) const
    {
        return horizontal == o.horizontal && pos == o.pos && count == o.count && insert == o.insert;
    }
};

// The changes of a straight cut at dialog position p (columns from the left,
// rows from the bottom, both from 1) of n pixels on a W x H image whose
// layer starts at (xmin, ymin), with Hm the main layer's height. A removal
// wraps around the right (bottom) edge. Empty when the cut is refused: a
// removal of W (H) or more pixels, an insertion past kInsRemMaxPixels.
std::vector<Step> planStraightCut(int op, int p, int n, bool after, int W, int H, int xmin, int ymin, int Hm);

// Bytes per pixel of the row and column data of an image type.
int bytesPerPixel(const KanvoxImage &image);

// The pixels inserted by a duplicate fill, laid out as extractColumns
// (columns) or extractRows (rows) give them: the k columns from
// min(x, W - k) (the k rows above y, from max(0, y - k)); with line, every
// column repeats the first (every row the last).
std::vector<uint8_t> duplicateBand(const KanvoxImage &image, bool columns, int at, int k, bool line);

// The brush the band is tiled from.
struct BrushSource {
    KanvoxImage image;           // empty without a brush
    QImage mask;                 // 1-bit, LSB first; null without one
    QPoint offset;
    bool anchored = false;       // the offset counts from the image origin
    const uint8_t *indexMap = nullptr; // brush index -> layer index (indexed layers)
};

// A width x height band in the pixel format of layerImage (rows packed)
// tiled from the brush at phase (phaseX, phaseY); pixels outside the brush
// mask take the foreground colour (fgIndex for indexed images). Without a
// brush, its mask or with an empty brush the whole band is the foreground.
std::vector<uint8_t> brushBand(const KanvoxImage &layerImage, int fgIndex, QRgb fgColour, const BrushSource &brush,
                               int width, int height, int phaseX, int phaseY);

// Packed rows (width * bpp) re-laid with the image's line length, the
// layout insertRemoveRows takes.
std::vector<uint8_t> padRows(const KanvoxImage &image, const std::vector<uint8_t> &packed, int width, int rows);

// For every line across the cut (rows for column operations, columns for
// row operations) the last pixel of the path on it, from the polyline
// through the points; lines the path misses take the previous line's value.
std::vector<int> pathCutLine(const QVector<QPoint> &path, bool columns, int lines);

// The two sides of a border-to-border path, line by line (lines across the
// cut, pixels along it): the near side is the polygon of the path closed
// through the near border's corners, the far side that of the path moved one
// pixel on, closed through the far corners, each with its outline. A line
// the path crosses once has a near side from pixel 0 to the path pixel; a
// path that turns back crosses some lines more than once.
struct PathSides {
    int lines = 0, length = 0;
    std::vector<uint8_t> nearSide, farSide; // lines x length, 1 inside; empty when no line is crossed twice
    std::vector<uint8_t> crossings;         // per line, how often the path crosses it (at most 255)
    int farStart = 0;                       // the far side's first pixel along the lines
    bool crossedMoreThanOnce(int line) const
    {
        return line >= 0 && line < int(crossings.size()) && crossings[size_t(line)] > 1;
    }
};
PathSides pathSides(const QVector<QPoint> &path, bool columns, int width, int height);

// The image of a path cut: n pixels are opened after the path pixel of
// every line, or the path pixel and the n - 1 before it are taken; the far
// part's shift stops at the border. The opened pixels: fill 0 copies the
// pixels that were there (zero past the old edge), 1 repeats the path pixel,
// 2 the foreground, 3 the band (packed rows as large as the new image).
// With the path's sides, a line the path crosses more than once keeps its
// near-side pixels in place and moves every other pixel (insertion) or its
// far-side pixels (removal) by the shift, the moved ones drawn last.
// Null when the new image cannot be made.
KanvoxImage cutAlongPath(const KanvoxImage &image, bool columns, bool insert, int n, const std::vector<int> &cut,
                         int fill, const std::vector<uint8_t> &band, int fgIndex, QRgb fgColour,
                         const PathSides *sides = nullptr);

// The search's cut: row r gets its column from the path point of row r - 1,
// inserted (fill index) or removed at max(0, min(x, W - n)). 8-bit only.
KanvoxImage cutAtColumns(const KanvoxImage &image, bool insert, int n, const std::vector<int> &columns,
                         uint8_t fillIndex);

// The colour path search from (x0, y0) of an 8-bit image: a column per row,
// walking down through runs of the start colour and closing across the
// vertical repeat. Gives up (false, gaveUp set) after too many failures.
struct SearchResult {
    bool found = false;
    bool gaveUp = false;
    int backtracks = 0;
    std::vector<int> columns; // indexed by row
};
SearchResult searchColourPath(const KanvoxImage &image, int x0, int y0, int n, bool removeFlag);

} // namespace insrem

class InsertRemovePixelsDialogUI {
public:
    QGroupBox *bgType = nullptr;
    QRadioButton *rbInsertHor = nullptr, *rbRemoveHor = nullptr, *rbInsertVert = nullptr, *rbRemoveVert = nullptr;
    QGroupBox *gbPos = nullptr;
    QCheckBox *cbUseVectors = nullptr, *cbFindPath = nullptr;
    QGroupBox *buttonGroup6 = nullptr;
    QRadioButton *colorButton = nullptr, *areaButton = nullptr, *lineButton = nullptr;
    QLabel *lbPos = nullptr;
    SpinBoxTrampoline *sbPos = nullptr;
    QGroupBox *buttonGroup5 = nullptr;
    QRadioButton *rbBefore = nullptr, *rbAfter = nullptr;
    QGroupBox *gbNum = nullptr;
    QLabel *lbNumPix = nullptr;
    SpinBoxTrampoline *sbNumPix = nullptr;
    QPushButton *btnOK = nullptr, *btnClose = nullptr;

    void setupUi(QDialog *dialog);
};

class InsertRemovePixelsDialog : public QDialog {
    Q_OBJECT

public:
    InsertRemovePixelsDialog(QWidget *parent, const char *name);

    InsertRemovePixelsDialogUI ui;
    int layerWidth = 1, layerHeight = 1;
    int currentType = 0; // as typeChanged numbers it

    // 0 insert columns, 1 insert rows, 2 remove columns, 3 remove rows.
    int operation() const;
    void setPosition(int column, int row);
    void setLayerSize(int w, int h);

public slots:
    void rbBeforeClicked();
    void rbAfterClicked();
    // 0 remove columns, 1 insert columns, 2 remove rows, 3 insert rows.
    void typeChanged(int t);
    void typeChanged_RemoveHor() { typeChanged(0); }
    void typeChanged_InsertHor() { typeChanged(1); }
    void typeChanged_RemoveVert() { typeChanged(2); }
    void typeChanged_InsertVert() { typeChanged(3); }
    void cbUseVectorsClicked(bool on);
    void cbFindPathClicked(bool on);
    void colorClicked();
    void areaClicked();
    void lineClicked();
    void closeDlg();

signals:
    void okBtnClicked();
    void closeSig();
    void selTypeChange(bool);
    void duplicateChanged(bool);

protected:
    void closeEvent(QCloseEvent *e) override;
};

class InsertRemovePixelsTool : public ToolBase {
    Q_OBJECT

public:
    // A null doc, dialog or drawOps fails with qBadAlloc.
    InsertRemovePixelsTool(ToolWindow *app, int kind, DrawOpSet *drawOps, KanvoxDoc *doc,
                           InsertRemovePixelsDialog *dialog, PropObject *props);
    // The dialog comes from makeDialog when the tool first needs it; a null
    // maker fails with qBadAlloc.
    InsertRemovePixelsTool(ToolWindow *app, int kind, DrawOpSet *drawOps, KanvoxDoc *doc,
                           std::function<InsertRemovePixelsDialog *()> makeDialog, PropObject *props);

    DrawOpSet *drawOps = nullptr;
    KanvoxDoc *doc = nullptr;
    OnFirstUse<InsertRemovePixelsDialog> dialog;

    int startTile = 0;
    bool useBackground = false;
    bool pressed = false;
    bool pathActive = false;
    bool onStartTile = true;
    int firstX = 0, firstY = 0, secondX = 0, secondY = 0;
    QVector<QPoint> path;
    QPoint lastMousePos;
    // Set when the last colour path search gave up (it beeps then).
    bool searchGaveUp = false;

    void doAction(bool alternative) override;
    void mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseReleased(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void beforeRefresh(QPainter *, int, int) override {}
    void afterRefresh(QPainter *, int, int) override {}
    void drawViewContents(QPainter *painter, int clipX, int clipY, int clipW, int clipH) override;
    void onActivate() override;
    void onDeactivate() override;

    void resetPath();
    void computeEdgePoints(QPoint &start, QPoint &end, QPoint &wrappedEnd) const;
    void finishPath();
    QRect pathBoundingRect() const;
    bool straightMode() const;
    bool vectorMode() const;
    bool searchMode() const;

public slots:
    void doAction() { doAction(false); }
    void doActionPoint();
    void doActionVector();
    void layerChangedSlot(Layer *layer);
    void selTypeChanged(bool on);
    void duplicateChanged(bool);

signals:
    // Direction (columns), position, count and whether pixels were inserted.
    void putUndo(bool horizontal, int pos, int num, bool doInsert);
    void colorTableChanged(Layer *layer);
    void updateAreaLineButtons(bool);

private:
    KanvoxBrushList *brushes() const;
    bool brushFill() const;
    std::vector<uint8_t> brushBandFor(int width, int height, int phaseX, int phaseY);
    void colourPathSearch(int x, int y, int tile);
    void refusal();
    void wireDialog(InsertRemovePixelsDialog *d);

    // The last layer size announced while the dialog was not built.
    QSize pendingLayerSize;
    bool layerSizePending = false;
};
