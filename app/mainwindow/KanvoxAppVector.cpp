// Image to vector: the flattened image is traced by autotrace when it is on
// the search path, else colour by colour by potrace.
#include "mainwindow/VectorTrace.h"

#include <kplatform.h>

#include <QColor>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace vectortrace {

namespace {

// The shapes potrace drew for one colour: its group's transform and paths.
struct Shapes {
    // Holds the transform of the group read last, while the paths add up in file order.
    QString transform;
    QStringList paths;
    // Both stay 0 when the file has no usable viewBox, and traceWithPotrace then adds no scale.
    double viewWidth = 0, viewHeight = 0;
};

// A bilevel PBM of the pixels of one index (1 = black = traced).
bool writeMask(const KanvoxImage& image, int index, const QString& path)
{
    const int w = image.width(), h = image.height();
    // The header ends with a single line break and the packed rows follow at once, as the binary
    // PBM form demands.
    QByteArray data = QStringLiteral("P4\n%1 %2\n").arg(w).arg(h).toLatin1();
    // Each row is padded to whole bytes: a width of 10 gives (10 + 7) / 8 = 2 bytes.
    const int rowBytes = (w + 7) / 8;
    QByteArray row(rowBytes, '\0');
    for (int y = 0; y < h; ++y) {
        // Clearing the row leaves the padding bits and the pixels of other indexes at 0, which is
        // white.
        row.fill('\0');
        const uint8_t* p = image.scanLine(y);
        // The leftmost pixel is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1.
        for (int x = 0; x < w; ++x)
            if (p[x] == index)
                row[x / 8] = char(uchar(row[x / 8]) | (0x80 >> (x & 7)));
        data += row;
    }
    QFile f(path);
    // A short write or a failed flush counts as failure, so potrace is not started on a cut-off
    // mask.
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size() && f.flush();
}

// Fills shapes while it reads, so after a false return they may be partly set and must not be
// used. An SVG without paths still counts as success.
bool readShapes(const QString& path, Shapes& shapes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader xml(&f);
    bool sawSvg = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("svg")) {
            sawSvg = true;
            // Needs four parts separated by white space: "0 0 120 80" gives 120 by 80, and any
            // other number of parts leaves the sizes as they were.
            const QStringList box = xml.attributes().value(QLatin1String("viewBox")).toString().simplified().split(' ');
            if (box.size() == 4) {
                shapes.viewWidth = box[2].toDouble();
                shapes.viewHeight = box[3].toDouble();
            }
        } else if (name == QLatin1String("g")) {
            shapes.transform = xml.attributes().value(QLatin1String("transform")).toString();
        } else if (name == QLatin1String("path")) {
            shapes.paths << xml.attributes().value(QLatin1String("d")).toString();
        }
    }
    return sawSvg && !xml.hasError();
}

} // namespace

// The program name is not among these words; runAutotrace puts it in front. The bitmap comes last,
// after the options.
QStringList autotraceArguments(bool pdf, const QString& result, int colours, const QString& bitmap)
{
    return {QStringLiteral("--output-format"), pdf ? QStringLiteral("pdf") : QStringLiteral("svg"),
            QStringLiteral("--output-file"), result, QStringLiteral("--despeckle-level"), QStringLiteral("20"),
            QStringLiteral("--color-count"), QString::number(colours), bitmap};
}

bool runAutotrace(const QString& autotrace, const QStringList& arguments, QString* error)
{
    std::vector<QByteArray> words;
    words.reserve(size_t(arguments.size()) + 1);
    words.push_back(QByteArrayLiteral("autotrace"));
    for (const QString& a : arguments)
        words.push_back(QFile::encodeName(a));
    // The pointers lead into the byte arrays of words, so words must stay unchanged until kp_run
    // returns.
    std::vector<const char*> argv;
    for (const QByteArray& w : words)
        argv.push_back(w.constData());
    argv.push_back(nullptr);
    kp_run_options options = {};
    options.timeout_ms = kWaitMs;
    const QByteArray program = QFile::encodeName(autotrace);
    int status = 0;
    const int rc = kp_run(program.constData(), argv.data(), &options, &status);
    if (rc == KP_RUN_OK && status == 0)
        return true;
    // An exit status of 3 after a completed run reads "failed 3 0"; the last figure is 1 when the
    // run itself did not complete. On success the error text is left untouched.
    if (error)
        *error = rc == KP_RUN_NOSTART ? QStringLiteral("not started")
                                      : QStringLiteral("failed %1 %2").arg(status).arg(rc == KP_RUN_OK ? 0 : 1);
    return false;
}

