// The pixel work of the insert and remove pixels tool, free of widgets.
#include "tools/InsertRemovePixels.h"

#include <kplatform.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

int insertFillKind = 2;
bool insertDuplicates = false;

namespace insrem {

namespace {

// The % of C++ keeps the sign of the dividend, so m is added and the remainder taken again: -3 and
// 5 give -3, then 2. An m of 0 or less gives 0 instead of a division by zero.
int positiveMod(int a, int m) { return m > 0 ? ((a % m) + m) % m : 0; }

// Callers copy bytesPerPixel bytes of the result, so an 8-bit image uses out[0] alone, the rest
// being left unset, and a 24-bit one ignores the 255 in out[3].
void fgBytes(const KanvoxImage &image, int fgIndex, QRgb fg, uint8_t out[4])
{
    const int type = image.depth();
    if (type == 8) {
        out[0] = uint8_t(fgIndex);
    } else {
        out[0] = uint8_t(qRed(fg));
        out[1] = uint8_t(qGreen(fg));
        out[2] = uint8_t(qBlue(fg));
        out[3] = 255;
    }
}

// Whether bit u of row v of a 1-bit mask is set.
bool maskBit(const QImage &mask, int u, int v)
{
    if (u < 0 || v < 0 || u >= mask.width() || v >= mask.height())
        return false;
    const uint8_t b = mask.constScanLine(v)[u >> 3];
    // Format_Mono stores the leftmost pixel in the highest bit, the LSB format in the lowest. For
    // u = 10 both read byte 1, shifted by 5 for Format_Mono and by 2 otherwise.
    if (mask.format() == QImage::Format_Mono)
        return (b >> (7 - (u & 7))) & 1;
    return (b >> (u & 7)) & 1;
}

} // namespace

std::vector<Step> planStraightCut(int op, int p, int n, bool after, int W, int H, int xmin, int ymin, int Hm)
{
    std::vector<Step> steps;
    if (W <= 0 || H <= 0 || n <= 0)
        return steps;
    // Turns the dialog's column into one of the layer, wrapped into its width: p = 15 with xmin =
    // 3 and W = 10 gives 11, then 1. For a column left of the layer it can come out negative.
    const int c0 = (p - 1 - xmin) % W;
    // Rows count from the bottom, so the chosen row is r0 - 1 and r0 the one below it. With Hm =
    // 100, ymin = 0 and p = 1, r0 is 100 and the row 99.
    const int r0 = Hm - (p - 1) - ymin;
    switch (op) {
    case InsertColumns:
    case InsertRows: {
        const bool cols = op == InsertColumns;
        // Added in 64 bits so that a large size and count can't overflow int before the
        // comparison.
        if ((cols ? W : H) + int64_t(n) > kInsRemMaxPixels)
            return steps;
        // W columns have W + 1 gaps, 0 to W, hence the modulus: with W = 10 and c0 = 9, after
        // gives 10, behind the last column. Rows count upwards, so for them after means higher up
        // in the image and takes r0 - 1.
        const int at = cols ? (after ? (c0 + 1) % (W + 1) : c0 % (W + 1)) : (after ? (r0 - 1) % (H + 1) : r0 % (H + 1));
        if (at < 0)
            return steps;
        steps.push_back({cols, at, n, true});
        return steps;
    }
    case RemoveColumns:
    case RemoveRows: {
        const bool cols = op == RemoveColumns;
        const int size = cols ? W : H;
        // At least one column or row remains: 10 columns asked to lose 15 lose 9 at most. A size
        // of 1 gives k = 0 and so no step.
        int k = std::min(n, size - 1);
        int at;
        if (cols) {
            if (!after) {
                // The chosen column and the ones left of it, as far as there are.
                k = std::min(k, c0 + 1);
                at = c0 - k + 1;
            } else {
                at = c0 % (W + 1);
            }
        } else if (after) {
            // The chosen row and those above it go, cut short at the top: r0 = 8 and k = 3 take
            // rows 5 to 7, r0 = 2 and k = 5 only rows 0 and 1.
            if (r0 < k) {
                at = 0;
                k = r0;
            } else {
                at = (r0 - k) % (H + 1);
            }
        } else {
            at = r0 % (H + 1);
        }
        if (k <= 0 || at < 0)
            return steps;
        if (size - at < k) {
            // Wraps around the right (bottom) edge of the repeat.
            if (size - at > 0)
                steps.push_back({cols, at, size - at, false});
            // The rest is taken from the start. With size 10, at = 8 and k = 5 the steps are 2
            // pixels at 8, then 3 at 0; removing the tail first leaves the positions at the start
            // valid for the second step.
            k -= size - at;
            at = 0;
        }
        steps.push_back({cols, at, k, false});
        return steps;
    }
    default:
        return steps;
    }
}

// A depth below 8 would give 0, and loops advancing by this value would not end, so 1 is the
// least.
int bytesPerPixel(const KanvoxImage &image)
{
    const int b = image.depth() / 8;
    return b > 0 ? b : 1;
}

std::vector<uint8_t> duplicateBand(const KanvoxImage &image, bool columns, int at, int k, bool line)
{
    std::vector<uint8_t> out;
    const int W = image.width(), H = image.height(), bpp = bytesPerPixel(image);
    if (image.isNull() || k <= 0 || W <= 0 || H <= 0)
        return out;
    if (columns) {
        // The source is moved left to fit: W = 10, at = 8 and k = 3 copy columns 7 to 9. If k
        // exceeds W, s is 0 and the modulus below repeats the image.
        const int s = std::max(0, std::min(at, W - k));
        out.resize(size_t(H) * k * bpp);
        for (int y = 0; y < H; ++y) {
            const uint8_t *src = image.scanLine(y);
            uint8_t *dst = out.data() + size_t(y) * k * bpp;
            for (int j = 0; j < k; ++j) {
                const int sx = line ? s : (s + j) % W;
                std::memcpy(dst + size_t(j) * bpp, src + size_t(sx) * bpp, size_t(bpp));
            }
        }
    } else {
        // Rows are copied with the image's full line length, padding included, whereas the column
        // band above is packed without padding.
        const int bpl = image.bytesPerLine();
        const int s = std::max(0, at - k);
        out.resize(size_t(k) * bpl);
        for (int i = 0; i < k; ++i) {
            const int sy = (line ? s + k - 1 : s + i) % H;
            std::memcpy(out.data() + size_t(i) * bpl, image.scanLine(sy), size_t(bpl));
        }
    }
    return out;
}

std::vector<uint8_t> brushBand(const KanvoxImage &layerImage, int fgIndex, QRgb fgColour, const BrushSource &brush,
                               int width, int height, int phaseX, int phaseY)
{
    std::vector<uint8_t> band;
    if (layerImage.isNull() || width <= 0 || height <= 0)
        return band;
    const int depth = layerImage.depth();
    const int bpp = bytesPerPixel(layerImage);
    band.resize(size_t(width) * height * bpp);
    uint8_t fg[4];
    fgBytes(layerImage, fgIndex, fgColour, fg);

    const KanvoxImage &B = brush.image;
    const int Bw = B.width(), Bh = B.height();
    if (B.isNull() || Bw <= 0 || Bh <= 0 || brush.mask.isNull()) {
        for (size_t i = 0; i < band.size(); i += size_t(bpp))
            std::memcpy(band.data() + i, fg, size_t(bpp));
        return band;
    }
    const int bd = B.depth();
    int ox = brush.offset.x();
    // Aligns the tiling to the band's lower end: with Bh = 8, height = 3 and no offset, firstRow
    // is 5 and the band shows brush rows 5, 6 and 7.
    int firstRow = Bh + brush.offset.y() - (height % Bh);
    if (brush.anchored) {
        ox += phaseX;
        firstRow += phaseY;
    }
    const QRgb *table = B.colorTable();
    // Brush column of every band column, and the mask of each brush row.
    std::vector<int> columnOf(static_cast<size_t>(width));
    for (int j = 0; j < width; ++j)
        columnOf[size_t(j)] = positiveMod(ox + j, Bw);
    std::vector<uint8_t> inMask(static_cast<size_t>(Bw));
    // Every pixel starts as the foreground, so a band row depends only on
    // its brush row and repeats every brush width: one period is composed,
    // the rest of the row and later rows of the same brush row are copies.
    std::vector<int> firstBandRow(static_cast<size_t>(Bh), -1);
    const size_t rowBytes = size_t(width) * bpp;
    const int period = std::min(width, Bw);
    int maskRow = -1;
    for (int i = 0; i < height; ++i) {
        const int v = positiveMod(firstRow + i, Bh);
        uint8_t *row = band.data() + size_t(i) * rowBytes;
        if (firstBandRow[size_t(v)] >= 0) {
            std::memcpy(row, band.data() + size_t(firstBandRow[size_t(v)]) * rowBytes, rowBytes);
            continue;
        }
        firstBandRow[size_t(v)] = i;
        if (v != maskRow) {
            for (int u = 0; u < Bw; ++u)
                inMask[size_t(u)] = maskBit(brush.mask, u, v);
            maskRow = v;
        }
        // The foreground goes in first because masked-out pixels are skipped below and a brush
        // with alpha is mixed with what lies there.
        for (int j = 0; j < period; ++j)
            std::memcpy(row + size_t(j) * bpp, fg, size_t(bpp));
        const uint8_t *brow = B.scanLine(v);
        uint8_t *out = row;
        for (int j = 0; j < period; ++j, out += bpp) {
            const int u = columnOf[size_t(j)];
            if (!inMask[size_t(u)])
                continue;
            if (depth == 8) {
                // An indexed layer can take only brush indices; a brush of another depth leaves
                // the foreground. indexMap, when given, must have an entry for each index the
                // brush uses.
                if (bd == 8)
                    out[0] = brush.indexMap ? brush.indexMap[brow[u]] : brow[u];
                continue;
            }
            int r, g, b, a = 255;
            if (bd == 8) {
                const QRgb c = table[brow[u]];
                r = qRed(c), g = qGreen(c), b = qBlue(c);
            } else if (bd == 24) {
                r = brow[3 * u], g = brow[3 * u + 1], b = brow[3 * u + 2];
            } else if (bd == 32) {
                r = brow[4 * u], g = brow[4 * u + 1], b = brow[4 * u + 2], a = brow[4 * u + 3];
            } else {
                continue;
            }
            if (depth == 24) {
                if (bd == 32) {
                    out[0] = uint8_t((r * a + out[0] * (255 - a) + 127) / 255);
                    out[1] = uint8_t((g * a + out[1] * (255 - a) + 127) / 255);
                    out[2] = uint8_t((b * a + out[2] * (255 - a) + 127) / 255);
                } else {
                    out[0] = uint8_t(r), out[1] = uint8_t(g), out[2] = uint8_t(b);
                }
            } else if (depth == 32) {
                if (bd == 32) {
                    const int e = out[3];
                    // s is the weight of the brush colour and t that of what shows through it;
                    // dividing by their sum gives a colour not multiplied by alpha. Over the
                    // opaque foreground with a = 128 they are 32640 and 32385, together 65025.
                    const int s = 255 * a, t = (255 - a) * e;
                    if (s + t == 0)
                        continue;
                    out[0] = uint8_t((r * s + out[0] * t + (s + t) / 2) / (s + t));
                    out[1] = uint8_t((g * s + out[1] * t + (s + t) / 2) / (s + t));
                    out[2] = uint8_t((b * s + out[2] * t + (s + t) / 2) / (s + t));
                    out[3] = uint8_t(255 - ((255 - e) * (255 - a) + 127) / 255);
                } else {
                    out[0] = uint8_t(r), out[1] = uint8_t(g), out[2] = uint8_t(b), out[3] = 255;
                }
            }
        }
        // Columns period, 2 period, 4 period ... are copies of the start.
        for (size_t done = size_t(period) * bpp; done < rowBytes;) {
            // done is a multiple of the period here, so a copy from the row's start fits on, and n
            // <= done keeps source and target apart. A period of 3 pixels in a width of 10 grows
            // to 6, then 10.
            const size_t n = std::min(done, rowBytes - done);
            std::memcpy(row + done, row, n);
            done += n;
        }
    }
    return band;
}

std::vector<uint8_t> padRows(const KanvoxImage &image, const std::vector<uint8_t> &packed, int width, int rows)
{
    const int bpp = bytesPerPixel(image), bpl = image.bytesPerLine();
    const size_t line = size_t(width) * bpp;
    std::vector<uint8_t> out(size_t(rows) * bpl, 0);
    // Stops at the first row that packed does not hold in full; the remaining rows stay zero.
    for (int i = 0; i < rows && (size_t(i) + 1) * line <= packed.size(); ++i)
        std::memcpy(out.data() + size_t(i) * bpl, packed.data() + size_t(i) * line, std::min(line, size_t(bpl)));
    return out;
}

std::vector<int> pathCutLine(const QVector<QPoint> &path, bool columns, int lines)
{
    std::vector<int> cut(size_t(std::max(0, lines)), INT_MIN);
    // Where several path pixels fall on one line the largest v wins. Lines outside the image are
    // ignored, but v is not limited here; cutAlongPath does that itself.
    auto mark = [&](int x, int y) {
        const int u = columns ? y : x, v = columns ? x : y;
        if (u >= 0 && u < lines)
            cut[size_t(u)] = std::max(cut[size_t(u)], v);
    };
    for (int i = 0; i < path.size(); ++i) {
        // The last point is paired with itself, so a path of a single point still marks its pixel.
        const QPoint a = path[i], b = i + 1 < path.size() ? path[i + 1] : path[i];
        const int dx = b.x() - a.x(), dy = b.y() - a.y();
        // One step per pixel of the longer extent, so no line between the two ends is skipped:
        // from (0, 0) to (4, 2) there are 4 steps and y runs 0, 1, 1, 2, 2.
        const int steps = std::max(std::abs(dx), std::abs(dy));
        for (int s = 0; s <= steps; ++s) {
            const double f = steps ? double(s) / steps : 0.0;
            mark(a.x() + int(std::lround(dx * f)), a.y() + int(std::lround(dy * f)));
        }
    }
    int last = INT_MIN;
    for (int &c : cut) {
        if (c == INT_MIN)
            c = last;
        last = c;
    }
    // Lines before the first the path reaches take that first value.
    int first = INT_MIN;
    for (int c : cut)
        if (c != INT_MIN) {
            first = c;
            break;
        }
    for (int &c : cut)
        if (c == INT_MIN)
            c = first == INT_MIN ? 0 : first;
    return cut;
}

namespace {

// A closed polygon in line coordinates (u across the cut, v along it)
// rasterised at pixel centres, even-odd, with its outline walked pixel by
// pixel the way the cut line is.
void fillSide(const std::vector<QPoint> &poly, int lines, int length, std::vector<uint8_t> &out)
{
    out.assign(size_t(lines) * size_t(length), 0);
    auto set = [&](int u, int v) {
        if (u >= 0 && u < lines && v >= 0 && v < length)
            out[size_t(u) * size_t(length) + size_t(v)] = 1;
    };
    const size_t m = poly.size();
    std::vector<double> cross;
    for (int u = 0; u < lines; ++u) {
        cross.clear();
        for (size_t i = 0; i < m; ++i) {
            const QPoint a = poly[i], b = poly[(i + 1) % m];
            // An edge counts for its lowest line number but not for its highest, so a corner where
            // the outline runs on is not counted twice and the crossings pair up. Edges lying
            // along a line are left to the outline walk.
            if (a.x() == b.x() || u < std::min(a.x(), b.x()) || u >= std::max(a.x(), b.x()))
                continue;
            cross.push_back(a.y() + double(u - a.x()) * (b.y() - a.y()) / double(b.x() - a.x()));
        }
        std::sort(cross.begin(), cross.end());
        for (size_t k = 0; k + 1 < cross.size(); k += 2) {
            // The span is half open: crossings at 2 and 5 fill 2 to 4, and the outline walk below
            // adds 5.
            const int from = std::max(0, int(std::ceil(cross[k])));
            const int to = std::min(length - 1, int(std::ceil(cross[k + 1])) - 1);
            for (int v = from; v <= to; ++v)
                set(u, v);
        }
    }
    // The scan above leaves out the polygon's highest-numbered line altogether, so that line gets
    // its pixels only here.
    for (size_t i = 0; i < m; ++i) {
        const QPoint a = poly[i], b = poly[(i + 1) % m];
        const int du = b.x() - a.x(), dv = b.y() - a.y();
        const int steps = std::max(std::abs(du), std::abs(dv));
        for (int s = 0; s <= steps; ++s) {
            const double f = steps ? double(s) / steps : 0.0;
            set(a.x() + int(std::lround(du * f)), a.y() + int(std::lround(dv * f)));
        }
    }
}

} // namespace

PathSides pathSides(const QVector<QPoint> &path, bool columns, int width, int height)
{
    PathSides s;
    if (path.isEmpty() || width <= 0 || height <= 0)
        return s;
    // Line coordinates: (line, position along it).
    s.lines = columns ? height : width;
    s.length = columns ? width : height;
    const int U = s.lines, V = s.length;
    auto lc = [&](QPoint p) { return columns ? QPoint(p.y(), p.x()) : QPoint(p.x(), p.y()); };
    const QPoint first = lc(path.first());
    // The corner nearer to the first point goes in front.
    const bool fromEnd = first.x() > U / 2;
    std::vector<QPoint> nearPoly, farPoly;
    nearPoly.push_back(QPoint(fromEnd ? U - 1 : 0, 0));
    farPoly.push_back(QPoint(fromEnd ? U - 1 : 0, V - 1));
    int minAlong = V - 1;
    for (const QPoint &p : path) {
        const QPoint q = lc(p);
        nearPoly.push_back(q);
        farPoly.push_back(q + QPoint(0, 1));
        minAlong = std::min(minAlong, q.y() + 1);
    }
    nearPoly.push_back(QPoint(fromEnd ? 0 : U - 1, 0));
    farPoly.push_back(QPoint(fromEnd ? 0 : U - 1, V - 1));
    s.crossings.assign(size_t(U), 0);
    for (int i = 0; i + 1 < path.size(); ++i) {
        const QPoint a = lc(path[i]), b = lc(path[i + 1]);
        // Half open like the scan in fillSide, so a point joining two segments is not counted
        // twice. The path's highest-numbered line therefore counts 0, which cutAlongPath handles
        // like a single crossing.
        for (int u = std::max(0, std::min(a.x(), b.x())); u < std::max(a.x(), b.x()) && u < U; ++u)
            s.crossings[size_t(u)] = uint8_t(std::min(255, s.crossings[size_t(u)] + 1));
    }
    // The sides are needed only where the path turns back.
    if (std::any_of(s.crossings.begin(), s.crossings.end(), [](uint8_t c) { return c > 1; })) {
        // cutAlongPath reads these arrays only on lines with a crossing count above 1, so they may
        // stay empty otherwise.
        fillSide(nearPoly, U, V, s.nearSide);
        fillSide(farPoly, U, V, s.farSide);
    }
    // The smallest position one past a path point; cutAlongPath limits a removal's shift by it.
    s.farStart = std::max(0, minAlong);
    return s;
}

KanvoxImage cutAlongPath(const KanvoxImage &image, bool columns, bool insert, int n, const std::vector<int> &cut,
                         int fill, const std::vector<uint8_t> &band, int fgIndex, QRgb fgColour,
                         const PathSides *sides)
{
    KanvoxImage out;
    const int W = image.width(), H = image.height();
    const int U = columns ? H : W, V = columns ? W : H;
    // cut must have an entry for each line, and a removal must leave at least one pixel; otherwise
    // the result is null.
    if (image.isNull() || n <= 0 || int(cut.size()) < U || (!insert && n >= V) || (insert && V + int64_t(n) > kInsRemMaxPixels))
        return out;
    const int NV = insert ? V + n : V - n;
    const int NW = columns ? NV : W, NH = columns ? H : NV;
    if (!out.createLike(NW, NH, image.depth(), image))
        return KanvoxImage();
    if (image.depth() == 8)
        out.setColorTableUnchecked(image.colorTable(), image.numColors());
    const int bpp = bytesPerPixel(image);
    uint8_t fg[4];
    fgBytes(image, fgIndex, fgColour, fg);
    const uint8_t zero[4] = {0, 0, 0, 0};
    auto src = [&](int u, int v) -> const uint8_t * {
        return columns ? image.scanLine(u) + size_t(v) * bpp : image.scanLine(v) + size_t(u) * bpp;
    };
    auto dst = [&](int u, int v) -> uint8_t * {
        return columns ? out.scanLine(u) + size_t(v) * bpp : out.scanLine(v) + size_t(u) * bpp;
    };
    for (int u = 0; u < U; ++u)
        for (int v = 0; v < NV; ++v)
            std::memcpy(dst(u, v), fg, size_t(bpp));
    // The removal's shift stops at the near border.
    const bool withSides = sides && sides->lines == U && sides->length == V;
    int shift = n;
    if (!insert) {
        int x0 = INT_MAX;
        for (int u = 0; u < U; ++u)
            x0 = std::min(x0, std::max(0, std::min(cut[size_t(u)], V - 1) + 1));
        if (withSides)
            x0 = std::min(x0, sides->farStart);
        // With a smallest cut of 2 and n = 5 the shift is 3, as only three pixels lie up to the
        // path there. The image still shrinks by 5, so on a line crossed once the last 2 pixels
        // fall off the end.
        shift = std::min(n, x0);
    }
    for (int u = 0; u < U; ++u) {
        // -1 means that the whole line lies beyond the cut.
        const int c = std::max(-1, std::min(cut[size_t(u)], V - 1));
        if (withSides && sides->crossedMoreThanOnce(u)) {
            // The path crosses this line more than once.
            const uint8_t *nearLine = sides->nearSide.data() + size_t(u) * size_t(V);
            const uint8_t *farLine = sides->farSide.data() + size_t(u) * size_t(V);
            if (insert) {
                // What lies under the opened pixels first, as the band would.
                for (int v = 0; v < NV; ++v) {
                    const uint8_t *p = fg;
                    if (fill == 0 || fill == 1) {
                        p = v < V ? src(u, v) : zero;
                    } else if (fill == 3) {
                        const int x = columns ? v : u, y = columns ? u : v;
                        // The band is read at the pixel's place in the new image, so its rows must
                        // be NW pixels wide; where it is too short the foreground stays.
                        const size_t at = (size_t(y) * NW + x) * bpp;
                        if (at + bpp <= band.size())
                            p = band.data() + at;
                    }
                    std::memcpy(dst(u, v), p, size_t(bpp));
                }
                // Line fill: pixels off the near side take their left
                // neighbour, so the opened pixels repeat the path pixel.
                if (fill == 1)
                    for (int v = 1; v < NV; ++v)
                        if (v >= V - 1 || !nearLine[v])
                            std::memcpy(dst(u, v), dst(u, v - 1), size_t(bpp));
                // Near pixels stay, the others are moved last and win where the two meet. With V =
                // 10, n = 2 and near pixels 0 to 3, 6 and 7, pixels 4 and 5 land on 6 and 7, and 8
                // and 9 on 10 and 11.
                for (int v = 0; v < V; ++v)
                    if (nearLine[v])
                        std::memcpy(dst(u, v), src(u, v), size_t(bpp));
                for (int v = 0; v < V; ++v)
                    if (!nearLine[v])
                        std::memcpy(dst(u, v + n), src(u, v), size_t(bpp));
            } else {
                for (int v = 0; v < NV; ++v)
                    if (nearLine[v])
                        std::memcpy(dst(u, v), src(u, v), size_t(bpp));
                for (int v = 0; v < V; ++v)
                    if (farLine[v] && v - shift >= 0 && v - shift < NV)
                        std::memcpy(dst(u, v - shift), src(u, v), size_t(bpp));
            }
            continue;
        }
        for (int v = 0; v <= c && v < NV; ++v)
            std::memcpy(dst(u, v), src(u, v), size_t(bpp));
        if (insert) {
            // With V = 10, c = 8, n = 3 and fill 0 the opened pixels are 9 to 11: 9 copies old
            // pixel 9, 10 and 11 are zero, and the loop after this one puts old pixel 9 at 12.
            for (int j = 1; j <= n; ++j) {
                const int v = c + j;
                const uint8_t *p = fg;
                if (fill == 0)
                    p = v < V ? src(u, v) : zero;
                else if (fill == 1)
                    p = src(u, std::max(c, 0));
                else if (fill == 3) {
                    const int x = columns ? v : u, y = columns ? u : v;
                    const size_t at = (size_t(y) * NW + x) * bpp;
                    if (at + bpp <= band.size())
                        p = band.data() + at;
                }
                std::memcpy(dst(u, v), p, size_t(bpp));
            }
            for (int v = c + 1; v < V; ++v)
                std::memcpy(dst(u, v + n), src(u, v), size_t(bpp));
        } else {
            // Overwriting does the removing, so this must follow the copy of the near part: with c
            // = 10 and shift = 3 pixel 11 goes to 8, and the path pixel and the two before it are
            // lost.
            for (int v = c + 1; v < V; ++v) {
                const int d = v - shift;
                if (d >= 0 && d < NV)
                    std::memcpy(dst(u, d), src(u, v), size_t(bpp));
            }
        }
    }
    return out;
}

KanvoxImage cutAtColumns(const KanvoxImage &image, bool insert, int n, const std::vector<int> &columns,
                         uint8_t fillIndex)
{
    KanvoxImage out;
    const int W = image.width(), H = image.height();
    if (image.isNull() || image.depth() != 8 || n <= 0 || (!insert && n >= W) ||
        (insert && W + int64_t(n) > kInsRemMaxPixels))
        return out;
    const int NW = insert ? W + n : W - n;
    if (!out.createLike(NW, H, 8, image))
        return KanvoxImage();
    out.setColorTableUnchecked(image.colorTable(), image.numColors());
    for (int r = 0; r < H; ++r) {
        // Row 0 takes its column from the last row, which closes the cut across the vertical
        // repeat.
        const int k = (r - 1 + H) % H;
        const int x = k < int(columns.size()) ? columns[size_t(k)] : 0;
        // Keeps c + n within the row, so that a removal has n pixels to drop: W = 10, n = 3 and x
        // = 9 give 7. An insertion wider than the image gets 0.
        const int c = std::max(0, std::min(x, W - n));
        const uint8_t *s = image.scanLine(r);
        uint8_t *d = out.scanLine(r);
        std::memcpy(d, s, size_t(c));
        if (insert) {
            std::memset(d + c, fillIndex, size_t(n));
            std::memcpy(d + c + n, s + c, size_t(W - c));
        } else {
            std::memcpy(d + c, s + c + n, size_t(W - c - n));
        }
    }
    return out;
}

// Goes down from y0, wrapping at the bottom. In each row it picks a column of the current run that
// also has the colour in the next row, and on failure it returns to an earlier row and draws
// again. Unusable input leaves found and gaveUp false and columns empty. After giving up, columns
// holds only an unfinished path.
SearchResult searchColourPath(const KanvoxImage &image, int x0, int y0, int n, bool removeFlag)
{
    SearchResult res;
    const int W = image.width(), H = image.height();
    if (image.isNull() || image.depth() != 8 || x0 < 0 || y0 < 0 || x0 >= W || y0 >= H)
        return res;
    const uint8_t c = image.scanLine(y0)[x0];
    auto pix = [&](int x, int y) { return image.scanLine(y)[x]; };
    res.columns.assign(size_t(H), 0);
    std::vector<int> &table = res.columns;
    // i counts the rows settled so far, t the failures, and x is the column at which the path
    // enters the current row.
    int i = 0, t = 0, x = x0;
    for (;;) {
        const int r = (y0 + i) % H, r2 = (y0 + i + 1) % H;
        const int q = kp_rand();
        int R = 0, L = 0;
        for (int j = x; j < W && pix(j, r) == c; ++j)
            ++R;
        for (int j = x; j >= 1 && pix(j, r) == c; --j)
            ++L;
        // The run must be wide enough to lose n pixels. R and L both count x itself: a run from 3
        // to 9 with x = 5 has R = 5 and L = 3, so n = 5 passes and n = 6 fails.
        bool ok = !(removeFlag && R + L - 2 <= n);
        int nx = -1;
        if (ok) {
            // About one draw in three tries straight down first. Otherwise the same q picks the
            // side to begin with.
            if (q % 3 == 2 && pix(x, r2) == c) {
                nx = x;
            } else {
                auto tryRight = [&]() {
                    if (R > 1) {
                        for (int k = 0; k <= R; ++k) {
                            // R > 1 keeps the modulus from being 0; with R = 5, d is 1 to 4, which
                            // stays inside the run. The random tries can miss a column that would
                            // fit, and the other side may then still be tried.
                            const int d = kp_rand() % (R - 1) + 1;
                            if (pix(x + d, r2) == c)
                                return x + d;
                        }
                        return -1;
                    }
                    return pix(x, r2) == c ? x : -1;
                };
                auto tryLeft = [&]() {
                    if (L > 1) {
                        for (int k = 0; k <= L; ++k) {
                            const int d = kp_rand() % (L - 1) + 1;
                            if (pix(x - d, r2) == c)
                                return x - d;
                        }
                        return -1;
                    }
                    return pix(x, r2) == c ? x : -1;
                };
                if (q & 1) {
                    nx = tryRight();
                    if (nx < 0)
                        nx = tryLeft();
                } else {
                    nx = tryLeft();
                    if (nx < 0)
                        nx = tryRight();
                }
            }
            ok = nx >= 0;
        }
        if (ok) {
            // a and b measure the stretch around nx that has the colour in both rows, and the
            // column moves to its middle: nx = 10 in a stretch of 8 to 16 has b = 3 and a = 7,
            // giving 10 - 1 + 3 = 12. x therefore has the colour in the next row too.
            int a = 0, b = 0;
            for (int j = nx; j < W && pix(j, r) == c && pix(j, r2) == c; ++j)
                ++a;
            for (int j = nx; j >= 1 && pix(j, r) == c && pix(j, r2) == c; --j)
                ++b;
            const int stepStart = x;
            table[size_t(r)] = nx - b / 2 + a / 2;
            x = table[size_t(r)];
            ++i;
            if (i < H)
                continue;
            // Closing across the vertical repeat.
            auto runAround = [&](int row, int col, int &left, int &right) {
                left = col;
                while (left > 0 && pix(left, row) == c)
                    --left;
                right = col;
                while (right < W && pix(right, row) == c)
                    ++right;
            };
            int ll, lr, sl, sr;
            runAround(r, std::max(0, std::min(stepStart, W - 1)), ll, lr);
            runAround(y0, std::max(0, std::min(table[size_t(y0)], W - 1)), sl, sr);
            // The path closes if the last row's run and the start row's run overlap or their
            // bounds meet; otherwise this counts as a failure like a dead end.
            if (!(lr < sl || sr < ll)) {
                res.found = true;
                return res;
            }
        }
        ++t;
        // A failure with four or fewer rows settled, or the hundredth one, ends the search.
        if (i <= 4 || t >= 100) {
            res.gaveUp = true;
            return res;
        }
        // Keeps a random number of settled rows, 1 to i, and resumes from the column of the last
        // one kept. Later entries are overwritten as the search goes down again.
        i = kp_rand() % i + 1;
        ++res.backtracks;
        x = table[size_t((y0 + i - 1) % H)];
    }
}

} // namespace insrem
