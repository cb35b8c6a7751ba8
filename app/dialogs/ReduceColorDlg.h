// The colour reduction dialog: reduces the current layer to the shown
// entries of a palette (the layer's own colour table or one loaded from an
// indexed image file), or makes an indexed layer black and white by a
// threshold. Changes are previewed on the working image; OK records one
// undo entry and commits. The same object answers the window's two
// colour-map commands, shown or not.
#pragma once

#include <QDialog>
#include <QRgb>
#include <QString>

#include <cstdint>
#include <functional>

class ColorPalette;
class IconViewDlg;
class KanvoxDoc;
class Layer;
class QCheckBox;
class QFileDialog;
class QGroupBox;
class QHBoxLayout;
class QPushButton;
class QRadioButton;
class QSlider;
class QVBoxLayout;

namespace Ui {

class ReduceColDialogUI {
public:
    QVBoxLayout *vboxLayout = nullptr;
    QGroupBox *bgType = nullptr;
    QHBoxLayout *hboxLayout = nullptr;
    QRadioButton *rbColor = nullptr;
    QRadioButton *rbBW = nullptr;
    QGroupBox *gbColTab = nullptr;
    QVBoxLayout *vboxLayout1 = nullptr;
    QGroupBox *gbDither = nullptr;
    QHBoxLayout *hboxLayout1 = nullptr;
    QCheckBox *cbDithering = nullptr;
    QGroupBox *gbLoadPalette = nullptr;
    QHBoxLayout *hboxLayout2 = nullptr;
    QPushButton *btnClear = nullptr;
    QPushButton *btnLoad = nullptr;
    QPushButton *btnBrowse = nullptr;
    QGroupBox *gbBWSet = nullptr;
    QHBoxLayout *hboxLayout3 = nullptr;
    QSlider *sldBW = nullptr;
    QHBoxLayout *hboxLayout4 = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnPreview = nullptr;
    QPushButton *btnCancel = nullptr;

    void setupUi(QDialog *dialog);
};

} // namespace Ui

class ReduceColorDlg : public QDialog, public Ui::ReduceColDialogUI {
    Q_OBJECT

public:
    enum Mode { ModeColor = 0, ModeBlackWhite = 1 };

    // The window's shared file dialog (made on first use).
    using SharedFileDialog = std::function<QFileDialog *()>;
    // sharedDialog gives the file dialog the palette loading uses; empty or
    // giving null: the dialog makes one of its own.
    // browser: the window's image browser, never null.
    ReduceColorDlg(QWidget *parent, SharedFileDialog sharedDialog, const char *name, KanvoxDoc *doc, IconViewDlg *browser);

    // Protects the layer (colours may be picked), reads it and shows the dialog.
    void showForCurrentLayer();
    // A colour index picked in the image or the colour-map panel: shown in
    // the palette in colour mode, while the palette is the layer's own table
    // and no preview runs.
    void showColor(int index);

    bool isActive() const { return active; }
    bool isPreviewActive() const { return previewActive; }
    bool holdsLayerTable() const { return paletteIsLayerTable; }
    int currentMode() const { return mode; }
    int blackWhiteBorder() const { return bwBorder; }
    const QString &currentPaletteFolder() const { return paletteFolder; }
    const QString &lastPaletteFile() const { return paletteFile; }
    ColorPalette *colorPalette() const { return palette; }

public slots:
    void btnOkClicked();
    void btnPreviewClicked();
    void btnCancelClicked();
    void setColorIndxSlot(int index);
    void setColorSlot(QRgb colour);
    void layerChangedSlot(Layer *layer);
    void setBWBorder(int value);
    void setMode(int value);
    void setMode_Color();
    void setMode_BW();
    void loadBtnPalette();
    void browseBtnPalette();
    // Colour maps chosen in the image browser: the dialog's own palette,
    // then the window's two colour-map commands, which apply at once.
    void loadPalette(const QString &path);
    void loadPaletteOK(const QString &path);
    void loadPaletteDitherOK(const QString &path);
    void clearBtnPalette();
    void doUpdate();

protected:
    void hideEvent(QHideEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void updateFromLayer();
    void applyReduction(bool preview);
    void updatePreview();
    void endPreview(bool emitChange);
    void onHide();
    void setPalette(const QRgb *table, int n);
    void loadAndApply(const QString &path, bool dither);
    void listenToLayer(bool on);
    QFileDialog *fileDialog();

    SharedFileDialog sharedDialog;
    KanvoxDoc *doc;
    IconViewDlg *browser;
    ColorPalette *palette = nullptr;
    QFileDialog *ownFileDialog = nullptr;
    bool previewActive = false;
    bool active = false;
    bool paletteIsLayerTable = true;
    QString savedPreviewText;
    uint8_t shownFlags[256] = {};
    int mode = ModeColor;
    int bwBorder = 128;
    QString paletteFolder;
    QString paletteFile;
};
