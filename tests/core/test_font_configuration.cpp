// The font configuration read ahead on its own thread: waiting is safe in any
// order and as often as asked, and text is then measured from it.
#include "core/FontConfiguration.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>

#include <gtest/gtest.h>

TEST(FontConfiguration, WaitingBeforeStartTwiceStartedAndAgainAfter)
{
    finishReadingFontConfiguration(); // nothing started: returns at once
    startReadingFontConfiguration();
    startReadingFontConfiguration(); // one reader only
    finishReadingFontConfiguration();
    finishReadingFontConfiguration();
    startReadingFontConfiguration(); // read already: starts nothing
    finishReadingFontConfiguration();

    int argc = 1;
    char name[] = "test";
    char *argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    EXPECT_FALSE(QFontDatabase().families().isEmpty());
    EXPECT_GT(QFontMetrics(QFont(QStringLiteral("DejaVu Sans"), 10)).height(), 0);
}
