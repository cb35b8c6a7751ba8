// Reads arbitrary bytes as the data-stream form of an image.
#include <QByteArray>
#include <QDataStream>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "image/KanvoxImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    QDataStream in(bytes);
    KanvoxImage img;
    in >> img;
    if (!img.isNull()) {
        // A accepted image has every pixel byte and writes back in full.
        QByteArray out;
        QDataStream writer(&out, QIODevice::WriteOnly);
        writer << img;
        if (int64_t(out.size()) != 16 + 3072 + int64_t(img.bytesPerLine()) * img.height())
            std::abort();
        volatile uint32_t sink = img.pixel(img.width() - 1, img.height() - 1);
        (void)sink;
    }
    return 0;
}
