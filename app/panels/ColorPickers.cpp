/*
 * Implements the interactive parts of a colour dialog: a hue and saturation field, a brightness
 * strip, a swatch that can be dragged and dropped on, and a panel of number fields. The field
 * reports hue and saturation; the strip keeps such a pair to tint its gradient, adds its own value
 * and reports the full triple. The panel holds one colour as both RGB and HSV and keeps its fields
 * and swatch in step. User input emits signals, whereas the field's setCol, the strip's
 * three-argument setCol, setRgb and showHsv stay silent, so they can show a colour without echoing
 * it.
 */
#include "panels/ColorPickers.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyleOptionFrame>

#include "core/MessageCatalog.h"
#include "panels/ColorWells.h"

namespace colordialog {

// Shared by all pickers. A picker takes its minimum size from here once, when built, but the
// position formulas read it on each call, so it should be set before a picker is created.
static QSize g_fieldSize(220, 200);

QSize pickerFieldSize()
{
    return g_fieldSize;
}

void setPickerFieldSize(const QSize& size)
{
    g_fieldSize = size;
}

// Fields are at least 2 pixels wide and high, so the divisors are never 0.
static int fieldW()
{
    return qMax(2, g_fieldSize.width());
}

static int fieldH()
{
    return qMax(2, g_fieldSize.height());
}

QColorPicker::QColorPicker(QWidget* parent, const char* name) : QFrame(parent)
{
    setObjectName(QString::fromLatin1(name));
    setMinimumSize(g_fieldSize);
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QPoint QColorPicker::pointOf(int h, int s)
{
    // Hue runs from right to left and saturation from bottom to top. In a 220 by 200 field, hue 0
    // lies at x = 219 and hue 359 at x = 0, saturation 255 at y = 0 and saturation 0 at y = 199.
    return QPoint((360 - h) * (fieldW() - 1) / 360, (255 - s) * (fieldH() - 1) / 255);
}

int QColorPicker::hueAt(const QPoint& p)
{
    // Reverse of pointOf, without clamping: x = 0 gives 360, and positions outside the field give
    // values out of range. Callers must bound or wrap the result.
    return 360 - p.x() * 360 / (fieldW() - 1);
}

int QColorPicker::saturationAt(const QPoint& p)
{
    return 255 - p.y() * 255 / (fieldH() - 1);
}

void QColorPicker::setCol(int h, int s)
{
    // Hue 360 from the left edge becomes 359, and a drag that leaves the field sticks to its
    // border.
    const int nhue = qBound(0, h, 359);
    const int nsat = qBound(0, s, 255);
    if (nhue == m_hue && nsat == m_sat)
        return;
    // Repaints only the area covering the old and the new cross hair. The 20-pixel square and the
    // shift by 9 match the bars drawn in paintEvent and must change together with them.
    QRect r(pointOf(m_hue, m_sat), QSize(20, 20));
    m_hue = nhue;
    m_sat = nsat;
    r = r.united(QRect(pointOf(m_hue, m_sat), QSize(20, 20)));
    r.translate(contentsRect().x() - 9, contentsRect().y() - 9);
    repaint(r);
}

void QColorPicker::pickAt(const QPoint& widgetPos)
{
    const QPoint p = widgetPos - contentsRect().topLeft();
    setCol(hueAt(p), saturationAt(p));
    // Sends the clamped members, not the raw position, and does so even when the colour stayed the
    // same.
    emit newCol(m_hue, m_sat);
}

void QColorPicker::mousePressEvent(QMouseEvent* e)
{
    pickAt(e->pos());
}

void QColorPicker::mouseMoveEvent(QMouseEvent* e)
{
    pickAt(e->pos());
}

void QColorPicker::resizeEvent(QResizeEvent* e)
{
    QFrame::resizeEvent(e);
    const int w = width() - 2 * frameWidth();
    const int h = height() - 2 * frameWidth();
    // With no room inside the frame there is no image to build, and a null pixmap leaves nothing
    // for paintEvent to draw.
    if (w <= 0 || h <= 0) {
        m_pix = QPixmap();
        return;
    }
    // The field depends only on the widget's size, so it is rendered here once and merely copied
    // on each paint.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        const int s = qBound(0, saturationAt(QPoint(0, y)), 255);
        for (int x = 0; x < w; ++x) {
            // Wraps instead of clamping, because fromHsv needs a hue below 360: the left edge's
            // 360 becomes 0, and the negative hues of a widget wider than the field become
            // positive.
            const int hue = ((hueAt(QPoint(x, 0)) % 360) + 360) % 360;
            line[x] = QColor::fromHsv(hue, s, 200).rgb();
        }
    }
    m_pix = QPixmap::fromImage(img);
}

void QColorPicker::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    drawFrame(&p);
    const QRect r = contentsRect();
    p.drawPixmap(r.topLeft(), m_pix);
    const QPoint pt = pointOf(m_hue, m_sat) + r.topLeft();
    p.fillRect(pt.x() - 9, pt.y(), 20, 2, Qt::black);
    p.fillRect(pt.x(), pt.y() - 9, 2, 20, Qt::black);
}

