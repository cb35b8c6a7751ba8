// Builds a frieze strip from one layer image: `times` copies along one
// direction over `pixels` pixels, each plain or mirrored as the group says,
// one or two copies deep across the strip; with a mask, the strip's mask is
// the union of the placed copies' masks.
#pragma once

#include "dialogs/RepeatType.h"
#include "image/KanvoxImage.h"

#include <QImage>
#include <QRgb>

#include <cstdint>
#include <memory>

class KanvoxApp;  // layering: the image owner of the repeat it makes, only passed on

class RepeatLayerOneDirection {
public:
    // The widest strip across the direction that compute builds.
    static constexpr int64_t maxAcross = 262140;

    RepeatLayerOneDirection(KanvoxApp *app, const KanvoxImage *source, const QImage *sourceMask,
                            const uint8_t *transColors);

    void setDirection(int d) { direction = d; }
    void setRepeatType(std::shared_ptr<RepeatType> t) { repeatType = std::move(t); }
    void setTimes(int t) { times = t; }
    void setPixels(int p) { pixels = p; }
    void setResize(bool r) { resize = r; }
    void setBgNum(int n) { bgNum = n; }
    void setBgCol(QRgb c) { bgCol = c; }

    // False, with nothing built, for refused input (no source or group,
    // times or pixels below 1, an unknown direction, a source that is not
    // 8, 24 or 32 bits deep, a strip too wide) or when the strip cannot be
    // allocated. A strip larger than the memory the machine can still give
    // is refused before anything is made; memoryRefused() then says so.
    bool compute();
    bool memoryRefused() const { return refusedForMemory; }

    const KanvoxImage &resultImage() const { return result; }
    const QImage *resultMask() const { return hasMask ? &mask : nullptr; }

private:
    KanvoxApp *app;
    const KanvoxImage *source;
    const QImage *sourceMask;
    const uint8_t *transColors;
    int bgNum = 0;
    QRgb bgCol = 0;
    int direction = 0;
    std::shared_ptr<RepeatType> repeatType;
    int times = 4;
    int pixels = 400;
    bool resize = false;
    KanvoxImage result;
    bool hasMask = false;
    bool refusedForMemory = false;
    QImage mask;
};
