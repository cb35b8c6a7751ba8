// Printing: producers drained band by band into a writer, the print
// command's words and printing into a file.
#include "core/ConfigFile.h"
#include "files/KanvoxImageIO.h"
#include "files/PrintDataProducer.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using ProducerList = QList<std::shared_ptr<PrintDataProducer>>;

// A writer that keeps what it is handed.
struct Band {
    // firstRow counts from the top of the page, not of the producer; bytesPerRow is the step from
    // one row to the next in rows.
    int width, firstRow, rowCount, type, bytesPerRow;
    std::vector<uint8_t> rows;
};
struct Recording {
    // -1 shows that a callback has not run, since 0 is both a usable type and the status of a good
    // end.
    int initType = -1, initWidth = -1, initHeight = -1, endStatus = -1;
    std::vector<Band> bands;
};
// Global because the printer callbacks are plain functions without a context argument.
Recording rec;

void recInfo(uint8_t* types, uint8_t* typeCount, ResolutionEntry*, uint8_t* xCount, ResolutionEntry*, uint8_t* yCount,
             int32_t*, int32_t*, int32_t*, uint8_t*, const char** name, uint64_t*)
{
    // Offers one image type and no resolutions. The tests are not held to this list: pages of type
    // 1 reach recInit and recBand too.
    types[0] = 3;
    *typeCount = 1;
    *xCount = *yCount = 0;
    *name = "Recorder";
}
int recInit(int type, int width, int height, int, int, int, int)
{
    rec.initType = type;
    rec.initWidth = width;
    rec.initHeight = height;
    return 0;
}
int recBand(int width, const uint8_t* rows, int bytesPerRow, int firstRow, int rowCount, int type, const uint8_t*)
{
    // The rows are copied so that they outlast this call, whatever the producer then does with its
    // buffer.
    rec.bands.push_back({width, firstRow, rowCount, type, bytesPerRow,
                         std::vector<uint8_t>(rows, rows + size_t(bytesPerRow) * rowCount)});
    return 0;
}
int recEnd(int status)
{
    // Handed back unchanged, so that the recorder neither hides an error nor adds one.
    rec.endStatus = status;
    return status;
}

// Selecting a writer number outside the table keeps the recorder.
constexpr int recorderWriter = -1;

void useRecorder()
{
    // Cleared first, or the bands of an earlier print would be counted again.
    rec = Recording();
    registerPrinter(recInfo, recInit, recBand, recEnd);
}

// Colour-mapped image whose pixel (x, y) has index indexAt(x, y).
template <typename F>
KanvoxImage mapped(int w, int h, int colours, F indexAt)
{
    KanvoxImage img;
    img.create(w, h, 8);
    // qRgb keeps the low 8 bits of each channel, so entry 26 has red 260 - 256 = 4. The entries
    // stay distinct up to 128 colours; the largest table here has 35.
    std::vector<QRgb> table;
    for (int i = 0; i < colours; ++i)
        table.push_back(qRgb(i * 10, i * 10 + 1, i * 10 + 2));
    img.setColorTable(table.data(), colours);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.scanLine(y)[x] = uint8_t(indexAt(x, y));
    return img;
}

// w x h is the printed area, cw x ch the size of one copy of the image in it, and band the largest
// number of rows made at a time. The output types used here are 0 for bilevel, 1 for indices, 3
// for RGB and 7 for RGBA. The default of 250 rows lets the short pages here fit into one band.
std::shared_ptr<PrintDataProducerImage> producer(const KanvoxImage& img, int w, int h, int cw, int ch, int type,
                                                 bool rotated = false, int band = 250)
{
    return std::make_shared<PrintDataProducerImage>(nullptr, img, w, h, cw, ch, band, uint8_t(type), rotated);
}

// Needs a produceRows call first. The tests compare the result with bare pixels, so they also
// expect bytesPerRow to hold no padding at these widths.
std::vector<uint8_t> firstRow(PrintDataProducer& p)
{
    return std::vector<uint8_t>(p.bandBuffer(), p.bandBuffer() + p.bytesPerRow);
}

class PrintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The configuration outlives a test, so a print command read by an earlier one has to be
        // put back.
        setConfigDefaults();
        io.initWriters();
    }
    // The configuration read from text after fresh defaults.
    void config(const std::string& text)
    {
        ASSERT_TRUE(testsupport::writeFile(dir.file("selvik.cfg"), text));
        setConfigDefaults();
        ASSERT_TRUE(readConfigFile(QString::fromStdString(dir.file("selvik.cfg"))));
    }
    testsupport::TempDir dir;
    KanvoxImageIO io;
};

TEST_F(PrintTest, ProducersFollowEachOtherDownThePage)
{
    useRecorder();
    const KanvoxImage img = mapped(4, 4, 2, [](int x, int) { return x & 1; });
    ProducerList list{producer(img, 8, 100, 4, 4, 1), producer(img, 8, 50, 4, 4, 1)};
    ASSERT_TRUE(io.printFile(recorderWriter, &list, 1, 100000, 100000, 0, 0));
    // The writer is told the height of the whole list, 100 + 50 rows, not that of the first
    // producer.
    EXPECT_EQ(rec.initHeight, 150);
    EXPECT_EQ(rec.initWidth, 8);
    EXPECT_EQ(rec.initType, 1);
    ASSERT_EQ(rec.bands.size(), 2u);
    EXPECT_EQ(rec.bands[0].firstRow, 0);
    EXPECT_EQ(rec.bands[0].rowCount, 100);
    EXPECT_EQ(rec.bands[1].firstRow, 100);
    EXPECT_EQ(rec.bands[1].rowCount, 50);
    EXPECT_EQ(rec.endStatus, 0);
}

TEST_F(PrintTest, BandsOfALongProducerCoverEveryRowOnce)
{
    useRecorder();
    const KanvoxImage img = mapped(3, 7, 7, [](int, int y) { return y; });
    // 23 rows in bands of 10 give 10, 10 and 3. The image has 7 rows, so the second band begins
    // inside a copy, at image row 3.
    ProducerList list{producer(img, 3, 23, 3, 7, 1, false, 10)};
    ASSERT_TRUE(io.printFile(recorderWriter, &list, 1, 100000, 100000, 0, 0));
    ASSERT_EQ(rec.bands.size(), 3u);
    int next = 0;
    for (const Band& b : rec.bands) {
        EXPECT_EQ(b.firstRow, next);
        for (int r = 0; r < b.rowCount; ++r)
            EXPECT_EQ(b.rows[size_t(r) * b.bytesPerRow], (b.firstRow + r) % 7) << "row " << b.firstRow + r;
        next += b.rowCount;
    }
    EXPECT_EQ(next, 23);
}

TEST_F(PrintTest, ARepeatIsScaledAndRepeatedAcross)
{
    // Width 10 printed 20 wide on a page of 50: 2.5 copies, each pixel doubled.
    const KanvoxImage img = mapped(10, 1, 10, [](int x, int) { return x; });
    auto p = producer(img, 50, 1, 20, 1, 1);
    p->produceRows();
    std::vector<uint8_t> want;
    // Column 37, for example, is column 17 of the second copy and shows image pixel 8.
    for (int c = 0; c < 50; ++c)
        want.push_back(uint8_t((c % 20) / 2));
    EXPECT_EQ(firstRow(*p), want);
    // The page has a single row, so one call finishes it.
    EXPECT_TRUE(p->done);
}

