#pragma once

// The system's font configuration (fontconfig's files and caches) and the
// toolkit's list of fonts made from it take a good part of a start. The
// program has them made on a thread of its own while the window is built;
// the first text measured waits, under the toolkit's lock, until they are
// (or makes them itself when it gets there first).

// Starts reading on a new thread. Only once; later calls do nothing. Call it
// after the locale is set (reading the files parses numbers by the locale)
// and wait for it before the application object goes.
void startReadingFontConfiguration();

// Returns when a reading started above has finished; at once when none was
// started or it was already waited for. Safe to call any number of times.
// Without an application object only fontconfig's part is read.
void finishReadingFontConfiguration();
