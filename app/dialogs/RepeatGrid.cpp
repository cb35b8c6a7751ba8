/*
 * Builds a clickable grid of tiles and sets the visible and mirror flags of tiles from clicks or
 * from image pixels. makeRepeatGrid joins a document, a view and the document's main layer; after
 * that stepTileAt takes a click back through the zoom to a tile of that layer and stepTileState
 * changes it in place. The zoom factors stay at 1.0 until the caller sets them, and clicks and
 * rectangles convert correctly only while they match the view. For images, loadRepeatImage lets
 * through just the types that setTilesFromRepeatPixels can read, and repeatTileState turns each
 * pixel value into flags.
 */
#include "dialogs/RepeatGrid.h"

#include "core/ConfigFile.h"
#include "core/IconPath.h"
#include "core/MessageCatalog.h"
#include "document/DocumentHost.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "files/ImageFiles.h"
#include "view/KanvoxView.h"
#include "view/ViewHost.h"

#include <kiconio.h>

#include <QColor>
#include <QFileInfo>
#include <QGroupBox>
#include <QMessageBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int msgLoadFailed = 512;
constexpr int msgWrongType = 162;

// Pixel values 2 and above; 0 and 1 follow the darker of the first two
// colours.
constexpr RepeatTileState kMarkedStates[] = {
    {true, true, false},  // 2
    {true, false, true},  // 3
    {true, true, true},   // 4
    {true, false, false}, // 5 to 255
};

} // namespace

RepeatGrid makeRepeatGrid(ViewWindow *app, QWidget *owner, QGroupBox *box)
{
    RepeatGrid g;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Not linked to the window's layer operations: the grid's layers are
    // none of the window's, and their changes must not set its commands.
    g.doc = new KanvoxDoc(app ? app->documentWindow() : nullptr, owner, nullptr, false);
    g.view = new KanvoxView(app, box, g.doc);
    layout->addWidget(g.view);
    // Connected before loadDoc runs, so that whatever the document signals while loading already
    // reaches the view.
    QObject::connect(g.doc, &KanvoxDoc::newDocSig, g.view, &KanvoxView::documentChangedSlot);
    QObject::connect(g.doc, &KanvoxDoc::mainLayerChanged, g.view, &KanvoxView::documentChangedSlot);
    QObject::connect(g.doc, &KanvoxDoc::refreshSig, g.view, qOverload<int, int, int, int>(&KanvoxView::refresh));
    // The motif is one of the program's icons: where the icons are not
    // installed the grid stays empty instead of warning about a file the
    // user never chose.
    const QString motif = iconPathForName("repeatDraw");
    if (QFileInfo(motif).isFile())
        g.doc->loadDoc(motif, false, false, false);
    KanvoxImage empty;
    if (loadImageFile(empty, iconPathForName("repeatDrawEmpty"), false))
        g.doc->setPreviewImage(empty);
    // Read after the load, because the pointer is a plain copy and does not follow a later change
    // of the document's main layer.
    g.layer = g.doc->mainLayer;
    return g;
}

void stepTileState(Tile &t)
{
    if (!t.visible) {
        t.visible = true;
        // A hidden tile may still carry mirror flags; clearing them makes the first step show it
        // plain.
        t.mirrorHor = t.mirrorVert = false;
    } else if (!t.mirrorHor && !t.mirrorVert) {
        t.mirrorHor = true;
    } else if (t.mirrorHor && !t.mirrorVert) {
        t.mirrorHor = false;
        t.mirrorVert = true;
    } else if (!t.mirrorHor) {
        // Only the top-to-bottom flag is set here, so adding the other one gives the state
        // mirrored both ways.
        t.mirrorHor = true;
    } else {
        t.visible = t.mirrorHor = t.mirrorVert = false;
    }
}

Tile *RepeatGrid::stepTileAt(int x, int y)
{
    if (!layer || zoomX <= 0 || zoomY <= 0)
        return nullptr;
    // Division undoes the zoom and the fraction is dropped: at zoom 2.0 the position (9, 4) is
    // picture pixel (4, 2).
    Tile *t = layer->tileAtPoint(int(x / zoomX), int(y / zoomY));
    if (t)
        stepTileState(*t);
    return t;
}