TEST_F(PrintTest, EveryPixelOfThePageFollowsTheNearestNeighbourRule)
{
    // Rows and columns scaled up and down, bands that cut the repeats, for
    // index and RGB output: each page pixel is the image pixel of
    // ((c mod copy) * size / copy, (r mod copy) * size / copy).
    const KanvoxImage cmap = mapped(7, 5, 35, [](int x, int y) { return x + 7 * y; });
    KanvoxImage rgb;
    rgb.create(7, 5, 24);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            rgb.setPixel(x, y, qRgb(x * 30, y * 40, x + y));
    struct {
        const KanvoxImage* image;
        int type, copyW, copyH;
    } cases[] = {{&cmap, 1, 17, 11}, {&cmap, 1, 3, 2}, {&cmap, 3, 9, 13}, {&rgb, 3, 17, 11}, {&rgb, 3, 4, 3}};
    for (const auto& c : cases) {
        // Bands of 4 rows do not line up with copies of 11, 13 or 3 rows, so a band has to be able
        // to start anywhere within a copy.
        auto p = producer(*c.image, 45, 31, c.copyW, c.copyH, c.type, false, 4);
        while (!p->done) {
            p->produceRows();
            // bandEnd is one past the last row of the band, and the buffer begins at bandStart.
            for (int r = p->bandStart; r < p->bandEnd; ++r)
                for (int col = 0; col < 45; ++col) {
                    // With copies of 17 x 11, page pixel (20, 30) gives x = 3 * 7 / 17 = 1 and y =
                    // 8 * 5 / 11 = 3; the divisions round down.
                    const int x = (col % c.copyW) * 7 / c.copyW, y = (r % c.copyH) * 5 / c.copyH;
                    const uint8_t* out = p->bandBuffer() + (r - p->bandStart) * p->bytesPerRow;
                    const QRgb want = c.image->pixel(x, y);
                    // Index output has one byte per pixel and must carry the index itself, also
                    // where the image is scaled; RGB output has three.
                    if (c.type == 1)
                        ASSERT_EQ(out[col], c.image->scanLine(y)[x]) << col << "," << r;
                    else
                        ASSERT_EQ(qRgb(out[3 * col], out[3 * col + 1], out[3 * col + 2]), want) << col << "," << r;
                }
        }
        // 31 rows leave 3 for the last band, which must stop at the end of the page and not at 32.
        EXPECT_EQ(p->bandEnd, 31);
    }
}

TEST_F(PrintTest, BilevelOutputInksColoursUpTo380)
{
    KanvoxImage img;
    img.create(2, 1, 8);
    // The channel sums are 380 and 381, one on each side of the limit.
    const QRgb table[2] = {qRgb(127, 127, 126), qRgb(127, 127, 127)};
    img.setColorTable(table, 2);
    img.scanLine(0)[0] = 0;
    img.scanLine(0)[1] = 1;
    auto p = producer(img, 2, 1, 2, 1, 0);
    p->produceRows();
    // The first pixel is the top bit of the byte. The second pixel and the six unused bits must be
    // clear.
    EXPECT_EQ(p->bandBuffer()[0], 0x80);
}

TEST_F(PrintTest, RgbaPrintsOverWhitePaper)
{
    // Transparent red, half-covering black, opaque blue: the hidden red
    // never prints, across or turned a quarter.
    KanvoxImage rgba;
    rgba.create(3, 1, 32);
    rgba.setPixel(0, 0, 0x00C80000u);
    rgba.setPixel(1, 0, 0x80000000u);
    rgba.setPixel(2, 0, 0xFF0000FFu);
    // Alpha 128 lets 127 of 255 parts of the white paper through the black, hence 127; alpha 0
    // leaves the paper white.
    const std::vector<uint8_t> paper = {255, 255, 255, 127, 127, 127, 0, 0, 255};
    auto across = producer(rgba, 3, 1, 3, 1, 3);
    across->produceRows();
    EXPECT_EQ(firstRow(*across), paper);
    // A clockwise turn brings the left pixel to the top, so the three rows follow the order of the
    // row printed across. The sizes passed are those of the turned page.
    auto turned = producer(rgba, 1, 3, 1, 3, 3, true);
    turned->produceRows();
    for (int r = 0; r < 3; ++r) {
        const uint8_t* out = turned->bandBuffer() + r * turned->bytesPerRow;
        EXPECT_EQ(std::vector<uint8_t>(out, out + 3), std::vector<uint8_t>(paper.begin() + 3 * r, paper.begin() + 3 * r + 3))
            << "row " << r;
    }
}

