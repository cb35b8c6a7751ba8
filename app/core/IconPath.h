// Where the program's icon files are.
#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>

// The program folder followed by "/common/icons/<name>.png". At an icon
// zoom other than 100 a scaled copy in the per-user folder wins when it
// exists ("missing scaled icon" on standard output otherwise). A missing
// file still gives its path (and a "missing icon" line); a path of
// PATH_MAX characters or more gives an empty string.
QString iconPathForName(const char* name);

// The per-user folder of scaled icons, with a trailing '/'; empty when no
// home folder is known.
QString scaledIconFolder();

// The picture file at path as QPixmap(path) gives it. When path is one of
// the icons being decoded ahead, the decoded picture is taken (waiting for
// it if it is being decoded that moment), or decoded here if the decoder
// has not got to it yet; the pixmap is kept for the next ask.
QPixmap iconPixmap(const QString& path);

// The named icon's picture: iconPixmap of iconPathForName(name).
QPixmap iconPixmapForName(const char* name);

// Decodes the icons of these names, in this order, on a thread of its own,
// for iconPixmap to take: a start then shows the window's icons without
// decoding them itself while it builds the rest. Icons scaled to an
// icon zoom other than 100 are not decoded ahead. Only one decoding at a
// time; a second call while one runs does nothing.
void startDecodingIcons(const QStringList& names);

// Stops the decoding and drops what it made; call it before the
// application object goes. Safe to call any number of times.
void finishDecodingIcons();

// Of the decoding started last, the names decoded but never asked for, and
// the icon paths asked for that it was not given, in order (for keeping the
// list of a start's icons honest).
QStringList iconsDecodedButNotAsked();
QStringList iconsAskedButNotDecoded();
