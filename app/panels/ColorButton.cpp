/*
 * Draws a fixed square filled with a colour and labelled with its table number; setColor stores
 * both and repaints at once, while a right press goes out as a signal and other presses are simply
 * accepted.
 */
#include "panels/ColorButton.h"

#include "core/ConfigFile.h"

#include <QMouseEvent>
#include <QPainter>
#include <qdrawutil.h>

ColorButton::ColorButton(QWidget* parent, const char* name) : QWidget(parent), m_index(-1), m_color(255, 0, 0)
{
    setObjectName(QString::fromLatin1(name ? name : ""));
    setMinimumSize(30, 30);
}

ColorButton::ColorButton(QWidget* parent) : QWidget(parent) {}

void ColorButton::setColor(QRgb rgb, int index)
{
    m_index = index;
    m_color = QColor(rgb);
    repaint();
}

QSize ColorButton::sizeHint() const
{
    return QSize(30, 30);
}

void ColorButton::mousePressEvent(QMouseEvent* e)
{
    e->accept();
    if (e->button() == Qt::RightButton)
        emit rightBtnClicked();
}

void ColorButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect square(0, 0, 30, 30);
    const QBrush fill(m_color);
    qDrawShadeRect(&p, square, palette(), false, 2, 0, &fill);
    // The constructor without a name leaves the colour invalid; it then counts as black and gets
    // white text.
    const int sum = m_color.isValid() ? m_color.red() + m_color.green() + m_color.blue() : 0;
    p.setPen(sum > 380 ? Qt::black : Qt::white);
    p.drawText(square, Qt::AlignCenter, QString::number(m_index + getFirstPaletteColor()));
}
