// What Save and Save As write, the heap they take on the way, and what a
// failed write leaves. Counts the heap of each save (heap_peak.h), so it is
// a program of its own.
#include "SaveTestUtil.h"

#include "heap_peak.h"

#include "document/KanvoxDoc.h"
#include "files/ImageFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

using namespace savetest;
using wintest::ModalAnswerer;

namespace {

// How a design file is stored; the window makes its own image type of it.
enum class Stored { Palette, Grey, Bilevel, Rgb, Rgba };

// Five colours (one translucent when stored with alpha) in square blocks
// of the given side, chosen by a hash of the block.
QImage designImage(Stored kind, int w, int h, int block = 1)
{
    const QRgb colours[5] = {qRgb(240, 235, 220), qRgb(140, 30, 40), qRgb(30, 60, 110), qRgba(200, 160, 20, 120),
                             qRgb(0, 0, 0)};
    QImage rgba(w, h, kind == Stored::Rgba ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t hash = (uint32_t(x / block) * 73856093u) ^ (uint32_t(y / block) * 19349663u);
            const QRgb c = colours[(hash >> 3) % 5];
            rgba.setPixel(x, y, kind == Stored::Rgba ? c : c | 0xff000000u);
        }
    switch (kind) {
    case Stored::Palette: return rgba.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    case Stored::Grey: return rgba.convertToFormat(QImage::Format_Grayscale8);
    case Stored::Bilevel: return rgba.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    case Stored::Rgb: return rgba.convertToFormat(QImage::Format_RGB32);
    case Stored::Rgba: break;
    }
    return rgba;
}

QString writeStored(Stored kind, int w, int h, int block = 1)
{
    const QString path = freshFolder(QStringLiteral("stored")) + QStringLiteral("/design.png");
    EXPECT_TRUE(designImage(kind, w, h, block).save(path, "PNG"));
    return path;
}

// The suffixes the save dialog offers for the document's image type.
QStringList offeredSuffixes(int imageType)
{
    if (imageType == TRUE_COL)
        return {"png", "jpg", "webp", "tif", "bmp"};
    if (imageType == RGBA)
        return {"png", "webp", "tif"};
    return {"png", "gif", "tif", "bmp"};
}

enum class Layers { One, Floating, HiddenFloating };

// Puts a floating layer of another type over part of the design.
void addFloatingLayer(KanvoxApp* w, Layers layers)
{
    if (layers == Layers::One)
        return;
    KanvoxDoc* doc = w->document();
    ASSERT_TRUE(doc->loadLayerFile(writeStored(Stored::Rgb, 17, 11)));
    ASSERT_EQ(doc->count, 2);
    doc->layers[1]->hidden = layers == Layers::HiddenFloating;
}

KanvoxImage copyOf(const KanvoxImage& image)
{
    return image.clone();
}

bool samePixels(const KanvoxImage& a, const KanvoxImage& b)
{
    if (a.type() != b.type() || a.width() != b.width() || a.height() != b.height() ||
        a.numColors() != b.numColors())
        return false;
    for (int i = 0; i < std::min(a.numColors(), 256); ++i)
        if (a.color(i) != b.color(i))
            return false;
    const int64_t rowBytes = (int64_t(a.width()) * KanvoxImageData::depthOf(a.type()) + 7) / 8;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.scanLine(y), b.scanLine(y), size_t(rowBytes)) != 0)
            return false;
    return true;
}

// Everything a layer's record holds that saving must leave alone: each
// field of its working and committed images (the name apart, which follows
// the file) and the layer's own marks and colours. The names of the fields
// that differ, empty when none does.
struct LayerRecord {
    KanvoxImage image, committed;
    std::vector<uint8_t> transparent, protectedMarks;
    QRgb fgCol = 0, bgCol = 0;
    int fgNum = 0, bgNum = 0;
    QRect pos;
    bool hidden = false;

    explicit LayerRecord(const Layer& l)
        : image(l.imageBuf.clone()), committed(l.origBuf.clone()),
          transparent(std::begin(l.transColors), std::end(l.transColors)),
          protectedMarks(std::begin(l.protectedColors), std::end(l.protectedColors)), fgCol(l.fgCol),
          bgCol(l.bgCol), fgNum(l.fgNum), bgNum(l.bgNum), pos(l.pos), hidden(l.hidden)
    {
    }
};

