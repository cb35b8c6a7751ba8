#include "screenshot.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <cstdlib>

namespace testsupport {

namespace {

// The caps only bound a wait that never ends: on a busy machine the server
// may take long, and each step waits for what it needs.
const int showCapMs = 120000;

} // namespace

bool showOnScreen(QWidget* window, int x, int y)
{
    window->move(x, y);
    window->show();
    if (!QTest::qWaitForWindowExposed(window, showCapMs))
        return false;
    // The first paint is flushed when the expose is handled; later layouts
    // and paints are posted events, handled before each grab. A grab is a
    // round trip after every flush before it, so polling needs no sleeping.
    // The window is shown once three grabs in a row agree: its pixels have
    // stopped changing. Its own rendering (grab()) is no measure: text in a
    // font found through fallback may land a pixel apart from the screen's
    // paint, and a blinking cursor changes both now and then.
    QDeadlineTimer cap(showCapMs);
    QImage last;
    int agreeing = 0;
    do {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
        const QImage shown = grabScreen().copy(window->geometry());
        if (shown.isNull())
            return false;
        agreeing = shown == last ? agreeing + 1 : 0;
        if (agreeing >= 2)
            return true;
        last = shown;
    } while (!cap.hasExpired());
    return false;
}

QImage grabScreen()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QImage();
    return screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

bool settledOnScreen(QWidget* window)
{
    bool settled = false;
    grabScreenUntil([&](const QImage& screen) {
        const QImage own = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        settled = screen.copy(window->geometry()).convertToFormat(QImage::Format_RGB32) == own;
        return settled;
    });
    return settled;
}

QImage grabScreenUntil(const std::function<bool(const QImage&)>& shows)
{
    QImage screen;
    for (QDeadlineTimer cap(showCapMs); !cap.hasExpired();) {
        QTest::qWait(20);
        screen = grabScreen();
        if (shows(screen))
            break;
    }
    return screen;
}

QString saveScreenshot(const QImage& image, const QString& name)
{
    const QString dir = qEnvironmentVariable("DESSINOVA_SCREENSHOT_DIR", QStringLiteral("screenshots"));
    if (!QDir().mkpath(dir))
        return QString();
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    return image.save(path, "PNG") ? path : QString();
}

bool containsExactly(const QImage& screen, const QImage& part)
{
    const QRgb first = part.pixel(0, 0);
    for (int y = 0; y + part.height() <= screen.height(); ++y)
        for (int x = 0; x + part.width() <= screen.width(); ++x) {
            if (screen.pixel(x, y) != first)
                continue;
            if (screen.copy(x, y, part.width(), part.height()) == part)
                return true;
        }
    return false;
}

int countNear(const QImage& image, const QRect& r, QRgb colour, int tolerance)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            n += std::abs(qRed(p) - qRed(colour)) <= tolerance && std::abs(qGreen(p) - qGreen(colour)) <= tolerance &&
                 std::abs(qBlue(p) - qBlue(colour)) <= tolerance;
        }
    return n;
}

int countDark(const QImage& image, const QRect& r, int threshold)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += qGray(image.pixel(x, y)) < threshold;
    return n;
}

QRect onScreen(const QWidget* w, const QRect& r)
{
    return QRect(w->mapToGlobal(r.topLeft()), r.size());
}

QRect onScreen(const QWidget* w)
{
    return onScreen(w, w->rect());
}

} // namespace testsupport
