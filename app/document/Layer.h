// The layer fields and look-ups that the drawing code reads: position,
// image, aspect, canvas mode and tiling.
#pragma once

#include "core/Geometry.h"
#include "document/Tile.h"
#include "image/KanvoxImage.h"
#include "raster/DrawingCanvas.h"

#include <QPoint>
#include <QRect>
#include <QtGlobal>

#include <cstdint>
#include <memory>
#include <vector>

enum LayerType : int32_t { MainLayer = 0, SelectionLayer = 1, ImageLayer = 2 };

enum PixelValueMode : int32_t { Draw1Bit = 0, AntiAlias8Bit = 1 };

struct CanvasMode {
    enum AspectMode : int32_t { Emulated = 0, Native = 1 };
    PixelValueMode pixelValueMode = Draw1Bit;
    AspectMode aspectMode = Native;
    int64_t oversampling = 1;
};

// Answer of the point look-up of a tiled layer.
struct TileInfo {
    int32_t index = -1;
    int32_t column = -1;
    int32_t row = -1;
    int32_t blockOriginX = 0;
    int32_t blockOriginY = 0;
    int32_t blockColumn = 0;
    int32_t blockRow = 0;
    bool inSecondPart = false;
};

class Layer {
public:
    QRect pos;            // main-layer coordinates, inclusive corners
    KanvoxImage imageBuf; // working image
    LayerType type = MainLayer;
    int32_t tilex = 1, tiley = 1;
    Fraction tileOffx, tileOffy;
    int32_t tileOriginX = 0, tileOriginY = 0;
    bool useTiles = false;
    std::vector<Tile> tileList = std::vector<Tile>(1);
    double aspectX = 1.0, aspectY = 1.0;
    double aspectFactorX = 1.0, aspectFactorY = 1.0; // each at least 1.0
    CanvasMode canvasMode;
    std::shared_ptr<DrawingCanvas> drawingCanvas = std::make_shared<DrawingCanvas>();
    int32_t maxRefreshRepeats = 3;

    Layer() = default;
    Layer(const Layer &) = delete;
    Layer &operator=(const Layer &) = delete;

    int imageWidth() const { return imageBuf.width(); }
    int imageHeight() const { return imageBuf.height(); }

    void getTileConfig(int32_t &tx, int32_t &ty, Fraction &offx, Fraction &offy) const
    {
        tx = tilex;
        ty = tiley;
        offx = tileOffx;
        offy = tileOffy;
    }

    // The layer's rectangle as its drawing canvas sees it.
    QRect bboxInMainLayerCoords() const
    {
        const bool tiledMain = useTiles && type == MainLayer;
        const int cw = drawingCanvas ? drawingCanvas->width : 0, ch = drawingCanvas ? drawingCanvas->height : 0;
        if (canvasMode.aspectMode == CanvasMode::Emulated) {
            const int x = int(pos.left() * aspectX), y = int(pos.top() * aspectY);
            return QRect(x, y, tiledMain ? cw * tilex : cw, tiledMain ? ch * tiley : ch);
        }
        if (tiledMain)
            return QRect(pos.left(), pos.top(), cw * tilex, ch * tiley);
        return pos;
    }

    TileInfo getTileInfoForPointInMainLayerCoords(QPoint p) const
    {
        TileInfo info;
        info.blockOriginX = pos.left();
        info.blockOriginY = pos.top();
        if (!useTiles) {
            const int v = pos.contains(p) ? 0 : -1;
            info.index = info.column = info.row = v;
            return info;
        }
        const int64_t w = imageWidth(), h = imageHeight();
        if (w <= 0 || h <= 0)
            return info;
        const int64_t W = w * std::max(tilex, 1), H = h * std::max(tiley, 1);
        const int64_t rx = int64_t(p.x()) - pos.left() - tileOriginX, ry = int64_t(p.y()) - pos.top() - tileOriginY;
        info.blockColumn = int32_t(floorDiv(rx, W));
        info.blockRow = int32_t(floorDiv(ry, H));
        info.blockOriginX = int32_t(pos.left() + info.blockColumn * W);
        info.blockOriginY = int32_t(pos.top() + info.blockRow * H);
        const int64_t bx = int64_t(p.x()) - info.blockOriginX - tileOriginX;
        const int64_t by = int64_t(p.y()) - info.blockOriginY - tileOriginY;
        const bool hasX = tileOffx.numerator != 0, hasY = tileOffy.numerator != 0;
        int64_t column, row;
        if (hasX && hasY) {
            qWarning("Layer::getTileInfoForPointInMainLayerCoords: both tile offsets are != 0. This is not "
                     "allowed. Fallback to inefficient algo.");
            const QPoint q{int(rx), int(ry)};
            for (size_t i = 0; i < tileList.size(); ++i) {
                const bool inMain = tileList[i].posMain.contains(q);
                if (inMain || tileList[i].posSecond.contains(q)) {
                    info.index = int32_t(i);
                    info.column = int32_t(i % size_t(std::max(tilex, 1)));
                    info.row = int32_t(i / size_t(std::max(tilex, 1)));
                    info.inSecondPart = !inMain;
                    return info;
                }
            }
            info.index = info.column = info.row = -1;
            return info;
        } else if (hasY) {
            const int64_t yD = std::max<int64_t>(tileOffy.denominator, 1);
            column = bx / w;
            const int64_t s = (floorMod(column * tileOffy.numerator, h * yD) + yD / 2) / yD;
            row = floorDiv(by - s, h);
            if (row == -1) {
                row = tiley - 1;
                info.inSecondPart = true;
            }
        } else if (hasX) {
            const int64_t xD = std::max<int64_t>(tileOffx.denominator, 1);
            row = by / h;
            const int64_t s = (floorMod(row * tileOffx.numerator, w * xD) + xD / 2) / xD;
            column = floorDiv(bx - s, w);
            if (column == -1) {
                column = tilex - 1;
                info.inSecondPart = true;
            }
        } else {
            column = bx / w;
            row = by / h;
        }
        info.column = int32_t(column);
        info.row = int32_t(row);
        info.index = (column >= 0 && column < tilex && row >= 0 && row < tiley) ? int32_t(column + tilex * row) : -1;
        return info;
    }

private:
    static int64_t floorDiv(int64_t a, int64_t b)
    {
        const int64_t q = a / b;
        return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
    }
    static int64_t floorMod(int64_t a, int64_t b) { return a - floorDiv(a, b) * b; }
};
