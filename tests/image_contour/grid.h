// Small indexed images written as rows of characters.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "image/KanvoxImage.h"

namespace grid {

// '0'-'9' and 'a'-'z' are the indices 0 to 35.
inline int indexOf(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }
// The inverse of indexOf(), for values 0 to 35 only.
inline char charOf(int v) { return char(v < 10 ? '0' + v : 'a' + v - 10); }

// The first row sets the width, so at least one row is needed and none may be longer than the
// first. The default of 36 colours covers every character.
inline KanvoxImage indexed(const std::vector<std::string>& rows, int numColors = 36)
{
    KanvoxImage img;
    img.create(int(rows[0].size()), int(rows.size()), 8);
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            img.scanLine(int(y))[x] = uint8_t(indexOf(rows[y][x]));
    img.data()->numColors = numColors;
    return img;
}

inline std::vector<std::string> rows(const KanvoxImage& img)
{
    std::vector<std::string> out;
    for (int y = 0; y < img.height(); ++y) {
        std::string r;
        for (int x = 0; x < img.width(); ++x)
            r += charOf(img.scanLine(y)[x]);
        out.push_back(r);
    }
    return out;
}

// Copies the whole buffer, so the result can be compared after the picture itself has been
// changed.
inline std::vector<uint8_t> bytes(const KanvoxImage& img)
{
    return std::vector<uint8_t>(img.bits(), img.bits() + img.data()->byteCount());
}

}  // namespace grid
