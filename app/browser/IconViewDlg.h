// The image browser's dialog as the main window reaches it: its signals and
// the calls the window makes. The browser's own issue fills it in behind
// the same names.
#pragma once

#include <QDialog>
#include <QFont>
#include <QString>

class KanvoxDoc;

class IconViewDlg : public QDialog {
    Q_OBJECT

public:
    IconViewDlg(QWidget *parent, QObject *app, const char *name, KanvoxDoc *doc);

    // Font of the icon list.
    void setListFont(const QFont &font) { listFont = font; }
    QFont iconListFont() const { return listFont; }

    // The user chose a file in document mode: vector files are imported,
    // any other is loaded.
    void chooseDocument(const QString &path);

signals:
    void loadDocSig(const QString &path);
    void importDocSig(const QString &path);
    void loadLayerSig(const QString &path);
    void loadBrushSig(const QString &path);
    void setImagePathSig(const QString &path);
    void loadRepeatImage_ForDrawingInRepeat(const QString &path);
    void loadRepeatImage_ForRepeatLayer(const QString &path);

private:
    KanvoxDoc *doc;
    QFont listFont;
};
