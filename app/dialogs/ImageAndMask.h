// One scaled copy of a layer image with its mask.
#pragma once

#include "image/KanvoxImage.h"

#include <QImage>

struct ImageAndMask {
    KanvoxImage image;
    bool hasMask = false;
    QImage mask;
};
