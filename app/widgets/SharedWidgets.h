// Small widgets and colour helpers shared by the panels and dialogs.
#pragma once

#include <QCheckBox>
#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include "widgets/MarginAndSpacing.h"

class QAbstractButton;

// A column of widgets without margins or spacing.
class VerticalyAlignedWidget : public QWidget {
public:
    explicit VerticalyAlignedWidget(QWidget* parent = nullptr, const char* name = nullptr);
    void addWidget(QWidget* w);

    MarginAndSpacing<QVBoxLayout, 0, 0, 0, 0, 0, 0>* layout;
};

// A label that reports left-button releases.
class ClickableLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void clickedLeft();

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
};

// A check box whose text wraps onto further lines when the box is narrower
// than its text, for the fixed-width panels.
class WrappingCheckBox : public QCheckBox {
public:
    explicit WrappingCheckBox(QWidget* parent = nullptr);
    explicit WrappingCheckBox(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool hitButton(const QPoint& pos) const override;

private:
    int indicatorSpace() const;
    QRect textRect(int width) const;
};

// A line edit whose presses and drags also reach the parent widget.
class LayerNameEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
};

// Distance from P to the segment AB.
double pointSegmentDistance(const double P[3], const double A[3], const double B[3]);
// The corner of the RGB cube farthest (luminance-weighted) from the
// segment between a and b; opaque.
QRgb contrastingColor(QRgb a, QRgb b);
QColor widgetBackgroundColor(QWidget* w);
// A small filled triangle in the lower right corner of the button.
void paintCornerMark(QAbstractButton* button, int dx, int dy, int extra);

// The question asked before an existing file is replaced: its name, "already
// exists...", OK and Cancel. True for OK.
bool askReplaceFile(QWidget* parent, const QString& path);

// Makes beep() sound the toolkit's beep; the start-up calls it once.
void useApplicationBeep();
