// The beep and the keyboard and mouse state as the program's code reaches
// them, so that tests can count beeps, hold keys and hold buttons.
#pragma once

#include <Qt>

#include <functional>

using BeepHook = std::function<void()>;
using KeyboardModifiersHook = std::function<Qt::KeyboardModifiers()>;
using MouseButtonsHook = std::function<Qt::MouseButtons()>;

// Runs the beep hook; without one nothing sounds (the start-up installs
// the toolkit's beep, see useApplicationBeep in widgets).
void beep();
// Null removes the hook. Returns the previous one.
BeepHook setBeepHook(BeepHook hook);

// The modifiers held at this moment: the hook's answer, or the toolkit's
// QGuiApplication::queryKeyboardModifiers without one.
Qt::KeyboardModifiers queryKeyboardModifiers();
KeyboardModifiersHook setKeyboardModifiersHook(KeyboardModifiersHook hook);

// The mouse buttons held at this moment: the hook's answer, or the
// toolkit's QGuiApplication::mouseButtons without one.
Qt::MouseButtons queryMouseButtons();
MouseButtonsHook setMouseButtonsHook(MouseButtonsHook hook);
