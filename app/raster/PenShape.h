// Shapes of the drawing pen.
#pragma once

enum PenShape : int {
    PenShapeCircle = 0,
    PenShapeSquare = 1,
    PenShapeDiamond = 2,
    PenShapeSlantedLine = 3,
    PenShapeBackSlantedLine = 4,
    PenShapeHorizontalLine = 5,
    PenShapeVerticalLine = 6
};