QColorLuminancePicker::QColorLuminancePicker(QWidget* parent, const char* name) : QWidget(parent)
{
    setObjectName(QString::fromLatin1(name));
}

int QColorLuminancePicker::divisor() const
{
    // Four pixels above and five below are kept off the value range, and the lower bound of 1
    // prevents a division by zero in a very low widget.
    return qMax(1, height() - 9);
}

int QColorLuminancePicker::valueAt(int y) const
{
    // At height 209 the divisor is 200: y = 4 gives 255, y = 104 gives 255 - 127 = 128, and y =
    // 204 gives 0. Positions beyond the ends fall outside 0 to 255 and are bounded by
    // setLuminance.
    return 255 - (y - 4) * 255 / divisor();
}

int QColorLuminancePicker::yOf(int v) const
{
    // Reverse of valueAt, but both round down, so a trip there and back can be a pixel off: at
    // height 209, 128 maps to 103 and not 104.
    return divisor() * (255 - v) / 255 + 4;
}

void QColorLuminancePicker::setLuminance(int v)
{
    if (v == m_val)
        return;
    m_val = qBound(0, v, 255);
    m_pix = QPixmap();
    repaint();
    emit newHsv(m_hue, m_sat, m_val);
}

void QColorLuminancePicker::mousePressEvent(QMouseEvent* e)
{
    setLuminance(valueAt(e->y()));
}

void QColorLuminancePicker::mouseMoveEvent(QMouseEvent* e)
{
    setLuminance(valueAt(e->y()));
}

void QColorLuminancePicker::setCol(int h, int s)
{
    m_hue = h;
    m_sat = s;
    m_pix = QPixmap();
    repaint();
    // Passes the new hue and saturation on together with the value the strip already holds.
    emit newHsv(h, s, m_val);
}

// Emits nothing, unlike the two-argument form, so a complete colour chosen elsewhere can be shown
// here without being sent back.
void QColorLuminancePicker::setCol(int h, int s, int v)
{
    m_val = v;
    m_hue = h;
    m_sat = s;
    m_pix = QPixmap();
    repaint();
}

void QColorLuminancePicker::paintEvent(QPaintEvent*)
{
    // The rightmost 5 pixels are reserved for the arrow; gradient and frame share the rest.
    const int w = width() - 5;
    const int h = height();
    const QSize gradient(width() - 7, height() - 8);
    // The gradient is cached until the hue or saturation changes, which clears the pixmap, or the
    // widget's size does.
    if (gradient.width() > 0 && gradient.height() > 0 && (m_pix.isNull() || m_pix.size() != gradient)) {
        QImage img(gradient, QImage::Format_RGB32);
        // Hue -1 is Qt's mark for a colour without hue and is let through.
        const int hue = qBound(-1, m_hue, 359);
        const int sat = qBound(0, m_sat, 255);
        for (int y = 0; y < gradient.height(); ++y) {
            // Row y is drawn 4 pixels lower, so its colour agrees with what valueAt returns there;
            // the last row, y = height - 9, comes out as value 0.
            const QRgb c = QColor::fromHsv(hue, sat, qBound(0, 255 - y * 255 / divisor(), 255)).rgb();
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            std::fill(line, line + gradient.width(), c);
        }
        m_pix = QPixmap::fromImage(img);
    }
    QPainter p(this);
    if (!m_pix.isNull())
        p.drawPixmap(1, 4, m_pix);
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.rect = QRect(0, 3, w, h - 6);
    frame.lineWidth = 1;
    frame.midLineWidth = 0;
    frame.state |= QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_Frame, &frame, &p, this);

    // Clears the arrow column first; the tip then touches the frame at the height of the current
    // value.
    p.fillRect(w, 0, 5, h, palette().window());
    const int y = yOf(m_val);
    const QPolygon arrow({QPoint(w, y), QPoint(w + 5, y + 5), QPoint(w + 5, y - 5)});
    p.setPen(palette().windowText().color());
    p.setBrush(palette().windowText());
    p.drawPolygon(arrow);
}

void QColorShowLabel::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    drawFrame(&p);
    p.fillRect(contentsRect() & e->rect(), m_col);
}

