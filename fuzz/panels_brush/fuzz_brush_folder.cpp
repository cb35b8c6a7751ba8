// A brush folder holding one brush and its mask made of arbitrary bytes:
// the first two bytes give the brush's length, the rest after it is the
// mask. Runs the current-brush, mask, prepare and adapt calls on an 8-bit
// layer; any mask handed out has its brush's size.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QGuiApplication>

#include "browser/IconList.h"
#include "core/ConfigFile.h"
#include "core/KanvoxAppBase.h"
#include "core/ReaderWriterMutex.h"
#include "document/Layer.h"
#include "files/KanvoxImageIO.h"
#include "kplatform.h"
#include "document/KanvoxBrushList.h"
#include "panels/BrushIcons.h"
#include "browser/BrowserHost.h"

namespace {

// The limit is 1048576 pixels. It is 64-bit so that comparing it with a product of two int sizes
// is done without overflow.
constexpr int64_t maxPixels = int64_t(1) << 20;

class Window : public KanvoxAppBase, public BrowserWindow {
public:
    KanvoxIO *viewRenderer() override { return nullptr; }
    bool antialiasView() const override { return false; }
    int viewTransparencyMode(Layer *) override { return 0; }
    KanvoxView *mainView() override { return nullptr; }
    void windowKeyPressEvent(QKeyEvent *) override {}
    QWidget *centralContainer() override { return nullptr; }
    KanvoxAppBase *appBase() override { return this; }
    QString browserFolder() const override { return QString(); }
};

// State shared by the runs. The constructor order matters: the environment must be set before
// QGuiApplication picks its platform, and the configuration defaults before the brush list is
// built.
struct World {
    QGuiApplication *app;
    Window window;
    KanvoxBrushList *brushes;
    IconList *icons;
    std::string folder;
    World()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        char *home = kp_make_temp_dir("fuzz-brush-");
        qputenv("XDG_DATA_HOME", home ? home : "/tmp");
        std::free(home);
        // QGuiApplication keeps a reference to argc and the argv pointer, so both are static and
        // outlive the constructor.
        static int argc = 1;
        static char name[] = "fuzz_brush_folder";
        static char *argv[] = {name, nullptr};
        app = new QGuiApplication(argc, argv);
        setConfigDefaults();
        auto list = std::make_unique<BrushIcons>(&window);
        // Fetched before the std::move on the next line, after which the local pointer is empty.
        // The brush list then owns the object.
        icons = list->list();
        brushes = new KanvoxBrushList(std::move(list), &window);
        folder = brushes->folder().toStdString();
    }
};

World &world()
{
    // Built by the first run and never deleted, so the Qt objects survive between inputs and no
    // destructors run at exit.
    static World *w = new World;
    return *w;
}

bool writeFile(const std::string &path, const uint8_t *data, size_t size)
{
    // Mode wb truncates, so a shorter input leaves no tail of a longer earlier file.
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    return true;
}

// Too large to load here: the allocation alone would exhaust the fuzzer.
bool tooLarge(const std::string &path)
{
    KanvoxImageIO io;
    int w = 0, h = 0;
    uint8_t index = 0, first = 0;
    io.identifyImageFile(path.c_str(), &w, &h, &index, &first);
    // Widening w first keeps the product in 64 bits. A size of 1024 by 1024 equals the limit and
    // is still loaded; 1025 by 1024 is not.
    return int64_t(w) * h > maxPixels;
}

// A null mask passes, since a brush may have none. Otherwise the brush must exist, the sizes must
// match and the format must be one bit per pixel, lowest bit first.
void checkMask(const QImage &mask, const KanvoxImage &brush)
{
    if (mask.isNull())
        return;
    if (brush.isNull() || mask.width() != brush.width() || mask.height() != brush.height() ||
        mask.format() != QImage::Format_MonoLSB)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    World &w = world();
    // The size test also guards the subtraction below, which is unsigned and would wrap for fewer
    // than two bytes.
    if (!w.brushes->folderUsable() || size < 2)
        return 0;
    // The length is low byte first and capped at what is left. With 12 bytes starting 5, 0 the
    // brush gets 5 bytes and the mask 5; a larger length than the rest leaves the mask file empty.
    const size_t split = std::min<size_t>(size - 2, size_t(data[0]) | size_t(data[1]) << 8);
    const std::string brush = w.folder + "brushFUZZ01";
    // The mask's file name is the brush's with a dot in front.
    const std::string mask = w.folder + ".brushFUZZ01";
    if (!writeFile(brush, data + 2, split) || !writeFile(mask, data + 2 + split, size - 2 - split))
        return 0;
    if (tooLarge(brush) || tooLarge(mask)) {
        std::remove(brush.c_str());
        std::remove(mask.c_str());
        return 0;
    }
    IconList *list = w.icons;
    // The folder is listed again after both files are written, because their contents differ from
    // the last run's.
    list->setToNewDirInternal(QString::fromStdString(w.folder), 12, false, false, false, false, [](bool) {});
    list->layoutItems(4, 102, 102);

    const KanvoxImage current = w.brushes->currentBrushImage(true);
    checkMask(w.brushes->currentBrushMask(), current);
    checkMask(w.brushes->brushMaskImage(0, 1), w.brushes->brushImage(0, 1));

    KanvoxImage layerImage;
    // A small indexed layer whose 16 colours run from (0, 255, 0) to (240, 15, 105), filled with
    // index 1.
    layerImage.create(8, 8, 8);
    QRgb table[16];
    for (int i = 0; i < 16; ++i)
        table[i] = qRgb(i * 16, 255 - i * 16, i * 7);
    layerImage.setColorTable(table, 16);
    layerImage.fill(1);
    Layer layer(nullptr, nullptr, layerImage, 0, 0, nullptr, MainLayer, 1.0, 1.0, CanvasMode());
    w.brushes->prepareBrushForLayer(layerImage.numColors(), layerImage.colorTable(), false);
    w.brushes->adaptBrushColorsToLayer(&layer);
    // Fetched again after the prepare and adapt calls, so the mask is compared with the brush as
    // they left it.
    const KanvoxImage adapted = w.brushes->currentBrushImage(false);
    checkMask(w.brushes->currentBrushMask(), adapted);
    // An 8-bit pixel can address 256 colours at most, and adapting must not empty the table.
    if (layer.imageBuf.numColors() < 1 || layer.imageBuf.numColors() > 256)
        std::abort();
    std::remove(brush.c_str());
    std::remove(mask.c_str());
    return 0;
}
