// The brush panel's once-a-second look at a folder of 500 brushes that did
// not change, beside a plain QDir listing of the same folder; and a tick
// after one brush was added.
#include "browser/IconList.h"
#include "core/ConfigFile.h"
#include "core/KanvoxAppBase.h"
#include "document/Layer.h"
#include "kplatform.h"
#include "browser/BrowserHost.h"
#include "document/KanvoxBrushList.h"
#include "panels/BrushIcons.h"
#include "panels/BrushListWidget.h"

#include <QDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// One object that serves as both application base and browser window, so the same pointer can go
// to the icons, the brush list and the panel. Apart from appBase(), which hands back the object
// itself, its answers are null, false, zero or empty.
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

struct Setup {
    Window window;
    KanvoxBrushList *brushes = nullptr;
    IconList *icons = nullptr;
    BrushListWidget *panel = nullptr;
    Setup()
    {
        char *home = kp_make_temp_dir("bench-brush-");
        qputenv("XDG_DATA_HOME", home);
        // qputenv keeps its own copy of the name, so the buffer can go at once.
        std::free(home);
        setConfigDefaults();
        auto list = std::make_unique<BrushIcons>(&window);
        // Taken before the move on the next line, which leaves `list` null.
        icons = list->list();
        brushes = new KanvoxBrushList(std::move(list), &window);
        KanvoxImage image;
        image.create(24, 24, 8);
        QRgb table[8];
        // Runs from (0, 200, 40) at index 0 to (210, 60, 40) at index 7. The fill below uses i %
        // 8, so brushes 0 and 8 get the same colour.
        for (int i = 0; i < 8; ++i)
            table[i] = qRgb(i * 30, 200 - i * 20, 40);
        image.setColorTable(table, 8);
        for (int i = 0; i < 500; ++i) {
            image.fill(uint32_t(i % 8));
            Layer layer(nullptr, nullptr, image.clone(), 0, 0, nullptr, MainLayer, 1.0, 1.0, CanvasMode());
            brushes->layerToBrush(&layer);
        }
        panel = new BrushListWidget(&window, nullptr, "brush list widget", nullptr, brushes, icons);
        // The panel has no timer until some events have run, so they are pumped until one appears.
        // It is then stopped, or a tick of its own could fire inside a processEvents() call being
        // timed.
        while (!panel->updateTimer())
            QCoreApplication::processEvents();
        panel->updateTimer()->stop();
    }
};

Setup &setup()
{
    // Built on the first call and shared by the benchmarks, so the 500 brushes are made once. It
    // is never deleted, so no destructor runs at exit.
    static Setup *s = new Setup;
    return *s;
}

void BM_TickOnUnchangedFolder(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state) {
        s.panel->updateBrushListTimerActionSlot();
        // Inside the timed part, so that work the slot leaves to the event loop counts too.
        QCoreApplication::processEvents();
    }
    state.counters["brushes"] = s.brushes->brushCount();
}
BENCHMARK(BM_TickOnUnchangedFolder)->Unit(benchmark::kMicrosecond);

void BM_PlainQDirListing(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state) {
        // A new QDir each pass, since a QDir can keep its listing and would then skip reading the
        // folder.
        QDir dir(s.brushes->folder());
        benchmark::DoNotOptimize(dir.entryInfoList(QDir::Files | QDir::Hidden).size());
    }
}
BENCHMARK(BM_PlainQDirListing)->Unit(benchmark::kMicrosecond);

void BM_TickAfterOneChange(benchmark::State &state)
{
    Setup &s = setup();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The name is appended directly, so folder() has to end with a slash.
        const QString path = s.brushes->folder() + QStringLiteral("brushADDED");
        // Even passes add the file and odd ones remove it, so each tick finds one change;
        // QFile::copy would not overwrite a file left in place.
        if (n++ % 2 == 0) {
            QFile::copy(s.icons->itemPath(0), path);
        } else {
            QFile::remove(path);
        }
        state.ResumeTiming();
        s.panel->updateBrushListTimerActionSlot();
        QCoreApplication::processEvents();
    }
}
// An even count: 10 additions and 10 removals leave the folder as it was.
BENCHMARK(BM_TickAfterOneChange)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