TEST_F(PrintTest, ImageAndOutputTypesThatDoNotFitAreRefused)
{
    KanvoxImage rgb;
    rgb.create(4, 4, 24);
    rgb.fill(0xFF102030u);
    const KanvoxImage cmap = mapped(4, 4, 2, [](int, int) { return 0; });
    // status is what both the producer and recEnd should end with: 6 for types that do not go
    // together, 4 for a null image.
    struct Case {
        const char* what;
        KanvoxImage image;
        int type;
        int status;
    } cases[] = {
        {"RGB as indices", rgb, 1, 6},
        {"RGB as bilevel", rgb, 0, 6},
        {"indices as RGBA", cmap, 7, 6},
        {"null image", KanvoxImage(), 3, 4},
    };
    for (Case& c : cases) {
        // A new recording for each case, so that a band or end status of the case before cannot be
        // taken for this one's.
        useRecorder();
        ProducerList list{producer(c.image, 4, 4, 4, 4, c.type)};
        EXPECT_FALSE(io.printFile(recorderWriter, &list, 1, 100000, 100000, 0, 0)) << c.what;
        EXPECT_EQ(list[0]->status, c.status) << c.what;
        EXPECT_TRUE(rec.bands.empty()) << c.what;
        // The writer is closed with the error although it was handed no band.
        EXPECT_EQ(rec.endStatus, c.status) << c.what;
    }
}

TEST_F(PrintTest, LandscapeTurnsTheImageClockwise)
{
    // 3 x 2 image   1 2 3   prints 2 x 3 as   4 1
    //               4 5 6                     5 2
    //                                         6 3
    const KanvoxImage img = mapped(3, 2, 7, [](int x, int y) { return 1 + x + 3 * y; });
    // Page pixel (c, r) is image pixel (r, 1 - c): the top left shows x 0, y 1, which holds 1 + 0
    // + 3 = 4.
    auto p = producer(img, 2, 3, 2, 3, 1, true);
    p->produceRows();
    const uint8_t* b = p->bandBuffer();
    EXPECT_EQ(std::vector<uint8_t>(b, b + 6), (std::vector<uint8_t>{4, 1, 5, 2, 6, 3}));
}

TEST_F(PrintTest, GreyscaleAndBilevelImagesPrintTheirColours)
{
    KanvoxImage grey;
    grey.create(2, 1, 8);
    const QRgb greys[2] = {qRgb(0, 0, 0), qRgb(200, 200, 200)};
    grey.setColorTable(greys, 2);
    // The type is switched once the table is set. Index 1 still has to print as table colour 200,
    // not as grey level 1.
    grey.data()->type = GREYSCALE;
    grey.scanLine(0)[0] = 1;
    grey.scanLine(0)[1] = 0;
    auto g = producer(grey, 2, 1, 2, 1, 3);
    g->produceRows();
    EXPECT_EQ(firstRow(*g), (std::vector<uint8_t>{200, 200, 200, 0, 0, 0}));

    KanvoxImage bits;
    bits.create(2, 1, 1);
    bits.scanLine(0)[0] = 0x80;  // first pixel ink
    auto rgb = producer(bits, 2, 1, 2, 1, 3);
    rgb->produceRows();
    EXPECT_EQ(firstRow(*rgb), (std::vector<uint8_t>{0, 0, 0, 255, 255, 255}));
    // Bilevel output marks ink with a set bit, as the image does, so the byte comes out as it went
    // in.
    auto bw = producer(bits, 2, 1, 2, 1, 0);
    bw->produceRows();
    EXPECT_EQ(bw->bandBuffer()[0], 0x80);
}

