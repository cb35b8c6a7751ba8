/*
 * Wires a document to its undo store and turns their state into values that tests can compare.
 * Fixture logs the store's signals as strings in events, in the order they arrive. A test usually
 * takes documentSnapshot, changes the document, steps the store back or forward and compares the
 * snapshots. Long data such as pixels and masks enter the snapshot as hashes, so a mismatch prints
 * short. The record files can be read back as bytes to check them apart from the store.
 */
#include "UndoTestUtil.h"

#include "core/MessageCatalog.h"
#include "document/UndoFiles.h"

#include <QGuiApplication>

#include <zlib.h>

#include <sstream>

namespace undotest {

void ensureApp()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char arg0[] = "test_undo";
    static char *argv[] = {arg0, nullptr};
    // Never deleted, as it serves all tests of the process. The arguments are static because Qt
    // keeps references to them for the application's whole life.
    new QGuiApplication(argc, argv);
}

Fixture::Fixture(int w, int h, int depth, bool realOps)
    : doc(&window), store(&window, &doc, nullptr, &panel, &tools, realOps ? static_cast<UndoDocumentOps *>(&docOps) : &ops)
{
    ensureApp();
    window.transparencyMode = 2;
    QObject::connect(&store, &KanvoxUnRedo::emptyUndo, [this](bool on) { events.push_back(std::string("emptyUndo ") + (on ? "1" : "0")); });
    QObject::connect(&store, &KanvoxUnRedo::emptyRedo, [this](bool on) { events.push_back(std::string("emptyRedo ") + (on ? "1" : "0")); });
    QObject::connect(&store, &KanvoxUnRedo::documentChanged,
                     [this](bool on) { events.push_back(std::string("documentChanged ") + (on ? "1" : "0")); });
    QObject::connect(&store, &KanvoxUnRedo::undo, [this] { events.push_back("undo"); });
    QObject::connect(&store, &KanvoxUnRedo::redo, [this] { events.push_back("redo"); });
    // The window connects the document's other undo senders.
    QObject::connect(&doc, &KanvoxDoc::putLayerNum, &store, &KanvoxUnRedo::putLayerNum);
    QObject::connect(&doc, &KanvoxDoc::putColorProtectedUndo, &store, &KanvoxUnRedo::putColorProtected);
    QObject::connect(&doc, &KanvoxDoc::putColorTransparentUndo, &store, &KanvoxUnRedo::putColorTransparent);
    QObject::connect(&doc, &KanvoxDoc::putMultistepUndo, &store, &KanvoxUnRedo::putMultistep);
    // A width of 0 leaves the fixture without a document, for tests that make their own.
    if (w > 0)
        doc.newDoc(w, h, depth, qRgb(10, 20, 30), 16);
    // Drops what the setup itself emitted, so tests see only their own events.
    events.clear();
}

Layer *Fixture::addLayer(const KanvoxImage &img, int x, int y)
{
    if (!doc.createNewLayer(img, nullptr, x, y))
        return nullptr;
    // createNewLayer records nothing, so the creation is announced here, once the new layer is
    // current. On failure there is no record and the caller gets null.
    doc.putUndoStack(CreateLayer);
    return doc.currentLayer();
}

std::vector<uint8_t> gunzipFile(const QString &path)
{
    std::vector<uint8_t> out;
    gzFile f = gzopen(localPath(path).c_str(), "rb");
    if (!f)
        return out;
    char buf[4096];
    int n;
    // gzread inflates gzip data and passes other data through unchanged, so both kinds of file can
    // be read. A read error ends the loop like the end of the file, and a file that does not open
    // gives an empty result.
    while ((n = gzread(f, buf, sizeof buf)) > 0)
        out.insert(out.end(), buf, buf + n);
    gzclose(f);
    return out;
}

std::vector<uint8_t> imageBytes(const KanvoxImage &img)
{
    if (img.isNull())
        return {};
    return std::vector<uint8_t>(img.bits(), img.bits() + img.data()->byteCount());
}

