// Head-order rows to design rows: the loaders' conversion against a plain
// bit-by-bit reading of the same table, over random rows, for every module
// layout the Staubli loaders build and for tables that fit no regular layout.
#include "staubli_convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes randomBytes(size_t n, uint32_t seed)
{
    Bytes b(n);
    uint32_t s = seed * 2654435761u + 1;
    for (unsigned char &v : b) {
        s = s * 1103515245u + 12345u;
        v = (unsigned char)(s >> 16);
    }
    return b;
}

// Pixel x of row y is set when file bit table[x] of the row was read and is 0.
Bytes reference(const Bytes &data, int64_t validBytes, int count, int rowBytes, int stride, size_t columns,
                const std::vector<uint32_t> &table, bool identity)
{
    Bytes out(size_t(count) * size_t(stride), 0);
    for (int y = 0; y < count; y++)
        for (size_t x = 0; x < columns; x++) {
            uint64_t bit = identity ? x : x < table.size() ? table[x] : UINT64_MAX;
            if (bit >= uint64_t(rowBytes) * 8)
                continue;
            int64_t byte = int64_t(y) * rowBytes + int64_t(bit / 8);
            if (byte >= validBytes)
                continue;
            if (!((data[size_t(byte)] >> (bit % 8)) & 1))
                out[size_t(y) * size_t(stride) + x / 8] |= (unsigned char)(0x80u >> (x % 8));
        }
    return out;
}

struct Layout {
    std::string what;
    std::vector<uint32_t> table; // empty: file order
    int rowBytes, width, stride;
    bool runs = false; // in runs of up to 16 columns a whole number of bytes apart
};

// Runs of `length` columns, run r from bits bases[r], bases[r] + 8 step, ...
std::vector<uint32_t> runTable(int length, int step, const std::vector<uint32_t> &bases)
{
    std::vector<uint32_t> t;
    for (uint32_t base : bases)
        for (int i = 0; i < length; i++)
            t.push_back(base + uint32_t(8 * step * i));
    return t;
}

std::vector<uint32_t> moduleTable(int size, int count, int sequential)
{
    size_t length = 0;
    uint32_t *t = kl_staubli_table(size, count, sequential, &length);
    std::vector<uint32_t> v(t, t + length);
    free(t);
    return v;
}

std::vector<Layout> layouts()
{
    std::vector<Layout> all;
    for (int size : {1344, 1536, 3072})
        for (int count : {1, 2, 3, 8})
            for (int sequential : {0, 1}) {
                std::vector<uint32_t> t = moduleTable(size, count, sequential);
                int hooks = size * count, bytes = hooks / 8;
                std::string name = std::to_string(size) + " x" + std::to_string(count) + (sequential ? " in turn" : " interleaved");
                all.push_back({name, t, bytes, hooks, bytes, true});
                // a wider picture than the head; a row longer than the table
                all.push_back({name + ", wider picture", t, bytes, hooks + 40, bytes + 6});
                all.push_back({name + ", longer rows", t, bytes + 3, hooks, bytes, true});
            }
    // runs that leave bits of their bytes unused, in no order, with a
    // partial last byte and the last rows' bytes at the end of the row
    std::vector<uint32_t> everyOther;
    for (uint32_t b = 0; b < 16; b += 2)
        everyOther.push_back(b);
    all.push_back({"runs of 16 from every other bit", runTable(16, 2, everyOther), 32, 128, 17, true});
    all.push_back({"runs of 10 from scattered bits", runTable(10, 3, {5, 1, 17, 9, 23, 3, 0}), 31, 70, 9, true});
    std::vector<uint32_t> most;
    for (uint32_t b = 0; b < 95; b++)
        most.push_back(b % 2 ? 94 - b / 2 : b / 2);
    all.push_back({"runs of 14 with a bit to spare", runTable(14, 12, most), 168, 1330, 168, true});
    // rows of 16 bytes are the shortest read sixteen at a time
    std::vector<uint32_t> sixteen, fifteen;
    for (uint32_t b = 0; b < 16; b++)
        sixteen.push_back(15 - b);
    for (uint32_t b = 0; b < 8; b++)
        fifteen.push_back(b);
    all.push_back({"runs of 8 in a row of 16 bytes", runTable(8, 2, sixteen), 16, 128, 16, true});
    all.push_back({"runs of 8 in a row of 15 bytes", runTable(8, 2, fifteen), 15, 64, 8});
    std::vector<uint32_t> t = moduleTable(1344, 2, 0);
    all.push_back({"1344 x2, narrower than the head", t, 336, 2000, 250});
    all.push_back({"1344 x2, stride narrower than the width", t, 336, 2688, 100});
    all.push_back({"1344 x2, rows shorter than the table", t, 300, 2688, 336});
    std::vector<uint32_t> broken = moduleTable(1536, 1, 0);
    std::swap(broken[700], broken[701]);
    all.push_back({"1536 with two columns swapped", broken, 192, 1536, 192});
    std::vector<uint32_t> backwards(1344);
    for (uint32_t x = 0; x < 1344; x++)
        backwards[x] = 1343 - x;
    all.push_back({"reversed", backwards, 168, 1344, 168});
    all.push_back({"file order", {}, 168, 1344, 168});
    all.push_back({"file order, odd width", {}, 168, 1341, 168});
    return all;
}

