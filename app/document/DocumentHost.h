// What the document needs of its window and the window's tool controller.
// The window implements it.
#pragma once

#include <QMetaObject>
#include <QString>
#include <QtGui/qrgb.h>

#include <functional>

class KanvoxApp;  // layering: the image owner the document hands its layers, only passed on
class KanvoxDoc;
class QObject;

class DocumentWindow {
public:
    virtual ~DocumentWindow() = default;

    // The window as the owner of layer images.
    virtual KanvoxApp *imageOwner() = 0;
    // Called by a document made with connectToApp: the window connects the
    // document's new-layer, removal and selection signals to itself.
    virtual void followLayerList(KanvoxDoc *doc) = 0;
    // Connects fn to the window's start of shut-down for as long as context
    // lives; a window that never shuts down returns an empty connection.
    virtual QMetaObject::Connection connectShutdownStarted(QObject *context, std::function<void()> fn) = 0;
    // Background colour of the pen-and-brush panel.
    virtual QRgb bgColorRgb() const = 0;
    // The image-operation object handed to raster filters (a
    // LayerFilterHost); may be null.
    virtual void *imageOps() = 0;

    // The tool controller's current tool and its canvas needs.
    virtual bool hasCurrentTool() = 0;
    virtual bool currentToolNeedsPixelImage() = 0;
    virtual bool currentToolNeedsSpansImageSet() = 0;

    // File commands and colour commands: the window's dialogs and answers.
    // The defaults stand for a window without them: a warning goes to the
    // log, the save dialog is cancelled, an existing file is not overwritten.
    virtual void showWarning(const QString &title, const QString &text, const QString &button);
    // The chosen path, empty when cancelled; sets the selected filter.
    virtual QString getSaveFileName(const QString &title, const QString &folder, const QString &file,
                                    const QString &filters, QString *selectedFilter);
    virtual bool askOverwriteOk(const QString &fileName);
    // The name of the main layer's image, offered for an untitled document.
    virtual QString documentName() const;
    // 0 when the select panel's transparency box is off, else the blend 1 to 3.
    virtual int selectTransparencyMode() const;
    virtual void beep();
};

// Recent files: list 0 holds written files, list 1 loaded ones. The
// icon-cache code installs the recorder (history file and list length are
// its own); without one nothing is recorded.
using RecentFileRecorder = void (*)(const QString &path, int list);
void setRecentFileRecorder(RecentFileRecorder recorder);
void recordRecentFile(const QString &path, int list);
// A file just written goes to the top of the written files.
void recordSavedFile(const QString &path);
