// Every icon the selectors name is drawn in the project's set and renders.
#include "core/IconPath.h"
#include "testsupport.h"

#include <QFile>
#include <QPixmap>

#include <gtest/gtest.h>

// A name can fail in two ways, so both are checked: the drawing may be absent from the source
// tree, or the path that iconPathForName() returns may not load. The trace names the icon that
// failed.
TEST(PenPanelIcons, EveryEntryIconExistsAndRenders)
{
    const char *names[] = {
        "draw-freehand", "draw-clone", "gradient-linear-hor", "gradient-bilinear-hor", "gradient-linear",
        "gradient-bilinear", "gradient-linear-any-direction", "gradient-bilinear-any-direction",
        "gradient-circular", "gradient-circular-llcorner", "gradient-elliptic", "gradient-elliptic-llcorner",
        "gradient-contour", "gradient-contour-halfpen", "gradient-pattern-random-dots",
        "gradient-pattern-iso-lines", "gradient-pattern-weave", "gradient-pattern-ordered",
        "gradient-pattern-error-diffusion", "gradient-colors-fgbg", "convert-indexed", "draw-circle-filled",
        "draw-square-filled", "draw-diamond-filled", "draw-line", "draw-line-back", "draw-line-horizontal",
        "draw-line-vertical", "link", "link_break", "transparency-16",
    };
    for (const char *name : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(QFile::exists(QString::fromStdString(testsupport::sourceDir() + "/common/icons/") +
                                  QString::fromLatin1(name) + ".svg"));
        const QPixmap pixmap(iconPathForName(name));
        ASSERT_FALSE(pixmap.isNull());
        // The suffix is the only sign of the smaller size: transparency-16 must be 16 by 16, the
        // others 22 by 22.
        if (QByteArray(name).endsWith("-16"))
            EXPECT_EQ(pixmap.size(), QSize(16, 16));
        else
            EXPECT_EQ(pixmap.size(), QSize(22, 22));
        // something is drawn
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        // An icon can load and still be blank. Counting pixels with alpha above 0 catches that;
        // more than 10 are required, so a stray dot does not pass.
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                opaque += qAlpha(image.pixel(x, y)) > 0;
        EXPECT_GT(opaque, 10);
    }
}
