// Windows with documents and unsaved changes, answers to their boxes and
// dialogs, and file checks.
#pragma once

#include "WindowTestUtil.h"

#include "mainwindow/KanvoxApp.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>

namespace savetest {

using wintest::WindowDeleter;
using WindowPtr = std::unique_ptr<KanvoxApp, WindowDeleter>;

WindowPtr makeWindow();
// A fresh folder inside the test program's temporary folder.
QString freshFolder(const QString& name);
// A w x h PNG of two colours in its own folder, in blocks or as noise that
// compresses badly; the path.
QString writeDesign(const QString& name, int w, int h, bool noisy = false);
// Loads the file as the window's document; false when it did not load.
bool load(KanvoxApp* w, const QString& path);
// One undo step on the current layer, so the document has unsaved changes.
void makeChange(KanvoxApp* w);
bool hasMark(KanvoxApp* w);

QByteArray bytesOf(const QString& path);
// Sets the file's modification time well into the past.
void ageFile(const QString& path);
bool modifiedSinceAged(const QString& path);

// Presses the button with this text on message boxes; file dialogs take
// saveAs (empty: cancelled); other dialogs are rejected, or accepted when
// acceptDialogs.
wintest::ModalAnswerer::Handler press(const QString& buttonText, const QString& saveAs = QString(),
                                      bool acceptDialogs = false);

// Writes beyond limitBytes fail while it lives (SIGXFSZ ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(long limitBytes);
    ~FileSizeLimit();

private:
    unsigned long long oldSoft = 0, oldHard = 0;
    void (*oldHandler)(int) = nullptr;
};

} // namespace savetest
