/*
 * Supplies what the import dialog tests share: a message catalogue with predictable texts,
 * coloured page images, and pointers to a dialog's widgets. The catalogue is set up on the first
 * call and later calls return at once. PageForm owns nothing, so it is usable only while the
 * dialog it was built from lives.
 */
#include "dialog_test_util.h"

#include "core/ConfigFile.h"
#include "core/MessageCatalog.h"
#include "files/ui/ImportPageDialog.h"
#include "testsupport.h"

#include <QColor>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

#include <string>

namespace importtest {

void loadMessages()
{
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    setConfigDefaults();
    static testsupport::TempDir dir;
    std::string text;
    // Each number becomes a record of two lines, so 9 gives "#9" and then "M9".
    for (int n : {3, 5, 9, 22, 23, 27, 134, 135, 183, 188, 196, 830, 831, 832})
        text += "#" + std::to_string(n) + "\nM" + std::to_string(n) + "\n";
    testsupport::writeFile(dir.file("import.msg"), text);
    MessageCatalog::loadFile(QString::fromStdString(dir.file("import.msg")));
}

QList<QImage> pagePreviews(const QList<QSize> &sizes)
{
    QList<QImage> out;
    for (int i = 0; i < sizes.size(); ++i) {
        // A QImage with a zero side is null and cannot be filled, so a 0 x 842 page becomes 1 x
        // 842.
        QImage page(sizes[i].expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        // Hues step by 47 degrees and wrap: page 0 has 0, page 1 has 47, page 8 has 16.
        page.fill(QColor::fromHsv(i * 47 % 360, 200, 220));
        out << page;
    }
    return out;
}

template <class T> T *child(ImportPageDialog &d, const char *name)
{
    // Throwing here names the missing widget instead of leaving a null pointer for a test to trip
    // over.
    T *w = d.findChild<T *>(QString::fromLatin1(name));
    if (!w)
        throw std::runtime_error(std::string("no widget ") + name);
    return w;
}

PageForm::PageForm(ImportPageDialog &d)
    : list(child<QListWidget>(d, "listWidgetPages")), x(child<QDoubleSpinBox>(d, "doubleSpinBoxXResolution")),
      y(child<QDoubleSpinBox>(d, "doubleSpinBoxYResolution")), width(child<QSpinBox>(d, "spinBoxWidth")),
      height(child<QSpinBox>(d, "spinBoxHeight")), unit(child<QComboBox>(d, "comboBox")),
      unlink(child<QPushButton>(d, "pushButtonUnlink")), selectAll(child<QPushButton>(d, "pushButtonSelectAll")),
      ok(child<QPushButton>(d, "pushButtonOK")), cancel(child<QPushButton>(d, "pushButtonCancel")),
      widthCm(child<QLabel>(d, "labelWidthCm")), heightCm(child<QLabel>(d, "labelHeightCm"))
{
}

} // namespace importtest
