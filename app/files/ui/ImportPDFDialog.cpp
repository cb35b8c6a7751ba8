/*
 * Turns the rendered page images into icons, in page order, and hands them to the shared page
 * list.
 */
#include "files/ui/ImportPDFDialog.h"

#include <QIcon>
#include <QPixmap>

ImportPDFDialog::ImportPDFDialog(QWidget *parent) : ImportPageDialog(parent, "ImportPDFDialog") {}

void ImportPDFDialog::setPagePreviews(const QList<QImage> &previews)
{
    QList<QIcon> icons;
    for (const QImage &image : previews)
        icons << QIcon(QPixmap::fromImage(image));
    setPageIcons(icons);
}
