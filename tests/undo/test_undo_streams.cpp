// The gzip streams of record files: chunks compressed on worker threads read
// back as one stream, large and small reads alike, each chunk the member one
// deflate call gives, and failed writes seen. Large records in members of a
// chunk each, read back as any gzip reader reads them.
#include "UndoTestUtil.h"

#include "document/UndoFiles.h"
#include "file_size_limit.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <vector>

#include <zlib.h>

using namespace undotest;

namespace {

// Bytes that compress poorly, so that a file of them is about as large.
std::vector<char> noise(size_t n, unsigned seed)
{
    std::vector<char> v(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        v[i] = char(i % 97 < 20 ? 'a' + i % 5 : int(seed >> 23));
    }
    return v;
}

bool exists(const std::string &p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

} // namespace

TEST(UndoStreams, ManyChunksReadBackAsOneStream)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("record");
    // Over three chunks, written as single characters, small and large writes.
    const std::vector<char> data = noise(3 * UndoGzWriteBuf::kChunkBytes + 12345, 3);
    {
        UndoGzOStream os(path);
        ASSERT_TRUE(os.is_open());
        size_t at = 0;
        for (; at < 1000; ++at)
            os.put(data[at]);
        os.write(data.data() + at, 77);
        at += 77;
        os.write(data.data() + at, std::streamsize(UndoGzWriteBuf::kChunkBytes * 2));
        at += UndoGzWriteBuf::kChunkBytes * 2;
        os.write(data.data() + at, std::streamsize(data.size() - at));
        os.close();
        EXPECT_TRUE(os.good());
    }
    const std::vector<uint8_t> back = gunzipFile(QString::fromStdString(path));
    ASSERT_EQ(back.size(), data.size());
    EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin(), [](uint8_t a, char b) { return a == uint8_t(b); }));

    // Reads of every size, across the buffer's refills, with put-back.
    UndoGzIStream is(path);
    ASSERT_TRUE(is.is_open());
    std::vector<char> got(data.size());
    size_t at = 0;
    const size_t sizes[] = {1, 3, UndoGzReadBuf::kBufferBytes - 2, 5, size_t(UndoGzReadBuf::kBufferBytes) * 3 + 7, 1};
    for (size_t n : sizes) {
        ASSERT_TRUE(is.read(got.data() + at, std::streamsize(n)));
        at += n;
        ASSERT_TRUE(is.unget());
        ASSERT_EQ(is.get(), int(uint8_t(data[at - 1])));
    }
    is.read(got.data() + at, std::streamsize(got.size() - at));
    EXPECT_EQ(size_t(is.gcount()), got.size() - at);
    EXPECT_EQ(got, data);
    EXPECT_EQ(is.peek(), std::char_traits<char>::eof());
}

