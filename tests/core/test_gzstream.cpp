/*
 * Checks the gzip streams: when buffered bytes reach zlib, what closing or destruction leaves on
 * disk, which open modes are refused, and how reading behaves across buffer borders and on a cut
 * file. The wrapped gzwrite records the length of a write, and gunzip() reads files back with
 * zlib's own calls, so those checks do not depend on the input stream. Each test works in a
 * temporary directory of its own.
 */
#include "core/BinaryStreamWrapper.h"
#include "core/gzstream.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <sys/stat.h>
#include <vector>

// gzwrite is wrapped at link time so the tests can see each call into zlib.
extern "C" int __real_gzwrite(gzFile file, voidpc buf, unsigned len);
// Lengths pile up from test to test, so a test must clear the list before counting.
static std::vector<unsigned> g_writes;
extern "C" int __wrap_gzwrite(gzFile file, voidpc buf, unsigned len)
{
    g_writes.push_back(len);
    return __real_gzwrite(file, buf, len);
}

namespace {

bool exists(const std::string &p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

std::string gunzip(const std::string &path)
{
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f)
        return "<cannot open>";
    std::string out;
    char buf[1024];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0)
        out.append(buf, size_t(n));
    // gzread gives 0 at the end and -1 on an error, and gzclose can still report a failure, so
    // both results must be good before the bytes count.
    const bool clean = n == 0 && gzclose(f) == Z_OK;
    return clean ? out : "<damaged>";
}

} // namespace

TEST(GzStream, PutAreaHolds302BytesThenOneWriteOf303)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("a.gz");
    g_writes.clear();
    {
        ogzstream out(path.c_str());
        ASSERT_TRUE(out.good());
        for (int i = 0; i < 302; ++i)
            out.put(char('a' + i % 26));
        EXPECT_TRUE(g_writes.empty());
        // The 303rd character finds the put area full and goes out with the 302 before it in a
        // single call. The one after it waits in the buffer until close() writes it, hence the
        // second length of 1.
        out.put('!');
        ASSERT_EQ(g_writes.size(), 1u);
        EXPECT_EQ(g_writes[0], 303u);
        out.put('?');
        out.close();
        EXPECT_TRUE(out.good());
        ASSERT_EQ(g_writes.size(), 2u);
        EXPECT_EQ(g_writes[1], 1u);
    }
    const std::string back = gunzip(path);
    ASSERT_EQ(back.size(), 304u);
    EXPECT_EQ(back.substr(302), "!?");
}

TEST(GzStream, DestructorWithoutCloseLeavesCompleteFile)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("b.gz");
    std::string data;
    // 7 and 256 share no factor, so the data runs through all 256 byte values, zero included.
    for (int i = 0; i < 5000; ++i)
        data += char(i * 7);
    {
        ogzstream out(path.c_str());
        out.write(data.data(), std::streamsize(data.size()));
    }
    EXPECT_EQ(gunzip(path), data);
}

TEST(GzStream, InvalidModesSetBadbitAndCreateNoFile)
{
    testsupport::TempDir dir;
    const std::ios::openmode modes[] = {
        std::ios::in | std::ios::out,
        std::ios::out | std::ios::app,
        std::ios::out | std::ios::ate,
    };
    int k = 0;
    for (auto m : modes) {
        const std::string path = dir.file("m" + std::to_string(k++) + ".gz");
        ogzstream out(path.c_str(), m);
        EXPECT_TRUE(out.bad());
        EXPECT_FALSE(out.rdbuf()->is_open());
        // A stream with badbit set ignores output, so the file must still be absent after this.
        out << "ignored";
        EXPECT_FALSE(exists(path));
    }
    igzstream missing(dir.file("none.gz").c_str());
    EXPECT_TRUE(missing.bad());
    EXPECT_EQ(missing.get(), EOF);
}

TEST(GzStream, ReadBackThroughRefillsWithUnget)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("c.gz");
    std::string data;
    for (int i = 0; i < 1000; ++i)
        data += char('A' + i % 23);
    {
        ogzstream out(path.c_str());
        out << data;
    }
    igzstream in(path.c_str());
    ASSERT_TRUE(in.good());
    // 299 bytes per refill: read exactly one buffer, then cross into the next.
    std::string got(299, '\0');
    in.read(&got[0], 299);
    ASSERT_EQ(got, data.substr(0, 299));
    EXPECT_EQ(in.get(), data[299]); // refill happens here
    // 300 characters have been read, so four steps back end at index 296. Three of the four lie in
    // the earlier buffer, so a refill has to keep the tail of the old data.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(in.unget().good()) << i;
    EXPECT_EQ(in.get(), data[296]);
    std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(rest, data.substr(297));
}

TEST(GzStream, BinaryWrappersOverGzip)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("d.gz");
    {
        ogzstream out(path.c_str());
        BinaryOStreamWrapper w(out);
        w.writeInt32(-7);
        w.writeVarInt(-100);
        w.writeZeros(9000);
        w.writeFixedString("end", 5);
    }
    igzstream in(path.c_str());
    BinaryIStreamWrapper r(in);
    int32_t a = 0;
    int64_t b = 0;
    std::string s;
    EXPECT_TRUE(r.readInt32(a));
    EXPECT_TRUE(r.readVarInt(b));
    EXPECT_TRUE(r.skip(9000));
    EXPECT_TRUE(r.readFixedString(s, 5));
    EXPECT_EQ(a, -7);
    EXPECT_EQ(b, -100);
    // The string is padded with zeros to 5 bytes. The length is given here because the literal
    // would otherwise end at its first zero.
    EXPECT_EQ(s, std::string("end\0\0", 5));
    EXPECT_FALSE(r.skip(1));
}

TEST(GzStream, TruncatedFileEndsReadingEarly)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("e.gz");
    std::string data(20000, 'x');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char((i * 2654435761u) >> 13);
    {
        // The inner scope destroys the stream, so the file is complete before it is read and
        // halved.
        ogzstream out(path.c_str());
        out << data;
    }
    std::vector<unsigned char> bytes = testsupport::readFile(path);
    bytes.resize(bytes.size() / 2);
    ASSERT_TRUE(testsupport::writeFile(path, bytes));
    igzstream in(path.c_str());
    BinaryIStreamWrapper r(in);
    std::string s;
    EXPECT_FALSE(r.readFixedString(s, data.size()));
}
