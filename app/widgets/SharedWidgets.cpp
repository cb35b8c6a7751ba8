/*
 * Implements the small shared widgets, the colour helpers and two application-wide helpers. The
 * wrapping check box rests on textRect(): its height, its hints and its painting are all derived
 * from the rectangle the wrapped text needs, and a change of width renews the minimum height. The
 * corner mark is a chain: paintCornerMark() takes the button's background colour,
 * contrastingColor() picks the cube corner farthest from it, and pointSegmentDistance() supplies
 * the measure. The mouse handlers of the label and the line edit decide what is reported or passed
 * on to the parent.
 */
#include "widgets/SharedWidgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <cmath>

#include "core/MessageCatalog.h"
#include "core/UiHooks.h"

VerticalyAlignedWidget::VerticalyAlignedWidget(QWidget* parent, const char* name) : QWidget(parent)
{
    setObjectName(QString::fromLatin1(name));
    // Built with this as its parent, the layout installs itself on the widget. The member hides
    // QWidget::layout() within this class.
    layout = new MarginAndSpacing<QVBoxLayout, 0, 0, 0, 0, 0, 0>(this);
}

void VerticalyAlignedWidget::addWidget(QWidget* w)
{
    layout->addWidget(w);
}

WrappingCheckBox::WrappingCheckBox(QWidget* parent) : WrappingCheckBox(QString(), parent) {}

WrappingCheckBox::WrappingCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {}

int WrappingCheckBox::indicatorSpace() const
{
    // The indicator and the gap after it; the text gets what is left of the width.
    return style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) +
           style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, this);
}

// Where the text goes in a box WIDTH wide, as tall as the wrapped text.
QRect WrappingCheckBox::textRect(int width) const
{
    // The width stays at least 1 in a box narrower than its indicator, and the huge height leaves
    // room for as many lines as the wrapping needs.
    const int w = qMax(1, width - indicatorSpace());
    const QRect r = fontMetrics().boundingRect(QRect(0, 0, w, 1 << 20), Qt::TextWordWrap | Qt::AlignLeft, text());
    return QRect(isRightToLeft() ? 0 : indicatorSpace(), 0, w, r.height());
}

// As tall as the text wrapped at the present width: the panels holding it
// have fixed heights, which follow the hint rather than heightForWidth().
QSize WrappingCheckBox::sizeHint() const
{
    return QSize(QCheckBox::sizeHint().width(), heightForWidth(width()));
}

void WrappingCheckBox::resizeEvent(QResizeEvent* e)
{
    QCheckBox::resizeEvent(e);
    // Only a new width wraps the text anew. The new minimum may cause another resize, but that one
    // changes just the height and ends here.
    if (e->size().width() != e->oldSize().width())
        setMinimumHeight(heightForWidth(e->size().width()));
}

QSize WrappingCheckBox::minimumSizeHint() const
{
    // Text wraps between words, so the longest word sets the least useful width.
    int widest = 0;
    for (const QString& word : text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        widest = qMax(widest, fontMetrics().horizontalAdvance(word));
    return QSize(indicatorSpace() + widest, sizeHint().height());
}

bool WrappingCheckBox::hasHeightForWidth() const
{
    return true;
}

int WrappingCheckBox::heightForWidth(int width) const
{
    // The one-line box's height, with one more line height per extra line.
    const int oneLine = QCheckBox::sizeHint().height();
    // With a one-line box 20 high, a font height of 16 and wrapped text 48 high, this gives 20 +
    // 32 = 52.
    return oneLine + qMax(0, textRect(width).height() - fontMetrics().height());
}

void WrappingCheckBox::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    // Without its text the style draws just the indicator; the wrapped text is drawn separately
    // below.
    opt.text.clear();
    // The indicator beside the first line.
    const int oneLine = QCheckBox::sizeHint().height();
    opt.rect.setHeight(qMin(opt.rect.height(), oneLine));
    p.drawControl(QStyle::CE_CheckBox, opt);
    QRect r = textRect(width());
    // Centres the first line in the one-line height, level with the indicator: (20 - 16) / 2 puts
    // it 2 pixels down.
    r.moveTop((oneLine - fontMetrics().height()) / 2);
    r.setBottom(height());
    p.drawItemText(r, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, palette(), isEnabled(), text(),
                   QPalette::WindowText);
}

