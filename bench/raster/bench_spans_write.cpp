// Writing a stroke's spans image (4000 x 3000 at 16x rows, a wide band of
// many slabs per row) in its file form, into a stream whose every write
// goes through a virtual call, as the undo record's compressing stream does.
// The reference writes each number on its own, as the wrapper's single
// writes do; the bytes of both are checked equal first.
#include "core/BinaryStreamWrapper.h"
#include "raster/KanvoxSpansImage.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <streambuf>

namespace {

// Keeps only a running sum of the bytes, so that the stream's own cost is
// its calls.
class SumBuf : public std::streambuf {
public:
    uint64_t sum = 0, count = 0;

protected:
    std::streamsize xsputn(const char *s, std::streamsize n) override
    {
        for (std::streamsize i = 0; i < n; ++i)
            sum = sum * 31 + uint8_t(s[i]);
        count += uint64_t(n);
        return n;
    }
    int_type overflow(int_type c) override
    {
        if (c != traits_type::eof()) {
            const char ch = char(c);
            xsputn(&ch, 1);
        }
        return 0;
    }
};

const KanvoxSpansImage &stroke()
{
    static const KanvoxSpansImage img = [] {
        KanvoxSpansImage s(64000, 48000, TileTransform());
        for (int y = 0; y < 48000; y += 2)
            for (int k = 0; k < 8; ++k) {
                const int x = 1000 + (y / 3) % 20000 + k * 400;
                s.addSlabClipped(HorizontalSlab(y, x, x + 150 + (y + k) % 97));
            }
        return s;
    }();
    return img;
}

// As the writer was: one stream write per number.
void writeOneByOne(const KanvoxSpansImage &img, BinaryOStreamWrapper &out)
{
    out.writeFixedString("KanvoxSpansImage", 16);
    out.writeInt32(1);
    out.writeUInt32(uint32_t(img.tileTransform().origCoordOffset.x()));
    out.writeUInt32(uint32_t(img.tileTransform().origCoordOffset.y()));
    out.writeInt32(int32_t(img.tileTransform().flags));
    out.writeVarUInt(uint64_t(img.width()));
    out.writeVarUInt(uint64_t(img.height()));
    int64_t rowRef = 0;
    for (int y = 0; y < img.height(); ++y) {
        const KanvoxSpansImage::Scanline &r = img.row(y);
        out.writeVarUInt(r.slabCount());
        if (r.isEmpty()) {
            rowRef = 0;
            continue;
        }
        int64_t ref = rowRef;
        bool first = true;
        for (KanvoxSpansImage::Scanline::iterator it = r.begin(), e = r.end(); it != e; ++it) {
            out.writeVarInt(int64_t(it->minx) - ref);
            out.writeVarUInt(uint64_t(int64_t(it->maxx) - it->minx));
            if (first)
                rowRef = it->minx;
            first = false;
            ref = it->maxx;
        }
    }
}

template <class F>
std::pair<uint64_t, uint64_t> digestOf(F write)
{
    SumBuf buf;
    std::ostream os(&buf);
    BinaryOStreamWrapper out(os);
    write(out);
    return {buf.sum, buf.count};
}

void checkSameBytes()
{
    const auto a = digestOf([](BinaryOStreamWrapper &out) { writeOneByOne(stroke(), out); });
    const auto b = digestOf([](BinaryOStreamWrapper &out) { stroke().write(out); });
    if (a != b) {
        std::fprintf(stderr, "the two writers differ\n");
        std::abort();
    }
}

template <class F>
void run(benchmark::State &state, F write)
{
    checkSameBytes();
    uint64_t bytes = 0;
    for (auto _ : state) {
        const auto d = digestOf(write);
        benchmark::DoNotOptimize(d.first);
        bytes = d.second;
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}

void BM_SpansWriteOneByOne(benchmark::State &state)
{
    run(state, [](BinaryOStreamWrapper &out) { writeOneByOne(stroke(), out); });
}
BENCHMARK(BM_SpansWriteOneByOne)->Unit(benchmark::kMillisecond);

void BM_SpansWrite(benchmark::State &state)
{
    run(state, [](BinaryOStreamWrapper &out) { stroke().write(out); });
}
BENCHMARK(BM_SpansWrite)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
