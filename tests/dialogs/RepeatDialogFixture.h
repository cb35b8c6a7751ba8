// Messages, repeat images and message-box answers for the drawing-in-repeat
// and multiple paste dialogs.
#pragma once

#include <QImage>
#include <QString>
#include <QVector>

#include <string>

namespace repeattest {

// Default settings, a message file where text n reads "M<n>", and a private
// data folder (so an empty history of recent files); true.
bool loadMessages();

// A file in a private folder.
QString tempPath(const char *name);

// Writes an indexed PNG of w x h pixels whose colour table is table and
// whose pixel (x, y) is pixel(x, y); the path.
QString writeIndexedPng(const char *name, int w, int h, const QVector<QRgb> &table, int (*pixel)(int, int));
QString writeRgbPng(const char *name, int w, int h);

// The contents of the history of recent files ("" when there is none).
std::string historyText();

// Closes the next message box when it shows and keeps its title and text,
// joined by "|".
class MessageBoxCatcher {
public:
    MessageBoxCatcher();
    QString seen;
};

} // namespace repeattest