TEST(UndoStreams, EachChunkIsOneGzipMemberAsDeflateGivesItAtOnce)
{
    // The file is each chunk deflated in one call with all the room it can
    // need, whether the chunk compresses well or hardly at all.
    testsupport::TempDir dir;
    const size_t chunk = UndoGzWriteBuf::kChunkBytes;
    std::vector<char> data = noise(2 * chunk, 11);
    data.resize(5 * chunk / 2, 'g');
    const std::string path = dir.file("record");
    {
        UndoGzOStream os(path);
        ASSERT_TRUE(os.is_open());
        os.write(data.data(), std::streamsize(data.size()));
        os.close();
        ASSERT_TRUE(os.good());
    }
    std::vector<char> expected;
    for (size_t at = 0; at < data.size(); at += chunk) {
        z_stream z{};
        ASSERT_EQ(deflateInit2(&z, UndoGzWriteBuf::kLevel, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
        const size_t n = std::min(chunk, data.size() - at);
        std::vector<char> out(deflateBound(&z, uLong(n)));
        z.next_in = reinterpret_cast<Bytef *>(data.data() + at);
        z.avail_in = uInt(n);
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = uInt(out.size());
        ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
        expected.insert(expected.end(), out.data(), out.data() + (out.size() - z.avail_out));
        deflateEnd(&z);
    }
    std::vector<char> file(expected.size() + 1);
    FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    file.resize(std::fread(file.data(), 1, file.size(), f));
    std::fclose(f);
    EXPECT_EQ(file, expected);
}

TEST(UndoStreams, FailedWritesAreSeenAtClose)
{
    testsupport::TempDir dir;
    const std::vector<char> data = noise(2 * UndoGzWriteBuf::kChunkBytes, 5);
    {
        UndoGzOStream os(dir.file("full"));
        ASSERT_TRUE(os.is_open());
        testsupport::FileSizeLimit limit(64 * 1024);
        os.write(data.data(), std::streamsize(data.size()));
        os.close();
        EXPECT_TRUE(os.fail());
    }
    // Record files of both writers, the image bytes held or copied; the
    // largest has more held chunks on their way than copied ones.
    const std::vector<char> large = noise(size_t(UndoRecordWriter::kFastRecordBytes) + 99, 6);
    const std::vector<char> larger = noise(size_t(3 * UndoGzWriteBuf::kRecordBytesPerHeldCompressing) + 99, 7);
    for (const std::vector<char> *bytes : {&data, &large, &larger})
        for (bool held : {false, true}) {
            UndoRecordWriter w;
            ASSERT_TRUE(w.open(dir.file("full record"), int64_t(bytes->size())));
            testsupport::FileSizeLimit limit(64 * 1024);
            w.write(bytes->data(), 100);
            if (held)
                w.writeHeld(bytes->data() + 100, int64_t(bytes->size()) - 100);
            else
                w.write(bytes->data() + 100, int64_t(bytes->size()) - 100);
            EXPECT_FALSE(w.close()) << bytes->size() << (held ? " held" : " copied");
        }
    // A file where a folder should be.
    ASSERT_TRUE(testsupport::writeFile(dir.file("plain"), std::string("x")));
    UndoGzOStream os(dir.file("plain/record"));
    EXPECT_FALSE(os.is_open());
    EXPECT_TRUE(os.fail());
    for (int64_t size : {int64_t(100), UndoRecordWriter::kFastRecordBytes})
        EXPECT_FALSE(UndoRecordWriter().open(dir.file("plain/record"), size)) << size;
}

// A record that does not fit on the disk is not kept: no entry, no file.
TEST(UndoStreams, ImageRecordOnAFullDiskLeavesNothing)
{
    Fixture f(1200, 1000, 24);
    Layer *main = f.doc.currentLayer();
    const std::vector<char> px = noise(size_t(main->origBuf.bytesPerLine()) * 1000, 9);
    for (KanvoxImage *img : {&main->imageBuf, &main->origBuf})
        std::memcpy(img->bits(), px.data(), px.size());
    {
        testsupport::FileSizeLimit limit(256 * 1024);
        f.store.putImageData(QRect(0, 0, 1200, 1000), QRect(0, 0, 1200, 1000), nullptr, nullptr, nullptr, false, main,
                             true);
    }
    EXPECT_TRUE(f.store.undoStack.empty());
    EXPECT_FALSE(exists(localPath(f.undoFile(0))));
    // With room again the same record is kept whole.
    f.store.putImageData(QRect(0, 0, 1200, 1000), QRect(0, 0, 1200, 1000), nullptr, nullptr, nullptr, false, main,
                         true);
    ASSERT_EQ(f.store.undoStack.size(), 1u);
    EXPECT_EQ(gunzipFile(f.undoFile(0)).size(), 4 + 150 * 1000 + px.size() + 4 * ((px.size() + 32765) / 32766));
}

namespace {

std::vector<char> fileBytes(const std::string &path)
{
    std::vector<char> v;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return v;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        v.insert(v.end(), buf, buf + n);
    std::fclose(f);
    return v;
}

void putFile(const std::string &path, const std::vector<char> &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) {
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
}

// What each gzip member of the file unpacks to, in bytes, read by zlib one
// member at a time; -1 at the end when a member is damaged.
std::vector<long> memberSizes(const std::vector<char> &file)
{
    std::vector<long> sizes;
    size_t at = 0;
    std::vector<char> out(1 << 16);
    while (at < file.size()) {
        z_stream z{};
        if (inflateInit2(&z, 15 + 16) != Z_OK)
            return {-1};
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(file.data() + at));
        z.avail_in = uInt(file.size() - at);
        long made = 0;
        int r;
        do {
            z.next_out = reinterpret_cast<Bytef *>(out.data());
            z.avail_out = uInt(out.size());
            r = inflate(&z, Z_NO_FLUSH);
            made += long(out.size() - z.avail_out);
        } while (r == Z_OK);
        at = file.size() - z.avail_in;
        inflateEnd(&z);
        sizes.push_back(r == Z_STREAM_END ? made : -1);
        if (r != Z_STREAM_END)
            break;
    }
    return sizes;
}

// A large record file as the undo store writes it, the image bytes held.
void writeRecord(const std::string &path, const std::vector<char> &head, const std::vector<char> &pixels)
{
    UndoRecordWriter w;
    ASSERT_TRUE(w.open(path, int64_t(head.size() + pixels.size())));
    w.write(head.data(), int64_t(head.size()));
    w.writeHeld(pixels.data(), int64_t(pixels.size()));
    ASSERT_TRUE(w.close());
}

std::vector<char> gzipWithZlib(const std::vector<char> &data)
{
    std::vector<char> out(compressBound(uLong(data.size())) + 64);
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 3, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

} // namespace

TEST(UndoStreams, LargeRecordsAreGzipMembersOfAChunkEachAndReadBackByteForByte)
{
    // Held and copied bytes make the same file: members of a chunk each, the
    // last one shorter, whatever the sections before the image bytes, and
    // however many chunks are on their way at once (the last case has more
    // held ones than copied ones).
    const size_t chunk = UndoGzWriteBuf::kChunkBytes;
    struct Case {
        size_t head, pixels;
    } cases[] = {
        {0, size_t(UndoRecordWriter::kFastRecordBytes)},
        {1024 + 7, 9 * chunk},
        {chunk + 3, 8 * chunk - 1},
        {99, 11 * chunk},
    };
    for (const Case &c : cases) {
        const std::string what = std::to_string(c.head) + " + " + std::to_string(c.pixels);
        testsupport::TempDir dir;
        std::vector<char> all = noise(c.head + c.pixels, unsigned(c.pixels));
        std::fill(all.begin() + std::ptrdiff_t(c.head + chunk), all.begin() + std::ptrdiff_t(c.head + 2 * chunk), 'q');
        const std::vector<char> head(all.begin(), all.begin() + std::ptrdiff_t(c.head));
        const std::vector<char> pixels(all.begin() + std::ptrdiff_t(c.head), all.end());
        writeRecord(dir.file("held"), head, pixels);
        {
            UndoRecordWriter w;
            ASSERT_TRUE(w.open(dir.file("copied"), int64_t(all.size())));
            w.write(all.data(), int64_t(all.size()));
            ASSERT_TRUE(w.close());
        }
        const std::vector<char> file = fileBytes(dir.file("held"));
        EXPECT_EQ(file, fileBytes(dir.file("copied"))) << what;
        std::vector<long> expected(all.size() / chunk, long(chunk));
        if (all.size() % chunk)
            expected.push_back(long(all.size() % chunk));
        EXPECT_EQ(memberSizes(file), expected) << what;
        // Far smaller where the bytes repeat.
        EXPECT_LT(file.size(), all.size() - chunk / 2) << what;

        // Read back in pieces of every kind: within a member, across
        // members, and straight into the caller's memory.
        UndoGzReader r;
        ASSERT_TRUE(r.open(dir.file("held"))) << what;
        std::vector<char> got(all.size() + 10);
        size_t at = 0;
        for (size_t n : {size_t(1), size_t(1000), chunk + 5, size_t(3), 2 * chunk}) {
            ASSERT_EQ(r.read(got.data() + at, int64_t(n)), int64_t(n)) << what;
            at += n;
        }
        EXPECT_EQ(r.read(got.data() + at, int64_t(got.size() - at)), int64_t(all.size() - at)) << what;
        got.resize(all.size());
        EXPECT_TRUE(got == all) << what;
        EXPECT_FALSE(r.failed()) << what;
        EXPECT_EQ(r.read(got.data(), 1), 0) << what;
    }
}

TEST(UndoStreams, LargeReadsUnpackMembersTogetherWhereverHeaderBytesLie)
{
    // Noise is stored as it is: a member's header planted in the pixels lies
    // in the file as it is, where no member starts. A read of many members
    // at once takes only the members that follow each other.
    const size_t chunk = UndoGzWriteBuf::kChunkBytes;
    testsupport::TempDir dir;
    writeRecord(dir.file("probe"), {}, noise(size_t(UndoRecordWriter::kFastRecordBytes), 5));
    const std::vector<char> probe = fileBytes(dir.file("probe"));
    ASSERT_GE(probe.size(), 10u);
    const std::vector<char> header(probe.begin(), probe.begin() + 10);
    std::vector<char> pixels(20 * chunk + 999);
    unsigned seed = 77;
    for (char &c : pixels) {
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 23);
    }
    for (size_t at : {size_t(100), chunk - 5, chunk + 3, 3 * chunk + 1000, 3 * chunk + 1010, 7 * chunk - 10,
                      pixels.size() - 20})
        std::copy(header.begin(), header.end(), pixels.begin() + std::ptrdiff_t(at));
    writeRecord(dir.file("planted"), {}, pixels);
    const std::vector<char> file = fileBytes(dir.file("planted"));
    ASSERT_TRUE(std::equal(header.begin(), header.end(), file.begin()));
    ASSERT_TRUE(std::search(file.begin() + 1, file.end(), header.begin(), header.end()) - file.begin() <
                std::ptrdiff_t(chunk))
        << "a header inside the first member's data";
    for (size_t first : {size_t(0), size_t(1), chunk, chunk + 7}) {
        UndoGzReader r;
        ASSERT_TRUE(r.open(dir.file("planted")));
        std::vector<char> got(pixels.size() + 5);
        ASSERT_EQ(r.read(got.data(), int64_t(first)), int64_t(first));
        EXPECT_EQ(r.read(got.data() + first, int64_t(got.size() - first)), int64_t(pixels.size() - first)) << first;
        got.resize(pixels.size());
        EXPECT_TRUE(got == pixels) << first;
        EXPECT_FALSE(r.failed()) << first;
    }
}

TEST(UndoStreams, RecordReaderReadsWhatGzreadReads)
{
    // Records zlib wrote whole (the old ones), members of both kinds one
    // after the other, bytes after the last member, a file that is not gzip:
    // the reader gives what gzread gives.
    testsupport::TempDir dir;
    const size_t big = size_t(UndoRecordWriter::kFastRecordBytes) + 4321;
    const std::vector<char> data = noise(big, 21);
    writeRecord(dir.file("ours"), {}, data);
    const std::vector<char> ours = fileBytes(dir.file("ours"));
    const std::vector<char> zlibWhole = gzipWithZlib(data);
    auto join = [](std::vector<char> a, const std::vector<char> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char *name;
        std::vector<char> file;
    } cases[] = {
        {"written whole by zlib", zlibWhole},
        {"small, written whole by zlib", gzipWithZlib(std::vector<char>(data.begin(), data.begin() + 5000))},
        {"ours, then one of zlib", join(ours, zlibWhole)},
        {"one of zlib, then ours", join(zlibWhole, ours)},
        {"ours, then bytes that begin no member", join(ours, std::vector<char>(300, 'x'))},
        {"not gzip", data},
        {"empty", {}},
    };
    for (const Case &c : cases) {
        const std::string path = dir.file("case");
        putFile(path, c.file);
        const std::vector<uint8_t> expected = gunzipFile(QString::fromStdString(path));
        UndoGzReader r;
        ASSERT_TRUE(r.open(path)) << c.name;
        std::vector<char> got(expected.size() + 100);
        const int64_t n = r.read(got.data(), int64_t(got.size()));
        got.resize(size_t(std::max<int64_t>(n, 0)));
        EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin(), expected.end(),
                               [](char a, uint8_t b) { return uint8_t(a) == b; }))
            << c.name << ": " << n << " bytes, gzread " << expected.size();
        EXPECT_FALSE(r.failed()) << c.name;
    }

    // Damage is seen, in our members and in zlib's.
    std::vector<char> cut(ours.begin(), ours.begin() + std::ptrdiff_t(ours.size() / 2));
    std::vector<char> badSum = ours;
    badSum[badSum.size() - 6] ^= 0x40; // the last member's check sum
    std::vector<char> zlibCut(zlibWhole.begin(), zlibWhole.begin() + std::ptrdiff_t(zlibWhole.size() - 100));
    for (const auto &file : {cut, badSum, zlibCut}) {
        putFile(dir.file("damaged"), file);
        UndoGzReader r;
        ASSERT_TRUE(r.open(dir.file("damaged")));
        std::vector<char> got(data.size());
        EXPECT_FALSE(r.readAll(got.data(), int64_t(got.size())));
    }
    EXPECT_FALSE(UndoGzReader().open(dir.file("missing")));
}

