// Gzip streams against plain zlib calls with large blocks on the same bytes.
#include "core/BinaryStreamWrapper.h"
#include "core/gzstream.h"
#include "kplatform.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

// 16 MiB, or 16,777,216 bytes.
const size_t kBytes = 16 << 20;

// Built on the first call and then shared. The fixed seed gives the same bytes on each run, so
// timings can be compared.
const std::vector<char> &data()
{
    static std::vector<char> d = [] {
        std::vector<char> v(kBytes);
        unsigned s = 1;
        for (size_t i = 0; i < v.size(); ++i) {
            s = s * 1103515245u + 12345u;
            // Each 64 bytes hold 48 zeros and 16 noise bytes. The noise comes from the top bits,
            // since the low bits of such a generator repeat after few steps.
            v[i] = char((i % 64 < 48) ? 0 : (s >> 24)); // runs of zeros and noise, like spans rows
        }
        return v;
    }();
    return d;
}

std::string tempPath(const char *name)
{
    // The name is appended as it is; no separator is put between it and the directory.
    return std::string(kp_tmp_dir()) + name;
}

void StreamWrite(benchmark::State &state)
{
    const std::string path = tempPath("bench_stream.gz");
    // Fetched before the loop, so building the data is not timed. Opening and closing the file are
    // timed in each pass.
    const auto &d = data();
    for (auto _ : state) {
        ogzstream out(path.c_str());
        out.write(d.data(), std::streamsize(d.size()));
        out.close();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
    unlink(path.c_str());
}

void StreamWriteVarInts(benchmark::State &state)
{
    const std::string path = tempPath("bench_varint.gz");
    // 4,194,304 numbers, running from -2500 to 2499 over and over. The result counts numbers, not
    // bytes, so it does not compare directly with the other writers.
    const size_t n = kBytes / 4;
    for (auto _ : state) {
        ogzstream out(path.c_str());
        BinaryOStreamWrapper w(out);
        for (size_t i = 0; i < n; ++i)
            w.writeVarInt(int64_t(i % 5000) - 2500);
        out.close();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
    unlink(path.c_str());
}

void ZlibWrite64K(benchmark::State &state)
{
    const std::string path = tempPath("bench_zlib.gz");
    const auto &d = data();
    for (auto _ : state) {
        gzFile f = gzopen(path.c_str(), "wb");
        // 256 blocks of 64 KiB; the minimum would shorten the last one if the size were no
        // multiple of 65536.
        for (size_t off = 0; off < d.size(); off += 65536)
            gzwrite(f, d.data() + off, unsigned(std::min<size_t>(65536, d.size() - off)));
        gzclose(f);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
    unlink(path.c_str());
}

void StreamRead(benchmark::State &state)
{
    const std::string path = tempPath("bench_read.gz");
    {
        // The block destroys the writing stream before the file is first opened for reading.
        ogzstream out(path.c_str());
        out.write(data().data(), std::streamsize(data().size()));
    }
    std::vector<char> buf(65536);
    for (auto _ : state) {
        igzstream in(path.c_str());
        // A short last block makes read() fail although bytes arrived; gcount() still counts it.
        // The next read gets 0 bytes and ends the loop.
        while (in.read(buf.data(), std::streamsize(buf.size())) || in.gcount() > 0) {
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
    unlink(path.c_str());
}

void ZlibRead64K(benchmark::State &state)
{
    const std::string path = tempPath("bench_read2.gz");
    {
        // Written through the same stream class as in StreamRead, so both readers unpack the same
        // content.
        ogzstream out(path.c_str());
        out.write(data().data(), std::streamsize(data().size()));
    }
    std::vector<char> buf(65536);
    for (auto _ : state) {
        gzFile f = gzopen(path.c_str(), "rb");
        // gzread() returns 0 at the end and -1 on an error; either ends the loop.
        while (gzread(f, buf.data(), unsigned(buf.size())) > 0) {
        }
        gzclose(f);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
    unlink(path.c_str());
}

} // namespace

BENCHMARK(StreamWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibWrite64K)->Unit(benchmark::kMillisecond);
BENCHMARK(StreamWriteVarInts)->Unit(benchmark::kMillisecond);
BENCHMARK(StreamRead)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibRead64K)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
