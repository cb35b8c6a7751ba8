// Shared pieces of the brush tests: a window double, a data folder of the
// test's own, layers and loads of the brush folder.
#pragma once

#include "document/KanvoxBrushList.h"
#include "panels/BrushIcons.h"
#include "panels/BrushListWidget.h"

#include "browser/BrowserHost.h"
#include "browser/IconList.h"
#include "core/KanvoxAppBase.h"
#include "document/Layer.h"
#include "image/KanvoxImage.h"

#include "testsupport.h"

#include <QCoreApplication>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

namespace brushtest {

void restoreDefaults();

class FakeWindow : public KanvoxAppBase, public BrowserWindow {
public:
    bool rubberBand = false;
    std::vector<QString> opened;
    KanvoxIO *viewRenderer() override { return nullptr; }
    bool antialiasView() const override { return false; }
    int viewTransparencyMode(Layer *) override { return 0; }
    KanvoxView *mainView() override { return nullptr; }
    void windowKeyPressEvent(QKeyEvent *) override {}
    QWidget *centralContainer() override { return nullptr; }
    KanvoxAppBase *appBase() override { return this; }
    QString browserFolder() const override { return QString(); }
    // The panel's questions to its window.
    void answerFor(BrushListWidget &panel)
    {
        panel.rubberBandPending = [this] { return rubberBand; };
        panel.openWindow = [this](const QString &path) { opened.push_back(path); };
    }
};

// The library as the window makes it, over an icon list of the panel's kind;
// iconList() is that list.
class Library : public KanvoxBrushList {
public:
    explicit Library(FakeWindow *w) : Library(w, new BrushIcons(w)) {}
    IconList *iconList() const { return list; }

private:
    Library(FakeWindow *w, BrushIcons *icons)
        : KanvoxBrushList(std::unique_ptr<BrushIconList>(icons), w), list(icons->list())
    {
    }
    IconList *list;
};

// The per-user data folder points into a fresh folder for the test's life.
class DataHome {
public:
    DataHome() : old(qgetenv("XDG_DATA_HOME")) { qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir.path())); }
    ~DataHome() { qputenv("XDG_DATA_HOME", old); }
    testsupport::TempDir dir;

private:
    QByteArray old;
};

inline bool pumpUntil(const std::function<bool()> &pred)
{
    return QTest::qWaitFor(pred, 120000);
}

inline void pumpEvents()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Reloads the folder into the list and lays it out.
inline bool reload(Library &brushes, bool keep = true)
{
    bool done = false;
    brushes.updateBrushList(12, false, keep, [&done] { done = true; });
    if (!pumpUntil([&] { return done; }))
        return false;
    brushes.iconList()->layoutItems(4, 102, 102);
    return true;
}

// An indexed image of n colours; pixel (x, y) is f(x, y).
inline KanvoxImage indexed(int w, int h, int n, std::function<int(int, int)> f)
{
    KanvoxImage img;
    img.create(w, h, 8);
    std::vector<QRgb> table;
    for (int i = 0; i < n; ++i)
        table.push_back(qRgb((i * 37) & 0xFF, (i * 91 + 20) & 0xFF, (i * 53 + 7) & 0xFF));
    img.setColorTable(table.data(), n);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.scanLine(y)[x] = uint8_t(f(x, y));
    img.setResolution(100000, 100000);
    return img;
}

inline std::unique_ptr<Layer> layerOf(const KanvoxImage &image)
{
    return std::make_unique<Layer>(nullptr, nullptr, image, 0, 0, nullptr, MainLayer, 1.0, 1.0, CanvasMode());
}

} // namespace brushtest
