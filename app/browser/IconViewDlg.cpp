#include "browser/IconViewDlg.h"

IconViewDlg::IconViewDlg(QWidget *parent, QObject *, const char *name, KanvoxDoc *doc_) : QDialog(parent), doc(doc_)
{
    setObjectName(QString::fromLatin1(name));
}

void IconViewDlg::chooseDocument(const QString &path)
{
    static const char *const vectorSuffixes[] = {".svg", ".svgz", ".pdf", ".ps", ".eps"};
    for (const char *s : vectorSuffixes)
        if (path.endsWith(QLatin1String(s), Qt::CaseInsensitive)) {
            emit importDocSig(path);
            return;
        }
    emit loadDocSig(path);
}
