// Icons of picture files read their file when first drawn, not when made.
#include "core/FileIcon.h"

#include <QColor>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
