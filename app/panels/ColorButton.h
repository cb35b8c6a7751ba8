// A 30 x 30 swatch showing one colour-map entry with its number.
#pragma once

#include <QColor>
#include <QWidget>

class ColorButton : public QWidget {
    Q_OBJECT

public:
    // Red, index -1, at least 30 x 30.
    ColorButton(QWidget* parent, const char* name);
    // Index 0, no colour, no minimum size.
    explicit ColorButton(QWidget* parent);

    void setColor(QRgb rgb, int index);
    int colorIndex() const { return m_index; }
    QColor color() const { return m_color; }

    QSize sizeHint() const override;

signals:
    void rightBtnClicked();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    int m_index = 0;
    QColor m_color;
};
