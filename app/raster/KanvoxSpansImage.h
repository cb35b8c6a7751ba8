// Sparse 1-bit coverage image: sorted, disjoint horizontal slabs per row.
#pragma once

#include "core/Geometry.h"
#include "raster/HorizontalSlab.h"
#include "raster/SpanRows.h"
#include "raster/TileTransform.h"

#include <QImage>
#include <QRect>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <vector>

class BinaryOStreamWrapper;
class BinaryIStreamWrapper;
class SetOfHorizontalSlabs;

namespace spans_rows {
// Joins of slabs into rows made on this thread (KanvoxSpansImage::rowJoinCount),
// and those of them that filled an empty row in place (rowsFilledInPlaceCount).
inline thread_local uint64_t rowJoins = 0;
inline thread_local uint64_t rowsFilledInPlace = 0;
// Rows made to hold the runs of a row above them (KanvoxSpansImage::holdAsRow).
inline thread_local uint64_t rowsHeldAsAbove = 0;
} // namespace spans_rows

class KanvoxSpansImage {
public:
    // Largest width or height a spans file may give an image: a canvas of
    // 262,140 rows at oversampling 16 fits.
    static constexpr int32_t kMaxFileDimension = 1 << 22;

    // A row's runs: up to four slabs in place, more as a sorted flat array of
    // column pairs (the row's y kept once), in 16 bits each while every
    // column lies in 0..65535. A row of an image may instead hold the runs
    // of a row above it (Same): it keeps only the distance to that row, so
    // a stretch of equal rows holds its runs once. Such a row is read like
    // any other (its slabs carry its own y); the image makes it hold runs
    // of its own before it hands it out for writing, and so it must never
    // be copied out of its image.
    class Scanline {
    public:
        enum State : uint8_t { Empty = 0, Few = 1, Many = 2, Same = 3 };
        struct Run {
            int32_t minx = 0;
            int32_t maxx = 0;
            Run() = default;
            Run(int32_t a, int32_t b) : minx(a), maxx(b) {}
            bool operator==(const Run &o) const { return minx == o.minx && maxx == o.maxx; }
        };
        struct NarrowRun {
            uint16_t minx = 0;
            uint16_t maxx = 0;
            NarrowRun() = default;
            NarrowRun(int32_t a, int32_t b) : minx(uint16_t(a)), maxx(uint16_t(b)) {}
            static bool fits(int64_t a, int64_t b) { return a >= 0 && b <= 65535; }
        };
        using RunVector = std::vector<Run>;
        using NarrowRunVector = std::vector<NarrowRun>;

        // Dereferencing gives a slab that stays valid until the iterator
        // moves or goes away.
        class iterator {
        public:
            iterator() = default;
            const HorizontalSlab &operator*() const
            {
                switch (kind) {
                case Wide: cur = HorizontalSlab(y, run->minx, run->maxx); return cur;
                case Narrow: cur = HorizontalSlab(y, narrow->minx, narrow->maxx); return cur;
                case Moved: cur = HorizontalSlab(y, few->minx, few->maxx); return cur;
                default: return *few;
                }
            }
            const HorizontalSlab *operator->() const { return &**this; }
            iterator &operator++()
            {
                if (kind == Wide)
                    ++run;
                else if (kind == Narrow)
                    ++narrow;
                else
                    ++few;
                return *this;
            }
            bool operator==(const iterator &o) const
            {
                return kind == o.kind && (kind == Wide ? run == o.run : kind == Narrow ? narrow == o.narrow : few == o.few);
            }
            bool operator!=(const iterator &o) const { return !(*this == o); }

        private:
            friend class Scanline;
            // Moved: in place in the row held, with this row's y.
            enum Kind : uint8_t { InPlace, Wide, Narrow, Moved };
            const Scanline *row = nullptr;
            Kind kind = InPlace;
            int32_t y = 0;
            const HorizontalSlab *few = nullptr;
            const Run *run = nullptr;
            const NarrowRun *narrow = nullptr;
            mutable HorizontalSlab cur;
        };

        Scanline() = default;
        Scanline(Scanline &&) noexcept = default;
        Scanline &operator=(Scanline &&) noexcept = default;
        // A copy holds its runs itself, wherever it goes: a row that holds
        // the runs of another is copied as the runs it reads, and no row
        // below a copy holds its runs.
        Scanline(const Scanline &o) { copyRunsOf(o); }
        Scanline &operator=(const Scanline &o)
        {
            if (this != &o)
                copyRunsOf(o);
            return *this;
        }

