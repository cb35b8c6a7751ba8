/*
 * Supplies the image dialog tests with numbered messages, documents with computable pixels and the
 * means to compare results. The layer makers create a document, fill a clone of its main image and
 * commit that to the layer. imageBytes flattens an image into bytes, which DocWatch also uses to
 * store the committed image at each undo record.
 */
#include "ImageDialogFixture.h"

#include "core/ConfigFile.h"
#include "core/MessageCatalog.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "testsupport.h"

#include <QMetaType>
#include <QObject>

namespace dialogtest {

// Number 3 gives the lines "#3" and "M3". The folder is shared by all calls, so a repeated file
// name overwrites the earlier file.
void loadNumberedMessages(std::initializer_list<int> numbers, const char *fileName)
{
    static testsupport::TempDir dir;
    std::string text;
    for (int n : numbers)
        text += "#" + std::to_string(n) + "\nM" + std::to_string(n) + "\n";
    const std::string path = dir.file(fileName);
    testsupport::writeFile(path, text);
    MessageCatalog::loadFile(QString::fromStdString(path));
}

bool loadImageDialogMessages()
{
    static bool loaded = false;
    if (loaded)
        return true;
    loaded = true;
    setConfigDefaults();
    qRegisterMetaType<Layer *>("Layer*");
    loadNumberedMessages({3, 5, 10, 17, 18, 19, 22, 23, 26, 61, 86, 89, 139, 140, 158, 167, 176, 178, 179, 180, 192, 193,
                          194, 199, 607, 611, 612, 613, 614, 615, 616, 623, 624, 657, 676, 745, 839, 848},
                         "image_dialogs.msg");
    return true;
}

namespace {

// imageBuf and origBuf get the same content, but origBuf takes a clone so that later edits of the
// working image do not reach the committed one.
Layer *commitMain(KanvoxDoc &doc, const KanvoxImage &img)
{
    Layer *l = doc.currentLayer();
    l->imageBuf = img;
    l->origBuf = img.clone();
    return l;
}

} // namespace

Layer *makeIndexedLayer(KanvoxDoc &doc, int w, int h, int tableSize, int used)
{
    doc.newDoc(w, h, 8, 0xffffffff, tableSize);
    KanvoxImage img = doc.currentLayer()->imageBuf.clone();
    // Each part wraps at 256; entry 2 is (74, 222, 229).
    for (int i = 0; i < tableSize; ++i)
        img.setColor(i, qRgb((i * 37) & 255, (i * 91 + 40) & 255, (255 - i * 13) & 255));
    // used must be above 0 for the remainder, and no larger than tableSize for each pixel to have
    // a table entry.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, uint32_t((x + y * w) % used));
    return commitMain(doc, img);
}

Layer *makeTrueColourLayer(KanvoxDoc &doc, int w, int h, int depth)
{
    doc.newDoc(w, h, depth, 0xffffffff, 0);
    KanvoxImage img = doc.currentLayer()->imageBuf.clone();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgba(x * 255 / w, y * 255 / h, (x * y) & 255, 255));
    return commitMain(doc, img);
}

QByteArray imageBytes(const KanvoxImage &image)
{
    QByteArray out;
    out.append(char(image.type()));
    // Counts pixel bytes only, so row padding cannot make equal images differ: 5 pixels of 24 bits
    // give 15 bytes.
    const int rowBytes = image.width() * std::max(1, image.depth() / 8);
    for (int y = 0; y < image.height(); ++y)
        out.append(reinterpret_cast<const char *>(image.scanLine(y)), rowBytes);
    for (int i = 0; i < image.numColors(); ++i) {
        const QRgb c = image.color(i);
        out.append(reinterpret_cast<const char *>(&c), sizeof c);
    }
    return out;
}

// The connections capture this but end only with doc, so the watch must stay in place, neither
// moved nor destroyed, while doc can still emit.
DocWatch::DocWatch(KanvoxDoc &doc)
{
    QObject::connect(&doc, &KanvoxDoc::protectLayerSig, &doc,
                     [this](bool on, bool colours) { protect.append(qMakePair(on, colours)); });
    QObject::connect(&doc, &KanvoxDoc::putUndoStackSig, &doc,
                     [this](Layer *layer, LayerChangeType type, std::shared_ptr<LayerChangeParams>) {
                         undoTypes.append(int(type));
                         // A null layer adds an empty entry, which keeps this list in step with
                         // undoTypes.
                         committedAtUndo.append(layer ? imageBytes(layer->origBuf) : QByteArray());
                     });
}

} // namespace dialogtest
