// Asks for the pixel size at which an SVG drawing is rasterised on import.
// Width and height stay in the drawing's aspect ratio (single precision)
// until the link button is checked; unchecking it takes the ratio of the
// current dimensions.
#pragma once

#include <QDialog>

class QPixmap;
class QString;

namespace Ui {
class ImportSVGDialogUI;
}

class ImportSVGDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int maxPixels = 262140;

    explicit ImportSVGDialog(QWidget *parent = nullptr);
    ~ImportSVGDialog() override;

    void setImageWidth(int width);
    void setImageHeight(int height);
    // The preview, and the drawing's size whose ratio links the dimensions.
    void setImage(const QPixmap &preview, int width, int height);
    void setFileName(const QString &name);

    int imageWidth() const;
    int imageHeight() const;

private slots:
    void on_pushButtonOK_clicked();
    void on_pushButtonCancel_clicked();
    void on_spinBoxWidth_valueChanged(int value);
    void on_spinBoxHeight_valueChanged(int value);
    void on_pushButtonUnlink_toggled(bool checked);

private:
    bool linked() const;
    void takeAspect(int width, int height);

    Ui::ImportSVGDialogUI *ui;
    bool m_updateLock = false;
    float m_aspect = 1.0f;
    int m_width = 0;
    int m_height = 0;
};
