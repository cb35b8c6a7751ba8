/*
 * Starts the program, runs its event loop and takes it down again, with the helpers for this:
 * style sheets, command line, locale, home folder and termination signals. runDessinova calls them
 * in a fixed order: environment before the application object, configuration before look and
 * language, messages before the first window. SIGTERM and SIGINT travel from the handler through a
 * pipe to a socket notifier, which calls back on the event loop, where ordinary code may run. The
 * pipe and the replaced handlers are shared by the whole process, so one TerminationSignals is
 * active at a time.
 */
#include "mainwindow/StartUp.h"

#include "core/ConfigFile.h"
#include "core/FontConfiguration.h"
#include "core/IconPath.h"
#include "core/MessageCatalog.h"
#include "document/KanvoxClipboard.h"
#include "document/UndoFiles.h"
#include "mainwindow/KanvoxApp.h"
#include "mainwindow/KanvoxAppManager.h"
#include "widgets/KanvoxStyle.h"
#include "widgets/SharedWidgets.h"

#include "kplatform.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopWidget>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTextCodec>
#include <QThreadPool>
#include <QTimer>
#include <QTranslator>

#include <QSocketNotifier>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

QtMessageHandler previousHandler = nullptr;

// The pipe of the TerminationSignals alive, and the handlers it replaced.
int signalPipe[2] = {-1, -1};
struct sigaction previousTerm, previousInt;

void onTerminationSignal(int)
{
    // Only async-signal-safe calls here.
    const int saved = errno;
    const char byte = 1;
    // The pipe does not block: when it is full the byte is lost, which does no harm, as the bytes
    // already waiting wake the reader anyway.
    if (signalPipe[1] >= 0)
        (void)!::write(signalPipe[1], &byte, 1);
    errno = saved;
}

const char* const toolTipRule =
    "QToolTip {\nbackground-color: yellow;\ncolor: black;\nborder: 2px solid darkkhaki;\npadding: 2px;\nopacity: "
    "200;\n}\n";
const char* const arrowRuleTail =
    "-arrow {\npadding-top: -4px;\npadding-bottom: -4px;\npadding-left: -4px;\npadding-right: -4px;\nmargin-top: "
    "-4px;\nmargin-bottom: -4px;\nmargin-left: -4px;\nmargin-right: -4px;\n}\n";
const char* const buttonRuleTail =
    "-button {\npadding-top: -2px;\npadding-bottom: -2px;\npadding-left: -2px;\npadding-right: -2px;\nmargin-top: "
    "-2px;\nmargin-bottom: -2px;\nmargin-left: -2px;\nmargin-right: -2px;\nwidth: 29px;\n}\n";

} // namespace

// Passes each message on to the handler that was there before; with none stored the message is
// dropped.
void qtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (previousHandler)
        previousHandler(type, context, text);
}

// When another object holds the pipe, or no pipe can be made, this one stays without a notifier
// and leaves the signal handlers as they were; the destructor then has nothing to undo.
TerminationSignals::TerminationSignals(std::function<void()> onSignal_) : onSignal(std::move(onSignal_))
{
    int fds[2];
    if (signalPipe[0] >= 0 || ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    // Pipe and notifier are ready before the handlers go in, so the first signal already finds a
    // place to write.
    signalPipe[0] = fds[0];
    signalPipe[1] = fds[1];
    notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] { readPending(); });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // System calls that a signal interrupts are resumed where possible instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &previousTerm);
    ::sigaction(SIGINT, &action, &previousInt);
}

