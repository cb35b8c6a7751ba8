// Selection masks of colours and the return of a resampled image to its
// colour-mapped source's colours.
#pragma once

#include <QImage>
#include <QRect>

#include <cstdint>

#include "core/Geometry.h"
#include "image/KanvoxImage.h"

// The pixels of colour index (or, with flags, of every index whose flag is
// non-zero) as a 1-bit mask cut to their bounds, written to rect. Nothing
// selected: rect (0, 0, -1, -1) and a cleared 1 x 1 mask. Images that are
// not indexed give a null mask and leave rect alone.
QImage selectByColorMask(const KanvoxImage& image, uint8_t index, const uint8_t* flags, AxisParallelRect& rect);

// The part r of a 1-bit least-significant-bit-first mask, as a cleared mask
// of r's size with r's bits set, copied a byte at a time (r is cut to the
// mask first; nothing left: a null image).
QImage cutMonoMask(const QImage& mask, const QRect& r);

// Brings target to the source's type and renumbers its pixels to the
// source's indices of the colours the source uses (under the mask with
// useMask). Returns a handle on the target's record.
KanvoxImage reduceToUsedColors(const KanvoxImage& source, KanvoxImage& target, bool useMask, const QImage& mask);
