// Resampling of an image through a (perspective) transform from
// destination to source positions, without interpolation.
#ifndef DSN_IMAGE_TRANSFORMRESAMPLE_H
#define DSN_IMAGE_TRANSFORMRESAMPLE_H

#include "image/KanvoxImage.h"

#include <QImage>
#include <QTransform>

// A new w x h image of the source's type: pixel (j, i) takes the source
// pixel at transform(j, i); pixels without one are 0 (indexed) or 255 in
// every byte. maskMode 1 makes mask all set, 2 takes saveMask's bit at the
// source position (0 without one), 0 leaves mask.
KanvoxImage transformResample(const KanvoxImage &source, int w, int h, const QTransform &transform, int maskMode,
                              const QImage &saveMask, QImage &mask);

#endif
