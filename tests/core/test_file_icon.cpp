// Icons of picture files read their file when first drawn, not when made.
#include "core/ConfigFile.h"
#include "core/FileIcon.h"
#include "core/IconPath.h"

#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QImage filled(QSize size, QRgb colour)
{
    QImage picture(size, QImage::Format_ARGB32);
    picture.fill(colour);
    return picture;
}

QRgb centreOf(const QIcon& icon)
{
    return icon.pixmap(QSize(22, 22)).toImage().convertToFormat(QImage::Format_ARGB32).pixel(5, 5);
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

TEST(FileIcon, ReadsItsFileWhenFirstAskedAndGivesItsPixels)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("later.png"));
    // made before the file exists: nothing is read yet
    const QIcon icon = fileIcon(path);
    const QIcon copy = icon;

    QImage picture(22, 22, QImage::Format_ARGB32);
    picture.fill(QColor(0x12, 0x9a, 0x3c));
    picture.setPixel(3, 4, qRgb(0xd8, 0x2f, 0x77));
    ASSERT_TRUE(picture.save(path, "PNG"));

    EXPECT_FALSE(icon.isNull());
    EXPECT_EQ(icon.actualSize(QSize(64, 64)), QSize(22, 22));
    const QImage drawn = icon.pixmap(QSize(22, 22)).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(drawn.size(), QSize(22, 22));
    EXPECT_EQ(drawn.pixel(3, 4), qRgb(0xd8, 0x2f, 0x77));
    EXPECT_EQ(drawn.pixel(10, 10), qRgb(0x12, 0x9a, 0x3c));
    // copies share the one reading
    EXPECT_EQ(copy.pixmap(QSize(22, 22)).toImage().convertToFormat(QImage::Format_ARGB32), drawn);
}

TEST(FileIcon, MissingFileGivesANullIconAsAPlainIconWould)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("none.png"));
    const QIcon icon = fileIcon(path);
    EXPECT_EQ(icon.isNull(), QIcon(QPixmap(path)).isNull());
    EXPECT_TRUE(icon.pixmap(QSize(22, 22)).isNull());
    EXPECT_TRUE(icon.availableSizes().isEmpty());
}

// Sizes come from the header, as a plain icon of the decoded picture gives
// them, for pictures bigger and smaller than asked and not square.
TEST(FileIcon, SizesMatchAPlainIconWithoutDecoding)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QSize pictures[] = {{22, 22}, {40, 20}, {16, 30}, {1, 1}};
    const QSize asked[] = {{22, 22}, {16, 16}, {64, 64}, {10, 40}, {0, 0}, {-1, -1}};
    int n = 0;
    for (const QSize& picture : pictures) {
        const QString path = dir.filePath(QStringLiteral("p%1.png").arg(n++));
        ASSERT_TRUE(filled(picture, qRgb(1, 2, 3)).save(path, "PNG"));
        const QIcon plain(QPixmap{path});
        const QIcon lazy = fileIcon(path);
        for (const QSize& size : asked)
            EXPECT_EQ(lazy.actualSize(size), plain.actualSize(size)) << picture.width() << "x" << picture.height()
                                                                     << " asked " << size.width();
        EXPECT_EQ(lazy.actualSize(QSize(16, 16), QIcon::Disabled), plain.actualSize(QSize(16, 16), QIcon::Disabled));
        EXPECT_FALSE(lazy.isNull());
    }

    // Measuring read no pixels: the picture drawn is the one there when first drawn.
    const QString path = dir.filePath(QStringLiteral("measured.png"));
    ASSERT_TRUE(filled(QSize(22, 22), qRgb(200, 0, 0)).save(path, "PNG"));
    const QIcon icon = fileIcon(path);
    EXPECT_EQ(icon.actualSize(QSize(22, 22)), QSize(22, 22));
    EXPECT_FALSE(icon.isNull());
    ASSERT_TRUE(filled(QSize(22, 22), qRgb(0, 0, 200)).save(path, "PNG"));
    EXPECT_EQ(centreOf(icon), qRgb(0, 0, 200));
}

// Every icon of one file, made anywhere, shares the one decoding.
TEST(FileIcon, IconsOfOneFileShareOneDecoding)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("shared.png"));
    ASSERT_TRUE(filled(QSize(22, 22), qRgb(0, 160, 0)).save(path, "PNG"));
    const QIcon first = fileIcon(path);
    EXPECT_EQ(centreOf(first), qRgb(0, 160, 0));

    // another picture of another size: not one Qt's own pixmap cache would give back
    ASSERT_TRUE(filled(QSize(30, 30), qRgb(160, 0, 0)).save(path, "PNG"));
    const QIcon second = fileIcon(path);
    EXPECT_EQ(centreOf(second), qRgb(0, 160, 0));
    EXPECT_EQ(second.actualSize(QSize(64, 64)), QSize(22, 22));
}

TEST(FileIcon, FileThatIsNoPictureGivesANullIcon)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("text.png"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture at all");
    }
    const QIcon icon = fileIcon(path);
    EXPECT_TRUE(icon.isNull());
    EXPECT_EQ(icon.actualSize(QSize(22, 22)), QSize());
    EXPECT_TRUE(icon.pixmap(QSize(22, 22)).isNull());
}

// Icons decoded ahead on their own thread come out as QPixmap(path) does,
// whichever of the two threads gets to an icon first: asked in the opposite
// order, the first asks find the decoder not there yet, the last find it
// done. A second ask gives the same pixmap; paths not given are decoded on
// the spot and named afterwards, as are the icons never asked for.
TEST(IconsAhead, GiveThePixelsOfAPlainPixmapWhicheverThreadComesFirst)
{
    const QStringList names = {QStringLiteral("draw-line"), QStringLiteral("eye"), QStringLiteral("no-eye"),
                               QStringLiteral("zoom-in"), QStringLiteral("no-such-icon"),
                               QStringLiteral("transparency-32"), QStringLiteral("select-lasso")};
    setConfigDefaults(); // icons at their own size
    ASSERT_EQ(getIconZoom(), 100);
    for (const bool reversed : {true, false}) {
        startDecodingIcons(names + names); // named twice, decoded once
        startDecodingIcons({QStringLiteral("edit-undo")}); // one decoding at a time
        QStringList asked = names.mid(0, names.size() - 1); // the last is never asked for
        if (reversed)
            std::reverse(asked.begin(), asked.end());
        asked.append(QStringLiteral("edit-undo"));
        for (const QString& name : asked) {
            const QString path = iconPathForName(name.toLatin1().constData());
            const QPixmap plain(path);
            const QPixmap ahead = iconPixmap(path);
            EXPECT_EQ(ahead.isNull(), plain.isNull()) << name.toStdString();
            EXPECT_EQ(ahead.toImage(), plain.toImage()) << name.toStdString();
            EXPECT_EQ(iconPixmap(path).cacheKey(), ahead.cacheKey()) << name.toStdString();
        }
        finishDecodingIcons();
        finishDecodingIcons();
        EXPECT_EQ(iconsDecodedButNotAsked(), QStringList{QStringLiteral("select-lasso")});
        EXPECT_EQ(iconsAskedButNotDecoded(), QStringList{iconPathForName("edit-undo")});
        // none running: a plain decoding
        EXPECT_EQ(iconPixmap(iconPathForName("eye")).toImage(), QPixmap(iconPathForName("eye")).toImage());
    }
}
