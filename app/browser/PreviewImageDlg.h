// The image browser's floating preview: one file at full size on a document
// and view of its own, zoomable, optionally repeated 10 x 10 times, with the
// name, size, zoom and mouse position in the window title.
#pragma once

#include <QDialog>
#include <QSharedPointer>
#include <QString>

#include <cstdint>

class BrowserWindow;
class KanvoxDoc;
class KanvoxView;
class QVBoxLayout;
struct KanvoxMouseEventWrapper;

class PreviewImageDlg : public QDialog {
    Q_OBJECT

public:
    // app: the window, seen by the document and the view as their window.
    PreviewImageDlg(BrowserWindow *app, QWidget *parent, const char *name);
    ~PreviewImageDlg() override;

    void showDlg(const QString &path);
    void showImage(const QString &path);
    void showMessageInsteadOfImage(const QString &text);
    void setRepeatView(bool on);
    void repeatViewOn() { setRepeatView(true); }
    void repeatViewOff() { setRepeatView(false); }
    void toggleRepeatView();
    void updateTitle();
    void zoomIn();
    void zoomOut();
    void zoomOneToOne();
    void fitToWindow();
    void requestDelete() { emit deleteImageSig(); }
    // An image rectangle in pixels, redrawn at the current zoom.
    void refreshImageArea(int x1, int y1, int x2, int y2);

    KanvoxDoc *document() const { return doc; }
    KanvoxView *imageView() const { return view; }
    bool isRepeatView() const { return repeatView; }
    const QString &shownPath() const { return filePath; }
    const QString &shownMessage() const { return message; }

signals:
    void refreshSig(int x, int y, int w, int h);
    void showNextImageSig();
    void showPreviousImageSig();
    void deleteImageSig();

public slots:
    void zoomChangedSlot(double zx, double zy);
    void mouseEnterSlot(QEvent *event);
    void mouseLeaveSlot(QEvent *event);
    void mouseMoveSlot(QSharedPointer<KanvoxMouseEventWrapper> event);
    void mousePressSlot(QSharedPointer<KanvoxMouseEventWrapper> event);
    void keyPressSlot(QKeyEvent *event);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // The zoom point of the view: the last mouse position in the viewport
    // while the mouse is over it; otherwise the centre.
    void zoomPoint(int *x, int *y, bool *centre) const;
    bool hasShownImage() const;

    BrowserWindow *app;
    KanvoxDoc *doc = nullptr;
    KanvoxView *view = nullptr;
    QVBoxLayout *layout = nullptr;
    double zoomX = 1.0, zoomY = 1.0;
    QString filePath;
    QString baseName;
    QString message;
    int32_t mouseImageX = 0, mouseImageY = 0;
    bool mouseInside = false;
    bool repeatView = false;
    bool shownBefore = false;
    int32_t savedWindowState = 0;
};