// Rows given a piece at a time through a reader; reads reaching failFrom
// fall short.
struct PieceReader {
    const Bytes *data;
    int64_t failFrom; // reads reaching this byte fail
};

int readPiece(void *context, unsigned char *buffer, size_t length, int64_t offset)
{
    const PieceReader *r = static_cast<const PieceReader *>(context);
    if (offset < 0 || offset + int64_t(length) > int64_t(r->data->size()) || offset + int64_t(length) > r->failFrom)
        return 0;
    std::copy(r->data->begin() + offset, r->data->begin() + offset + int64_t(length), buffer);
    return 1;
}

// Each layout through the plan in every form the machine can run, the rows
// given at once or read a piece at a time; an odd count of rows and reads
// ending inside a row leave rows outside the pairs.
// The rows start dirty, as a band buffer does.
TEST(StaubliConvert, MatchesBitByBitReading)
{
    const int count = 9;
    uint32_t seed = 1;
    for (const Layout &l : layouts()) {
        SCOPED_TRACE(l.what);
        size_t columns = std::min(size_t(l.width), size_t(l.stride) * 8);
        bool identity = l.table.empty();
        const uint32_t *table = identity ? nullptr : l.table.data();
        KlStaubliPlan *plan = kl_staubli_plan_make(table, l.table.size(), columns, l.rowBytes);
        ASSERT_NE(plan, nullptr);
#ifdef __SSE2__
        EXPECT_EQ(kl_staubli_plan_uses_vectors(plan) != 0, l.runs);
#endif
        // two rows in 32-byte vectors, 16-byte vectors, a word at a time:
        // each way this machine has
        for (int way : {2, 1, 0}) {
            SCOPED_TRACE(way == 2 ? "row pairs" : way == 1 ? "vectors" : "words");
            if (kl_staubli_plan_use_vectors(plan, way) != way)
                continue;
            // whole rows, then a read that ends inside a row; one plan for all
            int64_t whole = int64_t(count) * l.rowBytes;
            for (int64_t valid : {whole, whole - l.rowBytes / 2 - 1, int64_t(0)}) {
                SCOPED_TRACE(valid);
                Bytes data = randomBytes(size_t(whole), seed++);
                Bytes want = reference(data, valid, count, l.rowBytes, l.stride, columns, l.table, identity);
                Bytes got(want.size(), 0xCD);
                ASSERT_EQ(kl_staubli_plan_convert(plan, got.data(), count, l.stride, data.data(), valid), 0);
                EXPECT_EQ(got, want);
                if (valid == whole) {
                    // the same whole rows read a piece at a time
                    PieceReader reader = {&data, whole};
                    Bytes read(want.size(), 0xCD);
                    ASSERT_EQ(kl_staubli_plan_read_convert(plan, read.data(), count, l.stride, readPiece, &reader), 0);
                    EXPECT_EQ(read, want);
                }
            }
        }
        kl_staubli_plan_free(plan);
        int64_t valid = int64_t(count) * l.rowBytes - 5;
        Bytes data = randomBytes(size_t(count) * size_t(l.rowBytes), seed++);
        Bytes once(size_t(count) * size_t(l.stride), 0xCD);
        ASSERT_EQ(kl_staubli_convert(once.data(), count, l.stride, l.width, data.data(), valid, l.rowBytes, table,
                                     l.table.size()),
                  0);
        EXPECT_EQ(once, reference(data, valid, count, l.rowBytes, l.stride, columns, l.table, identity));
    }
}