TEST(UndoStreams, ChunksDeflateWouldHardlyShrinkAreStoredAndRepeatsStillShrink)
{
    // Noise is stored as it is; noise with repeats deflate can reach, at the
    // start of a chunk or only in its second half, is still compressed. Each
    // reads back byte for byte, through zlib and the record reader alike.
    const size_t chunk = UndoGzWriteBuf::kChunkBytes;
    const size_t n = 8 * chunk + 70001; // a large record, its last chunk short
    auto pureNoise = [](size_t size, unsigned seed) {
        std::vector<char> v(size);
        for (char &c : v) {
            seed = seed * 1103515245u + 12345u;
            c = char(seed >> 23);
        }
        return v;
    };
    auto repeating = [&](size_t period, size_t from) {
        std::vector<char> v = pureNoise(n, 7);
        for (size_t i = 0; i < n; ++i)
            if (i % chunk >= from + period)
                v[i] = v[i - period];
        return v;
    };
    struct Case {
        const char *name;
        std::vector<char> bytes;
        bool stored;
    } cases[] = {
        {"noise", pureNoise(n, 3), true},
        {"noise repeating every 20000 bytes", repeating(20000, 0), false},
        {"noise repeating every 9000 bytes in each chunk's second half", repeating(9000, chunk / 2 - 100), false},
    };
    for (const Case &c : cases) {
        testsupport::TempDir dir;
        const std::vector<char> head(100, 'h');
        writeRecord(dir.file("r"), head, c.bytes);
        const std::vector<char> file = fileBytes(dir.file("r"));
        const size_t all = head.size() + c.bytes.size();
        if (c.stored) {
            EXPECT_GE(file.size(), all) << c.name;
            EXPECT_LT(file.size(), all + all / 1000 + 100) << c.name;
        } else {
            EXPECT_LT(file.size(), all * 3 / 4) << c.name;
        }
        std::vector<long> expected(all / chunk, long(chunk));
        if (all % chunk)
            expected.push_back(long(all % chunk));
        EXPECT_EQ(memberSizes(file), expected) << c.name;

        std::vector<char> want = head;
        want.insert(want.end(), c.bytes.begin(), c.bytes.end());
        const std::vector<uint8_t> unzipped = gunzipFile(QString::fromStdString(dir.file("r")));
        EXPECT_TRUE(std::equal(unzipped.begin(), unzipped.end(), want.begin(), want.end(),
                               [](uint8_t a, char b) { return a == uint8_t(b); }))
            << c.name;
        UndoGzReader r;
        ASSERT_TRUE(r.open(dir.file("r"))) << c.name;
        std::vector<char> got(all + 1);
        EXPECT_EQ(r.read(got.data(), int64_t(got.size())), int64_t(all)) << c.name;
        got.resize(all);
        EXPECT_TRUE(got == want) << c.name;
        EXPECT_FALSE(r.failed()) << c.name;
    }
}

