// A printed page is a vertical stack of producers, each delivering its rows
// band by band, so that the page itself is never held in memory.
#pragma once

#include "image/KanvoxImage.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class KanvoxApp;  // layering: the image owner of the printed copy, only passed on

class PrintDataProducer : public QObject, public std::enable_shared_from_this<PrintDataProducer> {
    Q_OBJECT
public:
    // type: PrintImageType 0 (bilevel), 1 (colour-mapped), 3 (RGB) or 7 (RGBA).
    PrintDataProducer(int width, int height, int rowsPerBand, uint8_t type, bool rotated);
    ~PrintDataProducer() override;

    virtual const uint8_t* colorMap() { return nullptr; }
    virtual const QRgb* colorTable() const { return nullptr; }
    virtual int colorCount() const { return 0; }
    // Produces the next band into the band buffer.
    virtual void produceRows() {}

    const uint8_t* bandBuffer() const { return band.data(); }

    std::atomic<bool> done{false};
    bool rotated;
    int width;
    int height;
    int rowsPerBand;
    int bitsPerPixel = 0;
    int bytesPerPixel = 0;
    int bytesPerRow = 0;
    int bandStart = 0;
    int bandEnd = 0;
    // 0 while all is well; 2 no memory, 4 no image, 6 image and output type
    // do not fit; any other value set from outside (1: cancelled) stops it.
    std::atomic<int> status{0};
    uint8_t type;
    QString outputFileName;
    bool printToFile = false;

signals:
    void setProgress(std::shared_ptr<PrintDataProducer> producer);

protected:
    std::vector<uint8_t> band;
};

// One image scaled by nearest neighbour to copyWidth x copyHeight, repeated
// across and down, optionally turned a quarter turn clockwise (then copyWidth
// spans the image's height and copyHeight its width).
class PrintDataProducerImage : public PrintDataProducer {
    Q_OBJECT
public:
    PrintDataProducerImage(KanvoxApp* window, const KanvoxImage& image, int width, int height, int copyWidth,
                           int copyHeight, int rowsPerBand, uint8_t type, bool rotated);

    const uint8_t* colorMap() override;
    const QRgb* colorTable() const override;
    int colorCount() const override;
    void produceRows() override;

    const KanvoxImage& image() const { return img; }

private:
    // Colour of each source index for the index-based image types.
    void buildPalette();
    bool indexed() const;
    // Writes colour index at produced column c in the output type.
    void writeIndex(uint8_t* out, int c, int index) const;

    KanvoxImage img;
    int copyWidth;
    int copyHeight;
    QRgb palette[256] = {};
    int paletteCount = 0;
    uint8_t map[768] = {};
    std::vector<int64_t> columnMap;
    std::vector<int64_t> rowTable;
    std::vector<const uint8_t*> rowPointers;
};
