// What KanvoxImage::clone leaves when the pixels cannot be allocated: a
// record of the image's type and size, null, without pixels. Header only.
#pragma once

#include "image/KanvoxImage.h"

namespace testsupport {

inline KanvoxImage failedCopyOf(const KanvoxImage &image)
{
    KanvoxImage lost;
    // Past the largest buffer an image takes: refused before any allocation.
    if (lost.create(65536, 65537, 32))
        return KanvoxImage();
    KanvoxImageData &d = *lost.data();
    d.type = image.type();
    d.width = image.width();
    d.height = image.height();
    d.bytesPerLine = image.bytesPerLine();
    d.rowsAllocated = image.height();
    return lost;
}

} // namespace testsupport
