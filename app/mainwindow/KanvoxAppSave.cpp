// Saving, continuous saving, the unsaved-changes and revert questions, New,
// New Window, Revert to Saved, Quit and the equal-colours check.
#include "mainwindow/KanvoxApp.h"

#include "tools/BrushTool.h"
#include "tools/DrawToolBar.h"
#include "mainwindow/KanvoxAppManager.h"

#include "core/ConfigFile.h"
#include "core/MessageCatalog.h"
#include "core/UiHooks.h"
#include "dialogs/NewFileDlg.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "engine/KanvoxDraw.h"
#include "tools/DialogResize.h"
#include "view/KanvoxView.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <array>

namespace {

// Period of the repeating save check. It also delays the first check after continuous saving is
// switched on.
constexpr int continuousSaveIntervalMs = 1000;
// Larger images are not saved continuously.
constexpr qint64 continuousSaveMaxPixels = 8999999;

// Title message 9, the text, buttons 1, 2 and 5; the first is the default
// and there is no escape button, so only a button press answers.
int askThreeButtons(QWidget* parent, int textMessage)
{
    QMessageBox box(QMessageBox::Warning, getMessage(9), getMessage(textMessage), QMessageBox::NoButton, parent);
    // Message numbers of the button labels. The function returns the position in this list, not
    // the message number: 0 for message 1, 1 for message 2, 2 for message 5. Callers compare
    // against these positions, so reordering the list changes what every answer does.
    const std::array<int, 3> messages = {1, 2, 5};
    std::array<QPushButton*, 3> buttons = {};
    for (size_t i = 0; i < messages.size(); ++i)
        buttons[i] = box.addButton(getMessage(messages[i]), QMessageBox::ActionRole);
    box.setDefaultButton(buttons[0]);
    box.setEscapeButton(static_cast<QAbstractButton*>(nullptr));
    box.exec();
    // The buttons belong to the box and die with it, so the pointers are compared before
    // returning. Only a box that ended without one of the three being pressed gives -1.
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i])
            return int(i);
    return -1;
}

} // namespace

int KanvoxApp::askSaveChanges(QWidget* parent)
{
    return askThreeButtons(parent, 504);
}

int KanvoxApp::askRevertToSaved(QWidget* parent)
{
    return askThreeButtons(parent, 759);
}

// Looks for palette entries that have the same colour as an earlier entry in use. With quiet set
// it only reports whether there is one; otherwise it also shows a warning that lists the groups.
// Images that are null, not CMAP or have fewer than two colours give false.
bool KanvoxApp::checkImageEqualColors(bool quiet)
{
    Layer* layer = doc ? doc->currentLayer() : nullptr;
    if (!layer)
        return false;
    const KanvoxImage& image = layer->imageBuf;
    const int n = image.numColors();
    if (image.isNull() || image.type() != CMAP || n < 2)
        return false;
    uint8_t used[256];
    int usedCount = 0;
    image.usedColors(used, usedCount);
    std::array<int, 256> repeatOf;
    repeatOf.fill(-1);
    bool found = false;
    // The inner loop runs upwards and stops at the first match, so all repeats of one colour point
    // at the same lowest used index. If entries 0, 3 and 5 are equal and 0 is used, repeatOf[3]
    // and repeatOf[5] are both 0.
    for (int i = 1; i < n; ++i)
        for (int j = 0; j < i; ++j)
            if (used[j] && image.color(i) == image.color(j)) {
                repeatOf[size_t(i)] = j;
                found = true;
                break;
            }
    if (quiet || !found)
        return found;

    const int first = getFirstPaletteColor();
    QString text = getMessage(252);
    // Writes one line for each group. With first = 1 and entries 3 and 5 repeating entry 0, the
    // line reads 1=4,6.
    for (int i = 0; i < n; ++i) {
        const int b = repeatOf[size_t(i)];
        if (b == -1)
            continue;
        text += QStringLiteral("\n%1=%2").arg(b + first).arg(i + first);
        for (int k = i + 1; k < n; ++k)
            if (repeatOf[size_t(k)] == b) {
                text += QStringLiteral(",%1").arg(k + first);
                // Clears the entry just listed, so the outer loop does not start a second line for
                // the same group.
                repeatOf[size_t(k)] = -1;
            }
        repeatOf[size_t(i)] = -1;
    }
    QMessageBox::warning(this, getMessage(9), text, QMessageBox::Ok);
    return true;
}

// Common path of Save, Save as and the continuous save. The equal-colours result is not used: the
// check warns but does not stop the save. False means that there is no document or that saveDoc
// did not succeed; the caption and the saved mark are then left as they were.
bool KanvoxApp::saveDocument(bool saveAs)
{
    if (!doc)
        return false;
    checkImageEqualColors(false);
    if (view)
        view->hideOutline();
    QString savedName;
    if (!doc->saveDoc(saveAs, savedName))
        return false;
    // The title follows a new name at once.
    if (!savedName.isEmpty())
        captionFileName = savedName;
    // With an undo object the saved state is recorded there, and isChanged() is what the caption
    // and mayClose() ask. Without one there is no state to reset, and the caption is redrawn
    // directly to pick up a new name.
    if (unRedo)
        unRedo->setSaved();
    else
        showDocCaption();
    return true;
}