        State state = Empty;
        bool narrow = false; // a Many row held in manyNarrow
        int fewCount = 0;  // -1 in a Same row
        int32_t manyY = 0; // a Many or a Same row's y
        int32_t up = 0;      // a Same row: how far above the row whose runs it holds is
        int32_t repeats = 0; // a row others hold: the rows below it that may be Same rows of it
        HorizontalSlab fewSpans[4];
        RunVector manySpans;
        NarrowRunVector manyNarrow;

        // Merge insert: touching or overlapping slabs are joined.
        void insert(HorizontalSlab s);
        // Joins n runs sorted by minx (they may touch or overlap) into row
        // y: appended when they all lie past the row's end, merged in
        // place otherwise.
        void insertSorted(int y, const Run *runs, size_t n);
        void clear()
        {
            state = Empty;
            narrow = false;
            fewCount = 0;
            up = 0;
            repeats = 0;
            // A row that never held its runs out of place has no block to free.
            if (manySpans.capacity() != 0 || manyNarrow.capacity() != 0)
                freeMany();
        }

        iterator begin() const;
        iterator end() const;
        // First slab whose maxx is at least x (the walk of a Few row starts at hint).
        iterator iteratorAt(int x, iterator hint) const;
        iterator iteratorAt(int x) const { return iteratorAt(x, begin()); }
        bool xRange(int &minx, int &maxx) const;
        bool contains(int x) const;
        bool isEmpty() const { return state == Empty; }
        // The row that holds this row's runs: this one, or for a Same row the
        // one it refers to (whose slabs carry that row's y).
        const Scanline &runsRow() const { return state == Same ? *(this - up) : *this; }
        // Whether the two rows hold their runs in the same row.
        bool heldWith(const Scanline &o) const { return &runsRow() == &o.runsRow(); }
        size_t slabCount() const
        {
            const Scanline &r = runsRow();
            return r.state == Many ? (r.narrow ? r.manyNarrow.size() : r.manySpans.size())
                                   : (r.state == Few ? size_t(r.fewCount) : 0);
        }
        // Sorted, disjoint, not touching, all slabs on row y.
        bool isValid(int y) const;
        std::vector<HorizontalSlab> slabs() const;
        // Makes a Many row from n sorted, disjoint, not touching runs.
        void assignMany(int y, const Run *runs, size_t n);
        // Makes an empty row hold n sorted, disjoint, not touching runs,
        // in place when they are few.
        void assignNarrow(int y, const NarrowRun *runs, size_t n);
        // Makes an empty row hold n (1 to 4) sorted, disjoint, not touching
        // runs in place: the row insertSorted makes of them, without looking
        // for runs to join. The caller counts it (countRowsFilledInPlace).
        void assignFew(int y, const Run *runs, int n)
        {
            for (int i = 0; i < n; ++i)
                fewSpans[i] = HorizontalSlab(y, runs[i].minx, runs[i].maxx);
            fewCount = n;
            state = Few;
        }

    private:
        friend class KanvoxSpansImage;
        void copyRunsOf(const Scanline &o);
        // Takes the runs of h, a row that holds runs of its own, as row y's;
        // leaves repeats as it was.
        void holdRunsOf(const Scanline &h, int32_t y);
        void freeMany();
        // An iterator of the row held, walking this row (of a Same row).
        iterator moved(iterator it) const;
        void insertMany(HorizontalSlab s);
        void toMany(const HorizontalSlab &s);
        void widen();
    };

    // What one read (a file of one image or of a whole set) may take.
    // Every declared row, empty or not, counts against declaredRows: a
    // canvas of the tallest size (262,140 rows at oversampling 16), or twenty
    // images of a 16,000-row layer's canvas at that oversampling. Rows
    // holding spans, and their slabs, have allowances of their own. A file
    // over any of them is refused before its images are built, so a small
    // file that declares many empty rows costs little.
    struct ReadBudget {
        size_t spanRows = kMaxReadRows;
        size_t declaredRows = kMaxDeclaredRows;
        size_t slabs = kMaxReadSlabs;
    };
    static constexpr size_t kMaxReadRows = size_t(1) << 22;
    static constexpr size_t kMaxDeclaredRows = size_t(5) << 20;
    static constexpr size_t kMaxReadSlabs = size_t(1) << 23;
    // An image as read from a file, not yet built.
    struct ParsedBody {
        TileTransform transform;
        int width = 0, height = 0;
        std::vector<HorizontalSlab> slabs; // in file order, y in each
    };

