// The recently saved and read files of the history file, as the two recent
// menus and the image browser's folder box show them. One window per
// process: the lists are rebuilt from the file each time they are used,
// on the GUI thread only; a thumbnail is decoded again only when its icon
// record changed since the last rebuild.
#pragma once

#include <QImage>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

// Saved files, newest first, with their menu labels and thumbnails (null
// when none could be made); the three lists always have one length.
extern QStringList recentSavedPaths;
extern QStringList recentSavedLabels;
extern QList<QSharedPointer<QImage>> recentSavedIcons;
// Read (opened, imported) files not also in the saved list, likewise.
extern QStringList recentReadPaths;
extern QStringList recentReadLabels;
extern QList<QSharedPointer<QImage>> recentReadIcons;
// The folders of the history file, newest first.
extern QStringList recentFolders;

// The history file: the icon cache folder followed by "/history".
QString recentFilesFile();
// Rebuilds the seven lists from the history file.
void readRecentFiles();
// Fills the label and thumbnail of path, a heap string it takes and frees.
QString& describeRecentFile(QString* label, char* path, QSharedPointer<QImage>* thumbnail);

namespace recentfiles {

// Bytes of one icon row of the pixel type.
int iconBytesPerRow(int type, int width);
// The thumbnail of a cached icon: its packed pixels inflated into exactly
// height rows, then drawn by type into a width x height ARGB image. Null
// when the sizes are 0 or the pixels do not inflate to the full length.
// colorMap holds colorMapCount triples (0 standing for 256) or is null;
// an index beyond it is opaque black.
QImage iconThumbnail(int type, int width, int height, const unsigned char* packed, int packedLength,
                     const unsigned char* colorMap, int colorMapCount);

} // namespace recentfiles
