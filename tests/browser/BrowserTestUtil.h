// Shared pieces of the browser tests: the window double, records made in
// memory and fixture folders of small image files.
#pragma once

#include "browser/BrowserHost.h"
#include "browser/IconList.h"

#include "core/ConfigFile.h"
#include "core/KanvoxAppBase.h"

#include "testsupport.h"
#include "window_double.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace browsertest {

// Default settings and the test message file (a settings read drops the
// messages).
void restoreDefaults();
// The test message file again, after a settings read.
void reloadMessages();

// The default settings without a vector converter: the fixture folders' vector
// file stays no image, whatever converter the machine has.
inline void setDefaultsWithoutConverter()
{
    setConfigDefaults();
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file(".selvik"), "#VECTOR_PREVIEW_COMMAND=\n");
    readConfigFile(QString::fromStdString(dir.file(".selvik")));
    passCommandsToLoadLibrary();
}

// The window double as the browser tests use it: no renderer, and the
// preview's document works without a window.
struct FakeWindow : testsupport::TestWindow {
    FakeWindow() { privateDocuments = nullptr; }
};

// One record as a listing would describe it.
struct Rec {
    std::string name;
    int width = 10, height = 10;
    int type = 1;     // imageType
    int colours = 16; // 256 as 0
    int loader = 1;
    uint32_t size = 100;
    int64_t time = 1000;
    int xres = 100000, yres = 100000;
    int repeatX = 0, repeatY = 0;
    bool ready = true; // counts as having its icon
};

inline imageInfo *makeRecords(const std::vector<Rec> &recs)
{
    auto *a = static_cast<imageInfo *>(calloc(recs.size() ? recs.size() : 1, sizeof(imageInfo)));
    for (size_t i = 0; i < recs.size(); ++i) {
        const Rec &r = recs[i];
        imageInfo &o = a[i];
        o.name = strdup(r.name.c_str());
        o.width = r.width;
        o.height = r.height;
        o.imageType = uint8_t(r.type);
        o.colorCount = uint8_t(r.colours);
        o.loader = uint8_t(r.loader);
        o.fileSize = r.size;
        o.modifiedTime = r.time;
        o.xResolution = r.xres;
        o.yResolution = r.yres;
        o.repeatX = uint16_t(r.repeatX);
        o.repeatY = uint16_t(r.repeatY);
        o.visible = 1;
        // A failed icon counts as ready and never starts a load.
        o.iconState = r.ready ? ICON_STATE_FAILED : ICON_STATE_CMAP;
    }
    return a;
}

inline void fill(IconList &list, const std::vector<Rec> &recs, int columns = 4)
{
    list.takeRecords(makeRecords(recs), int(recs.size()));
    list.layoutItems(columns, 40, 40);
}

inline std::vector<Rec> named(const std::vector<std::string> &names)
{
    std::vector<Rec> v;
    for (const std::string &n : names) {
        Rec r;
        r.name = n;
        v.push_back(r);
    }
    return v;
}

// Runs the event loop until pred holds; false when it never does. The cap
// only ends a hung test: a loaded machine with the sanitizers takes its time.
inline bool pumpUntil(const std::function<bool()> &pred)
{
    return QTest::qWaitFor(pred, 120000);
}

inline void pumpEvents()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// A small PNG of the given format.
inline bool writeImage(const std::string &path, QImage::Format format, int w = 8, int h = 6)
{
    QImage img(w, h, format);
    if (format == QImage::Format_Mono) {
        img.setColorCount(2);
        img.setColor(0, qRgb(255, 255, 255));
        img.setColor(1, qRgb(0, 0, 0));
        img.fill(0);
    } else if (format == QImage::Format_Indexed8) {
        img.setColorCount(4);
        for (int i = 0; i < 4; ++i)
            img.setColor(i, qRgb(60 * i, 200 - 40 * i, 30 * i));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.setPixel(x, y, uint((x + y) % 4));
    } else {
        img.fill(QColor(200, 40, 90, 128));
    }
    return img.save(QString::fromStdString(path), "PNG");
}

// Writes n copies of one small PNG named <prefix><number>.png.
inline void writeManyImages(const testsupport::TempDir &dir, int n, const std::string &prefix = "img")
{
    writeImage(dir.file("seed.png"), QImage::Format_Indexed8);
    const std::vector<unsigned char> bytes = testsupport::readFile(dir.file("seed.png"));
    std::remove(dir.file("seed.png").c_str());
    for (int i = 0; i < n; ++i)
        testsupport::writeFile(dir.file(prefix + std::to_string(1000 + i) + ".png"), bytes);
}

// Loads the folder in the foreground and waits for the completion.
inline bool loadNow(IconList &list, const std::string &folder, bool keepSelection = false)
{
    bool done = false;
    list.setToNewDirInternal(QString::fromStdString(folder), 12, true, keepSelection, false, false,
                             [&done](bool) { done = true; });
    return pumpUntil([&] { return done; });
}

} // namespace browsertest
