// Small helpers shared by the line, pen and polygon tests.
#pragma once

#include "raster/DrawingParameters.h"
#include "raster/KanvoxSpansImage.h"
#include "raster/SetOfHorizontalSlabs.h"

#include <QImage>
#include <QtGlobal>

#include <set>
#include <string>
#include <utility>
#include <vector>

inline QImage clearMono(int w, int h)
{
    // A new QImage has undefined pixels, so fill(0) is what makes the canvas all index 0, black in
    // this two-entry table. A set bit then shows as white.
    QImage m(w, h, QImage::Format_MonoLSB);
    m.setColorTable({0xFF000000u, 0xFFFFFFFFu});
    m.fill(0);
    return m;
}

inline bool bitAt(const QImage &img, int x, int y)
{
    // Format_MonoLSB keeps the leftmost pixel in the lowest bit: x = 10 is bit 2 of byte 1. There
    // is no range check, so x and y must lie inside the image.
    return (img.constScanLine(y)[x >> 3] >> (x & 7)) & 1;
}

using PixelSet = std::set<std::pair<int, int>>;

inline PixelSet pixelsOf(const QImage &img)
{
    PixelSet s;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (bitAt(img, x, y))
                s.insert({x, y});
    return s;
}

inline PixelSet pixelsOf(const SetOfHorizontalSlabs &set)
{
    PixelSet s;
    // Slabs include both minx and maxx. Overlapping slabs collapse in the set, so its size counts
    // distinct pixels.
    for (const HorizontalSlab &h : set.slabs)
        for (int x = h.minx; x <= h.maxx; ++x)
            s.insert({x, h.y});
    return s;
}

inline PixelSet pixelsOf(const KanvoxSpansImage &img)
{
    PixelSet s;
    for (int y = 0; y < img.height(); ++y)
        for (const HorizontalSlab &h : img.row(y).slabs())
            for (int x = h.minx; x <= h.maxx; ++x)
                s.insert({x, y});
    return s;
}

// Parameters over a 1-bit image with a pen of the given size and shape.
inline DrawingParameters paramsFor(QImage &img, double w, double h, int shape)
{
    DrawingParameters dp;
    dp.initFromImage(&img);
    // The integer sizes drop the fraction that the scaled sizes keep. The image must outlive the
    // returned parameters, which draw into it.
    dp.penWidth = int(w);
    dp.penHeight = int(h);
    dp.scaledPenWidth = w;
    dp.scaledPenHeight = h;
    dp.penShape = PenShape(shape);
    return dp;
}

// Collects the toolkit's warning and debug lines while alive.
class MessageCapture {
public:
    // Qt takes a plain function pointer, so the static handler finds its object through
    // instance(). That is one shared pointer, so captures must not overlap.
    MessageCapture() { previous = qInstallMessageHandler(&MessageCapture::handler); instance() = this; }
    ~MessageCapture()
    {
        // The earlier handler goes back before the pointer is cleared.
        qInstallMessageHandler(previous);
        instance() = nullptr;
    }
    std::vector<std::string> lines;

private:
    static MessageCapture *&instance()
    {
        static MessageCapture *p = nullptr;
        return p;
    }
    static void handler(QtMsgType, const QMessageLogContext &, const QString &msg)
    {
        if (instance())
            instance()->lines.push_back(msg.toStdString());
    }
    QtMessageHandler previous = nullptr;
};