void QColorShowLabel::mousePressEvent(QMouseEvent* e)
{
    m_mousePressed = true;
    m_pressPos = e->pos();
}

void QColorShowLabel::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_mousePressed)
        return;
    // Small movements during a click must not start a drag, so the pointer has to travel farther
    // than the platform's drag distance.
    if ((m_pressPos - e->pos()).manhattanLength() <= QApplication::startDragDistance())
        return;
    QPixmap pix(30, 20);
    pix.fill(m_col);
    {
        // The inner scope ends the painter before the pixmap is handed to the drag.
        QPainter p(&pix);
        p.setPen(Qt::black);
        p.drawRect(0, 0, pix.width() - 1, pix.height() - 1);
    }
    // Cleared before exec, which blocks until the drop; the release may never reach this label,
    // and a stale flag would start another drag on the next move.
    m_mousePressed = false;
    auto* drag = new QDrag(this);
    drag->setMimeData(colorMimeData(m_col));
    drag->setPixmap(pix);
    drag->exec(Qt::MoveAction);
}

void QColorShowLabel::mouseReleaseEvent(QMouseEvent*)
{
    m_mousePressed = false;
}

void QColorShowLabel::dragEnterEvent(QDragEnterEvent* e)
{
    // Accepting here is what lets a drop follow; anything without colour data is turned away.
    if (e->mimeData()->hasColor())
        e->acceptProposedAction();
    else
        e->ignore();
}

void QColorShowLabel::dragLeaveEvent(QDragLeaveEvent*)
{
}

void QColorShowLabel::dropEvent(QDropEvent* e)
{
    const QColor c = e->mimeData()->hasColor() ? qvariant_cast<QColor>(e->mimeData()->colorData()) : QColor();
    // data that names no colour is refused like any other
    if (!c.isValid()) {
        e->ignore();
        return;
    }
    m_col = c;
    repaint();
    // Only a drop emits this. Setting the colour from the panel does not, so the two cannot
    // trigger each other.
    emit colorDropped(m_col.rgb());
    e->accept();
}

// Corrects a number outside the range while it is being typed, where the base class would merely
// call it unfinished. With a top of 255, an Intermediate 300 is replaced by 255. Text that is not
// a number, such as an empty field, stays as it is, and the returned state is still the one found
// for the original text.
QValidator::State QColIntValidator::validate(QString& s, int& pos) const
{
    const State state = QIntValidator::validate(s, pos);
    if (state == Intermediate) {
        bool ok = false;
        const long long v = s.toLongLong(&ok);
        if (ok && v < 0) {
            s = QStringLiteral("0");
            pos = 1;
        } else if (ok && v > top()) {
            s = QString::number(top());
            pos = s.size();
        }
    }
    return state;
}

QColorShower::QColorShower(QWidget* parent, const char* name) : QWidget(parent), m_curCol(qRgb(255, 255, 255))
{
    registerRgbType();
    setObjectName(QString::fromLatin1(name));
    m_rgbValidator = new QColIntValidator(0, 255, this);
    m_hueValidator = new QColIntValidator(0, 360, this);

    auto* gl = new QGridLayout(this);
    gl->setContentsMargins(6, 6, 6, 6);

    m_lab = new QColorShowLabel(this);
    m_lab->setObjectName(QStringLiteral("qt_colorshow_lbl"));
    m_lab->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_lab->setBackgroundRole(QPalette::Window);
    m_lab->setAcceptDrops(true);
    m_lab->setMinimumWidth(60);
    // A row span of -1 stretches the swatch down to the last row of the grid.
    gl->addWidget(m_lab, 0, 0, -1, 1);

    struct Field {
        QColNumLineEdit** edit;
        int row, column, labelSpan, message;
        const char* labelName;
        const char* editName;
    };
    // Labels sit in columns 1 and 3 with their edits to the right. The alpha label spans three
    // columns, which puts its edit in column 1 + 3 = 4, below the RGB edits.
    const Field fields[] = {
        {&m_hEd, 0, 1, 1, 72, "qt_hue_lbl", "qt_hue_edit"},
        {&m_sEd, 1, 1, 1, 73, "qt_sat_lbl", "qt_sat_edit"},
        {&m_vEd, 2, 1, 1, 74, "qt_val_lbl", "qt_val_edit"},
        {&m_rEd, 0, 3, 1, 69, "qt_red_lbl", "qt_red_edit"},
        {&m_gEd, 1, 3, 1, 70, "qt_grn_lbl", "qt_grn_edit"},
        {&m_bEd, 2, 3, 1, 71, "qt_blue_lbl", "qt_blue_edit"},
        {&m_alphaEd, 3, 1, 3, 628, "qt_alpha_lbl", "qt_aplha_edit"},
    };
    for (const Field& f : fields) {
        auto* edit = new QColNumLineEdit(this);
        edit->setObjectName(QString::fromLatin1(f.editName));
        edit->setValidator(f.edit == &m_hEd ? m_hueValidator : m_rgbValidator);
        auto* label = new QLabel(getMessage(f.message), this);
        label->setObjectName(QString::fromLatin1(f.labelName));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setBuddy(edit);
        gl->addWidget(label, f.row, f.column, 1, f.labelSpan);
        gl->addWidget(edit, f.row, f.column + f.labelSpan);
        *f.edit = edit;
        // The alpha field is created and laid out but stays hidden, and its text is not connected
        // to any slot below.
        if (f.edit == &m_alphaEd) {
            label->hide();
            edit->hide();
        }
    }

    for (QLineEdit* e : {m_hEd, m_sEd, m_vEd})
        connect(e, &QLineEdit::textChanged, this, &QColorShower::hsvEd);
    for (QLineEdit* e : {m_rEd, m_gEd, m_bEd})
        connect(e, &QLineEdit::textChanged, this, &QColorShower::rgbEd);
    // Slots run in the order they were connected: a dropped colour is announced first, and then
    // setRgb brings the fields up to date without emitting again.
    connect(m_lab, &QColorShowLabel::colorDropped, this, &QColorShower::newCol);
    connect(m_lab, &QColorShowLabel::colorDropped, this, &QColorShower::setRgb);
}

