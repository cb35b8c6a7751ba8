/*
 * Prepares the shared state the print tests run on and watches what the code under test does with
 * it. Messages and settings go through real files into the program's global tables, so a test
 * loads them before it builds a dialog. A zero-interval timer answers modal windows from inside
 * their own event loops, which lets a blocking call return. The recording writer stores row counts
 * and status in one global record, which useRecordingWriter() clears before it registers the
 * callbacks.
 */
#include "PrintFixture.h"

#include "core/ConfigFile.h"
#include "core/MessageCatalog.h"
#include "document/Layer.h"
#include "files/ImageFiles.h"
#include "files/KanvoxImageIO.h"

#include "kprint.h"

#include <QApplication>
#include <QMessageBox>

namespace printtest {

void loadMessages()
{
    static testsupport::TempDir dir;
    std::string text;
    text = "#0\n0\n";  // left to right
    for (int n = 1; n < 900; ++n)
        text += "#" + std::to_string(n) + "\nM" + std::to_string(n) + "\n";
    testsupport::writeFile(dir.file("print.msg"), text);
    MessageCatalog::loadFile(QString::fromStdString(dir.file("print.msg")));
}

void loadSettings(const std::string &text)
{
    static testsupport::TempDir dir;
    // Defaults come first, so a key missing from the text does not keep the value of an earlier
    // test.
    setConfigDefaults();
    testsupport::writeFile(dir.file("settings"), text);
    readConfigFile(QString::fromStdString(dir.file("settings")));
    // Reading the settings loads the configured message file.
    loadMessages();
}

Layer *makeMainLayer(KanvoxDoc &doc, int w, int h, int depth, int dpi, const QString &name, int colours)
{
    doc.newDoc(w, h, depth, 0xffffffff, depth == 8 ? colours : 0);
    Layer *l = doc.currentLayer();
    KanvoxImage img = l->imageBuf.clone();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, depth == 8 ? uint32_t((x / 4 + y / 4) % colours) : qRgb(x & 255, y & 255, 90));
    if (depth == 8)
        for (int i = 0; i < colours; ++i)
            img.setColor(i, qRgb((i * 70) & 255, (i * 150 + 30) & 255, 255 - i * 40));
    // Resolutions are stored in thousandths of a dpi: 100 becomes 100000.
    img.setResolution(dpi * 1000, dpi * 1000);
    img.setName(name);
    l->imageBuf = img;
    l->origBuf = img.clone();
    return l;
}

int resolutionRow(int writer, int dpi, bool vertical)
{
    KanvoxImageIO *io = imageIOFor(nullptr);
    uint8_t count = 0;
    const ResolutionEntry *r =
        vertical ? io->writerYResolutions(writer, &count) : io->writerXResolutions(writer, &count);
    // A null table ends the loop at once and yields -1, like a dpi that is not in it.
    for (int i = 0; r && i < count; ++i)
        if (r[i].resolution == dpi * 1000)
            return i;
    return -1;
}

ModalAnswerer::ModalAnswerer(Handler h) : handler(std::move(h))
{
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, this, [this] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w)
            return;
        // Runs on each tick, so a window that the handler leaves open is recorded again every
        // time.
        titles << w->windowTitle();
        if (auto *box = qobject_cast<QMessageBox *>(w))
            texts << box->text();
        if (handler)
            handler(w);
        else
            w->close();
    });
    timer.start();
}

Recording recording;

namespace {

void info(uint8_t *types, uint8_t *typeCount, ResolutionEntry *, uint8_t *xCount, ResolutionEntry *, uint8_t *yCount,
          int32_t *, int32_t *, int32_t *, uint8_t *, const char **name, uint64_t *)
{
    types[0] = 3;
    *typeCount = 1;
    *xCount = *yCount = 0;
    *name = "Recorder";
}
int init(int, int, int height, int, int, int, int)
{
    recording.initHeight = height;
    return 0;
}
int band(int, const uint8_t *, int, int firstRow, int rowCount, int, const uint8_t *)
{
    // Only the row range is kept; the pixel pointer is not followed.
    recording.bands.push_back({firstRow, rowCount});
    return 0;
}
int end(int status)
{
    recording.endStatus = status;
    return status;
}

}  // namespace

void useRecordingWriter()
{
    recording = Recording();
    registerPrinter(info, init, band, end);
}

}  // namespace printtest
