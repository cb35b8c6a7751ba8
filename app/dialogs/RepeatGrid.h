// What the drawing-in-repeat and multiple paste dialogs share: the small
// document and view whose tiled sample picture is the clickable grid of
// tiles, the step of a clicked tile, the reading of a repeat image into tile
// states, and the loading of a repeat image chosen in the image browser.
#pragma once

#include "image/KanvoxImage.h"
#include "raster/Tile.h"

#include <QRect>
#include <QString>

#include <functional>
#include <vector>

class ViewWindow;
class KanvoxDoc;
class KanvoxView;
class Layer;
class QGroupBox;
class QObject;
class QWidget;

struct RepeatGrid {
    KanvoxDoc *doc = nullptr;   // owned by the dialog
    KanvoxView *view = nullptr; // a child of the group box
    Layer *layer = nullptr;     // the main layer of doc; null when the sample picture is missing
    double zoomX = 1.0, zoomY = 1.0; // the view's last zoom

    // Steps the tile under the contents position (x, y); the tile, or null
    // when there is none (and always while tiling is off).
    Tile *stepTileAt(int x, int y);
    // A tile rectangle of the sample picture in the view's contents pixels.
    QRect contentsRect(const QRect &r) const;
};

// A document showing the sample picture "repeatDraw" (the picture of an
// empty tile "repeatDrawEmpty" as its preview image) and a view of it that
// fills box.
RepeatGrid makeRepeatGrid(ViewWindow *app, QWidget *owner, QGroupBox *box);

// hidden -> plain -> mirrored left to right -> mirrored top to bottom ->
// both -> hidden.
void stepTileState(Tile &tile);

// The tile state a pixel value of a repeat image stands for, 1-bit and
// indexed images alike. darkFirst: colour 0 is darker than colour 1.
struct RepeatTileState {
    bool visible, mirrorHor, mirrorVert;
};
RepeatTileState repeatTileState(int pixel, bool darkFirst);
bool repeatImageDarkFirst(const KanvoxImage &image);
// Whether the image type can give tile states (1-bit or indexed).
bool isRepeatImageType(const KanvoxImage &image);
// Sets tile r * nx + c from pixel (c, r) of the top-left ny x nx pixels,
// stopping at the end of the list; touched runs for every entry set.
void setTilesFromRepeatPixels(const KanvoxImage &image, int nx, int ny, std::vector<Tile> &tiles,
                              const std::function<void(const Tile &)> &touched);

enum class RepeatImageLoad { Failed, WrongType, Loaded };
// Loads a repeat image. A file that cannot be read is named in a warning and
// not recorded; one that was read goes into the history of files read, and
// one of a type without tile states is also named in a warning with its type.
RepeatImageLoad loadRepeatImage(QWidget *parent, const QString &path, KanvoxImage &image);

// The warning that a result does not fit in memory.
void warnResultOutOfMemory(QWidget *parent);