    KanvoxSpansImage();
    KanvoxSpansImage(int width, int height, const TileTransform &transform = TileTransform());
    KanvoxSpansImage(const QImage &img, int threshold);
    KanvoxSpansImage(const QImage &img, const QRect &rect, int threshold);
    KanvoxSpansImage(const KanvoxSpansImage &o) = default;
    KanvoxSpansImage &operator=(const KanvoxSpansImage &o) = default;
    KanvoxSpansImage(KanvoxSpansImage &&o) noexcept;
    KanvoxSpansImage &operator=(KanvoxSpansImage &&o) noexcept;

    void resize(int width, int height);
    // Empty, of the given size: the rows already made are kept, with the
    // room they hold.
    void reuse(int width, int height);
    void clear();
    bool isEmpty() const;
    bool pixel(int x, int y) const;
    bool localBoundingBox(AxisParallelRect &r) const;
    bool boundingBox(AxisParallelRect &r) const;

    void addSlabClipped(const HorizontalSlab &s);
    // Clipped to columns 0..maxX; the row must exist.
    void addSlabClippedX(const HorizontalSlab &s);
    // No tests: every moved slab must lie inside the image.
    void addSlabsShifted(const SetOfHorizontalSlabs &set, int dx, int dy);
    void addSlabsShiftedRowChecked(const SetOfHorizontalSlabs &set, int dx, int dy);
    void unite(const KanvoxSpansImage &other, int dx, int dy, bool grow);
    std::unique_ptr<KanvoxSpansImage> downscaled(int factor) const;
    void initFromQImage(const QImage &img, QRect rect, int threshold);

    // Fields 1-6 of the file form: transform, size, rows.
    void writeBody(BinaryOStreamWrapper &out) const;
    // Validates everything; the image is changed only on success. budget
    // (null: a fresh one) is what the reader may still allocate: an image
    // declaring more rows is refused before any allocation, one holding
    // spans on more rows is refused on the row past it; what the image
    // takes is deducted.
    bool readBody(BinaryIStreamWrapper &in, ReadBudget *budget = nullptr);
    // The two halves of readBody: checking a body against the budget, and
    // building the image from what was checked.
    static bool parseBody(BinaryIStreamWrapper &in, ReadBudget &budget, ParsedBody &out);
    void assign(ParsedBody &&body);
    // Own file form: tag "KanvoxSpansImage", version, body.
    void write(BinaryOStreamWrapper &out) const;
    bool read(BinaryIStreamWrapper &in);

