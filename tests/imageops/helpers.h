// Small image builders for the image operation tests.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "image/KanvoxImage.h"

namespace imgtest {

// An indexed image of the given rows of indices and colour table.
inline KanvoxImage indexed(int w, int h, std::initializer_list<int> pixels, std::initializer_list<QRgb> table)
{
    KanvoxImage img;
    EXPECT_TRUE(img.create(w, h, 8));
    std::vector<QRgb> t(table);
    img.setColorTable(t.data(), int(t.size()));
    int k = 0;
    for (int v : pixels) {
        img.setPixel(k % w, k / w, uint32_t(v));
        ++k;
    }
    img.updateRgbColorMap();
    return img;
}

// A true-colour (depth 24) or RGBA (depth 32) image of 0xAARRGGBB values.
inline KanvoxImage rgb(int w, int h, int depth, std::initializer_list<uint32_t> pixels)
{
    KanvoxImage img;
    EXPECT_TRUE(img.create(w, h, depth));
    int k = 0;
    for (uint32_t v : pixels) {
        img.setPixel(k % w, k / w, v);
        ++k;
    }
    return img;
}

inline std::vector<int> indices(const KanvoxImage& img)
{
    std::vector<int> out;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            out.push_back(img.scanLine(y)[x]);
    return out;
}

inline std::vector<QRgb> colours(const KanvoxImage& img)
{
    std::vector<QRgb> out;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            out.push_back(img.pixel(x, y));
    return out;
}

inline int distance2(QRgb a, QRgb b)
{
    const int dr = qRed(a) - qRed(b), dg = qGreen(a) - qGreen(b), db = qBlue(a) - qBlue(b);
    return dr * dr + dg * dg + db * db;
}

}  // namespace imgtest