bool WrappingCheckBox::hitButton(const QPoint& pos) const
{
    // The whole widget takes clicks, so the further lines of text toggle the box too.
    return rect().contains(pos);
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        emit clickedLeft();
}

void LayerNameEdit::mousePressEvent(QMouseEvent* e)
{
    QLineEdit::mousePressEvent(e);
    // The edit handles the event first; ignoring it last makes Qt offer it to the parent whatever
    // the base handler left it as.
    e->ignore();
}

void LayerNameEdit::mouseMoveEvent(QMouseEvent* e)
{
    QLineEdit::mouseMoveEvent(e);
    e->ignore();
}

double pointSegmentDistance(const double P[3], const double A[3], const double B[3])
{
    double d[3], ap[3];
    double L2 = 0;
    for (int i = 0; i < 3; ++i) {
        d[i] = B[i] - A[i];
        ap[i] = P[i] - A[i];
        L2 += d[i] * d[i];
    }
    const double L = std::sqrt(L2);
    auto distanceTo = [P](const double Q[3]) {
        double s = 0;
        for (int i = 0; i < 3; ++i)
            s += (P[i] - Q[i]) * (P[i] - Q[i]);
        return std::sqrt(s);
    };
    // Equal end points have no direction, and dividing by L would fail. paintCornerMark() brings
    // this about by passing one colour twice.
    if (L == 0)
        return distanceTo(A);
    // t is the length along AB at which P projects, from 0 at A to L at B. For A = (0,0,0), B =
    // (10,0,0) and P = (3,4,0), t is 3, Q is (3,0,0) and the distance 4.
    double t = 0;
    for (int i = 0; i < 3; ++i)
        t += d[i] / L * ap[i];
    if (t < 0)
        return distanceTo(A);
    if (t > L)
        return distanceTo(B);
    double Q[3];
    for (int i = 0; i < 3; ++i)
        Q[i] = A[i] + t * d[i] / L;
    return distanceTo(Q);
}

QRgb contrastingColor(QRgb a, QRgb b)
{
    static const double weight[3] = {0.2989, 0.587, 0.114};
    // black, blue, green, cyan, red, magenta, yellow, white
    static const QRgb corners[8] = {0xff000000, 0xff0000ff, 0xff00ff00, 0xff00ffff,
                                    0xffff0000, 0xffff00ff, 0xffffff00, 0xffffffff};
    auto weighted = [](QRgb c, double out[3]) {
        out[0] = qRed(c) * weight[0];
        out[1] = qGreen(c) * weight[1];
        out[2] = qBlue(c) * weight[2];
    };
    double A[3], B[3];
    weighted(a, A);
    weighted(b, B);
    QRgb best = 0xff000000;
    double bestDistance = 0;
    for (QRgb corner : corners) {
        double P[3];
        weighted(corner, P);
        const double d = pointSegmentDistance(P, A, B);
        // A tie keeps the earlier corner. For a and b both grey 128, black is 128 away in each
        // channel and white 127, so black wins.
        if (d > bestDistance) {
            bestDistance = d;
            best = corner;
        }
    }
    return best;
}

QColor widgetBackgroundColor(QWidget* w)
{
    const QPalette& p = w->palette();
    return p.brush(p.currentColorGroup(), QPalette::Window).color();
}

void paintCornerMark(QAbstractButton* button, int dx, int dy, int extra)
{
    const QRgb c = widgetBackgroundColor(button).rgb();
    const int w = button->width();
    const int h = button->height();
    // The triangle grows with the button's height: with extra 0 and a height of 27, k is 6, and
    // the mark starts 6 pixels from the right and lower edges.
    const int k = int((extra + h) / 4.5);
    const QPoint corners[3] = {QPoint(dx + w - 1, dy + h - k), QPoint(dx + w - 1, dy + h - 1),
                               QPoint(dx + w - k, dy + h - 1)};
    QPainter painter(button);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(QColor::fromRgb(contrastingColor(c, c)), Qt::SolidPattern));
    painter.drawPolygon(corners, 3);
    painter.restore();
}

bool askReplaceFile(QWidget* parent, const QString& path)
{
    const QString text = QFileInfo(path).fileName() + QLatin1Char('\n') + getMessage(505);
    // Escape counts as Cancel, so dismissing the question leaves the file alone.
    return QMessageBox::warning(parent, getMessage(9), text, QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
}

void useApplicationBeep()
{
    setBeepHook([] { QApplication::beep(); });
}
