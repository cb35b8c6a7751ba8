// Single-colour controls of the colour dialog: the hue/saturation field,
// the value strip and the numeric fields with their sample.
#pragma once

#include <QFrame>
#include <QIntValidator>
#include <QLineEdit>
#include <QPixmap>
#include <QSize>
#include <QWidget>

class QLabel;

namespace colordialog {

// Size of every hue/saturation field; a compact dialog shrinks it for
// all later dialogs of the process.
QSize pickerFieldSize();
void setPickerFieldSize(const QSize& size);

class QColorPicker : public QFrame {
    Q_OBJECT
public:
    QColorPicker(QWidget* parent, const char* name);

    int hue() const { return m_hue; }
    int saturation() const { return m_sat; }
    // Cross point of (h, s) and back, relative to the contents rectangle.
    static QPoint pointOf(int h, int s);
    // Being static, these conversions can't see any widget's own size. They can depend only on the
    // point passed in and on shared state such as pickerFieldSize(), so a point must already be
    // relative to the contents rectangle.
    static int hueAt(const QPoint& p);
    static int saturationAt(const QPoint& p);

public slots:
    void setCol(int h, int s);

signals:
    void newCol(int hue, int saturation);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // Takes widget coordinates, while hueAt and saturationAt expect contents coordinates, so the
    // frame offset lies between the two: with a 2 pixel frame, widget position (10, 10) is
    // contents position (8, 8).
    void pickAt(const QPoint& widgetPos);

    int m_hue = 0;
    int m_sat = 0;
    QPixmap m_pix;
};

class QColorLuminancePicker : public QWidget {
    Q_OBJECT
public:
    QColorLuminancePicker(QWidget* parent, const char* name);

    int value() const { return m_val; }
    int valueAt(int y) const;
    int yOf(int v) const;

public slots:
    void setCol(int h, int s, int v);
    // Because setCol is overloaded, a pointer-to-member connect has to name the wanted version,
    // for example with qOverload<int, int>.
    void setCol(int h, int s);
    void setLuminance(int v);

signals:
    void newHsv(int hue, int saturation, int value);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    int divisor() const;

    int m_val = 100;
    int m_hue = 100;
    int m_sat = 100;
    QPixmap m_pix; // null: rebuilt at the next paint
};

class QColorShowLabel : public QFrame {
    Q_OBJECT
public:
    explicit QColorShowLabel(QWidget* parent) : QFrame(parent) {}

    // Stores the colour without scheduling a repaint, so the caller must call update() for the
    // sample to show it.
    void setColor(const QColor& c) { m_col = c; }
    QColor color() const { return m_col; }

signals:
    void colorDropped(QRgb);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    QColor m_col;
    bool m_mousePressed = false;
    QPoint m_pressPos;
};

// Out-of-range numbers being typed become the nearest bound.
class QColIntValidator : public QIntValidator {
public:
    QColIntValidator(int bottom, int top, QObject* parent) : QIntValidator(bottom, top, parent) {}
    // The text arrives as a modifiable reference, and QLineEdit takes over what the validator
    // leaves in it. That lets a typed 300 turn into 255 in a field bounded by 0 and 255 instead of
    // being refused.
    State validate(QString& s, int& pos) const override;
};

class QColNumLineEdit : public QLineEdit {
public:
    // Three characters cap a typed number at 999; bringing it into the field's real range is left
    // to a validator.
    explicit QColNumLineEdit(QWidget* parent) : QLineEdit(parent) { setMaxLength(3); }
    QSize sizeHint() const override { return QSize(45, QLineEdit::sizeHint().height()); }
    // toInt() yields 0 for text that is no number, so an emptied field reads as 0 and can't be
    // told apart from a typed 0.
    int val() const { return text().toInt(); }
};

// Keeps the colour both as HSV and as packed RGB. The two aren't interchangeable: a grey or black
// RGB value carries no hue, so m_hue can't be recovered from m_curCol and has to be stored in its
// own right.
class QColorShower : public QWidget {
    Q_OBJECT
public:
    QColorShower(QWidget* parent, const char* name);

    QRgb currentColor() const { return m_curCol; }
    int hue() const { return m_hue; }
    int saturation() const { return m_sat; }
    int value() const { return m_val; }

    QColNumLineEdit* hueEdit() const { return m_hEd; }
    QColNumLineEdit* satEdit() const { return m_sEd; }
    QColNumLineEdit* valEdit() const { return m_vEd; }
    QColNumLineEdit* redEdit() const { return m_rEd; }
    QColNumLineEdit* greenEdit() const { return m_gEd; }
    QColNumLineEdit* blueEdit() const { return m_bEd; }
    QColorShowLabel* sample() const { return m_lab; }

public slots:
    void setRgb(QRgb rgb);
    void showHsv(int h, int s, int v);

signals:
    void newCol(QRgb rgb);

private slots:
    void rgbEd();
    void hsvEd();

private:
    void showFields();

    int m_hue = 0;
    int m_sat = 0;
    int m_val = 0;
    QRgb m_curCol;
    QColNumLineEdit* m_hEd;
    QColNumLineEdit* m_sEd;
    QColNumLineEdit* m_vEd;
    QColNumLineEdit* m_rEd;
    QColNumLineEdit* m_gEd;
    QColNumLineEdit* m_bEd;
    QColNumLineEdit* m_alphaEd;
    QColorShowLabel* m_lab;
    QColIntValidator* m_rgbValidator;
    QColIntValidator* m_hueValidator;
};

} // namespace colordialog
