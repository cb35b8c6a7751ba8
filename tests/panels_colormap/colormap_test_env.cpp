/*
 * Gives the colour-map tests a temporary settings folder, a few messages, a beep counter and
 * indexed documents with known colours. setUpEnvironment has to run first, because setIconZoom
 * writes into the folder it creates. The beep hook only raises a counter, so a test can reset it,
 * act and read it back. setTable and setPixel change imageBuf and then clone it into origBuf, so
 * the two images of a layer stay equal.
 */
#include "colormap_test_env.h"

#include "core/ConfigFile.h"
#include "core/MessageCatalog.h"
#include "core/UiHooks.h"
#include "testsupport.h"

#include <QWidget>

#include <cstdlib>

namespace cmaptest {

namespace {

std::unique_ptr<testsupport::TempDir> g_dir;
int g_beeps = 0;

} // namespace

void setUpEnvironment()
{
    g_dir = std::make_unique<testsupport::TempDir>();
    setenv("XDG_CONFIG_HOME", g_dir->file("config").c_str(), 1);
    testsupport::writeFile(g_dir->file("test.msg"), std::string("#624\nMinus\n#649\nUsed\n#654\nUnused\n"
                                                                "#655\nMerge\n#710\nPlus\n"));
    MessageCatalog::loadFile(QString::fromStdString(g_dir->file("test.msg")));
    setBeepHook([] { ++g_beeps; });
    setFirstPaletteColor(0);
    setIconZoom(100);
}

void setIconZoom(int zoom)
{
    const std::string path = g_dir->file(".selvik");
    testsupport::writeFile(path, "#ICON_ZOOM=" + std::to_string(zoom) + "\n");
    readConfigFile(QString::fromStdString(path));
}

int beeps()
{
    return g_beeps;
}

void resetBeeps()
{
    g_beeps = 0;
}

std::vector<QRgb> ramp(int n)
{
    std::vector<QRgb> c;
    // 37 shares no factor with 256, so the red value repeats only after 256 entries. Entry 1 is
    // (37, 108, 242).
    for (int i = 0; i < n; ++i)
        c.push_back(qRgb((i * 37) % 256, (i * 91 + 17) % 256, (255 - i * 13 % 256)));
    return c;
}

void setTable(Layer* layer, const std::vector<QRgb>& colours)
{
    layer->imageBuf.setColorTable(colours.data(), int(colours.size()));
    layer->origBuf = layer->imageBuf.clone();
}

void setPixel(Layer* layer, int x, int y, int index)
{
    layer->imageBuf.setPixel(x, y, uint32_t(index));
    layer->origBuf = layer->imageBuf.clone();
}

std::unique_ptr<KanvoxDoc> indexedDoc(const std::vector<QRgb>& colours, int w, int h)
{
    auto doc = std::make_unique<KanvoxDoc>();
    doc->newDoc(w, h, 8, colours.empty() ? qRgb(0, 0, 0) : colours[0], int(colours.size()));
    setTable(doc->mainLayer, colours);
    return doc;
}

QImage render(QWidget* w)
{
    // One fixed format lets rendered images be compared whatever format the grab had.
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace cmaptest
