// Widgets and layouts built with fixed spacing and contents margins.
#pragma once

#include <QLayout>
#include <QWidget>

#include <utility>

// A widget's layout (when it has one) gets the spacing and the contents
// margins, then the widget its own contents margins. The margin argument
// is kept for the callers' tables; the contents margins decide.
void applyMarginAndSpacing(QWidget* widget, int margin, int spacing, int left, int top, int right, int bottom);
void applyMarginAndSpacing(QLayout* layout, int margin, int spacing, int left, int top, int right, int bottom);

template <class T, int Margin, int Spacing, int Left, int Top, int Right, int Bottom>
class MarginAndSpacing : public T {
public:
    template <class... Args>
    explicit MarginAndSpacing(Args&&... args) : T(std::forward<Args>(args)...)
    {
        applyMarginAndSpacing(static_cast<T*>(this), Margin, Spacing, Left, Top, Right, Bottom);
    }
};
