// RGBA layers beside OpenCV matrices for the transform benchmarks: a
// picture with work in every channel, the copy OpenCV reads and the share
// of pixels on which two results agree.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "image/KanvoxImage.h"

namespace layercompare {

// Smooth colour ramps with some noise in every channel, alpha included.
inline void paint(KanvoxImage& img)
{
    uint32_t seed = 11;
    for (int y = 0; y < img.height(); ++y) {
        uint8_t* p = img.scanLine(y);
        for (int x = 0; x < img.width(); ++x, p += 4) {
            seed = seed * 1103515245u + 12345u;
            const int n = int(seed >> 29);
            p[0] = uint8_t(x / 8 + n);
            p[1] = uint8_t(y / 8 + n);
            p[2] = uint8_t((x + y) / 16 + n);
            p[3] = uint8_t(128 + ((x ^ y) >> 5) % 128);
        }
    }
}

inline cv::Mat asMat(const KanvoxImage& img)
{
    cv::Mat m(img.height(), img.width(), CV_8UC4);
    for (int y = 0; y < img.height(); ++y)
        std::memcpy(m.ptr(y), img.scanLine(y), size_t(img.width()) * 4);
    return m;
}

// Share of the pixels whose four channels are all within tolerance.
inline double agreement(const KanvoxImage& ours, const cv::Mat& ref, int tolerance)
{
    if (ours.depth() != 32 || ours.width() != ref.cols || ours.height() != ref.rows)
        return 0;
    int64_t good = 0;
    for (int y = 0; y < ref.rows; ++y) {
        const uint8_t *a = ours.scanLine(y), *b = ref.ptr(y);
        for (int x = 0; x < ref.cols * 4; x += 4) {
            bool ok = true;
            for (int c = 0; c < 4; ++c)
                ok = ok && std::abs(int(a[x + c]) - int(b[x + c])) <= tolerance;
            good += ok;
        }
    }
    return double(good) / (double(ref.rows) * ref.cols);
}

}  // namespace layercompare
