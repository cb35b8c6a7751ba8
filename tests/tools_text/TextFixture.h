// Shared pieces of the text tool tests: a style whose select-all hint is
// chosen by the test, and the panel on DejaVu Sans.
#pragma once

#include "engine/KanvoxDraw.h"
#include "tools/TextFontSelect.h"
#include "tools/ToolPenColours.h"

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

// The pen panel: the colours it hands out and gets back.
struct FakePen : ToolPenColours {
    KanvoxDraw *draw = nullptr;
    QRgb fg = 0xffff0000, bg = 0xff00ff00;
    int fgIdx = 1, bgIdx = 2;
    bool fgTrans = false, bgTrans = false;
    int restored = 0;
    QRgb fgColor() const override { return fg; }
    QRgb bgColor() const override { return bg; }
    int fgIndex() const override { return fgIdx; }
    int bgIndex() const override { return bgIdx; }
    bool fgTransparent() const override { return fgTrans; }
    bool bgTransparent() const override { return bgTrans; }
    void setBgFgIndxCol(int fi, QRgb fc, int bi, QRgb bc) override
    {
        ++restored;
        draw->setFgColorIndx(fi);
        draw->setFgColor(fc);
        draw->setBgColorIndx(bi);
        draw->setBgColor(bc);
    }
};

} // namespace texttest
