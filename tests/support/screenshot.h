// Screenshots of widgets shown on a virtual X screen. Tests that use these
// are registered with dessinova_screenshot_test (Screenshot.cmake), which
// runs each program on a virtual X screen of its own, of the size it asks
// for, with one application for all of its tests (screenshot_main.cpp).
#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <functional>

class QWidget;

namespace testsupport {

// Shows the top-level widget at pos and waits until the X server shows
// it painted and its pixels there have stopped changing; false when they
// never do.
bool showOnScreen(QWidget* window, int x, int y);
// The whole screen as the X server holds it.
QImage grabScreen();
// Waits until the screen shows the top-level widget as it paints itself
// now (timers that bring draws to it run meanwhile); false when it never
// does.
bool settledOnScreen(QWidget* window);
// Grabs the screen again and again, with events and timers run between the
// grabs, until shows holds for the screen grabbed; that screen, or the last
// one grabbed when it never does.
QImage grabScreenUntil(const std::function<bool(const QImage&)>& shows);
// Writes <name>.png into the build's tests/screenshots folder; the path
// written, or empty on failure.
QString saveScreenshot(const QImage& image, const QString& name);

// True when part appears somewhere in screen pixel for pixel.
bool containsExactly(const QImage& screen, const QImage& part);
// Pixels of r whose red, green and blue each lie within tolerance of colour.
int countNear(const QImage& image, const QRect& r, QRgb colour, int tolerance);
// Pixels of r darker than threshold in grey, as text and outlines are.
int countDark(const QImage& image, const QRect& r, int threshold = 110);
// A rectangle of the widget's own coordinates on the screen.
QRect onScreen(const QWidget* w, const QRect& r);
// The whole widget on the screen.
QRect onScreen(const QWidget* w);

} // namespace testsupport