namespace {

// A stream over bytes in memory that notes where each read of it lands.
class NotingBuf : public std::streambuf {
public:
    explicit NotingBuf(std::string bytes) : m_bytes(std::move(bytes))
    {
        setg(&m_bytes[0], &m_bytes[0], &m_bytes[0] + m_bytes.size());
    }
    std::vector<std::pair<const char *, std::streamsize>> reads;

protected:
    std::streamsize xsgetn(char *s, std::streamsize n) override
    {
        reads.emplace_back(s, n);
        return std::streambuf::xsgetn(s, n);
    }

private:
    std::string m_bytes;
};

} // namespace

TEST(UndoStreams, PixelBlocksReadBackIntoTheRunsTheyFillWholeBlocksStraightIn)
{
    // Three blocks and a part of RGB pixels, read back as single pixels and
    // runs that start and end inside blocks and on their edges. A block a
    // run takes whole lands in the run's memory, not in the block buffer.
    constexpr int bpp = 3;
    const size_t perBlock = size_t(kUndoBlockSize / bpp), count = 3 * perBlock + 100;
    const std::vector<char> raw = noise(count * bpp, 21);
    std::vector<uint8_t> pixels(raw.begin(), raw.end());
    std::ostringstream os;
    std::vector<uint8_t> buffer(kUndoBlockSize);
    PixelBlockWriter w(os, buffer.data(), bpp);
    w.putRun(pixels.data(), int(count));
    w.flush();
    const std::string file = os.str();

    struct Case {
        size_t single; // pixels read one at a time first
        size_t run;    // then one run of these
    };
    for (const Case c : {Case{0, count}, Case{1, count - 1}, Case{perBlock, count - perBlock},
                         Case{perBlock - 1, 2 * perBlock + 2}, Case{5, perBlock - 5}}) {
        NotingBuf sb(file);
        std::istream is(&sb);
        PixelBlockReader r(is, buffer.data(), bpp);
        std::vector<uint8_t> got((c.single + c.run) * bpp);
        for (size_t i = 0; i < c.single; ++i)
            ASSERT_TRUE(r.get(got.data() + i * bpp)) << c.single;
        sb.reads.clear();
        uint8_t *run = got.data() + c.single * bpp;
        ASSERT_TRUE(r.getRun(run, c.run)) << c.single;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), pixels.begin())) << c.single << " " << c.run;
        // The blocks that lie in the run whole.
        size_t whole = 0;
        for (size_t b = 0; b * perBlock < count; ++b)
            whole += b * perBlock >= c.single && std::min((b + 1) * perBlock, count) <= c.single + c.run;
        size_t straight = 0;
        for (const auto &rd : sb.reads)
            if (rd.second > 4 && rd.first >= reinterpret_cast<const char *>(run) &&
                rd.first < reinterpret_cast<const char *>(run + c.run * bpp))
                ++straight;
        EXPECT_EQ(straight, whole) << c.single << " " << c.run;
        EXPECT_FALSE(r.failed());
    }

    // Damage ends the stream before the pixels it would give: a short last
    // block, a length of 0, a length past a block.
    auto damaged = [&](std::string f) {
        NotingBuf sb(std::move(f));
        std::istream is(&sb);
        PixelBlockReader r(is, buffer.data(), bpp);
        std::vector<uint8_t> got(count * bpp);
        return r.getRun(got.data(), count);
    };
    EXPECT_FALSE(damaged(file.substr(0, file.size() - 1)));
    std::string zero = file, large = file;
    std::memset(&zero[0], 0, 4);
    large[2] = 1; // 65536 + the length
    EXPECT_FALSE(damaged(zero));
    EXPECT_FALSE(damaged(large));
}

