// Parameter records for painting states built without a driver.
#pragma once

#include "engine/DrawToImageState.h"
#include "engine/DrawingStyles.h"

#include "raster/KanvoxSpansImageSet.h"

// A gradient over the clip (x0, y0) .. (x1, y1) inclusive, no canvas.
inline DrawToImageParams gradientParams(int type, int pattern, int x0, int y0, int x1, int y1)
{
    DrawToImageParams p;
    p.drawKind = GradientKind;
    p.gradientType = type;
    p.colourChoiceMode = pattern;
    p.clipXStart = x0;
    p.clipYStart = y0;
    p.clipXEnd = x1 + 1;
    p.clipYEnd = y1 + 1;
    return p;
}

// A filled rectangle as a spans set of the given size.
inline KanvoxSpansImageSet filledSpans(int w, int h, int x0, int y0, int x1, int y1)
{
    KanvoxSpansImageSet set(w, h);
    KanvoxSpansImage *img = set.imageFor(TileTransform());
    for (int y = y0; y <= y1; ++y)
        img->addSlabClipped(HorizontalSlab{y, x0, x1});
    return set;
}