TEST_F(PrintTest, ACancelAfterTheFirstBandDiscardsThePage)
{
    useRecorder();
    const KanvoxImage img = mapped(4, 4, 2, [](int x, int) { return x & 1; });
    auto p = producer(img, 4, 30, 4, 4, 1, false, 10);
    auto later = producer(img, 4, 10, 4, 4, 1, false, 10);
    int bands = 0;
    // A status set at the second signal has to keep the second band from the writer, so that one
    // band arrives in all.
    QObject::connect(p.get(), &PrintDataProducer::setProgress, [&](std::shared_ptr<PrintDataProducer> q) {
        if (++bands == 2)
            q->status = 1;
    });
    ProducerList list{p, later};
    EXPECT_FALSE(io.printFile(recorderWriter, &list, 1, 100000, 100000, 0, 0));
    EXPECT_EQ(rec.bands.size(), 1u);
    EXPECT_EQ(rec.endStatus, 1);
    // The producer after the cancelled one is not started, so its band end still has its first
    // value.
    EXPECT_EQ(later->bandEnd, 0);
}

TEST_F(PrintTest, TiffCommandPlacesThePageInsteadOfSendingItRaw)
{
    config("#PRINT_COMMAND=/usr/bin/lpr -o raw -Plp -#%d\n");
    const int tiff = io.writerIndex("TIFF");
    ASSERT_GE(tiff, 0);
    // Resolutions are in thousandths of a dpi and offsets in dots: 720 dots at 720 dpi are one
    // inch or 72 points, and 1440 are 144. The raw option is gone, because the spooler has to
    // interpret the TIFF to place it.
    EXPECT_EQ(io.printCommandWords(tiff, 1, 720000, 720000, 720, 1440),
              (QStringList{"/usr/bin/lpr", "-Plp", "-#1", "-o", "position=top-left", "-o", "page-left=72", "-o",
                           "page-top=144", "-o", "ppi=720"}));
    // Writer 0 keeps raw, and the left offset of 720 adds no option. The copy count takes the
    // place of %d.
    EXPECT_EQ(io.printCommandWords(0, 3, 720000, 720000, 720, 0),
              (QStringList{"/usr/bin/lpr", "-o", "raw", "-Plp", "-#3"}));
}