TEST(UndoStreams, PixelBlocksAreTheSameHoweverThePixelsComeInRuns)
{
    // Blocks are full but the last, whatever runs the pixels come in: runs
    // of one pixel, short runs (a shape's), runs that end on a block's edge
    // or cross it, and a run past a whole block give the bytes of one run.
    for (const int bpp : {1, 3, 4}) {
        const int perBlock = kUndoBlockSize / bpp;
        const struct {
            const char *name;
            std::vector<int> lengths; // taken in turn until the pixels end
        } cases[] = {
            {"single pixels", {1}},
            {"short runs", {7, 1, 12, 3, 30}},
            {"on the edges", {perBlock - 2, 1, 1, perBlock}},
            {"across the edges", {perBlock - 1, 2, perBlock + 5, 3}},
        };
        const size_t count = size_t(3 * perBlock + 17);
        const std::vector<char> raw = noise(count * size_t(bpp), 5);
        const std::vector<uint8_t> pixels(raw.begin(), raw.end());
        std::vector<uint8_t> buffer(kUndoBlockSize);
        std::ostringstream whole;
        PixelBlockWriter one(whole, buffer.data(), bpp);
        one.putRun(pixels.data(), int(count));
        one.flush();
        for (const auto &c : cases) {
            std::ostringstream os;
            PixelBlockWriter w(os, buffer.data(), bpp);
            for (size_t at = 0, k = 0; at < count; ++k) {
                const size_t n = std::min(size_t(c.lengths[k % c.lengths.size()]), count - at);
                w.putRun(pixels.data() + at * size_t(bpp), int(n));
                at += n;
            }
            w.flush();
            EXPECT_TRUE(os.str() == whole.str()) << c.name << ", " << bpp << " bytes a pixel";
        }
    }
}

