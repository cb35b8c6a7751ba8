// Icons read from their file when first drawn or measured.
#pragma once

#include <QIcon>
#include <QString>

// An icon of one picture file that reads the file only once a size or a
// picture of it is asked for. Menus and dialogs that are never opened then
// never decode their icons. A file that does not load gives a null
// picture, as QIcon(QPixmap(path)) would.
QIcon fileIcon(const QString& path);
