// Build-time tool: renders SVG icons to PNG files of the SVG's own size, or
// of n x n pixels with --size n.
// svgtopng [--size n] <out-folder> <file.svg>...
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

// Turns each SVG named on the command line into a PNG in the output folder, creating that folder
// if needed. An icon that cannot be read or written is reported and counted while the rest still
// go through. The exit status is 2 for bad arguments and 1 for a failure later on.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments();
    int size = 0;
    if (args.size() > 2 && args[1] == QStringLiteral("--size")) {
        size = args[2].toInt();
        // Dropping the option and its value, indices 1 and 2, puts the folder at 1 and the SVG
        // files from 2 on, as without --size.
        args.erase(args.begin() + 1, args.begin() + 3);
        if (size < 1 || size > 4096) {
            std::fprintf(stderr, "svgtopng: bad size\n");
            return 2;
        }
    }
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: svgtopng [--size n] <out-folder> <file.svg>...\n");
        return 2;
    }
    const QDir out(args[1]);
    if (!QDir().mkpath(out.path()))
        return 1;
    int failures = 0;
    for (int i = 2; i < args.size(); ++i) {
        QSvgRenderer svg(args[i]);
        if (!svg.isValid()) {
            std::fprintf(stderr, "svgtopng: cannot read %s\n", qPrintable(args[i]));
            ++failures;
            continue;
        }
        QImage image(size ? QSize(size, size) : svg.defaultSize(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, which would show wherever the icon draws
        // nothing.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        svg.render(&painter);
        painter.end();
        const QString name = out.filePath(QFileInfo(args[i]).completeBaseName() + QStringLiteral(".png"));
        if (!image.save(name, "PNG")) {
            std::fprintf(stderr, "svgtopng: cannot write %s\n", qPrintable(name));
            ++failures;
        }
    }
    return failures ? 1 : 0;
}
