// An A4 page at 600 dpi (4960 x 7016) of a 1000 x 1000 indexed repeat,
// printed into an LZW TIFF file through the producers, beside the TIFF
// writer fed the same rows from a buffer made beforehand.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <QList>
#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "files/KanvoxImageIO.h"
#include "files/PrintDataProducer.h"
#include "kplatform.h"
#include "kprint.h"

namespace {

// Prints the same tiled page to an LZW TIFF in two ways. In one, printFile draws on a producer
// that holds just the small repeat; in the other, the page is expanded into memory before timing
// and passed band by band to the writer's init, band and end functions. Comparing the two shows
// what the producer route adds to the writing itself.
const int kPageW = 4960, kPageH = 7016, kRepeat = 1000, kBand = 250;
const int kTiff = 5;

KanvoxImage repeatImage()
{
    KanvoxImage img;
    img.create(kRepeat, kRepeat, 8);
    QRgb table[64];
    for (int i = 0; i < 64; ++i)
        table[i] = qRgb(i * 4, 255 - i * 4, (i * 37) & 255);
    img.setColorTable(table, 64);
    // Cells of 25 x 40 pixels; x / 25 stays below 40 and y / 40 below 25, so the index stays
    // within the 64 colours. At x = 60, y = 100 it is 2 ^ 2 = 0.
    for (int y = 0; y < kRepeat; ++y)
        for (int x = 0; x < kRepeat; ++x)
            img.scanLine(y)[x] = uint8_t(((x / 25) ^ (y / 40)) & 63);
    return img;
}

std::string target(const char *name)
{
    return std::string(kp_tmp_dir()) + name;
}

void producers(benchmark::State &state)
{
    const KanvoxImage img = repeatImage();
    KanvoxImageIO io;
    setTiffLZW(true);
    const std::string dest = target("bench_print.tif");
    for (auto _ : state) {
        auto p = std::make_shared<PrintDataProducerImage>(nullptr, img, kPageW, kPageH, kRepeat, kRepeat, kBand, 1,
                                                          false);
        p->printToFile = true;
        p->outputFileName = QString::fromStdString(dest);
        QList<std::shared_ptr<PrintDataProducer>> list{p};
        if (!io.printFile(kTiff, &list, 1, 600000, 600000, 0, 0))
            state.SkipWithError("print failed");
    }
    unlink(dest.c_str());
}

void prebuilt(benchmark::State &state)
{
    const KanvoxImage img = repeatImage();
    std::vector<uint8_t> page(size_t(kPageW) * kPageH);
    // The repeat is cut off at the page edges: the last column, 4959, takes column 959 and the
    // last row, 7015, takes row 15.
    for (int y = 0; y < kPageH; ++y)
        for (int x = 0; x < kPageW; ++x)
            page[size_t(y) * kPageW + x] = img.scanLine(y % kRepeat)[x % kRepeat];
    uint8_t map[768] = {};
    for (int i = 0; i < 64; ++i) {
        map[3 * i] = uint8_t(qRed(img.color(i)));
        map[3 * i + 1] = uint8_t(qGreen(img.color(i)));
        map[3 * i + 2] = uint8_t(qBlue(img.color(i)));
    }
    setTiffLZW(true);
    const std::string dest = target("bench_print_ref.tif");
    for (auto _ : state) {
        setEnqueuePrintFile(dest.c_str(), nullptr, 0);
        setPrinterFunctions(kTiff);
        int st = getInitPrint()(1, kPageW, kPageH, 600000, 600000, 0, 0);
        // 28 full bands cover 7000 rows and the last has 16. A nonzero status ends the loop and is
        // handed to the end call, which still runs.
        for (int r = 0; st == 0 && r < kPageH; r += kBand)
            st = getPrintBand()(kPageW, page.data() + size_t(r) * kPageW, kPageW, r, std::min(kBand, kPageH - r), 1,
                                map);
        if (getEndPrint()(st) != 0)
            state.SkipWithError("writer failed");
    }
    unlink(dest.c_str());
}

}  // namespace

BENCHMARK(producers)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(prebuilt)->Unit(benchmark::kMillisecond)->Iterations(3);
