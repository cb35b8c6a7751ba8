// Addresses and files handed to the desktop's opener, whose answer counts:
// a started opener that finds no program for the file has not opened it.
#pragma once

#include <QStringList>
#include <QUrl>

#include <functional>

class QObject;

// The opener's program and its arguments for an address: a local file by
// its absolute path, any other address as text.
QStringList desktopOpenCommand(const QUrl& url);

// Starts the opener for url through the process runner and returns at once;
// its end is looked for from the event loop. When it cannot be started or
// ends with a status other than 0, failed runs on the GUI thread, unless
// context has gone by then (a null context never goes). A child still running when the program ends is
// left to itself.
void openWithDesktop(const QUrl& url, QObject* context, std::function<void()> failed);

// How many openers started here have not been seen to end.
int desktopOpenersRunning();
