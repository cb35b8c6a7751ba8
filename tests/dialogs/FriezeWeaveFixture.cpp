/*
 * Prepares the default settings, numbered messages and an indexed layer with a known pixel pattern
 * for the frieze and weave dialog tests.
 */
#include "FriezeWeaveFixture.h"

#include "ImageDialogFixture.h"
#include "core/ConfigFile.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "image/MaskUtils.h"

#include <QMetaType>

namespace friezetest {

bool loadMessages()
{
    static bool loaded = false;
    if (loaded)
        return true;
    loaded = true;
    setConfigDefaults();
    qRegisterMetaType<Layer *>("Layer*");
    dialogtest::loadNumberedMessages(
        {3, 5, 10, 22, 23, 26, 46, 47, 86, 142, 158, 167, 195, 260, 262, 263, 646, 678, 839}, "frieze_weave.msg");
    return true;
}

Layer *addIndexedLayer(KanvoxDoc &doc, int mainW, int mainH, int w, int h, int x, int y)
{
    doc.newDoc(mainW, mainH, 8, 0xffffffff, 256);
    KanvoxImage img;
    img.create(w, h, 8);
    QRgb table[256];
    // The green part wraps at 256: entry 100 becomes (100, 244, 155), since 500 & 255 is 244.
    for (int i = 0; i < 256; ++i)
        table[i] = qRgb(i, (i * 5) & 255, 255 - i);
    img.setColorTable(table, 256);
    // Pixel (3, 2) holds 1 + 17 = 18. Values stay within 1 to 200, so index 0 never occurs.
    for (int yy = 0; yy < h; ++yy)
        for (int xx = 0; xx < w; ++xx)
            img.setPixel(xx, yy, uint32_t(1 + (xx + 7 * yy) % 200));
    QImage mask = newMonoMask(w, h);
    mask.fill(0xff);
    // Callers get null when the layer cannot be created.
    if (!doc.createNewLayer(img, &mask, x, y))
        return nullptr;
    return doc.currentLayer();
}

} // namespace friezetest
