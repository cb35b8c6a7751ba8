// What a draw changed in a spans image it drew over as it found it: the
// image went from state `from` to state `to`, and only its rows
// [firstRow, endRow) may differ between the two. box: the box of its runs
// in state `to` (none while !any). Not known (known false) after a draw
// into an emptied image or one that cannot tell.
#pragma once

#include "core/Geometry.h"
#include "raster/KanvoxSpansImage.h"

struct SpansChange {
    bool known = false;
    KanvoxSpansImage::ChangeStamp from, to;
    int firstRow = 0, endRow = 0;
    bool any = false;
    AxisParallelRect box;
};