// Undoes the constructor backwards. The old handlers return first, so that no signal writes to a
// closed descriptor, and the notifier goes before the descriptor it watches.
TerminationSignals::~TerminationSignals()
{
    if (!notifier)
        return;
    ::sigaction(SIGTERM, &previousTerm, nullptr);
    ::sigaction(SIGINT, &previousInt, nullptr);
    notifier.reset();
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void TerminationSignals::readPending()
{
    char buffer[64];
    bool any = false;
    // Empties the pipe, so several signals that arrived together lead to one call of onSignal. The
    // read that finds nothing more returns -1 instead of waiting, because the pipe does not block.
    while (::read(signalPipe[0], buffer, sizeof buffer) > 0)
        any = true;
    if (any && onSignal)
        onSignal();
}

void installQtMessageHandler()
{
    previousHandler = qInstallMessageHandler(&qtMessageHandler);
    // On a second installation Qt hands back this same handler; keeping it would make the handler
    // call itself without end.
    if (previousHandler == &qtMessageHandler)
        previousHandler = nullptr;
}

// The tails begin with the rest of the selector: "QSpinBox" and "up" give a rule for
// QSpinBox::up-arrow followed by one for QSpinBox::up-button.
QString spinBoxSubControlSheet(const QString& className, const QString& direction)
{
    const QString head = className + QStringLiteral("::") + direction;
    return head + QLatin1String(arrowRuleTail) + head + QLatin1String(buttonRuleTail);
}

QString spinBoxStyleSheet(const QString& className)
{
    return spinBoxSubControlSheet(className, QStringLiteral("up")) +
           spinBoxSubControlSheet(className, QStringLiteral("down"));
}

QString baseStyleSheet()
{
    return QLatin1String(toolTipRule) + spinBoxStyleSheet(QStringLiteral("QSpinBox")) +
           spinBoxStyleSheet(QStringLiteral("QDoubleSpinBox"));
}

// 22 pixels at 100 percent, cut down to whole pixels: 150 gives 33, and 130 gives 28 from 28.6.
int iconSizeForZoom(int iconZoom)
{
    return int(iconZoom / 100.0 * 22.0);
}

QString sizeStyleSheet(int fontPt, int iconZoom, double dpiX, double dpiY, int smallFontPt)
{
    const int icon = iconSizeForZoom(iconZoom);
    QString sheet = QStringLiteral("* {font: %1pt;}").arg(fontPt);
    sheet += QStringLiteral("QAbstractButton {icon-size: %1px;}").arg(icon);
    // The indicator is as large as the font, turned from points into pixels for each direction: 10
    // pt at 96 dpi is 13.33, so 13 pixels.
    sheet += QStringLiteral("QAbstractButton::indicator {width: %1px; height: %2px}")
                 .arg(int(dpiX * (fontPt / 72.0)))
                 .arg(int(dpiY * (fontPt / 72.0)));
    sheet += QStringLiteral("QTabBar {icon-size: %1px;}").arg(icon);
    sheet += QStringLiteral("Ruler {font: %1pt;}").arg(smallFontPt);
    return sheet;
}

QStringList windowIconNames()
{
    static const char* const names[] = {
        "folder-48", "vector-48", "link", "link_break", "draw-freehand", "draw-clone", "draw-circle-filled",
        "draw-square-filled", "draw-line", "transparency-16", "object-rotate-left", "object-rotate-right",
        "zoom-original", "lock-16", "transparency-32", "dialog-information", "edit-delete", "arrow-join", "list-add",
        "list-remove", "eye", "no-eye", "applications-graphics", "layers", "draw-straight-line", "draw-bezier",
        "measure-hor-ver-diag", "measure", "draw-circle", "draw-ellipse-filled", "draw-ellipse",
        "draw-rectangle-filled", "draw-rectangle", "draw-square", "draw-line-sweeper", "color-fill", "draw-airbrush",
        "draw-smudge", "draw-polyline-filled", "draw-polyline", "draw-curve", "select-ellipse", "select-rectangular",
        "select-continuous-area", "transform-scale", "cutY", "cutX", "select-lasso", "flipY", "flipX",
        "arrow-explode", "flipXY", "draw-text", "stitch", "zoom-in", "zoom-out", "spline", "transform-move",
        "select-drop", "draw-eraser", "insert-lines", "edit-undo", "edit-redo", "transform-shear",
        "transform-perspective", "Dessinova6-one"
    };
    QStringList list;
    for (const char* name : names)
        list.append(QLatin1String(name));
    return list;
}

// The part before the first dot: "eng.txt" gives "eng", and a name without a dot comes back whole.
QString languageCodeOf(const QString& messagesFile)
{
    return messagesFile.section(QLatin1Char('.'), 0, 0);
}

// False means that neither the wanted language nor the English fallback could be loaded.
bool loadLanguage(const QString& code)
{
    return loadMessageFile(code) || loadMessageFile(QStringLiteral("eng"));
}

namespace {

bool readableArgument(const char* argument)
{
    // Null and empty strings are sorted out before access looks at the path.
    return argument && *argument && ::access(argument, R_OK) == 0;
}

} // namespace

// The last argument is the one that counts, and argc <= 1 keeps the program's own name from being
// taken for it. An unreadable last argument gives an empty string.
QString commandLineFile(int argc, char** argv)
{
    if (argc <= 1 || !argv || !readableArgument(argv[argc - 1]))
        return QString();
    return QString::fromLocal8Bit(argv[argc - 1]);
}

// One line for each argument that will not be opened, by the same test as commandLineFile. With
// two readable files the first is reported with message 896 and the second is left out, since it
// is opened; an unreadable last argument gets message 885.
QStringList commandLineNotOpened(int argc, char** argv)
{
    QStringList lines;
    if (!argv)
        return lines;
    for (int i = 1; i < argc; ++i) {
        // A null argument ends the list early, whatever argc says.
        if (!argv[i])
            break;
        const bool last = i == argc - 1;
        if (last && readableArgument(argv[i]))
            break;
        lines << QStringLiteral("%1 %2: %3")
                     .arg(getMessage(895), QString::fromLocal8Bit(argv[i]), getMessage(last ? 885 : 896));
    }
    return lines;
}

void settleHomeFolder()
{
    // An empty HOME is treated like a missing one; any other value is kept.
    if (!qEnvironmentVariableIsEmpty("HOME"))
        return;
    if (char* home = kp_home_dir()) {
        qputenv("HOME", QByteArray(home));
        std::free(home);
    }
}

// Needed once the event loop has ended, when nothing else would deliver what the closing windows
// posted.
void deliverPostedEvents()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // Rounds until one delivers nothing: each may post more (a window's
    // destructor hands its objects on). An application filter sees every
    // delivered event.
    struct Counter : QObject {
        int delivered = 0;
        bool eventFilter(QObject*, QEvent*) override
        {
            ++delivered;
            // False lets the event go on to its receiver; the filter just counts.
            return false;
        }
    } counter;
    app->installEventFilter(&counter);
    // The limit keeps objects that post anew in every round from holding up the exit for ever.
    for (int round = 0; round < 1000; ++round) {
        counter.delivered = 0;
        // Deferred deletes are asked for by type, because a general pass may hold them back when
        // no event loop is running.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents();
        if (counter.delivered == 0)
            break;
    }
    app->removeEventFilter(&counter);
}

