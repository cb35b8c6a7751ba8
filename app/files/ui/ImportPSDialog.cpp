/*
 * Makes page list icons from pixmaps; a null pointer gives an empty icon, which keeps later page
 * numbers right.
 */
#include "files/ui/ImportPSDialog.h"

#include <QIcon>
#include <QPixmap>

ImportPSDialog::ImportPSDialog(QWidget *parent) : ImportPageDialog(parent, "ImportPSDialog") {}

void ImportPSDialog::setPagePreviews(const QList<QPixmap *> &pages)
{
    QList<QIcon> icons;
    for (const QPixmap *page : pages)
        icons << (page ? QIcon(*page) : QIcon());
    setPageIcons(icons);
}
