// Removal, pruning and thinning of the areas of one colour.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>
#include <vector>

#include "image/ContourFilters.h"
#include "image/PendingWrites.h"
#include "image/RowBands.h"

using contourdetail::FirstEnteredMode;
using contourdetail::indexList;
using contourdetail::PendingWrites;

namespace {

constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;

uint64_t load8(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The high bit of each byte of v that is zero, and of no other.
uint64_t zeroBytes(uint64_t v)
{
    return ~(((v & kLow7) + kLow7) | v | kLow7);
}

// Neighbours in the order NW, N, NE, W, E, SW, S, SE.
constexpr int kNbDx[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
constexpr int kNbDy[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
enum { NW, N, NE, W, E, SW, S, SE };

bool validImage(const KanvoxImage& image)
{
    const KanvoxImageData* d = image.data();
    return d && !image.isNull() && d->width >= 1 && d->height >= 1;
}

thread_local int64_t pixelsScanned = 0;

// Where each row still holds the colour the prune passes shorten: first to
// last column that held it when the row was last scanned. The passes only
// ever write other colours over it, so a later pass finds it nowhere else
// and scans only these stretches; an empty row is skipped.
class ColourSpans {
public:
    ColourSpans(int width, int height) : first(size_t(height), 0), last(size_t(height), width - 1) {}

    // Runs hit(x) for the columns of row y that may hold the colour; hit
    // answers whether x holds it, and the row's stretch becomes the
    // columns that did.
    template <class Hit> void scan(int y, const Hit& hit)
    {
        int lo = -1, hi = -1;
        const int from = first[size_t(y)], to = last[size_t(y)];
        if (to >= from)
            pixelsScanned += to - from + 1;
        for (int x = from; x <= to; ++x)
            if (hit(x)) {
                if (lo < 0)
                    lo = x;
                hi = x;
            }
        first[size_t(y)] = lo < 0 ? 0 : lo;
        last[size_t(y)] = lo < 0 ? -1 : hi;
    }

private:
    std::vector<int> first, last;
};

// The columns of one row a pass must read, or the whole row once they
// would be more than a sixteenth of it and 64 (or cannot be held).
struct RowCandidates {
    explicit RowCandidates(int width) : limit(size_t(std::max(64, width / 16))) {}

    void add(int x)
    {
        if (whole || (!xs.empty() && xs.back() == x))
            return;
        if (xs.size() >= limit) {
            takeWholeRow();
            return;
        }
        try {
            xs.push_back(x);
        } catch (const std::bad_alloc&) {
            takeWholeRow();
        }
    }
    // Ascending, each column once.
    void sort()
    {
        std::sort(xs.begin(), xs.end());
        xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    }
    void clear()
    {
        xs.clear();
        whole = false;
    }
    void takeWholeRow()
    {
        whole = true;
        std::vector<int>().swap(xs);
    }

    size_t limit;
    std::vector<int> xs;
    bool whole = false;
};

}  // namespace

namespace {

// Eats one rim of the colour's areas a pass. A pass decides every pixel on
// the picture as the pass found it; it runs in blocks of rows that may go
// to other threads. A block's first and last rows keep their writes aside
// until all blocks have run, so that the blocks beside them read them as
// they were; the rows between are written in place, and a pixel of the
// colour written in this pass is known by a flag while the next row still
// reads it. Only pixels of the colour are written, so a pixel of another
// colour reads the same all through the pass. Depth: bytes a pixel.
template <int Depth>
class RimEater {
public:
    RimEater(KanvoxImageData* image, uint32_t key, bool wrap);
    // False when the memory for the passes cannot be had.
    bool prepare();
    // One pass; the pixels written.
    int64_t pass();
    int64_t visited() const { return m_visited; }

private:
    struct Span {
        int lo, hi;  // columns, both included
    };
    // For each row, the groups of 8 columns (from column 0) beside which a
    // pass wrote, a bit each, valid for the pass it names.
    struct Written {
        std::vector<uint64_t> bits;
        std::vector<int64_t> pass;
    };
    struct Block {
        int first = 0, end = 0;
        // The first and the last row as written, over lo to hi; copied in
        // at the row's first write.
        std::vector<uint8_t> aside[2];
        Span asideSpan[2] = {{0, -1}, {0, -1}};
        // Pixels of the colour written in place, for the row before and
        // this one (by row parity), and the columns that hold a flag.
        std::vector<uint8_t> flags[2];
        Span flagSpan[2] = {{0, -1}, {0, -1}};
        std::vector<Span> spans;     // scratch: the columns a row must look at
        std::vector<uint64_t> near;  // scratch: the groups they are in
        int64_t writes = 0, visited = 0;
        int64_t wrote = -1;  // the last pass that wrote in the block
    };
    // One row of a block being eaten.
    struct RowPass {
        Block& block;
        int y;
        const uint8_t *up, *cur, *down;
        const uint8_t* ahead;  // the row below down, or null
        const uint8_t *upFlags, *curFlags;  // null where the row is as the pass found it
        uint8_t* out;                       // the row's pixels; null for a row written aside
        uint8_t* outFlags;
        int64_t passNo;
        uint64_t* written;  // the row's groups for the next pass; cleared at the first write
    };

    uint32_t keyAt(const uint8_t* row, int x) const
    {
        const uint8_t* p = row + int64_t(x) * m_depth;
        return m_depth == 1 ? p[0] : uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    // Whether column x of a row held the colour when the pass began.
    bool wasKey(const uint8_t* row, const uint8_t* flags, int x) const
    {
        return (flags && flags[x]) || keyAt(row, x) == m_key;
    }
    // 0x80 in byte i when column x + i held the colour when the pass began.
    uint64_t wasKey8(const uint8_t* row, const uint8_t* flags, int x) const
    {
        uint64_t m;
        if (m_depth == 1) {
            m = zeroBytes(load8(row + x) ^ m_keys);
        } else {
            m = 0;
            for (int i = 0; i < 8; ++i)
                m |= uint64_t(keyAt(row, x + i) == m_key) << (8 * i + 7);
        }
        return flags ? m | load8(flags + x) << 7 : m;
    }
    // The same for columns x - 1, x and x + 1 of a row, all three.
    void wasKeyAround(const uint8_t* row, const uint8_t* flags, int x, uint64_t& left, uint64_t& mid,
                      uint64_t& right) const
    {
        if (m_depth == 1) {
            left = wasKey8(row, flags, x - 1);
            mid = wasKey8(row, flags, x);
            right = wasKey8(row, flags, x + 1);
            return;
        }
        unsigned bits = 0;  // bit i: column x - 1 + i
        for (int i = 0; i < 10; ++i)
            bits |= unsigned((flags && flags[x - 1 + i]) || keyAt(row, x - 1 + i) == m_key) << i;
        left = spreadBits(bits & 0xff);
        mid = spreadBits(bits >> 1 & 0xff);
        right = spreadBits(bits >> 2 & 0xff);
    }
    // Bit i of v as the high bit of byte i.
    static uint64_t spreadBits(unsigned v)
    {
        uint64_t m = 0;
        for (int i = 0; i < 8; ++i)
            m |= uint64_t(v >> i & 1) << (8 * i + 7);
        return m;
    }

    void runBlock(int index, int64_t passNo);
    bool columnsToLook(Block& b, int y, int64_t passNo);
    void eatSpan(RowPass& r, Span s);
    void eatGroup(RowPass& r, int at, uint64_t here);
    void visit(RowPass& r, int x);
    uint8_t* rowToWrite(RowPass& r, int lo, int hi);
    void write(RowPass& r, int x, uint32_t k);
    void noteWritten(RowPass& r, int lo, int hi);

    KanvoxImageData* d;
    const uint32_t m_key;
    const uint64_t m_keys;
    const bool m_wrap;
    static constexpr int m_depth = Depth;
    const int m_width, m_height;
    const int64_t m_bpl;
    std::vector<int> m_cols, m_rows;  // index lists, pad 1
    Written m_written[2];  // by pass parity
    size_t m_groupWords = 0;
    std::vector<Block> m_blocks;
    int64_t m_pass = 0, m_lastWrites = 0, m_visited = 0;
};

template <int Depth>
RimEater<Depth>::RimEater(KanvoxImageData* image, uint32_t key, bool wrap)
    : d(image), m_key(key), m_keys(0x0101010101010101ull * (key & 0xff)), m_wrap(wrap), m_width(image->width),
      m_height(image->height), m_bpl(image->bytesPerLine)
{
}

template <int Depth>
bool RimEater<Depth>::prepare()
{
    m_cols = indexList(m_width, 1, m_wrap);
    m_rows = indexList(m_height, 1, m_wrap);
    if (m_cols.empty() || m_rows.empty())
        return false;
    // Blocks of at least 16 rows, at most 64 of them.
    const int rowsPerBlock = std::max(16, (m_height + 63) / 64);
    const int count = (m_height + rowsPerBlock - 1) / rowsPerBlock;
    m_groupWords = size_t((m_width + 511) / 512);
    try {
        for (Written& w : m_written) {
            w.bits.resize(size_t(m_height) * m_groupWords);
            w.pass.assign(size_t(m_height), -1);
        }
        m_blocks.resize(size_t(count));
        for (int i = 0; i < count; ++i) {
            Block& b = m_blocks[size_t(i)];
            b.near.resize(m_groupWords);
            // as many spans as a row can have: no pass allocates
            b.spans.reserve(size_t(m_width / 16 + 4));
            b.first = i * rowsPerBlock;
            b.end = std::min(m_height, b.first + rowsPerBlock);
            for (int k = 0; k < 2; ++k) {
                b.aside[k].resize(size_t(m_width) * size_t(m_depth));
                b.flags[k].assign(size_t(m_width), 0);
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

template <int Depth>
int64_t RimEater<Depth>::pass()
{
    const int64_t passNo = m_pass++;
    const int64_t pixels = int64_t(m_width) * m_height;
    const int64_t work = passNo == 0 ? pixels : std::min(pixels, 16 * m_lastWrites);
    const int count = int(m_blocks.size());
    rowbands::forEachBand(count, work, [&](int first, int end) {
        for (int i = first; i < end; ++i)
            runBlock(i, passNo);
    });
    int64_t writes = 0;
    for (Block& b : m_blocks) {
        if (b.writes > 0)
            b.wrote = passNo;
        writes += b.writes;
        m_visited += b.visited;
        b.writes = b.visited = 0;
        for (int k = 0; k < 2; ++k) {
            Span& s = b.asideSpan[k];
            if (s.lo > s.hi)
                continue;
            const int y = k == 0 ? b.first : b.end - 1;
            std::memcpy(d->pixels + y * m_bpl + int64_t(s.lo) * m_depth,
                        b.aside[k].data() + size_t(s.lo) * size_t(m_depth), size_t(s.hi - s.lo + 1) * size_t(m_depth));
            s = {0, -1};
        }
    }
    m_lastWrites = writes;
    return writes;
}

// The spans of row y a pass must look at: all of it in the first pass,
// afterwards the groups of columns beside those the pass before wrote. A
// pixel of the colour that the pass before did not eat had only the colour
// around it, and it can be eaten now only where a neighbour was written.
template <int Depth>
bool RimEater<Depth>::columnsToLook(Block& b, int y, int64_t passNo)
{
    b.spans.clear();
    if (passNo == 0) {
        b.spans.push_back({0, m_width - 1});
        return true;
    }
    const Written& before = m_written[size_t((passNo - 1) & 1)];
    bool any = false;
    for (int r : {m_rows[size_t(y)], y, m_rows[size_t(y + 2)]}) {
        if (before.pass[size_t(r)] != passNo - 1)
            continue;
        const uint64_t* bits = before.bits.data() + size_t(r) * m_groupWords;
        for (size_t i = 0; i < m_groupWords; ++i)
            b.near[i] = any ? b.near[i] | bits[i] : bits[i];
        any = true;
    }
    if (!any)
        return false;
    // Runs of groups make spans.
    int lo = -1, last = -2;
    for (size_t i = 0; i < m_groupWords; ++i)
        for (uint64_t w = b.near[i]; w; w &= w - 1) {
            const int g = int(i) * 64 + __builtin_ctzll(w);
            if (g != last + 1) {
                if (lo >= 0)
                    b.spans.push_back({8 * lo, std::min(m_width - 1, 8 * last + 7)});
                lo = g;
            }
            last = g;
        }
    if (lo >= 0)
        b.spans.push_back({8 * lo, std::min(m_width - 1, 8 * last + 7)});
    return true;
}

template <int Depth>
void RimEater<Depth>::runBlock(int index, int64_t passNo)
{
    // A block that holds none of the rows next to those the pass before
    // wrote has nothing to eat.
    const int count = int(m_blocks.size());
    const int before = index > 0 ? index - 1 : m_wrap ? count - 1 : index;
    const int after = index < count - 1 ? index + 1 : m_wrap ? 0 : index;
    if (passNo > 0 && m_blocks[size_t(index)].wrote != passNo - 1 && m_blocks[size_t(before)].wrote != passNo - 1 &&
        m_blocks[size_t(after)].wrote != passNo - 1)
        return;
    Block& b = m_blocks[size_t(index)];
    Written& now = m_written[size_t(passNo & 1)];
    for (int y = b.first; y < b.end; ++y) {
        const bool aside = y == b.first || y == b.end - 1;
        // The flags of the row two above are done with: this row's.
        Span& fs = b.flagSpan[y & 1];
        if (fs.lo <= fs.hi) {
            std::memset(b.flags[size_t(y & 1)].data() + fs.lo, 0, size_t(fs.hi - fs.lo + 1));
            fs = {0, -1};
        }
        if (!columnsToLook(b, y, passNo))
            continue;
        const int up = m_rows[size_t(y)], down = m_rows[size_t(y + 2)];
        // Rows written in place are those inside the block: the one above
        // (when it is) and this one carry flags.
        auto flagsOf = [&](int r) -> const uint8_t* {
            if (r <= b.first || r >= b.end - 1 || (r != y && r != y - 1))
                return nullptr;
            return b.flags[size_t(r & 1)].data();
        };
        RowPass r{b,
                  y,
                  d->pixels + up * m_bpl,
                  d->pixels + y * m_bpl,
                  d->pixels + down * m_bpl,
                  y + 2 < m_height ? d->pixels + (y + 2) * m_bpl : nullptr,
                  flagsOf(up),
                  flagsOf(y),
                  aside ? nullptr : d->pixels + y * m_bpl,
                  aside ? nullptr : b.flags[size_t(y & 1)].data(),
                  passNo,
                  now.bits.data() + size_t(y) * m_groupWords};
        for (const Span& s : b.spans)
            eatSpan(r, s);
    }
    for (int k = 0; k < 2; ++k) {
        Span& fs = b.flagSpan[k];
        if (fs.lo <= fs.hi)
            std::memset(b.flags[size_t(k)].data() + fs.lo, 0, size_t(fs.hi - fs.lo + 1));
        fs = {0, -1};
    }
}

template <int Depth>
void RimEater<Depth>::eatSpan(RowPass& r, Span s)
{
    int x = s.lo;
    if (x == 0) {
        visit(r, 0);
        ++x;
    }
    const int last = std::min(s.hi, m_width - 2);
    // Eight columns at a time where all their neighbours are in the row;
    // a last group short of the edge steps back over columns already seen.
    if (m_width >= 10) {
        while (x <= last) {
            const int at = std::min(x, m_width - 9);
            uint64_t keep = 0x8080808080808080ull << (8 * (x - at));
            if (last - at < 7)
                keep &= 0x8080808080808080ull >> (8 * (7 - (last - at)));
            // The next row reads these columns a row further down: on a
            // picture larger than the caches they are fetched meanwhile.
            if (r.ahead)
                __builtin_prefetch(r.ahead + int64_t(at) * m_depth);
            const uint64_t here = wasKey8(r.cur, r.curFlags, at) & keep;
            if (Depth == 1 && here) {
                eatGroup(r, at, here);
            } else if (here) {
                uint64_t ul, um, ur, cl, cm, cr, dl, dm, dr;
                wasKeyAround(r.up, r.upFlags, at, ul, um, ur);
                wasKeyAround(r.cur, r.curFlags, at, cl, cm, cr);
                wasKeyAround(r.down, nullptr, at, dl, dm, dr);
                const uint64_t inside = ul & um & ur & cl & cr & dl & dm & dr;
                for (uint64_t hits = here & ~inside; hits; hits &= hits - 1)
                    visit(r, at + (__builtin_ctzll(hits) >> 3));
            }
            x = at + 8;
        }
    } else {
        for (; x <= last; ++x)
            visit(r, x);
    }
    if (s.hi == m_width - 1 && x <= m_width - 1)
        visit(r, m_width - 1);
}

// Columns at to at + 7 of an indexed row, here those of them that held the
// colour: the pixels whose other neighbours are all of one colour take it
// together, the others one by one.
template <int Depth>
void RimEater<Depth>::eatGroup(RowPass& r, int at, uint64_t here)
{
    // NW, N, NE, W, E, SW, S, SE: byte i of each is the neighbour of at + i.
    const uint8_t* rows[8] = {r.up, r.up, r.up, r.cur, r.cur, r.down, r.down, r.down};
    static constexpr int kDx[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
    uint64_t raw[8], was[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        raw[i] = load8(rows[i] + at + kDx[i]);
        was[i] = zeroBytes(raw[i] ^ m_keys);
    }
    if (r.upFlags)
        for (int i = 0; i < 3; ++i)
            was[i] |= load8(r.upFlags + at + kDx[i]) << 7;
    if (r.curFlags)
        for (int i = 3; i < 5; ++i)
            was[i] |= load8(r.curFlags + at + kDx[i]) << 7;
    const uint64_t inside = was[0] & was[1] & was[2] & was[3] & was[4] & was[5] & was[6] & was[7];
    const uint64_t hits = here & ~inside;
    if (!hits)
        return;
    // The first neighbour of another colour, and whether any other differs.
    uint64_t first = 0;
#pragma GCC unroll 8
    for (int i = 7; i >= 0; --i) {
        const uint64_t keyed = (was[i] >> 7) * 0xff;
        first = (first & keyed) | (raw[i] & ~keyed);
    }
    uint64_t differ = 0;
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i)
        differ |= ~((was[i] >> 7) * 0xff) & (raw[i] ^ first);
    const uint64_t plain = hits & zeroBytes(differ);
    if (plain) {
        const int lo = at + (__builtin_ctzll(plain) >> 3), hi = at + ((63 - __builtin_clzll(plain)) >> 3);
        uint8_t* row = rowToWrite(r, lo, hi);
        const uint64_t mask = (plain >> 7) * 0xff;
        const uint64_t word = (load8(row + at) & ~mask) | (first & mask);
        std::memcpy(row + at, &word, sizeof word);
        if (r.outFlags) {
            const uint64_t f = load8(r.outFlags + at) | plain >> 7;
            std::memcpy(r.outFlags + at, &f, sizeof f);
        }
        const int n = __builtin_popcountll(plain);
        r.block.writes += n;
        r.block.visited += n;
        noteWritten(r, lo, hi);
    }
    for (uint64_t m = hits & ~plain; m; m &= m - 1)
        visit(r, at + (__builtin_ctzll(m) >> 3));
}

template <int Depth>
void RimEater<Depth>::visit(RowPass& r, int x)
{
    if (!wasKey(r.cur, r.curFlags, x))
        return;
    ++r.block.visited;
    const int l = m_cols[size_t(x)], rt = m_cols[size_t(x + 2)];
    // NW, N, NE, W, E, SW, S, SE
    const uint32_t k[8] = {keyAt(r.up, l),  keyAt(r.up, x),   keyAt(r.up, rt),   keyAt(r.cur, l),
                           keyAt(r.cur, rt), keyAt(r.down, l), keyAt(r.down, x), keyAt(r.down, rt)};
    unsigned was = 0;  // neighbours that held the colour
    for (int i = 0; i < 8; ++i)
        was |= unsigned(k[i] == m_key) << i;
    if (r.upFlags)
        was |= unsigned(r.upFlags[l]) | unsigned(r.upFlags[x]) << 1 | unsigned(r.upFlags[rt]) << 2;
    if (r.curFlags)
        was |= unsigned(r.curFlags[l]) << 3 | unsigned(r.curFlags[rt]) << 4;
    const unsigned other = ~was & 0xffu;
    if (!other)
        return;
    // Mostly the neighbours not of the colour are all of one.
    const uint32_t first = k[__builtin_ctz(other)];
    unsigned differ = 0;
    for (int i = 0; i < 8; ++i)
        differ |= unsigned(k[i] != first) << i;
    if (!(differ & other)) {
        write(r, x, first);
        return;
    }
    FirstEnteredMode<uint32_t, 8> mode;
    for (int i = 0; i < 8; ++i)
        if (other >> i & 1)
            mode.add(k[i]);
    write(r, x, mode.keys[mode.winner()]);
}

// The row that takes writes to columns lo to hi of the row a pass is on.
template <int Depth>
uint8_t* RimEater<Depth>::rowToWrite(RowPass& r, int lo, int hi)
{
    Block& b = r.block;
    Span* s;
    uint8_t* row;
    if (r.out) {
        s = &b.flagSpan[r.y & 1];
        row = r.out;
    } else {
        const int k = r.y == b.first ? 0 : 1;
        s = &b.asideSpan[k];
        row = b.aside[size_t(k)].data();
        if (s->lo > s->hi)
            std::memcpy(row, d->pixels + r.y * m_bpl, size_t(m_width) * size_t(m_depth));
    }
    *s = s->lo > s->hi ? Span{lo, hi} : Span{std::min(s->lo, lo), std::max(s->hi, hi)};
    return row;
}

template <int Depth>
void RimEater<Depth>::write(RowPass& r, int x, uint32_t k)
{
    ++r.block.writes;
    uint8_t* p = rowToWrite(r, x, x) + int64_t(x) * m_depth;
    if (r.outFlags)
        r.outFlags[x] = 1;
    // The pixel keeps its own alpha.
    if (m_depth == 1) {
        p[0] = uint8_t(k);
    } else {
        p[0] = uint8_t(k >> 16);
        p[1] = uint8_t(k >> 8);
        p[2] = uint8_t(k);
    }
    noteWritten(r, x, x);
}

// Columns lo to hi (at most 8 apart) were written: the groups of their
// neighbours are to be looked at in the next pass.
template <int Depth>
void RimEater<Depth>::noteWritten(RowPass& r, int lo, int hi)
{
    std::vector<int64_t>& stamp = m_written[size_t(r.passNo & 1)].pass;
    if (stamp[size_t(r.y)] != r.passNo) {
        std::fill(r.written, r.written + m_groupWords, 0);
        stamp[size_t(r.y)] = r.passNo;
    }
    auto mark = [&](int x) { r.written[size_t(x) >> 9] |= uint64_t(1) << (x >> 3 & 63); };
    mark(m_cols[size_t(lo)]);
    mark(lo);
    mark(hi);
    mark(m_cols[size_t(hi + 2)]);
}

// Every pass until one eats nothing; false, with nothing changed, when the
// memory for the passes cannot be had.
template <int Depth>
bool eatRims(KanvoxImageData* d, uint32_t key, bool wrap)
{
    RimEater<Depth> eater(d, key, wrap);
    if (!eater.prepare())
        return false;
    while (eater.pass() > 0) {
    }
    pixelsScanned += eater.visited();
    return true;
}

}  // namespace

void contourRemove(KanvoxImage& image, int colour, const uint8_t* protectedTable, bool wrap)
{
    if (!validImage(image))
        return;
    KanvoxImageData* d = image.data();
    if (d->type != CMAP && d->type != TRUE_COL && d->type != RGBA)
        return;
    if (d->type == CMAP && protectedTable && colour >= 0 && colour < 256 && protectedTable[colour])
        return;
    // A colour no pixel can hold changes nothing. The pixels written hold
    // the colour, which is not protected: the table has no other use here.
    if (colour < 0 || colour > (d->type == CMAP ? 255 : 0xffffff))
        return;
    // Pictures past 2 GiB are refused, as the filters that queue their
    // writes by 32-bit offsets refuse them.
    const bool done = d->byteCount() <= std::numeric_limits<int32_t>::max() &&
                      (d->type == CMAP       ? eatRims<1>(d, uint32_t(colour), wrap)
                       : d->type == TRUE_COL ? eatRims<3>(d, uint32_t(colour), wrap)
                                             : eatRims<4>(d, uint32_t(colour), wrap));
    if (!done && d->owner)
        showOutOfMemoryWarning(d->owner);
}

int64_t contourPixelsScanned()
{
    return pixelsScanned;
}

namespace {

struct PruneTemplate {
    int same;
    uint8_t differ;  // bits in neighbour order
    int take;
};

constexpr uint8_t bits(std::initializer_list<int> l)
{
    uint8_t m = 0;
    for (int i : l)
        m = uint8_t(m | 1u << i);
    return m;
}

constexpr PruneTemplate kPrune[8] = {
    {W, bits({N, NE, E, SE, S}), E},
    {N, bits({E, SE, S, SW, W}), S},
    {E, bits({S, SW, W, NW, N}), W},
    {S, bits({W, NW, N, NE, E}), N},
    {NW, bits({N, NE, W, E, SW, S, SE}), SE},
    {NE, bits({NW, N, W, E, SW, S, SE}), SW},
    {SE, bits({NW, N, NE, W, E, SW, S}), NW},
    {SW, bits({NW, N, NE, W, E, S, SE}), NE},
};

}  // namespace

void contourPrune(KanvoxImage& image, int colour, const uint8_t* protectedTable, bool wrap)
{
    if (!validImage(image) || image.data()->type != CMAP)
        return;
    KanvoxImageData* d = image.data();
    const int Wd = d->width, H = d->height;
    std::vector<int> cl = indexList(Wd, 1, wrap), rl = indexList(H, 1, wrap);
    if (cl.empty() || rl.empty())
        return;
    PendingWrites pending(image, 24 * int64_t(Wd), protectedTable);
    if (!pending.valid())
        return;
    const int64_t bpl = d->bytesPerLine;
    ColourSpans spans(Wd, H);
    // Whether a pixel goes depends on which of its neighbours hold the
    // colour and on the pass's template, and the templates come back every
    // 8 passes: from the ninth pass on, a pass reads only the pixels
    // written, or next to one written, in the 8 passes before it or in the
    // rows of its own that came before. Slot pass % 9 gathers a pass's.
    constexpr int kRound = 8;
    std::vector<std::vector<RowCandidates>> written;
    bool track = true;
    try {
        written.assign(kRound + 1, std::vector<RowCandidates>(size_t(H), RowCandidates(Wd)));
    } catch (const std::bad_alloc&) {
        track = false;
        std::vector<std::vector<RowCandidates>>().swap(written);
    }
    std::vector<int> columns;
    for (int pass = 0; pass < 40; ++pass) {
        const PruneTemplate& tp = kPrune[pass % 8];
        std::vector<RowCandidates>* mine = track ? &written[size_t(pass % (kRound + 1))] : nullptr;
        if (mine)
            for (RowCandidates& r : *mine)
                r.clear();
        const bool everyRow = !track || pass < kRound;
        for (int y = 0; y < H; ++y) {
            if (y > 0)
                pending.rowStart();
            const uint8_t* row = d->pixels + y * bpl;
            auto prune = [&](int x) {
                if (row[x] != colour)
                    return false;
                uint8_t nb[8];
                uint8_t same = 0;
                for (int i = 0; i < 8; ++i) {
                    nb[i] = d->pixels[int64_t(rl[size_t(y + 1 + kNbDy[i])]) * bpl + cl[size_t(x + 1 + kNbDx[i])]];
                    same = uint8_t(same | (nb[i] == colour) << i);
                }
                if (((same >> tp.same) & 1) && !(same & tp.differ)) {
                    pending.put(y * bpl + x, nb[tp.take]);
                    if (mine) {
                        (*mine)[size_t(y)].add(x);
                        for (int i = 0; i < 8; ++i)
                            (*mine)[size_t(rl[size_t(y + 1 + kNbDy[i])])].add(cl[size_t(x + 1 + kNbDx[i])]);
                    }
                }
                return true;
            };
            bool whole = everyRow;
            if (!whole) {
                columns.clear();
                try {
                    for (const std::vector<RowCandidates>& slot : written) {
                        const RowCandidates& r = slot[size_t(y)];
                        whole = whole || r.whole;
                        if (!whole)
                            columns.insert(columns.end(), r.xs.begin(), r.xs.end());
                    }
                } catch (const std::bad_alloc&) {
                    whole = true;
                }
            }
            if (whole) {
                spans.scan(y, prune);
                continue;
            }
            std::sort(columns.begin(), columns.end());
            columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
            pixelsScanned += int64_t(columns.size());
            for (int x : columns)
                prune(x);
        }
        if (pending.failed())
            break;
        pending.flushAll();
    }
    pending.finish();
}

namespace {

// Neighbourhood codes (bit 8 NW, 7 N, 6 NE, 5 W, 4 centre, 3 E, 2 SW, 1 S,
// 0 SE) whose centre may be removed.
constexpr uint16_t kDeletable[] = {
    19,  22,  23,  25,  26,  27,  30,  31,  50,  51,  52,  54,  55,  58,  59,  62,  63,  88,  89,  90,  91,
    94,  95,  122, 123, 126, 127, 152, 153, 154, 155, 158, 159, 176, 178, 179, 180, 182, 183, 184, 185, 186,
    187, 188, 189, 190, 191, 208, 216, 217, 218, 219, 222, 223, 240, 242, 243, 244, 246, 247, 248, 249, 250,
    251, 252, 253, 254, 255, 304, 306, 307, 308, 310, 311, 314, 315, 318, 319, 378, 379, 382, 383, 400, 408,
    409, 410, 411, 414, 415, 432, 434, 435, 436, 438, 439, 440, 441, 442, 443, 444, 445, 446, 447, 464, 472,
    473, 474, 475, 478, 479, 496, 498, 499, 500, 502, 503, 504, 505, 506, 507, 508, 509, 510, 511,
};
static_assert(sizeof kDeletable / sizeof kDeletable[0] == 124, "thinning table");

// Sub-pass masks N, S, W, E.
constexpr int kThinMasks[4] = {128, 2, 32, 8};

}  // namespace

void contourThin(KanvoxImage& image, int colour)
{
    // An index no pixel holds changes nothing.
    if (!validImage(image) || image.data()->type != CMAP || colour < 0 || colour > 255)
        return;
    KanvoxImageData* d = image.data();
    const int Wd = d->width, H = d->height;
    const int64_t bpl = d->bytesPerLine;
    bool deletable[512] = {};
    for (uint16_t c : kDeletable)
        deletable[c] = true;
    std::vector<uint8_t> up, cur, out;
    std::vector<int> left, right;
    try {
        up.resize(size_t(Wd));
        cur.resize(size_t(Wd));
        out.resize(size_t(Wd));
        left.resize(size_t(Wd));
        right.resize(size_t(Wd));
    } catch (const std::bad_alloc&) {
        return;
    }
    for (int x = 0; x < Wd; ++x) {
        left[size_t(x)] = x == 0 ? Wd - 1 : x - 1;
        right[size_t(x)] = x == Wd - 1 ? 0 : x + 1;
    }
    const uint8_t key = uint8_t(colour);
    const uint64_t keys = 0x0101010101010101ull * key;
    for (int cycle = 0; cycle < 10; ++cycle) {
        bool changed = false;
        for (int mask : kThinMasks) {
            // Row 0's upper neighbour is the last row before any change; the
            // last row's lower neighbour is row 0 as already changed.
            std::memcpy(up.data(), d->pixels + (H - 1) * bpl, size_t(Wd));
            for (int y = 0; y < H; ++y) {
                uint8_t* row = d->pixels + y * bpl;
                std::memcpy(cur.data(), row, size_t(Wd));
                std::memcpy(out.data(), row, size_t(Wd));
                const uint8_t* down = d->pixels + (y + 1 == H ? 0 : y + 1) * bpl;
                // A pixel is removed only where the neighbour on the pass's
                // side is open: only those of the colour are looked at whole.
                auto visit = [&](int x) {
                    const size_t l = size_t(left[size_t(x)]), r = size_t(right[size_t(x)]), m = size_t(x);
                    ++pixelsScanned;
                    const int code = (up[l] == colour) << 8 | (up[m] == colour) << 7 | (up[r] == colour) << 6 |
                                     (cur[l] == colour) << 5 | 1 << 4 | (cur[r] == colour) << 3 |
                                     (down[l] == colour) << 2 | (down[m] == colour) << 1 | (down[r] == colour);
                    if ((code & mask) || !deletable[code])
                        return;
                    out[m] = mask == 128 ? up[m] : mask == 2 ? down[m] : mask == 32 ? cur[l] : cur[r];
                    changed = true;
                };
                // side[x + shift] is the neighbour the pass removes towards,
                // for x in [from, to); the wrapped column is visited on its own.
                const uint8_t* side = mask == 128 ? up.data() : mask == 2 ? down : cur.data();
                const int shift = mask == 32 ? -1 : mask == 8 ? 1 : 0;
                int from = 0, to = Wd;
                if (mask == 32) {
                    if (cur[0] == key && cur[size_t(Wd - 1)] != key)
                        visit(0);
                    from = 1;
                } else if (mask == 8) {
                    if (cur[size_t(Wd - 1)] == key && cur[0] != key)
                        visit(Wd - 1);
                    to = Wd - 1;
                }
                int x = from;
                for (; x + 8 <= to; x += 8) {
                    uint64_t hits = zeroBytes(load8(cur.data() + x) ^ keys) & ~zeroBytes(load8(side + x + shift) ^ keys);
                    while (hits) {
                        visit(x + (__builtin_ctzll(hits) >> 3));
                        hits &= hits - 1;
                    }
                }
                for (; x < to; ++x)
                    if (cur[size_t(x)] == key && side[x + shift] != key)
                        visit(x);
                std::memcpy(row, out.data(), size_t(Wd));
                std::swap(up, cur);
            }
        }
        if (!changed)
            break;
    }
}