// Tall bands are shared out between threads: every part, the rows after the
// whole ones and a read ending inside a row must still come out as read.
TEST(StaubliConvert, TallBands)
{
    const int count = 4099;
    uint32_t seed = 77;
    for (int size : {1344, 1536}) {
        std::vector<uint32_t> t = moduleTable(size, 1, 0);
        const int rowBytes = size / 8;
        KlStaubliPlan *plan = kl_staubli_plan_make(t.data(), t.size(), size_t(size), rowBytes);
        ASSERT_NE(plan, nullptr);
        int64_t whole = int64_t(count) * rowBytes;
        for (int way : {2, 1}) {
            if (kl_staubli_plan_use_vectors(plan, way) != way)
                continue;
            for (int64_t valid : {whole, whole - 2 * rowBytes - 7}) {
                SCOPED_TRACE(std::to_string(size) + " way " + std::to_string(way) + " valid " + std::to_string(valid));
                Bytes data = randomBytes(size_t(whole), seed++);
                Bytes want = reference(data, valid, count, rowBytes, rowBytes, size_t(size), t, false);
                Bytes got(want.size(), 0xCD);
                ASSERT_EQ(kl_staubli_plan_convert(plan, got.data(), count, rowBytes, data.data(), valid), 0);
                EXPECT_EQ(got, want);
            }
        }
        kl_staubli_plan_free(plan);
    }
}

// Rows read a piece at a time, by each thread for its own part of a tall
// band: the result is the conversion of all the rows read at once, a band
// ending inside a piece included, and a read falling short anywhere (a later
// piece of the first thread's rows, a worker's last row, a short band) is
// reported rather than left as rows.
TEST(StaubliConvert, ReadsItsOwnRows)
{
    uint32_t seed = 300;
    for (int size : {1344, 1536}) {
        std::vector<uint32_t> t = moduleTable(size, 1, 0);
        const int rowBytes = size / 8;
        KlStaubliPlan *plan = kl_staubli_plan_make(t.data(), t.size(), size_t(size), rowBytes);
        ASSERT_NE(plan, nullptr);
        for (int count : {9, 10001}) {
            int64_t whole = int64_t(count) * rowBytes;
            Bytes data = randomBytes(size_t(whole), seed++);
            Bytes want = reference(data, whole, count, rowBytes, rowBytes, size_t(size), t, false);
            for (int way : {2, 1, 0}) {
                if (kl_staubli_plan_use_vectors(plan, way) != way)
                    continue;
                for (int64_t failFrom : {whole, int64_t(2000) * rowBytes + 1, whole - 1, int64_t(5) * rowBytes}) {
                    if (failFrom > whole)
                        continue;
                    SCOPED_TRACE(std::to_string(size) + " x " + std::to_string(count) + " way " + std::to_string(way) +
                                 " reads failing from " + std::to_string(failFrom));
                    PieceReader reader = {&data, failFrom};
                    Bytes got(want.size(), 0xCD);
                    int status = kl_staubli_plan_read_convert(plan, got.data(), count, rowBytes, readPiece, &reader);
                    if (failFrom < whole) {
                        EXPECT_EQ(status, -1);
                    } else {
                        ASSERT_EQ(status, 0);
                        EXPECT_EQ(got, want);
                    }
                }
            }
        }
        kl_staubli_plan_free(plan);
    }
}

// All-clear and all-set rows catch a lost or doubled negation at the ends of
// runs and in a partial last byte.
TEST(StaubliConvert, UniformRows)
{
    for (int size : {1344, 1536, 3072}) {
        std::vector<uint32_t> t = moduleTable(size, 2, 0);
        const int rowBytes = size / 4;
        for (unsigned char fill : {0x00, 0xFF}) {
            Bytes data(size_t(rowBytes) * 2, fill);
            Bytes got(data.size(), 0);
            ASSERT_EQ(kl_staubli_convert(got.data(), 2, rowBytes, size * 2, data.data(), int64_t(data.size()),
                                         rowBytes, t.data(), t.size()),
                      0);
            EXPECT_EQ(got, Bytes(data.size(), (unsigned char)~fill)) << size << " fill " << int(fill);
        }
    }
}

} // namespace
