#include "UndoTestUtil.h"

#include "core/MessageCatalog.h"
#include "document/UndoFiles.h"

#include <QGuiApplication>

#include <zlib.h>

namespace undotest {

void ensureApp()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char arg0[] = "test_undo";
    static char *argv[] = {arg0, nullptr};
    new QGuiApplication(argc, argv);
}

Fixture::Fixture(int w, int h, int depth) : doc(nullptr), store(&window, &doc, nullptr, &panel, &tools, &ops)
{
    ensureApp();
    QObject::connect(&store, &KanvoxUnRedo::emptyUndo, [this](bool on) { events.push_back(std::string("emptyUndo ") + (on ? "1" : "0")); });
    QObject::connect(&store, &KanvoxUnRedo::emptyRedo, [this](bool on) { events.push_back(std::string("emptyRedo ") + (on ? "1" : "0")); });
    QObject::connect(&store, &KanvoxUnRedo::documentChanged,
                     [this](bool on) { events.push_back(std::string("documentChanged ") + (on ? "1" : "0")); });
    QObject::connect(&store, &KanvoxUnRedo::undo, [this] { events.push_back("undo"); });
    QObject::connect(&store, &KanvoxUnRedo::redo, [this] { events.push_back("redo"); });
    // The window connects the document's other undo senders.
    QObject::connect(&doc, &KanvoxDoc::putLayerNum, &store, &KanvoxUnRedo::putLayerNum);
    if (w > 0)
        doc.newDoc(w, h, depth, qRgb(10, 20, 30), 16);
    events.clear();
}

Layer *Fixture::addLayer(const KanvoxImage &img, int x, int y)
{
    if (!doc.createNewLayer(img, nullptr, x, y))
        return nullptr;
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

void setCanvasBit(DrawingCanvas &c, int x, int y)
{
    c.image.setPixel(x, y, 1);
}

} // namespace undotest
