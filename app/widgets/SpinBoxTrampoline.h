// Spin boxes that keep digits, the point and the clipboard keys from the
// window's single-key shortcuts; every other key reaches those shortcuts.
#pragma once

#include <QDoubleSpinBox>
#include <QEvent>
#include <QKeyEvent>
#include <QSpinBox>

template <class SpinBox>
class SpinBoxTrampolineTemplate : public SpinBox {
public:
    explicit SpinBoxTrampolineTemplate(QWidget* parent = nullptr) : SpinBox(parent)
    {
        this->installEventFilter(this);
        this->setStyleSheet(QStringLiteral("QWidget {margin-top:0px; margin-bottom:1px;}"));
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == this) {
            if (event->type() == QEvent::KeyPress) {
                const int key = static_cast<QKeyEvent*>(event)->key();
                if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                    event->accept();
                    return false;
                }
            } else if (event->type() == QEvent::ShortcutOverride) {
                auto* ke = static_cast<QKeyEvent*>(event);
                if (keepsKey(ke->key(), ke->modifiers(), this->minimum() < 0)) {
                    event->accept();
                } else {
                    event->ignore();
                }
                return true;
            }
        }
        return SpinBox::eventFilter(watched, event);
    }

    // Keys the box keeps for itself against a window shortcut.
    static bool keepsKey(int key, Qt::KeyboardModifiers modifiers, bool negativeAllowed)
    {
        const Qt::KeyboardModifiers plain = modifiers & ~Qt::KeypadModifier;
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            return true;
        if (key == Qt::Key_C || key == Qt::Key_V || key == Qt::Key_X)
            return plain == Qt::ControlModifier;
        if (key == Qt::Key_Period)
            return plain == Qt::NoModifier;
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace)
            return plain == Qt::NoModifier;
        if (key == Qt::Key_Minus)
            return negativeAllowed && plain == Qt::NoModifier;
        return false;
    }
};

class SpinBoxTrampoline : public SpinBoxTrampolineTemplate<QSpinBox> {
    Q_OBJECT
public:
    explicit SpinBoxTrampoline(QWidget* parent = nullptr);
};

// Steps shiftFactor times finer while Shift is held.
class DoubleSpinBoxTrampoline : public SpinBoxTrampolineTemplate<QDoubleSpinBox> {
    Q_OBJECT
public:
    explicit DoubleSpinBoxTrampoline(QWidget* parent = nullptr);

    void stepBy(int steps) override;

    double shiftFactor = 0.1;
};