    int width() const { return m_width; }
    int height() const { return m_height; }
    int maxX() const { return m_maxX; }
    const TileTransform &tileTransform() const { return m_transform; }
    void setTileTransform(const TileTransform &t)
    {
        ++m_changes.count;
        m_transform = t;
    }
    // Tells the image's states apart: another value once anything may have
    // changed it (a row handed out for writing, a clear, a resize), and
    // never the value of another image, a copy included. One kept from
    // before says whether the image still holds exactly what it held then.
    struct ChangeStamp {
        uint64_t id = 0, count = 0;
        bool operator==(const ChangeStamp &o) const { return id == o.id && count == o.count; }
        bool operator!=(const ChangeStamp &o) const { return !(*this == o); }
    };
    ChangeStamp changeStamp() const { return {m_changes.id, m_changes.count}; }
    // Rows outside the allocated ones are empty: reading one gives an
    // empty row, writing one allocates it and every row between it and the
    // allocated ones. No allocated row moves when others are allocated.
    Scanline &row(int y)
    {
        ++m_changes.count;
        if (!m_rows.has(size_t(y)))
            growRows(size_t(y), size_t(y) + 1, size_t(std::max(m_height, 1)));
        m_firstWritten = std::min(m_firstWritten, y);
        m_lastWritten = std::max(m_lastWritten, y);
        Scanline &r = m_rows[size_t(y)];
        if ((r.up | r.repeats) != 0) // a Same row, or one that Same rows hold
            ownRuns(y);
        return r;
    }
    const Scanline &row(int y) const { return m_rows.has(size_t(y)) ? m_rows[size_t(y)] : emptyRow(); }
    // Makes row y, when it is empty, hold the runs of row head above it,
    // which holds runs of its own; row y is written as by row(y). False
    // when row y holds runs (then left as it was).
    bool holdAsRow(int y, int head)
    {
        Scanline &r = row(y);
        if (!r.isEmpty())
            return false;
        Scanline &h = m_rows[size_t(head)];
        r.state = Scanline::Same;
        r.fewCount = -1;
        r.up = y - head;
        r.manyY = y;
        h.repeats = std::max(h.repeats, y - head);
        ++spans_rows::rowsHeldAsAbove;
        m_holdsSame = true;
        return true;
    }
    // False while no row holds the runs of another (since the last clear).
    bool mayHoldSameRows() const { return m_holdsSame; }
    // Rows first to last (below head, which holds runs of its own) given
    // head's runs, which are runs[0..n): the empty ones hold them as head's
    // (holdAsRow), the others get them joined into theirs (insertSorted).
    // Returns how many are held.
    int64_t holdRowsAs(int first, int last, int head, const Scanline::Run *runs, size_t n);
    // Rows made to hold the runs of a row above them on this thread so far.
    static uint64_t rowsHeldAsAboveCount() { return spans_rows::rowsHeldAsAbove; }
    // The allocated rows are firstRowAllocated() to rowsAllocated() - 1;
    // the rows above and below them are empty.
    size_t firstRowAllocated() const { return m_rows.first(); }
    size_t rowsAllocated() const { return m_rows.end(); }
    // Joins of slabs into rows made on this thread so far (one per insert,
    // one per sorted insert).
    static uint64_t rowJoinCount();
    // Empty rows given their runs by Scanline::assignFew on this thread so
    // far; each is a join too. Counted by the callers, once for many rows.
    static uint64_t rowsFilledInPlaceCount() { return spans_rows::rowsFilledInPlace; }
    static void countRowsFilledInPlace(uint64_t n)
    {
        spans_rows::rowJoins += n;
        spans_rows::rowsFilledInPlace += n;
    }
    // Rows a clear, a reuse, an emptiness test, a bounding box or a write
    // to a stream has looked at on this thread so far.
    static uint64_t rowsLookedAtCount();
    // Rows images have allocated on this thread so far.
    static uint64_t rowsAllocatedCount();
    // The rows below the height that are allocated are firstHeld() to
    // rowsHeld() - 1; the others are empty.
    int rowsHeld() const { return int(std::min(size_t(std::max(m_height, 0)), m_rows.end())); }
    int firstHeld() const { return int(std::min(m_rows.first(), size_t(rowsHeld()))); }
    // The only rows that can hold runs: those written since the last clear
    // and held below the height, firstWrittenHeld() to endWrittenHeld() - 1
    // (none when the first is not below the end).
    int firstWrittenHeld() const { return std::max(m_firstWritten, 0); }
    int endWrittenHeld() const { return m_lastWritten < 0 ? 0 : std::min(m_lastWritten + 1, rowsHeld()); }

private:
    static const Scanline &emptyRow();
    // Allocates rows first to end - 1 and those between them and the
    // allocated ones, in room for at least room rows.
    void growRows(size_t first, size_t end, size_t room);
    // Row y and every Same row that holds its runs get runs of their own.
    void ownRuns(int y);

    // Room for a fixed number of rows, taken at once, in which only rows
    // first() to end() - 1 are made: making rows above or below them never
    // moves one already made (only more room than there is does), so a row
    // handed out stays put while others are written, and a Same row finds
    // its head at a fixed distance. The room left unmade is never touched.
    class RowStore {
    public:
        RowStore() = default;
        ~RowStore() { release(); }
        RowStore(const RowStore &o);
        RowStore &operator=(const RowStore &o);
        RowStore(RowStore &&o) noexcept;
        RowStore &operator=(RowStore &&o) noexcept;
        size_t first() const { return m_first; }
        size_t end() const { return m_end; }
        size_t made() const { return m_end - m_first; }
        size_t room() const { return m_room; }
        bool has(size_t y) const { return y - m_first < m_end - m_first; }
        Scanline &operator[](size_t y) { return m_data[y]; }
        const Scanline &operator[](size_t y) const { return m_data[y]; }
        // Makes rows first to end - 1 (first < end) and those between them
        // and the made ones, in room for at least room rows.
        void make(size_t first, size_t end, size_t room);
        // Room for at least n rows (moving the made ones if there is less).
        void reserve(size_t n);
        void release();

