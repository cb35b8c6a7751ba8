// One repeat placement of a layer's tile within a repeat block.
#pragma once

#include <QRect>

struct Tile {
    QRect posMain;   // the tile's part inside the block
    QRect posSecond; // the part that wraps over the block edge; empty when none
    bool visible = true;
    bool mirrorHor = false;
    bool mirrorVert = false;
    bool secondHor = false; // the wrap is horizontal
};