std::string imageDiff(const char* which, const KanvoxImage& a, const KanvoxImage& b)
{
    const KanvoxImageData* x = a.data();
    const KanvoxImageData* y = b.data();
    std::string out;
    auto differs = [&](bool d, const char* field) {
        if (d)
            out += std::string(" ") + which + "." + field;
    };
    differs(x->type != y->type, "type");
    differs(x->width != y->width || x->height != y->height, "size");
    differs(x->bytesPerLine != y->bytesPerLine, "bytesPerLine");
    differs(x->rowsAllocated != y->rowsAllocated, "rowsAllocated");
    differs(x->nullFlag != y->nullFlag, "null");
    differs(x->numColors != y->numColors, "numColors");
    differs(std::memcmp(x->colorTable, y->colorTable, sizeof x->colorTable) != 0, "colorTable");
    differs(std::memcmp(x->rgbColorMap, y->rgbColorMap, sizeof x->rgbColorMap) != 0, "rgbColorMap");
    differs(std::memcmp(x->usageIndex, y->usageIndex, sizeof x->usageIndex) != 0 ||
                std::memcmp(x->usageCount, y->usageCount, sizeof x->usageCount) != 0,
            "usage");
    differs(x->xResolution != y->xResolution || x->yResolution != y->yResolution, "resolution");
    differs(x->xMultiplier != y->xMultiplier || x->yMultiplier != y->yMultiplier, "multipliers");
    differs(x->savedCount != y->savedCount, "savedCount");
    const bool samePixels = x->byteCount() == y->byteCount() && !x->pixels == !y->pixels &&
                            (!x->pixels || std::memcmp(x->pixels, y->pixels, size_t(x->byteCount())) == 0);
    differs(!samePixels, "pixels");
    return out;
}

std::string recordDiff(const LayerRecord& before, const Layer& after)
{
    const LayerRecord now(after);
    std::string out = imageDiff("image", before.image, now.image) +
                      imageDiff("committed", before.committed, now.committed);
    auto differs = [&](bool d, const char* field) {
        if (d)
            out += std::string(" ") + field;
    };
    differs(before.transparent != now.transparent, "transColors");
    differs(before.protectedMarks != now.protectedMarks, "protectedColors");
    differs(before.fgCol != now.fgCol || before.fgNum != now.fgNum, "foreground");
    differs(before.bgCol != now.bgCol || before.bgNum != now.bgNum, "background");
    differs(before.pos != now.pos, "pos");
    differs(before.hidden != now.hidden, "hidden");
    differs(now.image.data() == now.committed.data(), "image shares the committed record");
    return out;
}

} // namespace

// Save As and Save write what the flattened document writes, byte for byte,
// in every format the dialog offers for each image type, with one layer and
// with a floating layer shown or hidden; the layers stay as they were.
TEST(SaveFiles, WriteTheBytesOfTheFlattenedDocument)
{
    const struct {
        const char* name;
        Stored stored;
    } kinds[] = {{"palette", Stored::Palette}, {"grey", Stored::Grey}, {"bilevel", Stored::Bilevel},
                 {"rgb", Stored::Rgb},         {"rgba", Stored::Rgba}};
    const struct {
        const char* name;
        Layers layers;
    } stacks[] = {{"one layer", Layers::One}, {"floating", Layers::Floating}, {"hidden", Layers::HiddenFloating}};
    for (const auto& kind : kinds)
        for (const auto& stack : stacks) {
            auto probe = makeWindow();
            ASSERT_TRUE(load(probe.get(), writeStored(kind.stored, 45, 31)));
            const int type = probe->document()->mainLayer->imageBuf.type();
            for (const QString& suffix : offeredSuffixes(type)) {
                SCOPED_TRACE(std::string(kind.name) + ", " + stack.name + ", " + suffix.toStdString() +
                             ", type " + std::to_string(type));
                auto w = makeWindow();
                ASSERT_TRUE(load(w.get(), writeStored(kind.stored, 45, 31)));
                addFloatingLayer(w.get(), stack.layers);
                KanvoxDoc* doc = w->document();
                const KanvoxImage mainBefore = copyOf(doc->mainLayer->imageBuf);
                const QString folder = freshFolder(QStringLiteral("written"));
                const QString target = folder + "/saved." + suffix;
                {
                    ModalAnswerer answerer(press("OK", target));
                    w->slotFileSaveAs();
                    EXPECT_EQ(answerer.texts, QStringList());
                }
                KanvoxImage flat = doc->flattenedImage();
                const QString reference = folder + "/reference." + suffix;
                ASSERT_TRUE(saveImageFile(flat, reference));
                const QByteArray expected = bytesOf(reference);
                ASSERT_FALSE(expected.isEmpty());
                EXPECT_TRUE(bytesOf(target) == expected) << "Save As";
                ASSERT_TRUE(QFile::remove(target));
                ModalAnswerer answerer(press("OK"));
                EXPECT_TRUE(w->slotFileSave());
                EXPECT_TRUE(bytesOf(target) == expected) << "Save";
                EXPECT_TRUE(samePixels(doc->mainLayer->imageBuf, mainBefore));
                EXPECT_TRUE(samePixels(doc->mainLayer->origBuf, mainBefore));
                EXPECT_NE(doc->mainLayer->origBuf.data(), doc->mainLayer->imageBuf.data());
                EXPECT_EQ(doc->mainLayer->imageBuf.name(), target);
                EXPECT_EQ(doc->count, stack.layers == Layers::One ? 1 : 2);
            }
        }
}

