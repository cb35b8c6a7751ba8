// The window's keys with the texts of their commands, in the order the
// window looks them up: the shortcuts card is printed from these lists.
#pragma once

#include <QList>
#include <QString>

struct ShortcutEntry {
    QString keys; // as the user types them, "Ctrl+Shift+N"
    QString text; // the command, as its menu shows it
};

// The shortcuts of the window's actions (message texts, from the loaded
// message file), then the keys set without an action table row.
QList<ShortcutEntry> actionShortcuts();
// The single-key commands that work when no shortcut took the key.
QList<ShortcutEntry> singleKeys();
