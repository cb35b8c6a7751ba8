/*
 * Builds the dialog and the tool that insert or remove pixels; the tool works on pointers handed
 * to it.
 */
#include "tools/TransformDialogs.h"

InsertRemovePixelsDialog::InsertRemovePixelsDialog(QWidget *parent, const char *name) : QDialog(parent)
{
    setObjectName(QString::fromLatin1(name));
}

InsertRemovePixelsTool::InsertRemovePixelsTool(ToolWindow *app, int kind, DrawOpSet *drawOps_, KanvoxDoc *doc_,
                                               InsertRemovePixelsDialog *dialog_, PropObject *props)
    : ToolBase(app, kind, props), drawOps(drawOps_), doc(doc_), dialog(dialog_)
{
    // Later code can rely on all three pointers: qBadAlloc throws std::bad_alloc, or terminates
    // without exceptions.
    if (!doc || !dialog || !drawOps)
        qBadAlloc();
    // The button shows the name until the tool has its icon.
    setIconAndName(QPixmap(), tr("Insert Pixel"));
    setShowsProperties(props != nullptr);
    autoScroll = false;
}