static void fill(QLineEdit* edit, int n)
{
    // Without the block, setText would fire textChanged and call hsvEd or rgbEd, which would
    // recompute the other fields and emit newCol for a change the user did not make.
    const QSignalBlocker block(edit);
    edit->setText(QString::number(n));
}

void QColorShower::showFields()
{
    fill(m_hEd, m_hue);
    fill(m_sEd, m_sat);
    fill(m_vEd, m_val);
    fill(m_rEd, qRed(m_curCol));
    fill(m_gEd, qGreen(m_curCol));
    fill(m_bEd, qBlue(m_curCol));
    m_lab->setColor(QColor(m_curCol));
    m_lab->update();
}

void QColorShower::setRgb(QRgb rgb)
{
    m_curCol = rgb;
    // For greys getHsv yields hue -1, which the later clamps to -1 allow for.
    QColor(rgb).getHsv(&m_hue, &m_sat, &m_val);
    showFields();
}

void QColorShower::showHsv(int h, int s, int v)
{
    // Keeps the triple as given instead of deriving it from the RGB colour, which would lose
    // information: hue 120 with value 0 is plain black, yet the field goes on showing 120.
    m_hue = h;
    m_sat = s;
    m_val = v;
    m_curCol = QColor::fromHsv(qBound(-1, h, 359), qBound(0, s, 255), qBound(0, v, 255)).rgb();
    showFields();
}

void QColorShower::hsvEd()
{
    int h = m_hEd->val();
    // the hue field lets 360 through, which is the hue 0
    if (h == 360)
        h = 0;
    m_hue = qBound(-1, h, 359);
    m_sat = qBound(0, m_sEd->val(), 255);
    m_val = qBound(0, m_vEd->val(), 255);
    m_curCol = QColor::fromHsv(m_hue, m_sat, m_val).rgb();
    // Only the RGB fields are rewritten; touching the HSV fields would disturb the text being
    // typed.
    fill(m_rEd, qRed(m_curCol));
    fill(m_gEd, qGreen(m_curCol));
    fill(m_bEd, qBlue(m_curCol));
    m_lab->setColor(QColor(m_curCol));
    m_lab->update();
    emit newCol(m_curCol);
}

void QColorShower::rgbEd()
{
    // Wraps any number into 0 to 255, so 256 becomes 0 and -1 becomes 255.
    auto byte = [](int n) { return ((n % 256) + 256) % 256; };
    m_curCol = qRgb(byte(m_rEd->val()), byte(m_gEd->val()), byte(m_bEd->val()));
    QColor(m_curCol).getHsv(&m_hue, &m_sat, &m_val);
    // Counterpart of hsvEd: the RGB fields the user is editing are left alone and only the HSV
    // ones follow.
    fill(m_hEd, m_hue);
    fill(m_sEd, m_sat);
    fill(m_vEd, m_val);
    m_lab->setColor(QColor(m_curCol));
    m_lab->update();
    emit newCol(m_curCol);
}

} // namespace colordialog
