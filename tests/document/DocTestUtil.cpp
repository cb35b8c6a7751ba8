/*
 * Supplies the application object, message texts, signal recorder and small images that the
 * document tests build on. ensureApp and loadTestMessages do their work once per process, so each
 * test may call them again. SignalLog turns each signal it is connected to into one line of text,
 * so a test checks what was emitted, and in which order, by comparing lists of strings.
 */
#include "DocTestUtil.h"

#include "core/MessageCatalog.h"
#include "testsupport.h"

#include <QGuiApplication>

#include <memory>

namespace doctest {

void ensureApp()
{
    // An application made earlier is kept, since Qt allows one instance per process.
    if (QCoreApplication::instance())
        return;
    // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so both are
    // static instead of locals of this call.
    static int argc = 1;
    static char arg0[] = "test_document";
    static char *argv[] = {arg0, nullptr};
    // Kept to the end of the process.
    new QGuiApplication(argc, argv);
}

void loadTestMessages()
{
    // Loading a file again appends to the texts already there.
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    static testsupport::TempDir dir;
    const std::string path = dir.file("test.msg");
    testsupport::writeFile(path, std::string("#10\nNoName\n#616\nMAIN\n#646\nSEL\n"));
    MessageCatalog::loadFile(QString::fromStdString(path));
}

// The position is looked up when the signal fires, so one layer can be L1 in one line and L2 in a
// later one. A layer that is not in the document's list at that moment gives "L?".
std::string SignalLog::layerName(Layer *l) const
{
    const int i = m_doc.indexOfLayer(l);
    return i >= 0 ? "L" + std::to_string(i) : (l ? "L?" : "null");
}

SignalLog::SignalLog(KanvoxDoc &doc) : m_doc(doc)
{
    // The connected lambdas reach the log through this. The QObject member makes the class
    // uncopyable, so that pointer cannot end up meaning another copy.
    auto add = [this](std::string s) { lines.push_back(std::move(s)); };
    QObject::connect(&doc, &KanvoxDoc::layerChanged, &m_context, [=](Layer *l) { add("layerChanged " + layerName(l)); });
    QObject::connect(&doc, &KanvoxDoc::beforeFreeLayers, &m_context, [=] { add("beforeFreeLayers"); });
    QObject::connect(&doc, &KanvoxDoc::beforeDeleteLayer, &m_context,
                     [=](Layer *l) { add("beforeDeleteLayer " + layerName(l)); });
    QObject::connect(&doc, &KanvoxDoc::newDocSig, &m_context, [=] { add("newDocSig"); });
    QObject::connect(&doc, &KanvoxDoc::endDocSig, &m_context, [=] { add("endDocSig"); });
    QObject::connect(&doc, &KanvoxDoc::mainLayerChanged, &m_context, [=] { add("mainLayerChanged"); });
    QObject::connect(&doc, &KanvoxDoc::refreshSig, &m_context, [=](int x, int y, int w, int h) {
        add("refreshSig " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
            std::to_string(h));
    });
    QObject::connect(&doc, &KanvoxDoc::refreshLayerSig, &m_context, [=](QRect, QRect, int b) {
        add("refreshLayerSig " + std::to_string(b));
    });
    QObject::connect(&doc, &KanvoxDoc::beforePutUndoStackSig, &m_context,
                     [=](Layer *l, LayerChangeType t, std::shared_ptr<LayerChangeParams>) {
                         add("beforePutUndoStackSig " + layerName(l) + " " + std::to_string(int(t)));
                     });
    QObject::connect(&doc, &KanvoxDoc::putUndoStackSig, &m_context,
                     [=](Layer *l, LayerChangeType t, std::shared_ptr<LayerChangeParams>) {
                         add("putUndoStackSig " + layerName(l) + " " + std::to_string(int(t)));
                     });
    QObject::connect(&doc, &KanvoxDoc::layerMovedSig, &m_context, [=](QRect, Layer *l) { add("layerMovedSig " + layerName(l)); });
    QObject::connect(&doc, &KanvoxDoc::newLayerSig, &m_context, [=](Layer *l) { add("newLayerSig " + layerName(l)); });
    QObject::connect(&doc, &KanvoxDoc::removeLayer, &m_context, [=](int i) { add("removeLayer " + std::to_string(i)); });
    QObject::connect(&doc, &KanvoxDoc::layerSelected, &m_context, [=](int i) { add("layerSelected " + std::to_string(i)); });
    QObject::connect(&doc, &KanvoxDoc::MarchAnts, &m_context, [=] { add("MarchAnts"); });
    QObject::connect(&doc, &KanvoxDoc::antialiasingChangedSig, &m_context,
                     [=](bool on) { add(std::string("antialiasingChangedSig ") + (on ? "1" : "0")); });
    QObject::connect(&doc, &KanvoxDoc::putLayerNum, &m_context, [=](int i) { add("putLayerNum " + std::to_string(i)); });
}

KanvoxImage indexedImage(int w, int h, std::vector<QRgb> colours)
{
    KanvoxImage img;
    img.create(w, h, 8);
    img.setNumColors(int(colours.size()));
    for (size_t i = 0; i < colours.size(); ++i)
        img.setColor(int(i), colours[i]);
    // At least 1, so an empty colour table causes no division by zero below. With 3 colours and
    // width 5 each row reads 0 1 2 0 1.
    const int n = std::max<int>(int(colours.size()), 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, uint32_t(x % n));
    return img;
}

KanvoxImage rgbImage(int w, int h, QRgb fill)
{
    KanvoxImage img;
    img.create(w, h, 24);
    // Drops the alpha byte: qRgb(200, 0, 0) is 0xffc80000 and goes in as 0xc80000. Comparisons
    // with qRgb values therefore mask or set the top byte first.
    img.fill(fill & 0xffffff);
    return img;
}

} // namespace doctest
