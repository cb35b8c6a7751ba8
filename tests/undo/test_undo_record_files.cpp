// Layer-data records large enough to be written in chunks on threads: what
// they hold is what the one-member zlib writer wrote before, and a record
// that writer made (rewritten here with zlib's own gzip writer) undoes and
// redoes the same as one of the chunked writer.
#include "UndoTestUtil.h"

#include "document/UndoFiles.h"
#include "image/MaskUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include <zlib.h>

using namespace undotest;

namespace {

// Pixels that hardly compress, with a flat band that does.
void paintNoise(KanvoxImage &img, unsigned seed)
{
    for (int y = 0; y < img.height(); ++y) {
        uint8_t *row = img.scanLine(y);
        for (int i = 0; i < img.bytesPerLine(); ++i) {
            seed = seed * 1103515245u + 12345u;
            row[i] = y % 50 < 10 ? uint8_t(7) : uint8_t(seed >> 23);
        }
    }
    if (img.type() == CMAP)
        for (int y = 0; y < img.height(); ++y)
            for (int i = 0; i < img.bytesPerLine(); ++i)
                img.scanLine(y)[i] &= 15;
}

// The record's file as the writer before the chunked one made it: one
// gzip member of its bytes at level 3.
void rewriteAsOneZlibMember(const QString &name)
{
    const std::vector<uint8_t> bytes = gunzipFile(name);
    ASSERT_FALSE(bytes.empty());
    gzFile g = gzopen(localPath(name).c_str(), "wb3");
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(gzwrite(g, bytes.data(), unsigned(bytes.size())), int(bytes.size()));
    ASSERT_EQ(gzclose(g), Z_OK);
}

// Gzip members in the file, counted by their headers' places as zlib
// finds them.
int memberCount(const QString &name)
{
    FILE *f = std::fopen(localPath(name).c_str(), "rb");
    if (!f)
        return -1;
    std::vector<char> file;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        file.insert(file.end(), buf, buf + n);
    std::fclose(f);
    int members = 0;
    size_t at = 0;
    std::vector<char> out(1 << 16);
    while (at < file.size()) {
        z_stream z{};
        inflateInit2(&z, 15 + 16);
        z.next_in = reinterpret_cast<Bytef *>(file.data() + at);
        z.avail_in = uInt(file.size() - at);
        int r;
        do {
            z.next_out = reinterpret_cast<Bytef *>(out.data());
            z.avail_out = uInt(out.size());
            r = inflate(&z, Z_NO_FLUSH);
        } while (r == Z_OK);
        at = file.size() - z.avail_in;
        inflateEnd(&z);
        if (r != Z_STREAM_END)
            return -1;
        ++members;
    }
    return members;
}

struct Change {
    const char *name;
    int depth, side;
    bool mirror;
    std::function<void(Fixture &)> setUp;
    // Makes the recorded change.
    std::function<void(Fixture &)> run;
};

void diagonal(Fixture &f)
{
    f.doc.mirrorDiagonalCurrentLayer(0);
}

// A floating layer with a mask over part of the main image.
void addMaskedLayer(Fixture &f)
{
    KanvoxImage img;
    ASSERT_TRUE(img.create(1300, 900, 24));
    paintNoise(img, 5);
    QImage mask = newMonoMask(1300, 900);
    mask.fill(0);
    for (int y = 100; y < 800; ++y)
        for (int x = 50; x < 1200; x += 3)
            mask.setPixel(x, y, 1);
    ASSERT_TRUE(f.doc.createNewLayer(img, &mask, 40, 30));
}

const Change kChanges[] = {
    {"diagonal mirror, indexed", 8, 2100, true, nullptr, diagonal},
    {"diagonal mirror, RGB", 24, 1200, true, nullptr, diagonal},
    {"diagonal mirror, RGBA", 32, 1100, true, nullptr, diagonal},
    {"delete of a masked layer", 24, 1400, false, addMaskedLayer,
     [](Fixture &f) {
         f.doc.putUndoStack(DeleteLayer);
         f.doc.deleteLayer(1);
     }},
    // Merged, and redone, by the window's transparency mode.
    {"merge of a masked layer", 24, 1400, false, addMaskedLayer,
     [](Fixture &f) {
         f.doc.flattenCurrentLayer();
     }},
};

} // namespace

TEST(UndoRecordFiles, ChunkedAndOneMemberRecordsUndoAndRedoTheSame)
{
    for (const Change &c : kChanges) {
        for (bool oneMember : {false, true}) {
            const std::string what = std::string(c.name) + (oneMember ? ", one zlib member" : ", chunked");
            Fixture f(c.side, c.side, c.depth, true);
            Layer *main = f.doc.mainLayer;
            paintNoise(main->imageBuf, 3);
            main->origBuf = main->imageBuf.clone();
            if (c.setUp)
                c.setUp(f);
            const std::string before = documentSnapshot(f.doc);
            const std::vector<uint8_t> mainPixels = imageBytes(main->origBuf);
            c.run(f);
            const std::string after = documentSnapshot(f.doc);
            ASSERT_NE(after, before) << what;
            ASSERT_FALSE(f.store.undoStack.empty()) << what;
            const QString name = f.store.undoStack.back()->as<LayerUndoData>()->fileName;
            // The chunked writer wrote it, and any gzip reader reads it.
            EXPECT_GT(memberCount(name), 4) << what;
            if (c.mirror) {
                // The record of the mirror: the colour table, then the image
                // as it was.
                const std::vector<uint8_t> bytes = gunzipFile(name);
                ASSERT_GE(bytes.size(), mainPixels.size()) << what;
                EXPECT_TRUE(std::equal(mainPixels.begin(), mainPixels.end(), bytes.end() - long(mainPixels.size())))
                    << what;
                EXPECT_EQ(bytes.size(), mainPixels.size() + 4 * size_t(main->origBuf.numColors())) << what;
            }
            if (oneMember)
                rewriteAsOneZlibMember(name);
            f.store.undoStep();
            EXPECT_EQ(documentSnapshot(f.doc), before) << what;
            ASSERT_FALSE(f.store.redoStack.empty()) << what;
            const QString redoName = f.store.redoStack.back()->as<LayerUndoData>()->fileName;
            if (oneMember && memberCount(redoName) > 0)
                rewriteAsOneZlibMember(redoName);
            f.store.redoStep();
            EXPECT_EQ(documentSnapshot(f.doc), after) << what;
            f.store.undoStep();
            EXPECT_EQ(documentSnapshot(f.doc), before) << what;
        }
    }
}
