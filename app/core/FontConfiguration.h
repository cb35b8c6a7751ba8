#pragma once

// The system's font configuration (fontconfig's files and caches) takes a
// good part of a start to read. The program reads it on a thread of its own
// while the window is built, and waits for it before the first text is
// measured; whichever comes first, the configuration is read once. With an
// application object, the toolkit's list of fonts is made there too.

// Starts reading on a new thread. Only once; later calls do nothing. Call it
// after the locale is set (reading the files parses numbers by the locale)
// and wait for it before the application object goes.
void startReadingFontConfiguration();

// Returns when a reading started above has finished; at once when none was
// started or it was already waited for. Safe to call any number of times.
void finishReadingFontConfiguration();
