#pragma once
class TopWindow;
namespace mid { class Middle; }
struct TopParts;
class Side;
class QWidget;
class Base;
enum class TopMode;
// class TopWindow; in a comment declares nothing
class Holder {
    friend class TopWindow;
    // A nested class of its own, named as one above.
    class Inner;
    struct TopParts;
};
template <class TopWindow> struct Box;
class TopWindow; // layering: the owner's type, fixed by the signatures that take it
