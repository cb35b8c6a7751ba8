// Spin boxes that keep digits, the point and the clipboard keys from the
// window's single-key shortcuts; every other key reaches those shortcuts.
// A key the box has no use for goes on to its parents, and so to the
// window's own single keys, as when the canvas has the focus.
#pragma once

#include <QDoubleSpinBox>
#include <QEvent>
#include <QKeyEvent>
#include <QSpinBox>

#include <type_traits>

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
                auto* ke = static_cast<QKeyEvent*>(event);
                const int key = ke->key();
                if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                    event->accept();
                    return false;
                }
                if (!keepsKey(key, ke->modifiers(), this->minimum() < 0) && !editsOrMoves(key, ke->modifiers()) &&
                    !isDecimalPoint(ke->text())) {
                    // Ignored and filtered: the parents get it, the box not.
                    event->ignore();
                    return true;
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

    // The decimal point of the box's language, where the box has decimals.
    bool isDecimalPoint(const QString& text) const
    {
        return std::is_base_of<QDoubleSpinBox, SpinBox>::value && text.size() == 1 &&
               text.at(0) == this->locale().decimalPoint();
    }

    // Keys that edit the text or move in it or out of the box, the
    // modifier keys themselves, and keys without a code (input methods).
    static bool editsOrMoves(int key, Qt::KeyboardModifiers modifiers)
    {
        switch (key) {
        case 0:
        case Qt::Key_unknown:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
            return true;
        case Qt::Key_A: // select all, undo and redo of the text
        case Qt::Key_Y:
        case Qt::Key_Z:
            return (modifiers & ~(Qt::KeypadModifier | Qt::ShiftModifier)) == Qt::ControlModifier;
        default:
            return false;
        }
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