TEST_F(PrintTest, WriterQueriesAnswerNothingOutsideTheTable)
{
    // Starts at 9, so the 0 expected below must have been written by the call.
    uint8_t n = 9;
    EXPECT_EQ(io.writerImageTypes(io.writerCount(), &n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(io.writerXResolutions(-1, &n), nullptr);
    EXPECT_EQ(io.writerName(-1), nullptr);
    // The writer exists but has no entry 99, and the answer is 0 instead of a read past its list.
    EXPECT_EQ(io.writerXResolution(0, 99), 0);
    EXPECT_EQ(io.writerImageType(0, 99), 0);
    // TIFF is expected at place 5, and the checks below use that number directly.
    EXPECT_STREQ(io.writerName(5), "TIFF");
    EXPECT_EQ(io.writerIndex("TIFF"), 5);
    EXPECT_EQ(io.writerIndex("PostScript"), -1);
    EXPECT_EQ(io.writerImageType(5, 1), 1);
    // A multiple of 1000 is a whole number of dpi.
    EXPECT_EQ(io.writerYResolution(0, 1) % 1000, 0);
}

#ifdef FAKE_TOOL
// The words the stand-in program was run with.
std::vector<std::string> loggedArguments(const std::string& log)
{
    // A zero byte ends each word in the log, so spaces and quotes within a word survive. A last
    // word without that byte would be dropped.
    const std::vector<unsigned char> bytes = testsupport::readFile(log);
    std::vector<std::string> words;
    std::string w;
    for (unsigned char c : bytes) {
        if (c == 0) {
            words.push_back(w);
            w.clear();
        } else {
            w += char(c);
        }
    }
    return words;
}

TEST_F(PrintTest, ThePrintCommandGetsTheQueueAsOneArgument)
{
    config(std::string("#PRINT_COMMAND=") + FAKE_TOOL + " -o raw -Plp -#%d\n");
    const std::string log = dir.file("args");
    setenv("FAKE_TOOL_LOG", log.c_str(), 1);
    setenv("FAKE_TOOL_STATUS", "0", 1);
    // Holds quotes, spaces, a dollar sign and a semicolon, which a shell would split or expand.
    // The name has to replace lp within a single argument.
    io.setPrinterName(QStringLiteral("Laser \"A\" $x;y 'z'"));
    const KanvoxImage img = mapped(4, 4, 2, [](int x, int) { return x & 1; });
    ProducerList list{producer(img, 4, 4, 4, 4, 1)};
    ASSERT_TRUE(io.printFile(0, &list, 2, 100000, 100000, 0, 0));
    std::vector<std::string> args = loggedArguments(log);
    ASSERT_GE(args.size(), 5u);
    EXPECT_EQ(args[1], "-o");
    EXPECT_EQ(args[2], "raw");
    EXPECT_EQ(args[3], "-PLaser \"A\" $x;y 'z'");
    EXPECT_EQ(args[4], "-#2");

    // A command that reports failure has to make printFile fail as well.
    setenv("FAKE_TOOL_STATUS", "1", 1);
    ProducerList again{producer(img, 4, 4, 4, 4, 1)};
    EXPECT_FALSE(io.printFile(0, &again, 1, 100000, 100000, 0, 0));
    // Environment changes last for the whole process, so later tests would inherit them.
    unsetenv("FAKE_TOOL_STATUS");
    unsetenv("FAKE_TOOL_LOG");
}
#endif

TEST_F(PrintTest, PrintingIntoAFileReplacesItWhole)
{
    const QString folder = QString::fromStdString(dir.path()) + "out";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = folder + "/page.png";
    const QString other = QString::fromStdString(dir.file("other.txt"));
    ASSERT_TRUE(testsupport::writeFile(other.toStdString(), std::string("keep me")));
    ASSERT_TRUE(QFile::link(other, target));  // an existing link is replaced, not followed

    const KanvoxImage img = mapped(5, 5, 2, [](int x, int) { return x & 1; });
    auto p = producer(img, 10, 10, 5, 5, 1);
    // Sends the page to outputFileName instead of to the print command.
    p->printToFile = true;
    p->outputFileName = target;
    ProducerList list{p};
    ASSERT_TRUE(io.printFile(0, &list, 1, 100000, 100000, 0, 0));
    EXPECT_FALSE(QFileInfo(target).isSymLink());
    const std::vector<unsigned char> png = testsupport::readFile(target.toStdString());
    ASSERT_GE(png.size(), 8u);
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    // Still the 7 bytes of the text written above; writing through the link would have changed
    // them.
    EXPECT_EQ(testsupport::readFile(other.toStdString()).size(), 7u);
    // Hidden and System add dot files and broken links to the list, so a temporary file left
    // beside the page would be counted.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1);
}

TEST_F(PrintTest, PdfWithoutConverterIsWrappedByTheWriter)
{
    const int pdf = io.writerIndex("PDF");
    ASSERT_GE(pdf, 0);
    setJpegToPDFCommandPlib("");
    KanvoxImage rgb;
    rgb.create(20, 10, 24);
    rgb.fill(0xFF336699u);
    // The 20 x 10 image is repeated 15 times in each direction to fill 300 x 150.
    auto p = producer(rgb, 300, 150, 20, 10, 3);
    p->printToFile = true;
    p->outputFileName = QString::fromStdString(dir.file("page.pdf"));
    ProducerList list{p};
    ASSERT_TRUE(io.printFile(pdf, &list, 1, 100000, 100000, 0, 0));
    const std::vector<unsigned char> bytes = testsupport::readFile(dir.file("page.pdf"));
    ASSERT_GE(bytes.size(), 5u);
    // A PDF opens with these five bytes, so a bare JPEG under this name would fail here.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), "%PDF-");
}

}  // namespace
