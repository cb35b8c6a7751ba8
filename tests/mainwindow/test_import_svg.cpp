// SVG drawings as designers' programs write them, imported through the
// window: physical units without a viewBox, a viewBox of another aspect, a
// mask, a clip path, a blur filter and markers. Each page is checked
// against pixels computed here and against Inkscape's rendering of the
// same file.
#include "WindowTestUtil.h"

#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "kplatform.h"
#include "mainwindow/KanvoxApp.h"
#include "panels/PenBrushUtil.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSpinBox>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace wintest;

namespace {

using WindowPtr = std::unique_ptr<KanvoxApp, WindowDeleter>;

constexpr double blurSigma = 4;

// The share of a one-pixel-wide column at x that a box from a to b blurred
// with the Gaussian covers, the pixel sampled at its centre.
double blurredBox(double x, double a, double b)
{
    const double s = blurSigma * std::sqrt(2.0);
    return 0.5 * (std::erf((b - x - 0.5) / s) - std::erf((a - x - 0.5) / s));
}

// A point of the page and the colour it should have: colour over the
// background with the given coverage, within tolerance levels per channel.
struct Probe {
    int x, y;
    QRgb colour;
    double coverage;
    int tolerance;
};

struct Drawing {
    const char* name;
    const char* text;
    QSize size; // at 96 pixels per inch
    std::vector<Probe> probes;
};

const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255), green = qRgb(0, 160, 0), black = qRgb(0, 0, 0);

#define SVG_OPEN "<svg xmlns='http://www.w3.org/2000/svg' "

std::vector<Drawing> drawings()
{
    // the blurred 20 x 20 square from 40 to 60 on both axes
    const double centre = blurredBox(50, 40, 60) * blurredBox(50, 40, 60);
    const double edge = blurredBox(40, 40, 60) * blurredBox(50, 40, 60);
    const double outside = blurredBox(35, 40, 60) * blurredBox(50, 40, 60);
    return {
        {"mm", SVG_OPEN "width='30mm' height='20mm'><rect width='56' height='76' fill='#ff0000'/></svg>",
         {113, 76},
         {{10, 10, red, 1, 0}, {100, 70, red, 0, 0}}},
        {"pt", SVG_OPEN "width='60pt' height='45pt'><rect width='40' height='60' fill='#ff0000'/></svg>",
         {80, 60},
         {{20, 55, red, 1, 0}, {60, 30, red, 0, 0}}},
        {"in", SVG_OPEN "width='1in' height='0.5in'><rect width='48' height='48' fill='#ff0000'/></svg>",
         {96, 48},
         {{40, 40, red, 1, 0}, {56, 24, red, 0, 0}}},
        // a square viewBox on a page twice as wide: drawn in the middle
        {"aspect", SVG_OPEN "width='150pt' height='75pt' viewBox='0 0 100 100'>"
                   "<rect width='100' height='100' fill='#0000ff'/></svg>",
         {200, 100},
         {{25, 50, blue, 0, 0}, {52, 50, blue, 1, 0}, {148, 50, blue, 1, 0}, {175, 50, blue, 0, 0}}},
        {"mask", SVG_OPEN "width='90' height='60'><defs><mask id='m'>"
                 "<rect width='30' height='60' fill='#ffffff'/>"
                 "<rect x='30' width='30' height='60' fill='#ffffff' fill-opacity='0.5'/></mask></defs>"
                 "<rect width='90' height='60' fill='#0000ff' mask='url(#m)'/></svg>",
         {90, 60},
         {{15, 30, blue, 1, 0}, {45, 30, blue, 0.5, 2}, {75, 30, blue, 0, 0}}},
        {"clip", SVG_OPEN "width='80' height='60'><defs><clipPath id='c'><circle cx='40' cy='30' r='20'/>"
                 "</clipPath></defs><rect width='80' height='60' fill='#00a000' clip-path='url(#c)'/></svg>",
         {80, 60},
         {{40, 30, green, 1, 0}, {40, 14, green, 1, 0}, {5, 5, green, 0, 0}, {40, 55, green, 0, 0},
          {62, 30, green, 0, 0}}},
        {"blur", SVG_OPEN "width='100' height='100'><defs>"
                 "<filter id='b' filterUnits='userSpaceOnUse' x='0' y='0' width='100' height='100'>"
                 "<feGaussianBlur stdDeviation='4'/></filter></defs>"
                 "<rect x='40' y='40' width='20' height='20' fill='#000000' filter='url(#b)'/></svg>",
         {100, 100},
         // the blur is the three box blurs that approach a Gaussian
         {{50, 50, black, centre, 6}, {40, 50, black, edge, 6}, {35, 50, black, outside, 6},
          {5, 5, black, 0, 0}}},
        {"markers", SVG_OPEN "width='80' height='60'><defs>"
                    "<marker id='m' markerWidth='6' markerHeight='6' refX='3' refY='3' "
                    "markerUnits='userSpaceOnUse' orient='auto'><rect width='6' height='6' fill='#ff0000'/>"
                    "</marker></defs><path d='M10 30 L70 30' stroke='#000000' stroke-width='2' "
                    "marker-start='url(#m)' marker-end='url(#m)'/></svg>",
         {80, 60},
         {{40, 29, black, 1, 0}, {40, 30, black, 1, 0}, {72, 28, red, 1, 0}, {68, 32, red, 1, 0},
          {8, 28, red, 1, 0}, {12, 32, red, 1, 0}, {76, 30, red, 0, 0}, {40, 26, red, 0, 0}}},
    };
}

