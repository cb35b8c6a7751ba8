// The program's colour chooser: a live colour editor, or modal through
// getColor.
#pragma once

#include <QColor>
#include <QDialog>

namespace colordialog {
class QColorDialogPrivate;
}

class VeskColorDialog : public QDialog {
    Q_OBJECT
public:
    explicit VeskColorDialog(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false);
    ~VeskColorDialog() override;

    // The chosen colour, or an invalid colour when the dialog was cancelled.
    static QColor getColor(const QColor& initial = Qt::white, QWidget* parent = nullptr,
                           const char* name = nullptr);

    QColor color() const;
    void setColor(const QColor& c);
    // Marks c in the standard or custom colours; false when it is in
    // neither or the dialog has no wells.
    bool selectColor(const QColor& c);

signals:
    void colorChg(QRgb);

public slots:
    // Shows rgb without announcing it; Cancel then sends it back.
    void colorChgSlot(QRgb rgb);
    void accept() override;
    void reject() override;

private:
    colordialog::QColorDialogPrivate* d;
};
