// Weave guessing: takes the current indexed layer as a grid of nearly flat
// cells, one per thread crossing, and finds how many cells lie across and
// down. The counts can be corrected and previewed as flat cells; OK makes
// a new layer of one pixel per cell, sampled at the cells' centres.
#pragma once

#include <QDialog>

#include <cstdint>

class KanvoxDoc;
class KanvoxImage;
class Layer;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class SpinBoxTrampoline;

namespace Ui {

class GuessWeaveDialogUI {
public:
    QVBoxLayout *vboxLayout = nullptr;
    QGroupBox *gbProp = nullptr;
    QVBoxLayout *vboxLayout1 = nullptr;
    QHBoxLayout *hboxLayout = nullptr;
    QLabel *lbWidth = nullptr;
    SpinBoxTrampoline *sbWidth = nullptr;
    QHBoxLayout *hboxLayout1 = nullptr;
    QLabel *lbHeight = nullptr;
    SpinBoxTrampoline *sbHeight = nullptr;
    QHBoxLayout *hboxLayout2 = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnPreview = nullptr;
    QPushButton *btnCancel = nullptr;

    void setupUi(QDialog *dialog);
};

} // namespace Ui

struct WeaveCounts {
    int horizontal = 0;
    int vertical = 0;
};

class GuessWeaveDialog : public QDialog, public Ui::GuessWeaveDialogUI {
    Q_OBJECT

public:
    GuessWeaveDialog(QWidget *parent, QObject *app, KanvoxDoc *doc, const char *name);

    // Guesses the counts of the current layer, protects it and shows.
    void showForCurrentLayer();

    // The counts of an 8-bit indexed image whose cells are at least
    // minCellWidth x minCellHeight pixels; (0, 0) for other images. The
    // candidates are scored on up to `threads` threads (0: one per core);
    // the answer does not depend on it.
    static WeaveCounts guessWeave(const KanvoxImage &image, int minCellWidth, int minCellHeight, int threads = 0);
    // Tests: rows the guesses have summed for a candidate, on any thread,
    // ever (rows alike are summed once a candidate).
    static int64_t rowsScoredByGuesses();

    int minimumCellWidth() const { return minCellWidth; }
    int minimumCellHeight() const { return minCellHeight; }
    bool isPreviewActive() const { return previewActive; }
    bool isActive() const { return active; }

public slots:
    void closeDlg();
    void doPreview();
    void guessWeaveOK();
    void widHeiChanged(int);
    void layerChangedSlot(Layer *layer);

protected:
    void hideEvent(QHideEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void guessCounts();
    void drawPreview();
    void endPreview();
    void onHide();
    // The current layer when it is 8-bit indexed and both counts fit it
    // with cells of at least 3 x 3 pixels; null otherwise.
    Layer *layerForCounts(int &nx, int &ny) const;

    QObject *app;
    KanvoxDoc *doc;
    int minCellWidth = 3;
    int minCellHeight = 3;
    bool previewActive = false;
    bool active = false;
};