TEST(UndoStreams, ReadersAtOnceShareTheKeptUnpackThreadsAndEachGetsItsOwnBytes)
{
    // Four large records read back at the same time, twice each: every
    // reader gets its own file's bytes, and the threads that unpack their
    // members are started once and kept, not started for every batch.
    testsupport::TempDir dir;
    std::vector<std::vector<char>> data;
    for (unsigned i = 0; i < 4; ++i) {
        std::vector<char> bytes = noise(18 * UndoGzWriteBuf::kChunkBytes + 77 * i, 40 + i);
        // Repeats too, so that members are compressed, not stored.
        for (size_t at = 0; at < bytes.size(); at += 3)
            bytes[at] = char(at / 4096);
        writeRecord(dir.file("r" + std::to_string(i)), {}, bytes);
        data.push_back(std::move(bytes));
    }
    auto readAll = [&](unsigned i) {
        UndoGzReader r;
        if (!r.open(dir.file("r" + std::to_string(i))))
            return false;
        std::vector<char> got(data[i].size() + 1);
        return r.read(got.data(), int64_t(got.size())) == int64_t(data[i].size()) && !r.failed() &&
               std::equal(data[i].begin(), data[i].end(), got.begin());
    };
    ASSERT_TRUE(readAll(0));
    const int64_t started = undoUnpackThreadsStarted();
    EXPECT_LE(started, int64_t(std::max(1u, std::thread::hardware_concurrency())));
    for (int round = 0; round < 2; ++round) {
        bool ok[4] = {};
        std::vector<std::thread> readers;
        for (unsigned i = 0; i < 4; ++i)
            readers.emplace_back([&, i] { ok[i] = readAll(i); });
        for (std::thread &t : readers)
            t.join();
        for (unsigned i = 0; i < 4; ++i)
            EXPECT_TRUE(ok[i]) << "reader " << i << " round " << round;
    }
    EXPECT_EQ(undoUnpackThreadsStarted(), started);
}

