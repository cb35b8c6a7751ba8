// The font configuration read ahead on its own thread: waiting is safe in any
// order and as often as asked, and text is then measured from it.
#include "core/FontConfiguration.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>

#include <gtest/gtest.h>

TEST(FontConfiguration, WaitingBeforeStartTwiceStartedAndAgainAfter)
{
    int argc = 1;
    char name[] = "test";
    char *argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);

    finishReadingFontConfiguration(); // nothing started: returns at once
    startReadingFontConfiguration();
    startReadingFontConfiguration(); // one reader only
    // Asked while the reader may still be at work: the toolkit's lock holds.
    EXPECT_FALSE(QFontDatabase().families().isEmpty());
    finishReadingFontConfiguration();
    finishReadingFontConfiguration();
    startReadingFontConfiguration(); // read already: starts nothing
    finishReadingFontConfiguration();

    EXPECT_GT(QFontMetrics(QFont(QStringLiteral("DejaVu Sans"), 10)).height(), 0);
}
