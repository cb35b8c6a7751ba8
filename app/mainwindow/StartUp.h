// The steps of program start that decide something from outside input:
// configuration values, the message file and the command line.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>

class QSocketNotifier;

// The toolkit message handler: hands every message to the handler it
// replaced, drops it when there was none.
void qtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text);
void installQtMessageHandler();

// className + "::" + direction + the arrow rule, then the same with the
// button rule; direction "up" or "down".
QString spinBoxSubControlSheet(const QString& className, const QString& direction);
// The "up" rules, then the "down" rules.
QString spinBoxStyleSheet(const QString& className);
// The style sheet the program starts with: tool tips and spin boxes.
QString baseStyleSheet();

// Pixel size of button icons at an icon zoom in percent (22 at 100).
int iconSizeForZoom(int iconZoom);
// The rules that follow the configured sizes: fonts, icons and check-box
// indicators as tall as the normal font at the desktop's resolution.
QString sizeStyleSheet(int fontPt, int iconZoom, double dpiX, double dpiY, int smallFontPt);

// The style, font and style sheets of the program, from the configuration.
void applyProgramLook();

// The icons a first window decodes while it is built and shown, in that
// order, for decoding ahead (startDecodingIcons) while the start waits on
// the system.
QStringList windowIconNames();

// The language code of a MESSAGES_FILE value: the text before its first ".".
QString languageCodeOf(const QString& messagesFile);
// Loads the language's messages, else the English ones; false when neither
// loads.
bool loadLanguage(const QString& code);

// The file to open: the last argument when it names a file this process may
// read. Every other argument is ignored.
QString commandLineFile(int argc, char** argv);
// One line for each argument that is not opened, in their order: every one
// before the last, and the last when it names no file this process may read.
// Each line names the argument and says why.
QStringList commandLineNotOpened(int argc, char** argv);

// When HOME is unset or empty it becomes the home folder of the user's
// account, so that every path in the home (settings, autosave, icon cache,
// brushes) is in the one folder the platform layer names.
void settleHomeFolder();

// Under the C or POSIX locale the character type becomes C.UTF-8, so that
// file names and texts convert as UTF-8; other locales stay as they are.
void preferUtf8CharacterType();

// Delivers the posted events, deferred deletions included, until the
// deletions they start have run too.
void deliverPostedEvents();

// While it lives, SIGTERM and SIGINT run onSignal on the GUI thread: the
// handler only writes a byte to a pipe whose reading end a notifier
// watches, so any event loop delivers it, a message box's too. One at a
// time; the handlers before it come back at its end.
class TerminationSignals {
public:
    explicit TerminationSignals(std::function<void()> onSignal);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;
    bool installed() const { return notifier != nullptr; }

private:
    void readPending();
    std::function<void()> onSignal;
    std::unique_ptr<QSocketNotifier> notifier;
};

// The whole program: start-up, first window, event loop, clean-up.
int runDessinova(int argc, char** argv);
