/*
 * Checks the QDataStream form of KanvoxImage: its exact byte layout, a round trip at four depths,
 * and the refusal of malformed input. The form is a 16-byte header of width, height, depth and
 * colour count, then a 3072-byte colour block, then the pixel rows. writeImage and readImage go
 * through the stream operators, while header builds the same form by hand so that its fields can
 * contradict each other or the data that follows.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>

#include <cstring>

#include "image/KanvoxImage.h"

namespace {

QByteArray writeImage(const KanvoxImage& img)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << img;
    return bytes;
}

// The status is taken after the read, so a caller can tell a refused stream from a null image that
// was read without error.
KanvoxImage readImage(const QByteArray& bytes, QDataStream::Status* status = nullptr)
{
    QDataStream in(bytes);
    KanvoxImage img;
    in >> img;
    if (status)
        *status = in.status();
    return img;
}

// Nothing is checked here, so impossible sizes and counts pass through as given. The block is all
// zero and each pixel byte is 5. The appends go straight to the array, so they must follow the
// last write through `out`.
QByteArray header(qint32 w, qint32 h, qint32 depth, qint32 colours, int pixelBytes)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << w << h << depth << colours;
    bytes.append(QByteArray(3072, '\0'));
    bytes.append(QByteArray(pixelBytes, '\x05'));
    return bytes;
}

}  // namespace

TEST(ImageStream, LayoutOfTheWrittenForm)
{
    KanvoxImage img;
    ASSERT_TRUE(img.create(3, 2, 8));
    QRgb table[2] = {0xFF102030u, 0x80405060u};
    img.setColorTable(table, 2);
    // Fills the separate RGB map from the colour table; the bytes checked from offset 1036 on come
    // from it.
    img.updateRgbColorMap();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            img.setPixel(x, y, uint32_t((x + y) & 1));
    QByteArray bytes = writeImage(img);
    // Rows of 3 bytes are stored without padding, hence 6 pixel bytes for two rows.
    ASSERT_EQ(bytes.size(), 16 + 3072 + 6);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    // Big-endian header by default.
    const uint8_t head[16] = {0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 8, 0, 0, 0, 2};
    EXPECT_EQ(std::memcmp(p, head, 16), 0);
    const uint8_t* block = p + 16;
    // Colour entry 1 as B, G, R, A.
    EXPECT_EQ(block[4], 0x60);
    // 0x80405060 has alpha 80, red 40, green 50 and blue 60, so the blue byte comes first in the
    // stream.
    EXPECT_EQ(block[5], 0x50);
    EXPECT_EQ(block[6], 0x40);
    EXPECT_EQ(block[7], 0x80);
    // numColors and rowsAllocated little-endian after the table.
    EXPECT_EQ(block[1024], 2);
    EXPECT_EQ(block[1028], 2);
    EXPECT_EQ(block[1032], 0);
    // RGB map.
    EXPECT_EQ(block[1036], 0x10);
    // The map follows the 256 * 4 table bytes and three 4-byte fields, 1024 + 12 = 1036. It has 3
    // bytes per colour as R, G, B, so offset 5 is the blue of entry 1.
    EXPECT_EQ(block[1036 + 5], 0x60);
    const uint8_t pix[6] = {0, 1, 0, 1, 0, 1};
    EXPECT_EQ(std::memcmp(block + 3072, pix, 6), 0);
}

TEST(ImageStream, RoundTripEachDepth)
{
    for (int depth : {1, 8, 24, 32}) {
        KanvoxImage img;
        ASSERT_TRUE(img.create(5, 3, depth));
        for (int i = 0; i < img.bytesPerLine() * 3; ++i)
            img.bits()[i] = uint8_t(i * 7 + 1);
        // Three colours are more than a 1-bit image can index, and 24 and 32 bits need none, yet
        // the count and entries must come back at every depth.
        QRgb table[3] = {1, 2, 3};
        img.setColorTableUnchecked(table, 3);
        KanvoxImage back = readImage(writeImage(img));
        ASSERT_FALSE(back.isNull()) << depth;
        EXPECT_EQ(back.type(), img.type());
        EXPECT_EQ(back.width(), 5);
        EXPECT_EQ(back.height(), 3);
        EXPECT_EQ(back.numColors(), 3);
        EXPECT_EQ(back.color(2), 3u);
        // Byte 8 is the blue of entry 2 (2 * 3 + 2), and colour 3 is 0x00000003.
        EXPECT_EQ(back.data()->rgbColorMap[8], 3);
        EXPECT_EQ(std::memcmp(back.bits(), img.bits(), size_t(img.bytesPerLine() * 3)), 0) << depth;
    }
    // A null image can be written too, and reads back as null.
    KanvoxImage null;
    EXPECT_TRUE(readImage(writeImage(null)).isNull());
}

TEST(ImageStream, HostileStreamsGiveNullImage)
{
    // Each entry breaks one rule. "pixels missing" needs 4 * 4 * 4 = 64 bytes and has 63. The huge
    // size would need 1.6e19 bytes, beyond a signed 64-bit count, and the long row 4e9 bytes,
    // beyond a signed 32-bit one. "short block" has the full header but only 100 of the 3072 block
    // bytes. The last entry passes its length because the zero bytes would otherwise end the
    // string.
    struct Case {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"depth 16", header(2, 2, 16, 0, 64)},
        {"depth 0 with size", header(2, 2, 0, 0, 64)},
        {"257 colours", header(2, 2, 8, 257, 4)},
        {"negative colours", header(2, 2, 8, -1, 4)},
        {"zero width", header(0, 2, 8, 0, 4)},
        {"negative height", header(2, -2, 8, 0, 4)},
        {"pixels missing", header(4, 4, 32, 0, 63)},
        {"huge size, few bytes", header(2000000000, 2000000000, 32, 0, 16)},
        {"row beyond 32 bits", header(1000000000, 1, 32, 0, 16)},
        {"short block", header(2, 2, 8, 0, 0).left(16 + 100)},
        {"short header", QByteArray("\0\0\0", 3)},
    };
    for (const Case& c : cases) {
        QDataStream::Status status = QDataStream::Ok;
        KanvoxImage img = readImage(c.bytes, &status);
        EXPECT_TRUE(img.isNull()) << c.what;
        // A null result alone is not enough, since a written null image gives that as well; the
        // stream must also report the error.
        EXPECT_NE(status, QDataStream::Ok) << c.what;
    }
    // The well-formed counterpart is accepted.
    KanvoxImage ok = readImage(header(4, 4, 32, 0, 64));
    EXPECT_FALSE(ok.isNull());
    // With 64 bytes, one more than the refused case, the last pixel is complete and consists of
    // four bytes of 5.
    EXPECT_EQ(ok.pixel(3, 3), 0x05050505u);
}