// Save As and Save leave every layer's record as it was: a grey design
// (which opens colour-mapped) or a palette design, written from the layer
// itself (alone, or its floating layer hidden) or flattened with an RGB layer, an
// indexed layer of other colours or a piece of the design over it. Only the
// main layer's name and file follow the new file.
TEST(SaveFiles, LeaveEveryLayerAsItWas)
{
    enum class Floating { None, Hidden, Rgb, OtherColours, PieceOfTheDesign };
    const struct {
        const char* name;
        Stored stored;
    } kinds[] = {{"grey", Stored::Grey}, {"palette", Stored::Palette}};
    const struct {
        const char* name;
        Floating floating;
    } floatings[] = {{"one layer", Floating::None},
                     {"hidden piece of the design", Floating::Hidden},
                     {"rgb layer", Floating::Rgb},
                     {"indexed layer of other colours", Floating::OtherColours},
                     {"piece of the design", Floating::PieceOfTheDesign}};
    for (const auto& kind : kinds)
        for (const auto& floating : floatings) {
            SCOPED_TRACE(std::string(kind.name) + ", " + floating.name);
            auto w = makeWindow();
            ASSERT_TRUE(load(w.get(), writeStored(kind.stored, 45, 31)));
            KanvoxDoc* doc = w->document();
            Layer* main = doc->mainLayer;
            ASSERT_EQ(main->imageBuf.type(), CMAP);
            switch (floating.floating) {
            case Floating::None:
                break;
            case Floating::Hidden:
                ASSERT_TRUE(doc->createNewLayer(main->imageBuf.copy(0, 0, 14, 10), nullptr, 20, 12));
                doc->layers[1]->hidden = true;
                break;
            case Floating::Rgb:
                ASSERT_TRUE(doc->loadLayerFile(writeStored(Stored::Rgb, 17, 11)));
                break;
            case Floating::OtherColours: {
                KanvoxImage piece(main->imageBuf.owner());
                ASSERT_TRUE(piece.create(12, 9, 8));
                const QRgb colours[3] = {qRgb(10, 200, 30), qRgb(250, 120, 0), qRgb(90, 0, 160)};
                piece.setColorTable(colours, 3);
                for (int y = 0; y < 9; ++y)
                    for (int x = 0; x < 12; ++x)
                        piece.setPixel(x, y, uint32_t((x + y) % 3));
                ASSERT_TRUE(doc->createNewLayer(piece, nullptr, 5, 4));
                break;
            }
            case Floating::PieceOfTheDesign:
                ASSERT_TRUE(doc->createNewLayer(main->imageBuf.copy(0, 0, 14, 10), nullptr, 20, 12));
                break;
            }
            const bool floats = floating.floating != Floating::None;
            ASSERT_EQ(doc->count, floats ? 2 : 1);
            const Layer* layer = floats ? doc->layers[1] : nullptr;
            ASSERT_TRUE(!floats || layer->hidden == (floating.floating == Floating::Hidden));
            const LayerRecord mainBefore(*main), layerBefore(floats ? *layer : *main);
            const QString target = freshFolder(QStringLiteral("kept")) + "/saved.png";
            ModalAnswerer answerer(press("OK", target));
            w->slotFileSaveAs();
            ASSERT_TRUE(QFileInfo::exists(target));
            EXPECT_EQ(recordDiff(mainBefore, *main), "") << "Save As, main layer";
            if (floats)
                EXPECT_EQ(recordDiff(layerBefore, *layer), "") << "Save As, floating layer";
            EXPECT_TRUE(w->slotFileSave());
            EXPECT_EQ(recordDiff(mainBefore, *main), "") << "Save, main layer";
            if (floats)
                EXPECT_EQ(recordDiff(layerBefore, *layer), "") << "Save, floating layer";
            EXPECT_EQ(main->imageBuf.name(), target);
            EXPECT_EQ(main->origBuf.name(), target);
            EXPECT_EQ(main->filename, target);
            EXPECT_EQ(answerer.texts, QStringList());
        }
}

