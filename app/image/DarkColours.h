// Which colours of an indexed image count as dark when it is reduced to
// two colours.
#pragma once

#include <cstdint>

class KanvoxImage;

// dark[i] is 1 for the dark entries: of entries 0 and 1 the darker, and each
// further entry below the lightness threshold (0.5 when entries 0 and 1 lie
// on either side of it, else their mean). All 0 with fewer than 2 colours.
void darkColourIndices(const KanvoxImage& image, uint8_t dark[256]);
