// The engine's rectangle records handed to an undo store, as the window
// wires them, for tests and benchmarks that draw without a window.
#pragma once

#include "document/KanvoxUnRedo.h"
#include "engine/KanvoxDraw.h"

#include <memory>

namespace testsupport {

inline void recordDrawsIn(KanvoxDraw &draw, KanvoxUnRedo &store)
{
    using Canvas = std::shared_ptr<DrawingCanvas>;
    using State = std::shared_ptr<UnredoToolState>;
    QObject::connect(&draw,
                     static_cast<void (KanvoxDraw::*)(QRect, QRect, Canvas, Canvas, State, bool)>(
                         &KanvoxDraw::unRedoData),
                     &store,
                     static_cast<void (KanvoxUnRedo::*)(const QRect &, const QRect &, Canvas, Canvas, State, bool)>(
                         &KanvoxUnRedo::putImageData));
}

} // namespace testsupport