TEST(UndoStreams, RecordsCompressedNowAndInTheBackgroundShareThreadsKeptForTheNext)
{
    // Records of 12 chunks compressed as they are written, and records of
    // 20 stored first and compressed by background rewrites: 128 chunks in
    // all, on threads kept from one chunk to the next (a set for each kind
    // of work, as many as the cores but one at most, 8 at most), not on a
    // thread started for each chunk. Every file reads back as written.
    setUndoStoredFirstBytes(int64_t(8) << 20);
    testsupport::TempDir dir;
    const int64_t used = undoDeflateThreadsUsed();
    const int rewritten = undoRecordRewritesDone();
    std::vector<std::vector<char>> data;
    for (unsigned i = 0; i < 8; ++i) {
        std::vector<char> bytes = noise((i % 2 ? 20 : 12) * UndoGzWriteBuf::kChunkBytes, 90 + i);
        for (size_t at = 0; at < bytes.size(); at += 3)
            bytes[at] = char(at / 4096);
        writeRecord(dir.file("r" + std::to_string(i)), {}, bytes);
        data.push_back(std::move(bytes));
    }
    finishUndoRecordRewrites();
    setUndoStoredFirstBytes(0);
    EXPECT_EQ(undoRecordRewritesDone() - rewritten, 4);
    EXPECT_LE(undoDeflateThreadsUsed() - used, int64_t(2 * UndoGzWriteBuf::kMaxCompressing));
    for (unsigned i = 0; i < 8; ++i) {
        UndoGzReader r;
        ASSERT_TRUE(r.open(dir.file("r" + std::to_string(i)))) << i;
        std::vector<char> got(data[i].size() + 1);
        EXPECT_EQ(r.read(got.data(), int64_t(got.size())), int64_t(data[i].size())) << i;
        EXPECT_FALSE(r.failed()) << i;
        got.pop_back();
        EXPECT_TRUE(got == data[i]) << i;
    }
}

