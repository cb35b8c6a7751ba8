/*
 * Turns a 1-bit mask into segments between covered and uncovered pixels by comparing each row's
 * runs with the gaps of the rows above and below. Where a run meets a gap a horizontal edge is
 * added, and its two ends open or close vertical edges, so columns need no scan of their own.
 * Edges come out in scan order, not chained into loops.
 */
#include "raster/MaskOutline.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Edge {
    int x1, y1, x2, y2;
    // True when the covered pixel lies below or to the right of the edge, false when it lies above
    // or to the left.
    bool flag;
};

class Tracer {
public:
    Tracer(const QImage &mask) : m_mask(mask), m_w(mask.width()), m_h(mask.height()), m_openY(size_t(m_w) + 1, -1)
    {
        for (auto &l : m_lists)
            l.reserve(size_t(m_w) + 4);
    }

    std::vector<Edge> run()
    {
        std::vector<int> *prev = &m_lists[0], *cur = &m_lists[1], *next = &m_lists[2];
        // Rows -1 and m_h read as one endless gap, so runs on the mask's border get edges too and
        // the last row closes every open vertical.
        transitions(-1, *prev);
        transitions(0, *cur);
        for (int i = 0; i < m_h; ++i) {
            transitions(i + 1, *next);
            // runs are the pairs from index 1, gaps the pairs from index 0
            size_t top = 0, bottom = 0;
            for (size_t r = 1; (*cur)[r] != INT_MAX; r += 2) {
                const int s = (*cur)[r], e = (*cur)[r + 1];
                edgesAgainstGaps(*prev, top, s, e, i, true);
                edgesAgainstGaps(*next, bottom, s, e, i + 1, false);
            }
            std::vector<int> *t = prev;
            prev = cur;
            cur = next;
            next = t;
        }
        return std::move(m_edges);
    }

private:
    bool covered(const uchar *line, int x) const { return (line[x >> 3] >> (x & 7)) & 1; }

    // Pixels 2 to 4 set in a width of 8 give 0, 2, 5, INT_MAX: the run [2, 5) between the gaps [0,
    // 2) and [5, INT_MAX).
    void transitions(int y, std::vector<int> &list) const
    {
        list.clear();
        list.push_back(0);
        if (y >= 0 && y < m_h) {
            const uchar *line = m_mask.constScanLine(y);
            bool was = false;
            for (int x = 0; x < m_w; ++x) {
                // whole words, then whole bytes, without a change
                if ((x & 63) == 0 && x + 64 <= m_w) {
                    uint64_t word;
                    std::memcpy(&word, line + (x >> 3), 8);
                    if (word == (was ? ~uint64_t(0) : uint64_t(0))) {
                        x += 63;
                        continue;
                    }
                }
                const uchar byte = line[x >> 3];
                if ((x & 7) == 0 && x + 8 <= m_w && byte == (was ? 0xFF : 0x00)) {
                    x += 7;
                    continue;
                }
                const bool c = covered(line, x);
                if (c != was) {
                    list.push_back(x);
                    was = c;
                }
            }
            if (was)
                list.push_back(m_w);
        }
        list.push_back(INT_MAX);
    }

    // Gaps [g0, g1) of a neighbour row against the run [s, e); gap walks on
    // from where the previous run left it.
    void edgesAgainstGaps(const std::vector<int> &list, size_t &gap, int s, int e, int y, bool flag)
    {
        for (; list[gap] != INT_MAX; gap += 2) {
            const int g0 = list[gap], g1 = list[gap + 1];
            if (g1 <= s)
                continue;
            if (g0 >= e)
                return;
            addHorizontal(std::max(s, g0), std::min(e, g1), y, flag);
            // This gap may also meet the next run, so the index stays on it. The last gap ends at
            // INT_MAX and leaves here, before the index can pass the list's end.
            if (g1 > e)
                return;
        }
    }

    // The first corner in a column opens a vertical edge, the next closes it. For a lone pixel at
    // (0, 0), the top edge opens columns 0 and 1 at y 0; the bottom edge closes them at y 1,
    // flagged true on the left and false on the right.
    void corner(int x, int y, bool verticalFlag)
    {
        int &open = m_openY[size_t(x)];
        if (open == -1) {
            open = y;
        } else {
            m_edges.push_back(Edge{x, open, x, y, verticalFlag});
            open = -1;
        }
    }

    void addHorizontal(int x1, int x2, int y, bool flag)
    {
        corner(x1, y, !flag);
        corner(x2, y, flag);
        m_edges.push_back(Edge{x1, y, x2, y, flag});
    }

    const QImage &m_mask;
    int m_w, m_h;
    std::vector<int> m_openY;
    std::vector<int> m_lists[3];
    std::vector<Edge> m_edges;
};

} // namespace

std::unique_ptr<BoundarySegment[]> traceMaskOutline(const QImage &mask, int offsetX, int offsetY, int &count)
{
    if (mask.isNull())
        return nullptr;
    QImage lsb = mask;
    if (mask.format() != QImage::Format_MonoLSB)
        lsb = mask.convertToFormat(QImage::Format_MonoLSB, Qt::ThresholdDither);
    const std::vector<Edge> edges = Tracer(lsb).run();
    count = int(edges.size());
    // A mask with no covered pixel gives a non-null, empty array and count 0.
    std::unique_ptr<BoundarySegment[]> out(new BoundarySegment[edges.size()]);
    for (size_t i = 0; i < edges.size(); ++i) {
        const Edge &e = edges[i];
        out[i] = BoundarySegment{e.x1 + offsetX, e.y1 + offsetY, e.x2 + offsetX, e.y2 + offsetY, e.flag, false};
    }
    return out;
}
