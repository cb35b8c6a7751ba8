// layer.xml read into a fresh layer of a small indexed image with a mask.
// Whatever the file holds, a layer that reads must be usable: its tile
// list fits its tiling, its colour indices and outline arrays are in range.
#include "document/KanvoxDoc.h"
#include "document/LayerXml.h"

#include <QGuiApplication>
#include <QPainter>

#include <cstdio>
#include <cstdlib>

namespace {

void ensureApp()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char arg0[] = "fuzz_layer_xml";
    static char *argv[] = {arg0, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(argc, argv);
}

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_layer_xml: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensureApp();
    QDomDocument xml;
    if (!xml.setContent(QByteArray(reinterpret_cast<const char *>(data), int(size))))
        return 0;
    KanvoxDoc doc;
    doc.newDoc(8, 6, 8, qRgb(200, 10, 10), 4);
    Layer layer(nullptr, &doc, MainLayer, Layer::RectangleG, 1.0, 1.0);
    layer.imageBuf = doc.mainLayer->imageBuf.clone();
    layer.origBuf = layer.imageBuf.clone();
    layer.mask = QImage(8, 6, QImage::Format_MonoLSB);
    layer.mask.fill(1);
    if (!readLayerXml(xml, layer))
        return 0;

    check(layer.tilex >= 1 && layer.tiley >= 1, "tiling below one");
    check(int64_t(layer.tileList.size()) == int64_t(layer.tilex) * layer.tiley, "tile list does not fit");
    check(layer.fgNum >= 0 && layer.fgNum < 256 && layer.bgNum >= 0 && layer.bgNum < 256, "colour index");
    check(layer.tileOffx.denominator > 0 && layer.tileOffy.denominator > 0, "zero denominator");
    check(!layer.useMask || layer.mask.size() == QSize(8, 6), "mask size");
    check(layer.imageBuf.numColors() >= 1 && layer.imageBuf.numColors() <= 256, "colour count");
    int64_t sum = 0;
    for (int i = 0; layer.ptsBoundary && i < layer.numBoundSeg; ++i)
        sum += layer.ptsBoundary[size_t(i)].x1;
    for (int i = 0; layer.transPtsBoundary && i < layer.numTransBoundSeg; ++i)
        sum += layer.transPtsBoundary[size_t(i)].y2;
    (void)sum;

    // What the views and tools do with a restored layer.
    check(layer.setCanvasMode(layer.imageWidth(), layer.imageHeight(), layer.canvasMode), "canvas");
    layer.connectedBoundaryPolygons();
    layer.updatePos();
    for (int y = -2; y < 14; y += 3)
        for (int x = -2; x < 18; x += 3) {
            layer.getTileInfoForPointInLayerCoords(QPoint(x, y));
            layer.pointVisible(layer.pos.left() + x, layer.pos.top() + y);
        }
    QImage target(64, 64, QImage::Format_ARGB32);
    QPainter p(&target);
    layer.drawBorder(&p, 0, 0, 1.0, 1.0);
    return 0;
}
