// The window's file-dialog filters, its number and strip formats and its
// history-file steps, for the window's sources and their tests.
#pragma once

#include <QRect>
#include <QString>

class QWidget;

// The filter lists of the file dialogs.
extern const char* const kOpenImageFilters;
extern const char* const kStandardImageFilters;
extern const char* const kImportFilters;

// True for names ending, in any case, in ".svg", ".svgz", ".pdf", ".ps" or ".eps".
bool isVectorFileName(const QString& name);

// Warning box on parent: title message 510, text message 500.
void warnOutOfMemory(QWidget* parent);

// n with a dot between groups of three digits; negative numbers ungrouped.
QString formatThousands(qint64 n);

// The rectangle of a colour list strip n lines deep over a width x height
// image: along the top (columns) or the left edge (rows) of the visible
// area, but never beyond the image.
QRect colourStripRect(const QRect& visible, int width, int height, int n, bool columns);

// Puts path on top of the recently read files of the history file.
void recordRecentReadFile(const QString& path);
// Makes the document's loads and saves reach the history file.
void installRecentFileRecorder();

struct KanvoxActionRow;
