// Inner part of the colour dialog and the colours all dialogs share.
#pragma once

#include <QObject>
#include <QRgb>
#include <QSize>
#include <QString>

#include <memory>

class QSettings;
class VeskColorDialog;

namespace colordialog {

class QColorWell;
class QColorPicker;
class QColorLuminancePicker;
class QColorShower;

constexpr int standardColorCount = 48; // 6 rows by 8 columns
constexpr int customColorCount = 16;   // 2 rows by 8 columns

// Both tables stored column by column; filled by the first dialog.
QRgb* standardColors();
QRgb* customColors();
void fillColorTables();

// Size of the first screen, empty without a screen; replaceable.
using ScreenSizeFunction = QSize (*)();
void setScreenSizeFunction(ScreenSizeFunction f);
QSize firstScreenSize();

// Where the custom colours live: the program's settings store, or the
// given file when one is set.
void setCustomColorStoreFile(const QString& path);
std::unique_ptr<QSettings> openCustomColorStore();
void readCustomColors();
void writeCustomColors();

class QColorDialogPrivate : public QObject {
    Q_OBJECT
public:
    explicit QColorDialogPrivate(VeskColorDialog* dialog);

    QColorWell* custom = nullptr;
    QColorWell* standard = nullptr;
    QColorPicker* cp = nullptr;
    QColorLuminancePicker* lp = nullptr;
    QColorShower* cs = nullptr;
    int nextCust = 0;
    bool compact = false;
    QRgb restoreColor = 0;
    bool restorePending = false;

public slots:
    void newStandard(int row, int column);
    void newCustom(int row, int column);
    void newColorTypedIn(QRgb rgb);
    void newHsv(int h, int s, int v);
    void addCustom();
    void setCurColorSlot(QRgb rgb);

signals:
    void colorChgSig(QRgb);
};

} // namespace colordialog