// Writes a mask for each colour in use, has potrace trace it, reads the shapes back and adds them
// as one filled group. The folder must end with a separator, since the file names are appended
// directly.
bool traceWithPotrace(const QString& potrace, const KanvoxImage& image, const QString& folder,
                      const QString& svgPath, QString* error, const std::function<bool(int, int)>& progress)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (image.isNull() || image.type() != CMAP || image.width() < 1 || image.height() < 1)
        return fail(QStringLiteral("not an indexed image"));
    const int w = image.width(), h = image.height();
    const int colours = std::min(std::max(image.numColors(), 0), 256);
    // There are 256 flags because a pixel is one byte, so every pixel value has a flag even if the
    // colour table is shorter.
    std::vector<bool> used(256, false);
    for (int y = 0; y < h; ++y) {
        const uint8_t* p = image.scanLine(y);
        for (int x = 0; x < w; ++x)
            used[p[x]] = true;
    }
    // Only indexes inside the colour table are kept, which makes the colorTable lookup below
    // valid: with 16 colours a pixel of value 20 is not traced.
    std::vector<int> traced;
    for (int i = 0; i < colours; ++i)
        if (used[size_t(i)])
            traced.push_back(i);

    // The same two files are overwritten for each colour.
    const QString mask = folder + QStringLiteral("colour.pbm");
    const QString shapesFile = folder + QStringLiteral("colour.svg");
    const QByteArray program = QFile::encodeName(potrace), out = QFile::encodeName(shapesFile),
                     in = QFile::encodeName(mask);
    // The array points into out and in, which therefore have to live as long as the loop runs.
    const char* const argv[] = {"potrace", "--svg", "--output", out.constData(), in.constData(), nullptr};
    kp_run_options options = {};
    options.timeout_ms = kWaitMs;
    options.discard_stderr = 1;

    QFile file(svgPath);
    // Opened before the first trace, so a target that cannot be written fails early. A later
    // failure or a cancel leaves a partial file, and only a true return means it is complete.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(QStringLiteral("cannot write %1").arg(svgPath));
    QXmlStreamWriter svg(&file);
    svg.setAutoFormatting(true);
    svg.writeStartDocument();
    svg.writeStartElement(QStringLiteral("svg"));
    svg.writeDefaultNamespace(QStringLiteral("http://www.w3.org/2000/svg"));
    svg.writeAttribute(QStringLiteral("version"), QStringLiteral("1.1"));
    svg.writeAttribute(QStringLiteral("width"), QString::number(w));
    svg.writeAttribute(QStringLiteral("height"), QString::number(h));
    svg.writeAttribute(QStringLiteral("viewBox"), QStringLiteral("0 0 %1 %2").arg(w).arg(h));
    for (size_t k = 0; k < traced.size(); ++k) {
        // Asked before each colour: three colours give (0, 3), (1, 3) and (2, 3), and there is no
        // closing call with (3, 3).
        if (progress && !progress(int(k), int(traced.size())))
            return fail(QStringLiteral("cancelled"));
        const int index = traced[k];
        if (!writeMask(image, index, mask))
            return fail(QStringLiteral("cannot write %1").arg(mask));
        int status = 0;
        const int rc = kp_run(program.constData(), argv, &options, &status);
        if (rc != KP_RUN_OK || status != 0)
            return fail(QStringLiteral("%1 failed on colour %2 (%3 %4)").arg(potrace).arg(index).arg(rc).arg(status));
        // Made anew for each colour, as readShapes appends to the paths it is given.
        Shapes shapes;
        if (!readShapes(shapesFile, shapes))
            return fail(QStringLiteral("%1 wrote no SVG for colour %2").arg(potrace).arg(index));
        const QRgb c = image.colorTable()[index];
        svg.writeStartElement(QStringLiteral("g"));
        // The name has the form #rrggbb, so the colour's alpha is not written.
        svg.writeAttribute(QStringLiteral("fill"), QColor(c).name());
        svg.writeAttribute(QStringLiteral("stroke"), QStringLiteral("none"));
        QString transform = shapes.transform;
        // Brings potrace's units to image pixels: a viewBox 120 wide for an image 150 wide gives
        // 1.25. The scale stands in front because SVG applies the rightmost transform first, and
        // potrace's own has to act before it.
        if (shapes.viewWidth > 0 && shapes.viewHeight > 0 && (shapes.viewWidth != w || shapes.viewHeight != h))
            transform = QStringLiteral("scale(%1,%2) ").arg(w / shapes.viewWidth).arg(h / shapes.viewHeight) +
                        transform;
        if (!transform.isEmpty())
            svg.writeAttribute(QStringLiteral("transform"), transform);
        for (const QString& d : shapes.paths) {
            svg.writeEmptyElement(QStringLiteral("path"));
            svg.writeAttribute(QStringLiteral("d"), d);
        }
        svg.writeEndElement();
    }
    svg.writeEndElement();
    svg.writeEndDocument();
    // The writes in the loop are not checked one by one; their errors come to light here.
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return fail(QStringLiteral("cannot write %1").arg(svgPath));
    return true;
}

bool svgToPdf(const QString& svgPath, const QString& pdfPath, int width, int height)
{
    QSvgRenderer renderer(svgPath);
    // Leaves before the PDF writer exists, so an unreadable SVG does not touch pdfPath.
    if (!renderer.isValid())
        return false;
    QPdfWriter writer(pdfPath);
    // At 72 dots per inch one device unit is one point, so the rectangle passed to render fills
    // the page exactly: 600 by 400 gives a page of 600 by 400 points.
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(QSizeF(width, height), QPageSize::Point));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    renderer.render(&painter, QRectF(0, 0, width, height));
    // Ending the painter finishes the PDF, and its result is the function's result.
    return painter.end();
}

} // namespace vectortrace
