// The transform dialog's keys through the real window, offscreen, on a
// 4000 x 3000 RGB photo beside an 8-bit design of that size: with the
// transform tool on the whole picture, a digit typed into the width, the
// arrow keys of the width and the height (each applies the size, the
// picture resampled), the box left with Tab, and the arrow keys of the
// angle (each turns the picture). The width typed is 4200, the first arrow
// makes it 4201 (the height follows, linked). Each event's time is the wall time until
// the event loop has nothing left to do; the counters are the slowest and
// the median event of each kind over the iterations. Before any timing the
// picture is checked to follow the dialog: 4201 x 3151 after the first
// arrow up, turned after an angle step.
//
//   bench/mainwindow/bench_mainwindow_transform_dialog [--benchmark_filter=...]
#include "StepTiming.h"

#include "core/ConfigFile.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "document/Layer.h"
#include "mainwindow/KanvoxApp.h"
#include "mainwindow/KanvoxTools.h"
#include "tools/DialogResize.h"
#include "tools/DrawToolBar.h"
#include "tools/ToolsCtrl.h"
#include "view/KanvoxView.h"
#include "widgets/SpinBoxTrampoline.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

int transformPlace()
{
    int place = -1;
#define DSN_DIALOG_TOOL(type, member, at, message, key, mark) \
    if (std::string(#member) == "transformTool")              \
        place = at;
    DSN_WINDOW_TOOLS(DSN_DIALOG_TOOL)
#undef DSN_DIALOG_TOOL
    return place;
}

struct Window {
    std::unique_ptr<KanvoxApp> win{new KanvoxApp(nullptr, 1)};

    explicit Window(int depth)
    {
        win->resize(1600, 1000);
        win->show();
        QApplication::setActiveWindow(win.get());
        KanvoxDoc *doc = win->document();
        doc->newDoc(kWidth, kHeight, depth, 0xff000000, depth == 8 ? 16 : 0);
        KanvoxImage &img = doc->currentLayer()->imageBuf;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                img.setPixel(x, y, depth == 8 ? uint32_t((x / 97 + y / 61) % 4)
                                              : 0xff000000u | uint32_t(x * 255 / kWidth) << 16 |
                                                    uint32_t(y * 255 / kHeight) << 8 | ((x + y) / 50 % 2 ? 230u : 40u));
        doc->currentLayer()->origBuf = img.clone();
        doc->refreshLayer();
        win->canvasView()->documentChangedSlot();
        QCoreApplication::processEvents();
    }
    ~Window() { win->startShutdown(); }
    QSize picture() const
    {
        const Layer *l = win->document()->currentLayer();
        return QSize(l->imageBuf.width(), l->imageBuf.height());
    }
    void pickTransform()
    {
        QTest::mouseClick(win->toolBar()->buttons[transformPlace()], Qt::LeftButton);
        QCoreApplication::processEvents();
    }
};

double timedMs(const std::function<void()> &f)
{
    QElapsedTimer t;
    t.start();
    f();
    QCoreApplication::processEvents();
    return double(t.nsecsElapsed()) / 1e6;
}

void dialogKeys(benchmark::State &state)
{
    const int depth = int(state.range(0));
    Window w(depth);
    DialogResize *dlg = w.win->resizeDialog();
    std::map<std::string, std::vector<double>> ms;
    bool checked = false;
    for (auto _ : state) {
        w.pickTransform();
        if (!dlg->isVisible()) {
            state.SkipWithError("the transform dialog is not shown");
            return;
        }
        dlg->pushButtonUnlink->setChecked(false);
        dlg->sbWid->setFocus();
        QTest::keyClick(dlg->sbWid, Qt::Key_A, Qt::ControlModifier);
        for (Qt::Key k : {Qt::Key_4, Qt::Key_2, Qt::Key_0, Qt::Key_0})
            ms["typed digit"].push_back(timedMs([&] { QTest::keyClick(dlg->sbWid, k); }));
        ms["width arrow up"].push_back(timedMs([&] { QTest::keyClick(dlg->sbWid, Qt::Key_Up); }));
        if (!checked && w.picture() != QSize(4201, 3151)) {
            std::fprintf(stderr, "picture %dx%d\n", w.picture().width(), w.picture().height());
            state.SkipWithError("the picture did not follow the typed width");
            return;
        }
        ms["width arrow down"].push_back(timedMs([&] { QTest::keyClick(dlg->sbWid, Qt::Key_Down); }));
        ms["height arrow up"].push_back(timedMs([&] { QTest::keyClick(dlg->sbHei, Qt::Key_Up); }));
        ms["tab"].push_back(timedMs([&] { QTest::keyClick(dlg->sbHei, Qt::Key_Tab); }));
        const QSize before = w.picture();
        ms["angle arrow up"].push_back(timedMs([&] { QTest::keyClick(dlg->doubleSpinBoxAngle, Qt::Key_Up); }));
        if (!checked && w.picture() == before) {
            state.SkipWithError("the picture did not turn with the angle");
            return;
        }
        checked = true;
        ms["angle arrow down"].push_back(timedMs([&] { QTest::keyClick(dlg->doubleSpinBoxAngle, Qt::Key_Down); }));
        // the tool ended and the picture given back, for the next round
        QTest::mouseClick(w.win->toolBar()->buttons[0], Qt::LeftButton);
        w.win->undoStore()->undoStep();
        QCoreApplication::processEvents();
    }
    for (auto &[name, v] : ms) {
        double slowest = 0;
        for (double x : v)
            slowest = std::max(slowest, x);
        std::string key = name;
        for (char &c : key)
            if (c == ' ')
                c = '_';
        state.counters[key + "_ms"] = steptiming::median(v);
        state.counters[key + "_max"] = slowest;
    }
    state.SetLabel(depth == 8 ? "8-bit" : "RGB photo");
}

}  // namespace

BENCHMARK(dialogKeys)->Arg(24)->Arg(8)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setConfigDefaults();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    QCoreApplication::processEvents();
    return 0;
}