QRect RepeatGrid::contentsRect(const QRect &r) const
{
    if (r.isEmpty())
        return QRect();
    const int x1 = int(r.left() * zoomX), y1 = int(r.top() * zoomY);
    // QRect::right() is the last pixel inside, so the edge is taken one further and scaled like
    // the left edge of a neighbour. At zoom 1.5 a tile over pixels 3 to 7 runs from 4 to 12, and
    // the tile starting at 8 begins at 12, without a gap.
    const int x2 = int((r.right() + 1) * zoomX), y2 = int((r.bottom() + 1) * zoomY);
    return QRect(x1, y1, x2 - x1, y2 - y1);
}

RepeatTileState repeatTileState(int pixel, bool darkFirst)
{
    if (pixel <= 0)
        return {darkFirst, false, false};
    if (pixel == 1)
        return {!darkFirst, false, false};
    // Values above 5 share the last entry: 9 becomes 5 and then index 3, visible and not mirrored.
    return kMarkedStates[std::min(pixel, 5) - 2];
}

bool repeatImageDarkFirst(const KanvoxImage &image)
{
    // Without two colours to compare the answer is false, which makes pixel 0 hidden and pixel 1
    // visible. Equal lightness ends the same way.
    if (image.numColors() <= 1 || !image.colorTable())
        return false;
    return QColor(image.colorTable()[0]).lightnessF() < QColor(image.colorTable()[1]).lightnessF();
}

bool isRepeatImageType(const KanvoxImage &image)
{
    return !image.isNull() && (image.type() == BILEVEL || image.type() == CMAP);
}

void setTilesFromRepeatPixels(const KanvoxImage &image, int nx, int ny, std::vector<Tile> &tiles,
                              const std::function<void(const Tile &)> &touched)
{
    if (!isRepeatImageType(image))
        return;
    nx = std::min(nx, image.width());
    ny = std::min(ny, image.height());
    const bool dark = repeatImageDarkFirst(image);
    const bool bits = image.type() == BILEVEL;
    for (int r = 0; r < ny; ++r)
        for (int c = 0; c < nx; ++c) {
            const size_t i = size_t(r) * size_t(nx) + size_t(c);
            // The index only grows from here on, so the whole function can stop, not just the row.
            if (i >= tiles.size())
                return;
            const int v = bits ? image.bitPixel(c, r) : image.scanLine(r)[c];
            const RepeatTileState s = repeatTileState(v, dark);
            Tile &t = tiles[i];
            t.visible = s.visible;
            t.mirrorHor = s.mirrorHor;
            t.mirrorVert = s.mirrorVert;
            if (touched)
                touched(t);
        }
}

RepeatImageLoad loadRepeatImage(QWidget *parent, const QString &path, KanvoxImage &image)
{
    // Loaded into a local image so that the caller's image keeps its content on both failure
    // paths.
    KanvoxImage loaded;
    // The colour table is kept as it is: pixel values are tile codes, and a
    // table without its unused entries would renumber them.
    if (!loadImageFile(loaded, path, true) || loaded.isNull()) {
        QMessageBox::warning(parent, getMessage(msgLoadFailed),
                             getMessage(msgLoadFailed) + QStringLiteral(" (\"") + path + QStringLiteral("\")"));
        return RepeatImageLoad::Failed;
    }
    const char *cache = getImageIconPath();
    if (cache && *cache) {
        const QByteArray history = QByteArray(cache) + "/history";
        saveRecentFile(path.toLocal8Bit().constData(), 1, history.constData(), getNumRecentFiles());
    }
    if (!isRepeatImageType(loaded)) {
        const QString text = getMessage(msgWrongType) + QStringLiteral(" (%1)").arg(int(loaded.type()));
        QMessageBox::warning(parent, text, text);
        return RepeatImageLoad::WrongType;
    }
    image = loaded;
    return RepeatImageLoad::Loaded;
}

void warnResultOutOfMemory(QWidget *parent)
{
    QMessageBox::warning(parent, getMessage(510), getMessage(500), QMessageBox::Ok);
}
