// An autosave snapshot from outside input restored into a window: the bytes
// become "filename.txt" and the files of doc/layer_0, split at "\n@@@@\n"
// in the order of pieceNames. Whatever they hold, the window keeps a whole
// document: the old one when the snapshot does not read, else the new one.
#include "document/KanvoxDoc.h"
#include "mainwindow/KanvoxApp.h"

#include "kplatform.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Writes the input out as a snapshot folder, has a window restore it and aborts if the result
// breaks a rule. One window serves the whole process, so each restore starts from the document the
// last successful one left, or from the one made at set-up. The state is noted just before the
// restore: a refusal must leave it as it was, a success must give exactly one layer.
const char* const separator = "\n@@@@\n";
const char* const pieceNames[] = {
    "filename.txt",
    "doc/layer_0/layer.xml",
    "doc/layer_0/imageAndOrigBuf.png",
    "doc/layer_0/imageBuf.png",
    "doc/layer_0/origBuf.png",
    "doc/layer_0/mask.png",
    "doc/layer_0/drawingCanvas-KanvoxSpansImageSet.asis.gz",
};

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_autosave_snapshot: %s\n", what);
        std::abort();
    }
}

QString tempFolder(const char* prefix)
{
    // The path is copied into the QString before the C string is freed. Without a folder the name
    // falls back to one under /tmp, and freeing null does nothing.
    char* dir = kp_make_temp_dir(prefix);
    QString p = dir ? QString::fromLocal8Bit(dir) : QStringLiteral("/tmp/") + QLatin1String(prefix);
    std::free(dir);
    return p;
}

KanvoxApp* window()
{
    static KanvoxApp* w = [] {
        // Autosave and settings folders of its own, never the user's.
        const QByteArray home = QFile::encodeName(tempFolder("fuzzsnaphome"));
        qputenv("XDG_DATA_HOME", home + "/data");
        qputenv("XDG_CONFIG_HOME", home + "/config");
        // QApplication keeps references to argc and argv, so they are static and outlive this
        // lambda.
        static int argc = 1;
        static char arg0[] = "fuzz_autosave_snapshot";
        static char* argv[] = {arg0, nullptr};
        // The platform is chosen while QApplication is constructed, so this has to come first.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv);
        auto* app = new KanvoxApp(nullptr, 1);
        app->document()->newDoc(6, 4, 8, 0xffffffff, 4);
        return app;
    }();
    return w;
}

QString snapshotFolder()
{
    static QString path = tempFolder("fuzzsnap");
    return path;
}

std::vector<std::string> split(const std::string& bytes)
{
    std::vector<std::string> pieces;
    const std::string sep(separator);
    size_t start = 0;
    for (;;) {
        const size_t at = bytes.find(sep, start);
        // Without a separator the whole input is one piece, and an empty input gives one empty
        // piece, so the result is never empty.
        pieces.push_back(bytes.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return pieces;
        start = at + sep.size();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KanvoxApp* w = window();
    const QString folder = snapshotFolder();
    // Files from an earlier input with more pieces would otherwise still be there and be restored
    // with this one.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder + QStringLiteral("/doc/layer_0"));
    const std::vector<std::string> pieces = split(std::string(reinterpret_cast<const char*>(data), size));
    // Two pieces write only filename.txt and layer.xml and leave the other files absent; pieces
    // after the seventh are dropped.
    for (size_t i = 0; i < pieces.size() && i < sizeof(pieceNames) / sizeof(pieceNames[0]); ++i) {
        QFile f(folder + QLatin1Char('/') + QLatin1String(pieceNames[i]));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(pieces[i].data(), qint64(pieces[i].size()));
    }

    KanvoxDoc* doc = w->document();
    // Kept for comparing addresses only; a successful restore may have replaced the layer, so it
    // must not be dereferenced afterwards.
    Layer* before = doc->mainLayer;
    const int countBefore = doc->count;
    const QString titleBefore = w->windowTitle();
    const bool read = w->readAutosaveSnapshot(QDir(folder));
    if (!read) {
        check(doc->mainLayer == before && doc->count == countBefore, "a failed restore changed the document");
        check(w->windowTitle() == titleBefore, "a failed restore changed the title");
        return 0;
    }
    check(doc->count == 1 && doc->mainLayer && doc->layers[0] == doc->mainLayer, "restored document not whole");
    check(doc->currentLayer() != nullptr, "no current layer");
    // The pointer can be used here because the check for a whole document has already aborted on a
    // null main layer.
    check(!doc->mainLayer->imageBuf.isNull(), "restored main image is null");
    check(w->windowTitle().startsWith(QStringLiteral("Dessinova 6.0.3694")), "title");
    return 0;
}
