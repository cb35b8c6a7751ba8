// The magic wand's release in the real window (1600 x 1000) on a 4000 x 3000
// picture crossed by a net of one-pixel lines of one colour: the click takes
// the whole net, a selection with a long, ragged outline, and the release
// makes the selection layer and paints it with its dashed outline. At zoom 1
// (the window shows a part of the outline) and with the picture fitted to
// the window (all of it). Prints per picture and view the selection's
// outline segments and the main thread's wall and CPU time of the release
// and of the paints it leaves (median of DESSINOVA_WAND_RELEASE_RUNS, 5 if
// not given), and of one later step of the marching ants.
// DESSINOVA_WAND_RELEASE_DIGESTS=1 prints instead a digest of the canvas as
// painted after the release at both views, and after an ants' step, to
// compare builds.
#include "DrawWindow.h"
#include "StepTiming.h"

#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "mainwindow/KanvoxApp.h"
#include "tools/ToolsCtrl.h"
#include "view/KanvoxView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

// Lines of the foreground colour, walked from a fixed seed: long runs with
// many turns, all of them joined.
void drawNet(KanvoxImage &img, uint32_t colour, QPoint &start)
{
    std::mt19937 gen(12345);
    auto next = [&gen] { return uint32_t(gen()); };
    auto put = [&](int x, int y) {
        if (img.depth() == 8)
            img.scanLine(y)[x] = uchar(colour);
        else
            img.setPixel(x, y, colour);
    };
    int x = kWidth / 2, y = kHeight / 2;
    start = QPoint(x, y);
    // a block at the start, to be hit at any zoom
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx)
            put(x + dx, y + dy);
    for (int run = 0; run < 6000; ++run) {
        const int dir = int(next() % 4), len = 4 + int(next() % 120);
        for (int k = 0; k < len; ++k) {
            put(x, y);
            const int nx = x + (dir == 0) - (dir == 1), ny = y + (dir == 2) - (dir == 3);
            if (nx < 1 || ny < 1 || nx >= kWidth - 1 || ny >= kHeight - 1)
                break;
            x = nx;
            y = ny;
        }
    }
}

uint64_t digestOf(const QImage &img)
{
    uint64_t d = 1469598103934665603ull;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            d ^= row[x] & 0xFFFFFFu;
            d *= 1099511628211ull;
        }
    }
    return d;
}

struct Scene : drawwindow::DrawWindow {
    QPoint start;

    explicit Scene(int d) : DrawWindow(kWidth, kHeight, d, "magicWandTool", 1)
    {
        KanvoxDoc *doc = win->document();
        KanvoxImage &img = doc->currentLayer()->imageBuf;
        drawNet(img, d == 8 ? 1u : 0xffffffffu, start);
        doc->refreshLayer();
        view->documentChangedSlot();
        // the ants step only when asked to
        doc->marchingAntsTimer->stop();
        QEvent enter(QEvent::Enter);
        ctrl->enterEventSlot(&enter);
        settle();
    }
    void show(bool fitted)
    {
        if (fitted)
            view->fitToWindow(false);
        else
            view->scale(1, 1, true, 0, 0);
        settle();
        if (!fitted)
            view->setVisibleRegion(QRect(start - QPoint(300, 200), QSize(600, 400)));
        settle();
    }
    QPoint startOnScreen() const
    {
        return QPoint(int(std::ceil(start.x() * view->scaleX)), int(std::ceil(start.y() * view->scaleY)));
    }
    void paintNow()
    {
        view->flushPendingRefresh();
        QCoreApplication::processEvents();
    }
    // press and release on the net; the wall and CPU ms of the release and
    // the paint it left
    std::pair<double, double> click()
    {
        const QPoint p = startOnScreen();
        send(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
        QCoreApplication::processEvents();
        const double cpu0 = steptiming::threadCpuSeconds();
        QElapsedTimer t;
        t.start();
        send(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
        QCoreApplication::processEvents();
        paintNow();
        return {double(t.nsecsElapsed()) / 1e6, (steptiming::threadCpuSeconds() - cpu0) * 1000};
    }
    std::pair<double, double> antsStep()
    {
        KanvoxDoc *doc = win->document();
        const double cpu0 = steptiming::threadCpuSeconds();
        QElapsedTimer t;
        t.start();
        doc->onMarchingAntsTimer();
        QCoreApplication::processEvents();
        paintNow();
        return {double(t.nsecsElapsed()) / 1e6, (steptiming::threadCpuSeconds() - cpu0) * 1000};
    }
    void drop()
    {
        KanvoxDoc *doc = win->document();
        while (doc->count > 1)
            doc->deleteLayer(doc->count - 1);
        doc->selectLayer(0);
        ctrl->setCurrentTool(win->namedTool("magicWandTool"), false);
        settle();
        paintNow();
    }
    QImage canvasImage() const { return view->inner()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const char *runsEnv = std::getenv("DESSINOVA_WAND_RELEASE_RUNS");
    const int runs = runsEnv ? std::max(1, std::atoi(runsEnv)) : 5;
    const bool digests = std::getenv("DESSINOVA_WAND_RELEASE_DIGESTS") != nullptr;
    const char *depthEnv = std::getenv("DESSINOVA_WAND_RELEASE_DEPTH");
    std::vector<int> depths{24, 32, 8};
    if (depthEnv)
        depths = {std::atoi(depthEnv)};
    for (int d : depths) {
        Scene s(d);
        for (bool fitted : {false, true}) {
            s.show(fitted);
            if (digests) {
                s.click();
                const uint64_t after = digestOf(s.canvasImage());
                s.antsStep();
                std::printf("%d-bit %s: release %016llx ants %016llx\n", d, fitted ? "fitted" : "zoom 1",
                            static_cast<unsigned long long>(after),
                            static_cast<unsigned long long>(digestOf(s.canvasImage())));
                s.drop();
                continue;
            }
            std::vector<double> wall, cpu, antsWall, antsCpu;
            int segments = 0;
            for (int r = 0; r < runs; ++r) {
                const auto ms = s.click();
                wall.push_back(ms.first);
                cpu.push_back(ms.second);
                KanvoxDoc *doc = s.win->document();
                if (doc->count > 1)
                    segments = doc->currentLayer()->numBoundSeg;
                const auto ants = s.antsStep();
                antsWall.push_back(ants.first);
                antsCpu.push_back(ants.second);
                s.drop();
            }
            std::printf("%d-bit %-7s segments %d  release wall %.1f cpu %.1f ms  ants step wall %.1f cpu %.1f ms\n", d,
                        fitted ? "fitted" : "zoom 1", segments, steptiming::median(wall), steptiming::median(cpu),
                        steptiming::median(antsWall), steptiming::median(antsCpu));
        }
    }
    return 0;
}
