// The rows of a preview drawn from a plain spans canvas, and what moving
// from one such preview to the next gives back and changes on the screen.
#pragma once

#include <QRect>
#include <QRegion>

class KanvoxImage;

#include <cstddef>
#include <cstdint>
#include <vector>

class DrawingCanvas;

namespace preview_rows {

// Runs of pixels row by row: the rows that have runs in order, each row's
// runs apart and in order, all of them in one flat array. Cleared, it keeps
// its room for the next preview: a drag's moves fill the same memory.
class RowRuns {
public:
    struct Run {
        // Not set when made: the room beginRow opens is written by its
        // caller, and clearing it first would write every run twice.
        Run() {}
        Run(int a, int b) : minx(a), maxx(b) {}
        int minx, maxx;
    };

    void clear()
    {
        m_rows.clear();
        m_runs.clear();
        m_whole = false;
    }
    // Room for this many runs, ahead of adding them.
    void reserveRuns(size_t runs)
    {
        if (runs > m_runs.capacity())
            grow(m_runs, runs - m_runs.size());
    }
    // Whether every pixel of the runs is covered whole: then they are their
    // own full rows.
    bool coveredWhole() const { return m_whole; }
    void setCoveredWhole(bool whole) { m_whole = whole; }
    bool empty() const { return m_runs.empty(); }
    // Adds a run to row y, which is the last row or one below it; the run
    // lies right of the row's runs, apart from them.
    void add(int y, int minx, int maxx)
    {
        if (m_rows.empty() || m_rows.back().y != y)
            addRow(y);
        if (m_runs.size() == m_runs.capacity())
            grow(m_runs, 1);
        m_runs.push_back(Run{minx, maxx});
    }
    // Room for up to most runs of row y (the last row or one below it),
    // written from the address given back; endRow then says how many were.
    Run *beginRow(int y, size_t most)
    {
        m_open = m_runs.size();
        m_openY = y;
        if (m_open + most > m_runs.capacity())
            grow(m_runs, most);
        m_runs.resize(m_open + most);
        return m_runs.data() + m_open;
    }
    void endRow(size_t count)
    {
        m_runs.resize(m_open + count);
        if (count > 0 && (m_rows.empty() || m_rows.back().y != m_openY)) {
            if (m_rows.size() == m_rows.capacity())
                grow(m_rows, 1);
            m_rows.push_back(Row{m_openY, m_open});
        }
    }
    // Runs as one-row rectangles in row order.
    void assignRects(const std::vector<QRect> &rects);
    // The runs of from's rows [first, end) alone, and whether from is
    // covered whole.
    void assignRowsOf(const RowRuns &from, int first, int end);
    // Its rows [first, end) become those of with, all of which lie there;
    // the rows before and after are kept where they are.
    void replaceRows(int first, int end, const RowRuns &with);
    std::vector<QRect> rects() const;
    // Whether every row lies in [first, end).
    bool rowsLieWithin(int first, int end) const
    {
        return m_rows.empty() || (m_rows.front().y >= first && m_rows.back().y < end);
    }

    size_t rowCount() const { return m_rows.size(); }
    size_t runCount() const { return m_runs.size(); }
    int rowY(size_t i) const { return m_rows[i].y; }
    const Run *rowBegin(size_t i) const { return m_runs.data() + m_rows[i].begin; }
    const Run *rowEnd(size_t i) const
    {
        return m_runs.data() + (i + 1 < m_rows.size() ? m_rows[i + 1].begin : m_runs.size());
    }
    int64_t pixelCount() const;
    template <class F>
    void forEachRun(F f) const
    {
        for (size_t i = 0; i < m_rows.size(); ++i)
            for (const Run *r = rowBegin(i), *e = rowEnd(i); r != e; ++r)
                f(m_rows[i].y, r->minx, r->maxx);
    }
    // Runs and rows of room these lists have allocated on this thread.
    static uint64_t roomAllocated();
    // Runs these lists have copied from one another on this thread.
    static uint64_t runsCopied();

private:
    struct Row {
        int y;
        size_t begin; // its first run
    };
    void addRow(int y)
    {
        if (m_rows.size() == m_rows.capacity())
            grow(m_rows, 1);
        m_rows.push_back(Row{y, m_runs.size()});
    }
    template <class V>
    static void grow(V &v, size_t more);
    // The rows [i0, i1) whose y lies in [first, end).
    void rowsWithin(int first, int end, size_t &i0, size_t &i1) const;

    std::vector<Row> m_rows;
    std::vector<Run> m_runs;
    bool m_whole = false;
    size_t m_open = 0; // the row beginRow opened: its first run and its row
    int m_openY = 0;
};

// The pixels of box that the canvas's spans cover, row by row, and of those
// the pixels they cover whole (every sub-sample; left empty when that is
// all of them, and out says so: coveredWhole()); false when the canvas is
// not a plain spans set, whose coverage would not bound what a draw from it
// writes.
bool shapeRowsOf(const DrawingCanvas &canvas, const QRect &box, RowRuns &out, RowRuns &full);
// The same rows put after those out and full hold, all of which lie above
// box; out tells whether these are covered whole (and then full gets none).
bool appendShapeRowsOf(const DrawingCanvas &canvas, const QRect &box, RowRuns &out, RowRuns &full);

// Canvas sub-rows whose runs shapeRowsOf has read on this thread; a
// sub-row the same as the one above it is not read again.
uint64_t subRowsRead();
// Runs of canvas rows shapeRowsOf has taken in on this thread: those that
// reach into the box's columns alone.
uint64_t runsRead();

// What a preview moved from rows before to rows after gives back (the runs
// of before that after leaves out) and what the move changes on the
// screen: the pixels either covers, less those both cover whole
// (fullBefore and fullAfter, when both are given; a list covered whole is
// its own full rows), as a region of a few
// rectangles: the rows in bands of 16, each band's runs joined where less
// than 32 pixels apart. The region covers every changed pixel, and little
// more. fresh, when given, gets the runs of after that before leaves out.
void moveRows(const RowRuns &before, const RowRuns &after, const RowRuns *fullBefore, const RowRuns *fullAfter,
              RowRuns &back, QRegion &area, RowRuns *fresh = nullptr);

// Rows of either list moveRows has walked on this thread.
uint64_t rowsMoved();

// Runs moveRows has merged one by one with the other preview's on this
// thread: rows of many runs within a narrow width are worked as bits
// instead.
uint64_t runsMerged();

// Runs moveRows has marked as bits on this thread: rows both previews
// cover whole are marked only between the runs they share at either end.
uint64_t runsMarked();

// Gives back the pixels of the runs from orig to img, row by row; nothing
// unless both are images of the same kind and size.
void giveBack(const RowRuns &runs, KanvoxImage &img, const KanvoxImage &orig);

} // namespace preview_rows