void preferUtf8CharacterType()
{
    // A null locale argument asks for the current setting without changing it. Just the plain C
    // locale is replaced, so a character type chosen by the user stays; where C.UTF-8 does not
    // exist, setlocale fails and changes nothing.
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    if (current && (std::strcmp(current, "C") == 0 || std::strcmp(current, "POSIX") == 0))
        std::setlocale(LC_CTYPE, "C.UTF-8");
}

// Needs the application object for the style and the screen's dpi, and the configuration already
// read for fonts and icon zoom. The application takes ownership of the style.
void applyProgramLook()
{
    QApplication::setStyle(new KanvoxStyle);
    QFont font(getFontXft(), getFontNormalPt(), getFontXftWeight() == 75 ? QFont::Bold : QFont::Normal,
               getFontXftItalic());
    QApplication::setFont(font);
    const QWidget* desktop = QApplication::desktop();
    qApp->setStyleSheet(baseStyleSheet() + sizeStyleSheet(getFontNormalPt(), getIconZoom(), desktop->logicalDpiX(),
                                                          desktop->logicalDpiY(), getFontSmallPt()));
}

int runDessinova(int argc, char** argv)
{
    installQtMessageHandler();
    // Before any thread and before the toolkit reads the home folder.
    settleHomeFolder();
    // The window paints with the raster engine: loading the GL stack only
    // slows the start. A setting of the user's own stays.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    // Qt takes this attribute into account only when it is set before the application object is
    // built.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);
    preferUtf8CharacterType();
    // The locale is set: the fonts are read while the window is built, and
    // every way out below waits for the reader before the application goes.
    startReadingFontConfiguration();
    // Declared after app, so its destructor runs before the application's, on the early return as
    // well.
    struct FontReadingWaited {
        ~FontReadingWaited() { finishReadingFontConfiguration(); }
    } fontReadingWaited;
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));

    // The defaults go in before the file is read; the other way round they would overwrite the
    // user's settings.
    setConfigDefaults();
    KanvoxClipboard::init();
    const bool configRead = readConfigFile(QDir::homePath() + QStringLiteral("/.selvik"));
    // The window's icons are decoded while the menus and panels are built
    // (the menus wait there for the font list the reader above makes).
    startDecodingIcons(windowIconNames());
    // Destroyed before fontReadingWaited and app, so decoding is finished while both are still
    // there.
    struct IconDecodingFinished {
        ~IconDecodingFinished() { finishDecodingIcons(); }
    } iconDecodingFinished;
    applyProgramLook();

    const QString language = languageCodeOf(getMessagesFile());
    QThreadPool::globalInstance()->setMaxThreadCount(getThreadPoolSize());
    if (!loadLanguage(language)) {
        // The texts are literals because no message file is loaded that getMessage could take them
        // from.
        QMessageBox::warning(nullptr, QStringLiteral("Message file"), QStringLiteral("Could not load language file!"),
                             QMessageBox::Ok);
        return 1;
    }
    if (isRightToLeft())
        QApplication::setLayoutDirection(Qt::RightToLeft);

    // Only the program's own folder: a translation in the current folder
    // must not replace texts and shortcuts.
    QTranslator translator;
    translator.load(QLocale::system(), QStringLiteral("kanvox"), QStringLiteral("."),
                    QCoreApplication::applicationDirPath());
    QCoreApplication::installTranslator(&translator);
    useApplicationBeep();
    installRecentFileRecorder();

    // Folders of earlier runs that were killed or ended by a signal.
    const QString temporaryRoot = undoBaseFolder();
    if (!temporaryRoot.isEmpty())
        sweepFoldersOfEndedRuns(temporaryRoot);
    // A terminating signal ends the program as Quit does after its questions:
    // the event loop ends and the windows are closed and deleted below.
    bool terminating = false;
    // The flag is declared first, so it outlives the object whose callback writes to it. It is
    // needed beside quit() because the start function below may still be waiting in a box when the
    // signal comes.
    TerminationSignals signals_([&terminating] {
        terminating = true;
        QCoreApplication::quit();
    });

    const QString file = commandLineFile(argc, argv);
    const QString programName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    for (const QString& line : commandLineNotOpened(argc, argv))
        std::fprintf(stderr, "%s: %s\n", programName.toLocal8Bit().constData(), line.toLocal8Bit().constData());
    KanvoxAppManager& manager = KanvoxAppManager::instance();
    // The first window and the boxes of the start come from the event loop:
    // a box's own loop then ends with it when a signal quits, and the
    // program ends, where a box before the loop would swallow the quit.
    QTimer::singleShot(0, &app, [&manager, &terminating, file, configRead] {
        if (terminating)
            return;
        if (!configRead && !kp_codepage_is_utf8())
            QMessageBox::warning(nullptr, getMessage(9), getMessage(306), QMessageBox::Ok);
        // Tested again because the signal may have come while the warning was open; no window
        // should then appear.
        if (!terminating)
            manager.openWindow(file, getOpenWithBrowse());
    });

    const int result = app.exec();
    // The windows close first, while the application object is still alive. What they post on
    // closing is delivered last, after the clipboard has been cleared, so that their deferred
    // deletes still happen before app is destroyed.
    manager.closeAll();
    KanvoxClipboard::cleanup();
    // Cleared only when this program still owns it, so that what another program has copied since
    // stays.
    if (QClipboard* clip = QGuiApplication::clipboard())
        if (clip->ownsClipboard())
            clip->clear();
    deliverPostedEvents();
    return result;
}
