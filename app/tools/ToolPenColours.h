// The pen panel's colours and swatch state as the text tool reads and
// restores them. The pen and colour panel implements it.
#pragma once

#include <QtGui/qrgb.h>

class ToolPenColours {
public:
    virtual ~ToolPenColours() = default;
    virtual QRgb fgColor() const = 0;
    virtual QRgb bgColor() const = 0;
    // Colour indices of the two swatches.
    virtual int fgIndex() const = 0;
    virtual int bgIndex() const = 0;
    // The swatch is marked transparent.
    virtual bool fgTransparent() const = 0;
    virtual bool bgTransparent() const = 0;
    // Sets and announces both colours; the transparency marks stay.
    virtual void setBgFgIndxCol(int fgIdx, QRgb fgCol, int bgIdx, QRgb bgCol) = 0;
};
