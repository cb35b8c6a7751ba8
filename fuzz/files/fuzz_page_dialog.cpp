// The page import dialog's arithmetic with page sizes and typed values
// from the input. The stored resolutions stay finite, the pixel sizes in
// their range and the selection within the pages, whatever is typed.
//
// Input: a page count byte, four bytes per page (width and height, two
// bytes each, little-endian), then actions of an operation byte and a
// four-byte value (the first 64 actions count).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

#include "files/ui/ImportPDFDialog.h"

namespace {

constexpr size_t maxActions = 64;

QApplication &app()
{
    static QApplication *a = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_page_dialog";
        static char *argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *a;
}

template <class T> T *child(QWidget &d, const char *name)
{
    T *w = d.findChild<T *>(QString::fromLatin1(name));
    if (!w)
        std::abort();
    return w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    app();
    if (size < 1)
        return 0;
    const int pages = data[0] % 8 + 1;
    if (size < 1 + size_t(pages) * 4)
        return 0;
    QList<QSize> sizes;
    QList<QImage> previews;
    for (int i = 0; i < pages; ++i) {
        const uint8_t *p = data + 1 + i * 4;
        sizes << QSize(p[0] | p[1] << 8, p[2] | p[3] << 8);
        QImage preview(8, 8, QImage::Format_RGB32);
        preview.fill(Qt::gray);
        previews << preview;
    }
    ImportPDFDialog d;
    d.setXResolution(72);
    d.setYResolution(72);
    d.setPageSizes(sizes);
    d.setPagePreviews(previews);
    auto *list = child<QListWidget>(d, "listWidgetPages");
    auto *x = child<QDoubleSpinBox>(d, "doubleSpinBoxXResolution");
    auto *y = child<QDoubleSpinBox>(d, "doubleSpinBoxYResolution");
    auto *w = child<QSpinBox>(d, "spinBoxWidth");
    auto *h = child<QSpinBox>(d, "spinBoxHeight");
    auto *unit = child<QComboBox>(d, "comboBox");
    auto *unlink = child<QPushButton>(d, "pushButtonUnlink");
    auto *selectAll = child<QPushButton>(d, "pushButtonSelectAll");

    // a bounded script: long inputs add nothing the first steps cannot reach
    const size_t end = std::min(size, 1 + size_t(pages) * 4 + 5 * maxActions);
    for (size_t at = 1 + size_t(pages) * 4; at + 5 <= end; at += 5) {
        const uint32_t v = data[at + 1] | uint32_t(data[at + 2]) << 8 | uint32_t(data[at + 3]) << 16 |
                           uint32_t(data[at + 4]) << 24;
        switch (data[at] % 9) {
        case 0: x->setValue(v / 100.0); break;
        case 1: y->setValue(v / 100.0); break;
        case 2: w->setValue(int(v % 300000)); break;
        case 3: h->setValue(int(v % 300000)); break;
        case 4: unit->setCurrentIndex(int(v % 2)); break;
        case 5: unlink->setChecked(v % 2); break;
        case 6: {
            const QItemSelectionModel::SelectionFlags modes[] = {
                QItemSelectionModel::Select, QItemSelectionModel::Toggle, QItemSelectionModel::ClearAndSelect};
            list->setCurrentRow(int(v % uint32_t(pages)), modes[(v >> 8) % 3]);
            break;
        }
        case 7: selectAll->click(); break;
        case 8: list->clearSelection(); break;
        }
        if (!std::isfinite(d.xResolution()) || !std::isfinite(d.yResolution()))
            std::abort();
        if (d.imageWidth() < 0 || d.imageWidth() > ImportPageDialog::maxPixels || d.imageHeight() < 0 ||
            d.imageHeight() > ImportPageDialog::maxPixels)
            std::abort();
        for (int row : d.selectedPages())
            if (row < 0 || row >= pages)
                std::abort();
        int same = 0;
        for (int i = -1; i <= pages; ++i)
            same += d.pageHasDialogSize(i);
        if (same > 0 && (!d.sizeControlsShown() || d.pageHasDialogSize(-1) || d.pageHasDialogSize(pages)))
            std::abort();
    }
    return 0;
}