bool KanvoxApp::slotFileSave()
{
    return saveDocument(false);
}

void KanvoxApp::slotFileSaveAs()
{
    saveDocument(true);
}

// Starts the chain of timed checks. Switching off needs no work here because fileSaveContinuous()
// looks at the action itself.
void KanvoxApp::setFileSaveContinuous(bool on)
{
    if (!on)
        return; // the chain ends at its next tick
    if (!continuousSaveTimer) {
        continuousSaveTimer = new QTimer(this);
        continuousSaveTimer->setObjectName(QStringLiteral("continuousSaveTimer"));
        // Single shot, because fileSaveContinuous() starts the timer again when it is done. A save
        // that takes longer than the interval therefore cannot have a second tick queued behind
        // it.
        continuousSaveTimer->setSingleShot(true);
        continuousSaveTimer->setInterval(continuousSaveIntervalMs);
        connect(continuousSaveTimer, &QTimer::timeout, this, &KanvoxApp::fileSaveContinuous);
    }
    // One chain: a tick already armed stays the only one.
    if (!continuousSaveTimer->isActive())
        continuousSaveTimer->start();
}

// One tick of the chain. It saves if everything allows it, then arms the next tick. Returning
// without a restart ends the chain, as happens when the action is unchecked or shutdown has begun.
void KanvoxApp::fileSaveContinuous()
{
    if (!fileSaveContinuousAction || !fileSaveContinuousAction->isChecked() || isShutdownStarted())
        return;
    // The rectangle's edges are inclusive, hence the + 1. Each side is widened before multiplying,
    // so the product is formed in 64 bits. A 3000x3000 image has 9000000 pixels and is just over
    // the limit; 2999x3000 has 8997000 and is saved.
    const qint64 pixels =
        qint64(imageRect.xmax - imageRect.xmin + 1) * qint64(imageRect.ymax - imageRect.ymin + 1);
    // Never inside a modal dialog's loop, under a dialog that holds the
    // layer, or in the middle of a stroke.
    const bool due = !QApplication::activeModalWidget() && !layerProtected && queryMouseButtons() == Qt::NoButton &&
                     doc && doc->count == 1 && unRedo && unRedo->isChanged() && pixels <= continuousSaveMaxPixels;
    if (due && !slotFileSave()) {
        // A cancelled save dialog or a failed write would come back every
        // second: continuous saving stops instead.
        fileSaveContinuousAction->setChecked(false);
        return;
    }
    // The action is asked again because the save may have let the user or other code switch it off
    // in the meantime.
    if (fileSaveContinuousAction->isChecked() && continuousSaveTimer)
        continuousSaveTimer->start();
}

// Gate for everything that discards the present image. Answer 0 saves first and goes on only if
// the save succeeded, 1 goes on without saving, and anything else, including -1, keeps the image.
// True therefore means that the caller may drop the document's contents.
bool KanvoxApp::mayClose()
{
    if (unRedo && unRedo->isChanged()) {
        const int answer = askSaveChanges(this);
        if (answer == 0) {
            if (!slotFileSave())
                return false;
        } else if (answer != 1) {
            return false;
        }
    }
    if (draw)
        draw->resetGlobalMaxRefs();
    return true;
}

// Continuous saving is switched off first, so that no tick writes the file while the questions and
// the dialog are open. It stays off even if the user then backs out.
void KanvoxApp::slotFileNew()
{
    if (fileSaveContinuousAction)
        fileSaveContinuousAction->setChecked(false);
    closeResizeDialog();
    if (doc->currentLayer() && !mayClose())
        return;
    if (!newFileDlg)
        newFileDlg = new NewFileDlg(this, "new file dlg", true, doc, penBrushUtil);
    // The old pointer tells afterwards whether the dialog really produced another main layer. If
    // it is unchanged, the changed mark of the existing image must stay.
    Layer* before = doc->mainLayer;
    newFileDlg->execNewFile();
    // A new image has nothing to save yet.
    if (doc->mainLayer && doc->mainLayer != before && unRedo)
        unRedo->setSaved();
}

void KanvoxApp::slotWindowNew()
{
    KanvoxAppManager::instance().openWindow(QString(), false);
}

// Reloads the file the main layer came from. Nothing is asked when the image has no name or has no
// changes to lose, and only the first button goes ahead.
void KanvoxApp::revertToSaved()
{
    if (!doc->currentLayer() || !doc->mainLayer)
        return;
    // Held as a string of its own, since loading may replace the layer it was read from.
    const QString name = doc->mainLayer->imageBuf.name();
    if (name.isEmpty() || !unRedo || !unRedo->isChanged())
        return;
    if (askRevertToSaved(this) != 0)
        return;
    if (doc->loadDoc(name, false, false) && unRedo)
        unRedo->setSaved();
}

void KanvoxApp::slotFileQuit()
{
    if (mayClose())
        KanvoxAppManager::instance().terminateApp(this);
}

void KanvoxApp::closeResizeDialog()
{
    if (resizeDlg && !resizeDlg->isHidden())
        resizeDlg->close();
}

void KanvoxApp::selectBrushTool()
{
    drawToolBar->selectTool(brushTool, true);
}

void KanvoxApp::setResizePixelSize(int x, int y)
{
    if (resizeDlg)
        resizeDlg->setPixelSize(x, y);
}