QString drawingFolder()
{
    const QString folder = tempFolder() + "/drawings";
    QDir().mkpath(folder);
    return folder;
}

QString writeDrawing(const Drawing& d)
{
    const QString path = drawingFolder() + "/" + d.name + ".svg";
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(d.text);
    return path;
}

QRgb over(QRgb colour, QRgb background, double coverage)
{
    auto mix = [&](int c, int b) { return int(std::lround(c * coverage + b * (1 - coverage))); };
    return qRgb(mix(qRed(colour), qRed(background)), mix(qGreen(colour), qGreen(background)),
                mix(qBlue(colour), qBlue(background)));
}

int channelDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// The drawing imported at the size the dialog proposes; that size too.
struct Imported {
    QSize proposed;
    QImage page;
    QRgb background = 0;
};

Imported import(const QString& path)
{
    Imported result;
    auto w = WindowPtr(new KanvoxApp(nullptr, 1));
    result.background = w->penBrushPanel()->bgColor();
    {
        ModalAnswerer answerer([&](QWidget* d) {
            auto* dialog = qobject_cast<QDialog*>(d);
            if (!dialog)
                return;
            result.proposed = QSize(d->findChild<QSpinBox*>("spinBoxWidth")->value(),
                                    d->findChild<QSpinBox*>("spinBoxHeight")->value());
            d->findChild<QAbstractButton*>("pushButtonOK")->click();
        });
        w->importDocSlot(path, false);
    }
    const Layer* main = w->document()->mainLayer;
    if (!main)
        return result;
    result.page = opaquePixels(main->imageBuf);
    return result;
}

struct SvgImport : ::testing::Test {
    void SetUp() override
    {
        loadTestMessages();
        configure({});
    }
};

} // namespace

TEST_F(SvgImport, DrawingsComeInAtTheirOwnSizeWithEverythingDrawn)
{
    for (const Drawing& d : drawings()) {
        SCOPED_TRACE(d.name);
        const Imported got = import(writeDrawing(d));
        EXPECT_EQ(got.proposed, d.size);
        ASSERT_EQ(got.page.size(), d.size);
        for (const Probe& p : d.probes) {
            const QRgb want = over(p.colour, got.background, p.coverage);
            const QRgb seen = got.page.pixel(p.x, p.y);
            EXPECT_LE(channelDistance(seen, want), p.tolerance)
                << "at " << p.x << "," << p.y << ": " << std::hex << seen << " for " << want;
        }
    }
}

TEST_F(SvgImport, DrawingsLookAsInkscapeDrawsThem)
{
    const QString inkscape = QStandardPaths::findExecutable("inkscape");
    if (inkscape.isEmpty())
        GTEST_SKIP() << "inkscape is not installed (scripts/deps.sh installs it)";
    const std::vector<Drawing> all = drawings();
    std::vector<QByteArray> words = {QFile::encodeName(inkscape), "--export-type=png"};
    for (const Drawing& d : all)
        words.push_back(QFile::encodeName(writeDrawing(d)));
    std::vector<const char*> argv;
    for (const QByteArray& word : words)
        argv.push_back(word.constData());
    argv.push_back(nullptr);
    kp_run_options options = {};
    options.output_file = "/dev/null";
    options.discard_stderr = 1;
    options.timeout_ms = 300000; // a cap for a stuck program, far above its time
    int status = -1;
    ASSERT_EQ(kp_run(argv[0], argv.data(), &options, &status), KP_RUN_OK);
    ASSERT_EQ(status, 0);

    for (const Drawing& d : all) {
        SCOPED_TRACE(d.name);
        const Imported got = import(writeDrawing(d));
        QImage theirs(drawingFolder() + "/" + d.name + ".png");
        ASSERT_FALSE(theirs.isNull());
        ASSERT_EQ(got.page.size(), theirs.size());
        theirs = theirs.convertToFormat(QImage::Format_ARGB32);
        // Inkscape leaves the page transparent where the import has its background
        double sum = 0;
        for (int y = 0; y < theirs.height(); ++y) {
            for (int x = 0; x < theirs.width(); ++x) {
                const QRgb t = theirs.pixel(x, y);
                const QRgb flat = over(t, got.background, qAlpha(t) / 255.0);
                const QRgb ours = got.page.pixel(x, y);
                sum += std::abs(qRed(flat) - qRed(ours)) + std::abs(qGreen(flat) - qGreen(ours)) +
                       std::abs(qBlue(flat) - qBlue(ours));
            }
        }
        const double mean = sum / (3.0 * theirs.width() * theirs.height());
        EXPECT_LE(mean, 2.0);
    }
}
