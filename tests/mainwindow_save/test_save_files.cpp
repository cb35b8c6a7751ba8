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