namespace {

uint64_t fnv(const uint8_t *p, size_t n, uint64_t h = 1469598103934665603ull)
{
    // The running hash can be passed in again as h, which lets maskHash feed its data piece by
    // piece. With n = 0 it comes back unchanged.
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Type, size, colour table and pixels; the bytes as a 64-bit FNV-1a hash.
std::string describe(const KanvoxImage &img)
{
    std::ostringstream os;
    os << int(img.type()) << ' ' << img.width() << 'x' << img.height() << " c" << img.numColors();
    if (img.numColors() > 0)
        os << " table " << std::hex << fnv(reinterpret_cast<const uint8_t *>(img.colorTable()), size_t(img.numColors()) * 4)
           << std::dec;
    const auto bytes = imageBytes(img);
    os << " pixels " << std::hex << fnv(bytes.data(), bytes.size()) << std::dec;
    return os.str();
}

// The bits of the mask's pixels, without the padding of its rows.
uint64_t maskHash(const QImage &mask)
{
    uint64_t h = fnv(nullptr, 0);
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x) {
            // The lowest bit is the leftmost pixel: x = 10 is bit 2 of byte 1.
            const uint8_t bit = (mask.constScanLine(y)[x >> 3] >> (x & 7)) & 1;
            h = fnv(&bit, 1, h);
        }
    return h;
}

} // namespace

std::string documentSnapshot(const KanvoxDoc &doc)
{
    std::ostringstream os;
    os << "count " << doc.count << '\n';
    for (int i = 0; i < doc.count; ++i) {
        const Layer *l = doc.layers[i];
        os << "layer " << l->id << " type " << l->type << " pos " << l->pos.x() << ',' << l->pos.y() << ','
           << l->pos.width() << ',' << l->pos.height() << " geometry " << l->geometry << " useMask " << l->useMask
           << " tiles " << l->useTiles << ' ' << l->tilex << 'x' << l->tiley << '\n';
        if (l->useTiles)
            for (const Tile &t : l->tileList)
                os << t.visible << t.mirrorHor << t.mirrorVert << ' ' << t.posMain.x() << ',' << t.posMain.y() << ';';
        // Working and committed images are both included, so a step that restores only one of them
        // shows. The mask's size is written out because its hash covers only the bits in sequence:
        // 2x8 and 4x4 could hash alike.
        os << " image " << describe(l->imageBuf) << "\n committed " << describe(l->origBuf) << "\n mask "
           << l->mask.width() << 'x' << l->mask.height() << ' ' << std::hex << maskHash(l->mask) << " marks "
           << fnv(l->transColors, 256) << ' ' << fnv(l->protectedColors, 256) << std::dec;
        os << '\n';
    }
    return os.str();
}

void setCanvasBit(DrawingCanvas &c, int x, int y)
{
    c.image.setPixel(x, y, 1);
}

void paintPhoto(Layer &l)
{
    KanvoxImage &img = l.imageBuf;
    const int w = img.width(), h = img.height();
    uint32_t s = 7;
    for (int y = 0; y < h; ++y) {
        uint8_t *row = img.scanLine(y);
        for (int x = 0; x < w; ++x) {
            // A generator with a fixed seed, so every run paints the same picture. Bits 16 to 18
            // give a noise of 0 to 7.
            s = s * 1103515245u + 12345u;
            const int n = int((s >> 16) & 7);
            // Three bytes are written per pixel, so the layer must be RGB.
            row[3 * x] = uint8_t(x * 255 / w + n);
            row[3 * x + 1] = uint8_t(y * 255 / h + n);
            row[3 * x + 2] = uint8_t((x + y) / 9 + n);
        }
    }
    // A copy of its own, so later painting in imageBuf leaves the committed image alone.
    l.origBuf = img.clone();
}

void cutWholePicture(Fixture &f)
{
    Layer *main = f.doc.mainLayer;
    const QRect r = main->imageBuf.rect();
    // Recorded while the floating layer still exists; it must be the current one, at index 1.
    f.doc.putUndoStack(DeleteLayer);
    // Has to precede the fill, or the record would hold the blank picture.
    f.store.putImageData(r, r, nullptr, nullptr, nullptr, false, main, true);
    // Groups the two records before it, so one undo step takes back the whole cut; the stack grows
    // by three entries.
    f.store.putMultistep(2);
    main->fillRect(r, 0x00ffffffu, false);
    f.doc.deleteLayer(1);
}

} // namespace undotest
