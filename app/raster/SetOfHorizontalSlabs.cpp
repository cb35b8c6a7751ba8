/*
 * Gathers horizontal pixel runs into a list with a running bounding box, reads such runs out of a
 * 1-bit image, and brings the list into sorted, joined form. The image scan and the rectangle
 * callbacks both hand their runs to add, so the box widens with each of them. Until normalize is
 * called, the list keeps insertion order and may hold overlapping or repeated slabs. Joining
 * covers the same pixels as before, which is why the box needs no update there.
 */
#include "raster/SetOfHorizontalSlabs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

void SetOfHorizontalSlabs::add(const HorizontalSlab &s)
{
    // The first slab sets the box instead of being merged with it, so the corners of an empty
    // set's box never count.
    if (slabs.empty()) {
        bbox.set(s.minx, s.y, s.maxx, s.y);
    } else {
        bbox.xmin = std::min(bbox.xmin, s.minx);
        bbox.xmax = std::max(bbox.xmax, s.maxx);
        bbox.ymin = std::min(bbox.ymin, s.y);
        bbox.ymax = std::max(bbox.ymax, s.y);
    }
    slabs.push_back(s);
}

void SetOfHorizontalSlabs::clear()
{
    slabs.clear();
    bbox = AxisParallelRect();
}

// Row by row, 64 pixels at a time: clear words are skipped, runs are found
// from their first and last bits.
void SetOfHorizontalSlabs::fromMonoImage(const QImage &img, QPoint offset)
{
    // Emptied before the format check: an image of another format leaves an empty set, not the
    // previous contents.
    clear();
    convex = false;
    if (img.format() != QImage::Format_MonoLSB)
        return;
    const int w = img.width(), h = img.height();
    const int rowBytes = (w + 7) / 8;
    for (int y = 0; y < h; ++y) {
        const uchar *line = img.constScanLine(y);
        int start = -1;
        for (int base = 0; base < w; base += 64) {
            const int bytes = std::min(8, rowBytes - base / 8);
            // The last word of a row may have fewer than 8 bytes left, so only those are copied
            // and the rest stay zero. With w = 70 a row has 9 bytes: the second word takes 1 byte
            // and 6 valid bits.
            uint64_t word = 0;
            std::memcpy(&word, line + base / 8, size_t(bytes));
            const int bits = std::min(64, w - base);
            // Padding bits past the width are cleared. A full word skips this, as shifting a
            // 64-bit value by 64 is undefined.
            if (bits < 64)
                word &= (uint64_t(1) << bits) - 1;
            int bit = 0;
            while (bit < bits) {
                // start outlives the word, so a run crossing a 64-pixel boundary comes out as one
                // slab.
                if (start < 0) {
                    const uint64_t rest = word >> bit;
                    if (!rest)
                        break;
                    bit += __builtin_ctzll(rest);
                    start = base + bit;
                } else {
                    const uint64_t rest = ~word >> bit;
                    // Inverting the word turns the cleared padding into ones, so a run end found
                    // at or past bits is no real end and the run stays open.
                    if (!rest || bit + __builtin_ctzll(rest) >= bits)
                        break;
                    bit += __builtin_ctzll(rest);
                    add(y + offset.y(), start + offset.x(), base + bit - 1 + offset.x());
                    start = -1;
                }
            }
        }
        // A run touching the right edge meets no clear bit, so it is closed here.
        if (start >= 0)
            add(y + offset.y(), start + offset.x(), w - 1 + offset.x());
    }
}

