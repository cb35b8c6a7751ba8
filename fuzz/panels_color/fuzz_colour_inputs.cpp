// Outside data reaching the colour dialog: the bytes as its settings file
// of custom colours, then as colour data dropped from another program on a
// custom colour cell and on the sample. Nothing may be written but the
// custom entry under the drop.
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kplatform.h"
#include "panels/ColorDialogPrivate.h"
#include "panels/ColorPickers.h"
#include "panels/ColorWells.h"
#include "panels/VeskColorDialog.h"

using namespace colordialog;

namespace {

// Creates the one QApplication on first use and keeps it. The static arguments outlive it as Qt
// requires, and a platform already set in the environment is respected.
QApplication* application()
{
    static int argc = 1;
    static char name[] = "fuzz_colour_inputs";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return app;
}

// One folder per process. Callers append a file name directly, so the path has to end in a slash,
// as the fallback does.
const std::string& workDir()
{
    static const std::string dir = [] {
        char* d = kp_make_temp_dir("fuzz-colour-");
        std::string s = d ? d : "/tmp/";
        std::free(d);
        return s;
    }();
    return dir;
}

// Plays a whole drag in the order Qt gives it: enter, move, drop. sendEvent delivers at once, so
// the events can live on the stack and the mime data need only last for this call.
void drop(QWidget* w, const QPoint& pos, const QMimeData* mime)
{
    QDragEnterEvent enter(pos, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
    QDragMoveEvent move(pos, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    QDropEvent dropped(pos, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &dropped);
}

void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_colour_inputs: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    application();
    // a fresh name each run, so no cached copy of an earlier file is read
    static unsigned run = 0;
    const std::string path = workDir() + "colours" + std::to_string(run++) + ".conf";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    // Set after the file is closed and before the dialog is built, so the dialog sees this run's
    // bytes.
    setCustomColorStoreFile(QString::fromStdString(path));

    fillColorTables();
    QRgb standard[standardColorCount];
    std::memcpy(standard, standardColors(), sizeof standard);
    {
        // The dialog has its own block so that it is destroyed before the settings file and its
        // lock are removed.
        VeskColorDialog dlg(nullptr, "fuzz", false);
        auto* d = dlg.findChild<QColorDialogPrivate*>();
        QRgb custom[customColorCount];
        // Copied once the dialog exists, so changes made while building it are not taken for
        // changes made by a drop.
        std::memcpy(custom, customColors(), sizeof custom);

        const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
        QMimeData raw;
        // The raw bytes under the colour type Qt uses, with whatever length the input has.
        raw.setData(QStringLiteral("application/x-color"), bytes);
        QMimeData wide;
        // Four 16-bit channels, high byte first, need eight bytes: 0x12, 0x34 gives 0x1234. A
        // shorter input leaves this mime data empty, which is dropped all the same.
        if (size >= 8) {
            auto part = [&](int i) { return quint16(data[2 * i] << 8 | data[2 * i + 1]); };
            wide.setColorData(QColor(QRgba64::fromRgba64(part(0), part(1), part(2), part(3))));
        }
        // where the drops land: inside, on the edge of or beyond the cells
        const int x = size > 0 ? int(data[0]) - 16 : 5;
        const int y = size > 1 ? int(data[1]) - 16 : 5;
        const QPoint at(x, y);
        const int row = d->custom->rowAt(y), column = d->custom->columnAt(x);
        // Cells are numbered down the columns, two rows to each: row 1, column 3 is entry 7.
        // Outside the grid the result is -1, which matches no entry, so then no custom colour may
        // change.
        const int hit = row >= 0 && column >= 0 ? row + 2 * column : -1;
        for (const QMimeData* mime : {&raw, &wide}) {
            drop(d->custom->viewport(), at, mime);
            drop(d->standard->viewport(), at, mime);
            // The same point is used in each widget's own coordinates, but only the drop on the
            // custom cells may store a colour.
            drop(d->cs->sample(), at, mime);
        }
        for (int i = 0; i < customColorCount; ++i)
            if (i != hit && customColors()[i] != custom[i])
                fail("a custom colour changed away from the drop");
        if (std::memcmp(standard, standardColors(), sizeof standard) != 0)
            fail("a standard colour changed");
        if (!dlg.color().isValid())
            fail("no valid colour shown");
    }
    std::remove(path.c_str());
    // The lock file that may stand beside the settings file has the same name plus a suffix.
    std::remove((path + ".lock").c_str());
    return 0;
}
