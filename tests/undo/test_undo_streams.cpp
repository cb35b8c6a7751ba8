// The gzip streams of record files: chunks compressed on worker threads read
// back as one stream, large and small reads alike, each chunk the member one
// deflate call gives, and failed writes seen.
#include "UndoTestUtil.h"

#include "document/UndoFiles.h"
#include "file_size_limit.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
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
    // A file where a folder should be.
    ASSERT_TRUE(testsupport::writeFile(dir.file("plain"), std::string("x")));
    UndoGzOStream os(dir.file("plain/record"));
    EXPECT_FALSE(os.is_open());
    EXPECT_TRUE(os.fail());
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
