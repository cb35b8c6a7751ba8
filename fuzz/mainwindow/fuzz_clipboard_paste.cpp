// Clipboard data from another program, then Paste. The first byte picks the
// MIME type, the second the window's state (no document, an RGB image, an
// indexed image with a floating layer current); the rest is the data.
// Whatever it holds, the document stays within its layer limit and every
// layer it has holds an image.
#include "document/KanvoxClipboard.h"
#include "document/KanvoxDoc.h"
#include "mainwindow/KanvoxApp.h"

#include "kplatform.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

const char* const mimeTypes[] = {"image/png", "image/jpeg", "text/html", "text/uri-list", "application/kanvoxLayer"};

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_clipboard_paste: %s\n", what);
        std::abort();
    }
}

KanvoxApp* window()
{
    static KanvoxApp* w = [] {
        // Clipboard and settings folders of its own, never the user's.
        char* dir = kp_make_temp_dir("fuzzpastehome");
        const QByteArray home = dir ? QByteArray(dir) : QByteArray("/tmp/fuzzpastehome");
        std::free(dir);
        qputenv("XDG_DATA_HOME", home + "/data");
        qputenv("XDG_CONFIG_HOME", home + "/config");
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char arg0[] = "fuzz_clipboard_paste";
        static char* argv[] = {arg0, nullptr};
        new QApplication(argc, argv);
        KanvoxClipboard::init();
        return new KanvoxApp(nullptr, 1);
    }();
    return w;
}

void prepare(KanvoxApp* w, int state)
{
    KanvoxDoc* doc = w->document();
    switch (state % 3) {
    case 0:
        doc->freeLayers();
        break;
    case 1:
        doc->newDoc(16, 12, 24, 0xff336699, 1);
        break;
    default:
        doc->newDoc(16, 12, 8, 0xffffffff, 6);
        doc->createLayerFromArea(2, 2, 5, 4, SelectionLayer, Layer::RectangleG, false);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    KanvoxApp* w = window();
    prepare(w, data[1]);
    auto* mime = new QMimeData;
    const char* type = mimeTypes[data[0] % (sizeof mimeTypes / sizeof *mimeTypes)];
    mime->setData(QString::fromLatin1(type), QByteArray(reinterpret_cast<const char*>(data + 2), int(size - 2)));
    QApplication::clipboard()->setMimeData(mime);
    w->clipBChanged();
    w->slotEditPaste();
    QApplication::processEvents();

    const KanvoxDoc* doc = w->document();
    check(doc->count >= 0 && doc->count <= KanvoxDoc::maxLayers, "layer count out of range");
    for (int i = 0; i < doc->count; ++i) {
        const Layer* l = doc->layers[i];
        check(l != nullptr, "a counted layer slot is empty");
        check(!l->imageBuf.isNull() && l->imageBuf.width() > 0 && l->imageBuf.height() > 0, "a layer without image");
    }
    check(doc->count == 0 || doc->mainLayer == doc->layers[0], "the main layer is not slot 0");
    return 0;
}