    private:
        Scanline *m_data = nullptr;
        size_t m_room = 0, m_first = 0, m_end = 0;
    };

    // The rows written since the image was last cleared, from the first
    // to the last (none while the first lies past the last): the only ones
    // that can hold runs, and the only ones a clear or a bounding box
    // looks at.
    void setWritten(int first, int last)
    {
        ++m_changes.count;
        m_firstWritten = first;
        m_lastWritten = last;
    }
    void clearWritten() { setWritten(INT_MAX, -1); }

    // An id of its own for every image made, copied or assigned to.
    struct Changes {
        uint64_t id = nextId(), count = 0;
        Changes() = default;
        Changes(const Changes &) {}
        Changes &operator=(const Changes &)
        {
            id = nextId();
            count = 0;
            return *this;
        }
        static uint64_t nextId();
    };
    Changes m_changes;
    RowStore m_rows;
    int m_firstWritten = INT_MAX, m_lastWritten = -1;
    bool m_holdsSame = false;
    int m_width = 0;
    int m_height = 0;
    int m_maxX = -1;
    TileTransform m_transform;
};

using Scanline = KanvoxSpansImage::Scanline;

// Slabs bound for one spans image, each joined on arrival to the slab its
// row holds back while they touch or overlap, and added to the image only
// when one does not, or when the gather flushes: the same pixels as adding
// each with addSlabClippedX, one merge insert per slab the row gets rather
// than per slab given (the stamps of a thick pen along a walk overlap, row
// by row, from one run to the next). Rows outside the image are dropped,
// columns clipped to it.
class SpanGather {
public:
    explicit SpanGather(KanvoxSpansImage &image) : img(image) {}
    // Flushes, and keeps the rows' slots for the next gather on this thread.
    ~SpanGather();
    SpanGather(const SpanGather &) = delete;
    SpanGather &operator=(const SpanGather &) = delete;

    void add(int64_t y, int64_t minx, int64_t maxx)
    {
        if (y < 0 || y >= img.height() || maxx < 0 || minx > img.maxX() || maxx < minx)
            return;
        const int32_t a = int32_t(std::max<int64_t>(minx, 0)), b = int32_t(std::min<int64_t>(maxx, img.maxX()));
        if (held.empty())
            takeHeld();
        Scanline::Run &h = held[size_t(y)];
        if (h.minx > h.maxx) {
            h = Scanline::Run(a, b);
            firstHeld = std::min(firstHeld, int(y));
            lastHeld = std::max(lastHeld, int(y));
        } else if (int64_t(a) <= int64_t(h.maxx) + 1 && int64_t(b) + 1 >= int64_t(h.minx)) {
            h.minx = std::min(h.minx, a);
            h.maxx = std::max(h.maxx, b);
        } else {
            img.row(int(y)).insert(HorizontalSlab(int(y), h.minx, h.maxx));
            h = Scanline::Run(a, b);
        }
    }
    // add(y0 + t, left[t], right[t]) for t from 0 to count - 1, rows that
    // all lie in the image (left[t] > right[t]: none on that row). Returns
    // how many meet the image's columns.
    int64_t addRows(int y0, const int32_t *left, const int32_t *right, int64_t count);
    // Adds every slab held back.
    void flush();
    KanvoxSpansImage &image() const { return img; }

private:
    void takeHeld();

    KanvoxSpansImage &img;
    std::vector<Scanline::Run> held; // per row; minx > maxx: none
    int firstHeld = INT32_MAX, lastHeld = -1;
};

std::ostream &operator<<(std::ostream &os, const KanvoxSpansImage::Scanline &row);
std::ostream &operator<<(std::ostream &os, const KanvoxSpansImage &img);

// Per row of a rectangle, the joined spans of all tile images of a set.
struct SpanRowTable {
    AxisParallelRect bbox;
    int width = 0;
    int firstRow = 0;
    int rowCount = 0;
    std::vector<DistanceFieldRow> rows;

    // grow holds the amounts left (xmin), top (ymin), right (xmax) and
    // bottom (ymax).
    std::unique_ptr<KanvoxSpansImage> toSpansImage(const AxisParallelRect &grow, int first, int last,
                                                   int &yShift) const;
    std::unique_ptr<KanvoxSpansImage> toSpansImageAll(const AxisParallelRect &grow, int &yShift) const;
};
