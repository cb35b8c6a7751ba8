/*
 * Keeps one replaceable callable each for the beep, the keyboard modifiers and the mouse buttons.
 * A call asks its hook first; without one, beep does nothing and the two queries ask the toolkit.
 */
#include "core/UiHooks.h"

#include <QGuiApplication>

#include <utility>

namespace {

// GUI thread only, like the widgets that call them.
BeepHook& beepHook()
{
    static BeepHook hook;
    return hook;
}

KeyboardModifiersHook& modifiersHook()
{
    static KeyboardModifiersHook hook;
    return hook;
}

MouseButtonsHook& mouseButtonsHook()
{
    static MouseButtonsHook hook;
    return hook;
}

} // namespace

void beep()
{
    if (beepHook())
        beepHook()();
}

BeepHook setBeepHook(BeepHook hook)
{
    // The old hook is moved out as the new one goes in, so a caller can put it back later.
    return std::exchange(beepHook(), std::move(hook));
}

Qt::KeyboardModifiers queryKeyboardModifiers()
{
    if (modifiersHook())
        return modifiersHook()();
    // With no application object, or only a QCoreApplication, there is no GUI state to ask for.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return Qt::NoModifier;
    return QGuiApplication::queryKeyboardModifiers();
}

KeyboardModifiersHook setKeyboardModifiersHook(KeyboardModifiersHook hook)
{
    return std::exchange(modifiersHook(), std::move(hook));
}

Qt::MouseButtons queryMouseButtons()
{
    if (mouseButtonsHook())
        return mouseButtonsHook()();
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return Qt::NoButton;
    return QGuiApplication::mouseButtons();
}

MouseButtonsHook setMouseButtonsHook(MouseButtonsHook hook)
{
    return std::exchange(mouseButtonsHook(), std::move(hook));
}
