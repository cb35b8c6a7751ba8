// Icons read from their file when first drawn.
#pragma once

#include <QIcon>
#include <QString>

// An icon of one picture file that decodes the file only once a picture of
// it is asked for; its size comes from the file's header. Menus, buttons and
// tabs that are never drawn then never decode their icons, and every icon of
// one file shares one decoding. A file that does not load gives a null icon,
// as QIcon(QPixmap(path)) would.
QIcon fileIcon(const QString& path);