// A one-layer design is written from the layer itself, and Save As lets the
// old committed copy go before it makes the new one: neither takes more than
// a fraction of the design's pixels on top of the document. With a floating
// layer shown the flattened copy is the one more copy.
TEST(SaveFiles, TakeNoCopyOfAOneLayerDesign)
{
    const struct {
        const char* name;
        Stored stored;
        int type;
        Layers layers;
        double saveAsCopies, saveCopies; // the most, in design pixel bytes
    } cases[] = {
        {"palette", Stored::Palette, CMAP, Layers::One, 0.5, 0.5},
        {"rgb", Stored::Rgb, TRUE_COL, Layers::One, 0.5, 0.5},
        {"rgba", Stored::Rgba, RGBA, Layers::One, 0.5, 0.5},
        {"hidden floating layer", Stored::Palette, CMAP, Layers::HiddenFloating, 0.5, 0.5},
        {"floating layer", Stored::Palette, CMAP, Layers::Floating, 1.5, 1.5},
    };
    {
        // The toolkit's file dialog makes what it keeps for good the first
        // time it is shown.
        auto w = makeWindow();
        ASSERT_TRUE(load(w.get(), writeStored(Stored::Palette, 30, 20)));
        ModalAnswerer answerer(press("OK", freshFolder(QStringLiteral("first")) + "/first.png"));
        w->slotFileSaveAs();
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = makeWindow();
        // A design of large areas: the writer's own buffers stay small.
        ASSERT_TRUE(load(w.get(), writeStored(c.stored, 3000, 2000, 50)));
        addFloatingLayer(w.get(), c.layers);
        const Layer* main = w->document()->mainLayer;
        ASSERT_EQ(main->imageBuf.type(), c.type);
        const double pixelBytes = double(main->imageBuf.bytesPerLine()) * main->imageBuf.height();
        const QString folder = freshFolder(QStringLiteral("peak"));
        const QString target = folder + "/saved.png";
        ModalAnswerer answerer(press("OK", target));
        heappeak::start();
        w->slotFileSaveAs();
        const double saveAsPeak = double(heappeak::stop());
        ASSERT_TRUE(QFileInfo::exists(target));
        heappeak::start();
        EXPECT_TRUE(w->slotFileSave());
        const double savePeak = double(heappeak::stop());
        EXPECT_LT(saveAsPeak, c.saveAsCopies * pixelBytes);
        EXPECT_LT(savePeak, c.saveCopies * pixelBytes);
        EXPECT_EQ(answerer.texts, QStringList());
    }
}

// A write that fails part way leaves no partial file, the file it would
// have replaced byte for byte, and says why, with a floating layer too.
TEST(SaveFiles, AFailedWriteLeavesNoPartOfTheFile)
{
    for (const Layers layers : {Layers::One, Layers::Floating}) {
        for (const bool saveAs : {false, true}) {
            SCOPED_TRACE(std::string(layers == Layers::One ? "one layer" : "floating") +
                         (saveAs ? ", Save As" : ", Save"));
            auto w = makeWindow();
            const QString file = writeDesign("design.png", 300, 200, true);
            ASSERT_TRUE(load(w.get(), file));
            addFloatingLayer(w.get(), layers);
            makeChange(w.get());
            const QByteArray before = bytesOf(file);
            const QString folder = QFileInfo(file).absolutePath();
            const QString target = saveAs ? folder + "/new.png" : file;
            ModalAnswerer answerer(press("OK", target));
            {
                FileSizeLimit limit(1024);
                if (saveAs)
                    w->slotFileSaveAs();
                else
                    EXPECT_FALSE(w->slotFileSave());
            }
            EXPECT_EQ(answerer.texts, QStringList({"M509\n" + QDir::toNativeSeparators(target) + "\nM344"}));
            EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"design.png"});
            EXPECT_TRUE(bytesOf(file) == before);
            EXPECT_EQ(w->document()->mainLayer->imageBuf.name(), file);
            EXPECT_TRUE(hasMark(w.get()));
        }
    }
}
