// How final a drawing is when it is handed to the engine.
#pragma once

#include <ostream>

enum FinishedMode : int {
    temporaryDrawing = 0,    // transient preview, not recorded as pending
    allPreview = 1,          // preview of the whole shape
    allIsFinished = 2,       // the whole shape is final
    partPreview = 3,         // preview of one part
    partIsFinished = 4,      // one part is final, the shape goes on
    allPartsAreFinished = 5  // the last part is final
};

std::ostream &operator<<(std::ostream &os, FinishedMode m);
