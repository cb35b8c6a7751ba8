// The parts a window is made of, as typed pointers. The window fills them
// in the order it builds them (the brush library and the document first,
// the undo store late) and owns every one; a pointer stays null until its
// part is made. Commands and neighbours take the parts they use from here
// instead of asking the window.
#pragma once

class KanvoxAppBase;
class KanvoxBrushList;
class KanvoxDoc;
class KanvoxDraw;
class KanvoxIO;
class KanvoxUnRedo;
class KanvoxView;
class ToolsCtrl;

struct WindowParts {
    KanvoxBrushList* brushLibrary = nullptr;
    KanvoxDoc* document = nullptr;
    KanvoxView* view = nullptr;
    KanvoxDraw* engine = nullptr;
    ToolsCtrl* tools = nullptr;
    KanvoxUnRedo* undo = nullptr;
    // Made on first use: the window fills it when the canvas first renders.
    KanvoxIO* renderer = nullptr;
    // Where deferred work is queued and dropped once the window shuts down.
    KanvoxAppBase* deferred = nullptr;
};