namespace {

thread_local uint64_t slabComparisons = 0;

bool slabBefore(const HorizontalSlab &a, const HorizontalSlab &b)
{
    ++slabComparisons;
    if (a.y != b.y)
        return a.y < b.y;
    if (a.minx != b.minx)
        return a.minx < b.minx;
    return a.maxx < b.maxx;
}

// Rows of up to this many slabs are sorted by insertion, longer ones by std::sort.
constexpr size_t kInsertionRow = 16;

// Into row order where the rows lie close together, as a pen's do: the
// slabs dealt into their rows, then each row sorted on its own. False,
// with nothing changed, where the rows spread far wider than the slabs.
bool sortByRows(std::vector<HorizontalSlab> &slabs)
{
    // Needs a non-empty vector. The 64-bit values keep ymax - ymin from overflowing.
    int64_t ymin = slabs.front().y, ymax = ymin;
    for (const HorizontalSlab &h : slabs) {
        ymin = std::min<int64_t>(ymin, h.y);
        ymax = std::max<int64_t>(ymax, h.y);
    }
    const uint64_t rows = uint64_t(ymax - ymin) + 1;
    // Bounds the table of row starts: 10 slabs may spread over at most 104 rows.
    if (rows > 4 * uint64_t(slabs.size()) + 64)
        return false;
    // Counts go one place up, so that the running sum leaves in start[r] the index of row r's
    // first slab. Rows of 2, 0 and 3 slabs give 0, 2, 2, 5.
    std::vector<size_t> start(size_t(rows) + 1, 0);
    for (const HorizontalSlab &h : slabs)
        ++start[size_t(h.y - ymin) + 1];
    for (size_t r = 0; r < size_t(rows); ++r)
        start[r + 1] += start[r];
    std::vector<HorizontalSlab> dealt(slabs.size());
    // A separate copy serves as write positions, because start is still needed to find each row's
    // bounds.
    std::vector<size_t> next(start.begin(), start.end() - 1);
    for (const HorizontalSlab &h : slabs)
        dealt[next[size_t(h.y - ymin)]++] = h;
    for (size_t r = 0; r < size_t(rows); ++r) {
        if (start[r + 1] - start[r] < 2)
            continue;
        HorizontalSlab *first = dealt.data() + start[r], *last = dealt.data() + start[r + 1];
        if (size_t(last - first) > kInsertionRow) {
            std::sort(first, last, slabBefore);
            continue;
        }
        for (HorizontalSlab *i = first + 1; i < last; ++i) {
            const HorizontalSlab v = *i;
            HorizontalSlab *j = i;
            for (; j > first && slabBefore(v, *(j - 1)); --j)
                *j = *(j - 1);
            *j = v;
        }
    }
    slabs.swap(dealt);
    return true;
}

} // namespace

uint64_t SetOfHorizontalSlabs::normalizeComparisons()
{
    return slabComparisons;
}

// Pens are built nearly in row order, often in it: a set already in order
// is only joined, one of close rows is dealt into its rows.
void SetOfHorizontalSlabs::normalize()
{
    if (slabs.empty())
        return;
    bool inOrder = true;
    for (size_t i = 1; i < slabs.size() && inOrder; ++i)
        inOrder = !slabBefore(slabs[i], slabs[i - 1]);
    if (!inOrder && !sortByRows(slabs))
        std::sort(slabs.begin(), slabs.end(), slabBefore);
    // out is the last joined slab and stays behind i, so no unread slab is overwritten. Slabs 3..5
    // and 6..9 join to 3..9, while 3..5 and 7..9 stay apart.
    size_t out = 0;
    for (size_t i = 1; i < slabs.size(); ++i) {
        HorizontalSlab &cur = slabs[out];
        const HorizontalSlab &s = slabs[i];
        if (s.y == cur.y && int64_t(s.minx) <= int64_t(cur.maxx) + 1) {
            // The later slab may end earlier, as 2..4 does after 0..10.
            cur.maxx = std::max(cur.maxx, s.maxx);
        } else {
            slabs[++out] = s;
        }
    }
    slabs.resize(out + 1);
}

void SetOfHorizontalSlabs::addRectangleRows(int x1, int y1, int x2, int y2, QPoint p)
{
    add(y2 + p.y(), x1 + p.x(), x2 + p.x());
    add(y1 + p.y(), x1 + p.x(), x2 + p.x());
}

void SetOfHorizontalSlabs::addHollowRectangleRows(int x1, int y1, int x2, int y2, QPoint p, int factoryBottom)
{
    // More than 8 apart means at least 10 columns, so the two five-pixel ends cannot overlap: 0
    // and 9 give 0..4 and 5..9. The bottom is compared before p is added, in the factory's own
    // coordinates.
    if (x2 - x1 > 8 && y2 + 3 < factoryBottom) {
        add(y2 + p.y(), x1 + p.x(), x1 + p.x() + 4);
        add(y1 + p.y(), x1 + p.x(), x1 + p.x() + 4);
        add(y2 + p.y(), x2 + p.x() - 4, x2 + p.x());
        add(y1 + p.y(), x2 + p.x() - 4, x2 + p.x());
    } else {
        addRectangleRows(x1, y1, x2, y2, p);
    }
}

std::ostream &operator<<(std::ostream &os, const SetOfHorizontalSlabs &s)
{
    os << "SetOfHorizontalSlabs{\n";
    for (const HorizontalSlab &h : s.slabs)
        os << " " << h << "\n";
    return os << "}";
}
