// What the PDF and the PostScript page import dialogs share: the form, the
// page list, and the arithmetic that keeps resolution, pixel size and
// physical size of the dialog page (the lowest selected page) consistent.
// Editing a resolution recomputes the pixel size, editing a pixel
// dimension recomputes the resolution; the physical size stays. While the
// link button is unchecked the two axes change together in the ratio that
// held when they were last linked.
#pragma once

#include <QDialog>
#include <QList>
#include <QSize>

class QDoubleSpinBox;
class QIcon;
class QSpinBox;
class QString;

namespace Ui {
class ImportPageDialogUI;
}

class ImportPageDialog : public QDialog {
    Q_OBJECT

public:
    // Pixel sizes the dialog offers: the program's largest image side.
    static constexpr int maxPixels = 262140;

    ~ImportPageDialog() override;

    // Put into the spin box as dots per inch (the unit at that point) and
    // stored.
    void setXResolution(double dpi);
    void setYResolution(double dpi);
    // One size in points per page, in page order.
    void setPageSizes(const QList<QSize> &sizes);
    void setFileName(const QString &name);

    // Rows of the selected pages in the order the list reports them.
    QList<int> selectedPages() const;
    double xResolution() const { return m_xResolution; }
    double yResolution() const { return m_yResolution; }
    int imageWidth() const;
    int imageHeight() const;
    // True when the size controls are shown and page i has the dialog
    // page's size.
    bool pageHasDialogSize(int i) const;
    bool sizeControlsShown() const { return m_sizeControlsShown; }
    // True when the pixel size shown was typed rather than proposed from
    // the dialog page and the resolution: pages of the dialog page's size
    // are then to be brought to it.
    bool sizeEdited() const { return m_sizeEdited; }
    bool allPagesSameSize() const { return m_allPagesSameSize; }

protected:
    ImportPageDialog(QWidget *parent, const char *name);
    // One page item per icon, then page 1 becomes current and selected.
    void setPageIcons(const QList<QIcon> &icons);

private slots:
    void on_listWidgetPages_itemSelectionChanged();
    void on_pushButtonSelectAll_clicked();
    void on_pushButtonOK_clicked();
    void on_pushButtonCancel_clicked();
    void on_pushButtonUnlink_toggled(bool checked);
    void on_doubleSpinBoxXResolution_valueChanged(double value);
    void on_doubleSpinBoxYResolution_valueChanged(double value);
    void on_comboBox_currentIndexChanged(int index);
    void on_spinBoxWidth_valueChanged(int value);
    void on_spinBoxHeight_valueChanged(int value);

private:
    // One dimension's members and spin boxes.
    struct Axis {
        int &pixels;
        double &resolution;
        double &cm;
        QSpinBox *pixelBox;
        QDoubleSpinBox *resolutionBox;
    };
    Axis xAxis();
    Axis yAxis();
    // A resolution or a pixel size typed on one axis; the other follows
    // while linked.
    void resolutionTyped(Axis own, Axis other, bool ownIsX, double value);
    void pixelsTyped(Axis own, Axis other, bool ownIsX, int value);

    void setDialogPageSize(const QSize &points);
    void captureLinkRatios();
    void showPhysicalSize();
    bool linked() const;
    // A stored resolution as the unit box shows it.
    double inUnit(double dpi) const;
    void showResolutions(bool x, bool y);

    Ui::ImportPageDialogUI *ui;
    double m_resolutionRatio = 1.0;
    double m_xResolution = 72.0;
    double m_yResolution = 72.0;
    const double m_pageUnitsPerInchX = 72.0;
    const double m_pageUnitsPerInchY = 72.0;
    bool m_updateLock = false;
    double m_sizeRatio = 1.0;
    int m_pixelWidth = 0;
    int m_pixelHeight = 0;
    double m_widthCm = 0.0;
    double m_heightCm = 0.0;
    QList<QSize> m_pageSizes;
    QSize m_dialogPageSize{-1, -1};
    bool m_allPagesSameSize = true;
    bool m_sizeControlsShown = false;
    bool m_sizeEdited = false;
};