TEST(UndoStreams, ALargeRecordIsReadThroughABufferThatIsNotSetFirst)
{
    // Every byte of the read buffers is read in before it is looked at: the
    // reader's open touches none of their 5 MiB (1,280 pages when they were
    // set first; the sanitizers' own bookkeeping takes some 300). Fresh pages
    // for every large block, so that a touch shows.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    testsupport::TempDir dir;
    const std::string path = dir.file("large");
    const std::vector<char> data = noise(size_t(UndoRecordWriter::kFastRecordBytes) + 4096, 8);
    {
        // Stored: the file is as large as the bytes.
        setUndoStoredFirstBytes(int64_t(1) << 20);
        holdUndoRecordRewrites(true);
        UndoRecordWriter w;
        ASSERT_TRUE(w.open(path, int64_t(data.size())));
        w.write(data.data(), int64_t(data.size()));
        ASSERT_TRUE(w.close());
    }
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    {
        UndoGzIStream is(path);
        getrusage(RUSAGE_THREAD, &after);
        ASSERT_TRUE(is.is_open());
        std::vector<char> back(data.size());
        EXPECT_TRUE(is.read(back.data(), std::streamsize(back.size())));
        EXPECT_EQ(back, data);
    }
    EXPECT_LT(after.ru_minflt - before.ru_minflt, 640);
    holdUndoRecordRewrites(false);
    finishUndoRecordRewrites();
    setUndoStoredFirstBytes(0);
}

TEST(UndoStreams, ASmallRecordFileIsReadInAFewReads)
{
    // Files that compress small are read in reads as large as the
    // reader's buffers, not in zlib's 8 KiB ones: a record cut in chunks
    // member by member, one whole zlib member through a buffer that fits.
    auto readCalls = [] {
        std::ifstream f("/proc/self/io");
        std::string key;
        int64_t v = 0;
        while (f >> key >> v)
            if (key == "syscr:")
                return v;
        return int64_t(-1);
    };
    if (readCalls() < 0)
        GTEST_SKIP() << "no /proc/self/io to count reads";
    testsupport::TempDir dir;
    struct Case {
        const char *name;
        size_t bytes;
        int64_t readBytes; // what one read takes at least
    } const cases[] = {
        {"chunks", 16 * UndoGzWriteBuf::kChunkBytes + 3, int64_t(UndoGzWriteBuf::kChunkBytes)},
        {"one zlib member", size_t(UndoRecordWriter::kFastRecordBytes) - 1000, int64_t(1) << 17},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> bytes = noise(c.bytes, 11);
        for (size_t at = 0; at < bytes.size(); ++at)
            if (at % 8 != 0)
                bytes[at] = char(at / 1024);
        const std::string path = dir.file(c.name);
        writeRecord(path, {}, bytes);
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        ASSERT_LT(int64_t(st.st_size), UndoGzReader::kZlibBelowBytes);
        std::vector<char> got(bytes.size() + 1);
        const int64_t before = readCalls();
        {
            UndoGzReader r;
            ASSERT_TRUE(r.open(path));
            EXPECT_EQ(r.read(got.data(), int64_t(got.size())), int64_t(bytes.size()));
            EXPECT_FALSE(r.failed());
        }
        const int64_t reads = readCalls() - before;
        EXPECT_LE(reads, 4 + int64_t(st.st_size) / c.readBytes) << st.st_size << " bytes";
        got.pop_back();
        EXPECT_EQ(got, bytes);
    }
}
