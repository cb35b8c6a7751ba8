// Out-of-memory warning of a window, behind a replaceable handler so that
// image code needs no widgets.
#ifndef DSN_CORE_OUTOFMEMORYWARNING_H
#define DSN_CORE_OUTOFMEMORYWARNING_H

class KanvoxApp;  // layering: the window a warning is shown over, only passed on

using OutOfMemoryHandler = void (*)(KanvoxApp* parent);

// Installs a handler; null restores the default, which prints one line on
// standard error. Returns the previous handler.
OutOfMemoryHandler setOutOfMemoryHandler(OutOfMemoryHandler handler);

void showOutOfMemoryWarning(KanvoxApp* parent);

// How many warnings were shown so far: a command that runs others in turn
// stops at the first one that warned.
unsigned outOfMemoryWarningCount();

#endif
