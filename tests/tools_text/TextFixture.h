// Shared pieces of the text tool tests: a style whose select-all hint is
// chosen by the test, and the panel on DejaVu Sans.
#pragma once

#include "tools/TextFontSelect.h"

#include <QApplication>
#include <QProxyStyle>

namespace texttest {

class HintStyle : public QProxyStyle {
public:
    bool selectAll;
    explicit HintStyle(bool on) : QProxyStyle("Fusion"), selectAll(on) {}
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *ret) const override
    {
        if (hint == QStyle::SH_FontDialog_SelectAssociatedText)
            return selectAll;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

// Installs the style for one test; the application owns it.
inline void useSelectAllHint(bool on)
{
    QApplication::setStyle(new HintStyle(on));
}

inline const char *kFamily = "DejaVu Sans";

// Shown once, then DejaVu Sans (Book) at the given point size.
inline void chooseDejaVu(TextFontSelect &panel, int size)
{
    panel.showPanel();
    panel.familyHighlighted(QString(kFamily));
    panel.sizeChanged(QString::number(size));
}

} // namespace texttest
