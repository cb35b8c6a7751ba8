// The beep and the keyboard state as the program's code reaches them, so
// that tests can count beeps and hold keys.
#pragma once

#include <Qt>

#include <functional>

using BeepHook = std::function<void()>;
using KeyboardModifiersHook = std::function<Qt::KeyboardModifiers()>;

// Runs the beep hook; without one nothing sounds (the start-up installs
// the toolkit's beep, see useApplicationBeep in panels/widgets).
void beep();
// Null removes the hook. Returns the previous one.
BeepHook setBeepHook(BeepHook hook);

// The modifiers held at this moment: the hook's answer, or the toolkit's
// QGuiApplication::queryKeyboardModifiers without one.
Qt::KeyboardModifiers queryKeyboardModifiers();
KeyboardModifiersHook setKeyboardModifiersHook(KeyboardModifiersHook hook);
