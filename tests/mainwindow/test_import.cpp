// Importing vector files into the window: SVG, compressed SVG, PDF pages
// as a new document or as layers of an open one, PostScript failures.
#include "WindowTestUtil.h"

#include "core/ConfigFile.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "document/Layer.h"
#include "mainwindow/KanvoxApp.h"
#include "mainwindow/VectorImport.h"
#include "panels/PenBrushUtil.h"
#include "tools/DrawToolBar.h"
#include "tools/SelectTool.h"
#include "view/KanvoxView.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QListWidget>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSpinBox>

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>

using namespace wintest;

namespace {

using WindowPtr = std::unique_ptr<KanvoxApp, WindowDeleter>;

WindowPtr makeWindow()
{
    return WindowPtr(new KanvoxApp(nullptr, 1));
}

// 100 x 50 points, the left half red, the right half left empty.
const char* const kSvg = "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='50' viewBox='0 0 100 50'>"
                         "<rect x='0' y='0' width='50' height='50' fill='#ff0000'/></svg>";

QString writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = tempFolder() + "/" + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

QByteArray gzip(const QByteArray& text)
{
    QByteArray out(int(compressBound(uLong(text.size()))) + 64, '\0');
    z_stream z = {};
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.constData()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(int(z.total_out));
    deflateEnd(&z);
    return out;
}

// Pages 1 and 2 are 144 x 72 points, page 3 is 72 x 144.
QString writeThreePagePdf()
{
    const QString path = tempFolder() + "/three.pdf";
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(QSizeF(144, 72), QPageSize::Point, QString(), QPageSize::ExactMatch));
    QPainter painter(&writer);
    painter.fillRect(0, 0, 144, 72, Qt::blue);
    writer.newPage();
    painter.fillRect(0, 0, 144, 72, Qt::green);
    writer.setPageSize(QPageSize(QSizeF(72, 144), QPageSize::Point, QString(), QPageSize::ExactMatch));
    writer.newPage();
    painter.fillRect(0, 0, 72, 144, Qt::red);
    painter.end();
    return path;
}

// Accepts the SVG size dialog with the given size.
ModalAnswerer::Handler svgSize(int width, int height)
{
    return [=](QWidget* w) {
        auto* d = qobject_cast<QDialog*>(w);
        ASSERT_TRUE(d);
        d->findChild<QAbstractButton*>("pushButtonUnlink")->setChecked(true);
        d->findChild<QSpinBox*>("spinBoxWidth")->setValue(width);
        d->findChild<QSpinBox*>("spinBoxHeight")->setValue(height);
        d->findChild<QAbstractButton*>("pushButtonOK")->click();
    };
}

// Chooses the pages (numbers from 0) at the resolution in the page dialog.
ModalAnswerer::Handler choosePages(QList<int> rows, double dpi)
{
    return [=](QWidget* w) {
        auto* d = qobject_cast<QDialog*>(w);
        ASSERT_TRUE(d);
        auto* list = d->findChild<QListWidget*>("listWidgetPages");
        list->clearSelection();
        for (int r : rows)
            list->item(r)->setSelected(true);
        d->findChild<QDoubleSpinBox*>("doubleSpinBoxXResolution")->setValue(dpi);
        d->findChild<QDoubleSpinBox*>("doubleSpinBoxYResolution")->setValue(dpi);
        d->findChild<QAbstractButton*>("pushButtonOK")->click();
    };
}

bool layerMoveToolCurrent(KanvoxApp* w)
{
    DrawToolBar* bar = w->toolBar();
    return bar->checkedIndex >= 0 && bar->checkedIndex < bar->tools.size() &&
           dynamic_cast<LayerMoveTool*>(bar->tools.at(bar->checkedIndex));
}

struct Fixture : ::testing::Test {
    void SetUp() override
    {
        loadTestMessages();
        configure({});
    }
};

using VectorImport = Fixture;

} // namespace

TEST(SvgzInflate, WholeStreamsOnlyAndNeverBeyondTheLimit)
{
    const QByteArray text = QByteArray(kSvg).repeated(50);
    const QByteArray packed = gzip(text);
    QByteArray out;
    EXPECT_TRUE(vectorimport::inflateSvgz(packed, out));
    EXPECT_EQ(out, text);
    struct Case {
        const char* what;
        QByteArray bytes;
        qint64 limit;
    } cases[] = {{"cut short", packed.left(packed.size() / 2), 1 << 20},
                 {"one byte over the limit", packed, text.size() - 1},
                 {"not gzip", QByteArray(kSvg), 1 << 20},
                 {"empty", QByteArray(), 1 << 20}};
    for (const Case& c : cases) {
        out = "x";
        EXPECT_FALSE(vectorimport::inflateSvgz(c.bytes, out, c.limit)) << c.what;
        EXPECT_TRUE(out.isEmpty()) << c.what;
    }
    EXPECT_TRUE(vectorimport::inflateSvgz(packed, out, text.size()));
}

TEST(SvgzInflate, PageSizesAreCheckedIn64Bits)
{
    EXPECT_TRUE(vectorimport::pageSizeAllowed(262140, 1));
    EXPECT_FALSE(vectorimport::pageSizeAllowed(262141, 1));
    EXPECT_FALSE(vectorimport::pageSizeAllowed(0, 10));
    EXPECT_FALSE(vectorimport::pageSizeAllowed(100000, 100000));
    EXPECT_FALSE(vectorimport::pageSizeAllowed(65536, 65536));
}

TEST_F(VectorImport, SvgInAnyCaseStretchedOnTheBackground)
{
    const QString plain = writeFile("x.SVG", kSvg);
    const QString packed = writeFile("x.SVGZ", gzip(kSvg));
    for (const QString& path : {plain, packed}) {
        auto w = makeWindow();
        const QRgb bg = w->penBrushPanel()->bgColor();
        {
            ModalAnswerer answerer(svgSize(200, 50));
            w->importDocSlot(path, false);
            ASSERT_EQ(answerer.titles.size(), 1) << path.toStdString();
        }
        Layer* main = w->document()->mainLayer;
        ASSERT_TRUE(main) << path.toStdString();
        const KanvoxImage& image = main->imageBuf;
        ASSERT_EQ(QSize(image.width(), image.height()), QSize(200, 50));
        // the red half is stretched to twice its width, the rest is background
        EXPECT_EQ(image.rgbPixel(98, 25) & 0xffffff, 0xff0000u);
        EXPECT_EQ(image.rgbPixel(102, 25) & 0xffffff, bg & 0xffffff);
    }
}

TEST_F(VectorImport, CancelledSvgSizeDialogsChangeNothingAndSayNothing)
{
    const QString packed = writeFile("c.svgz", gzip(kSvg));
    auto w = makeWindow();
    ModalAnswerer answerer([](QWidget* d) { qobject_cast<QDialog*>(d)->reject(); });
    w->importDocSlot(packed, false);
    EXPECT_EQ(w->document()->count, 0);
    EXPECT_EQ(answerer.titles.size(), 1);
    EXPECT_TRUE(answerer.texts.isEmpty());
}

TEST_F(VectorImport, PdfPagesAsANewDocument)
{
    const QString pdf = writeThreePagePdf();
    auto w = makeWindow();
    {
        ModalAnswerer answerer(choosePages({0, 2}, 150));
        w->importDocSlot(pdf, false);
    }
    KanvoxDoc* doc = w->document();
    ASSERT_EQ(doc->count, 2);
    EXPECT_EQ(doc->mainLayer->imageWidth(), 300);
    EXPECT_EQ(doc->mainLayer->imageHeight(), 150);
    EXPECT_EQ(doc->mainLayer->imageBuf.xResolution(), 150000);
    EXPECT_EQ(doc->mainLayer->origBuf.yResolution(), 150000);
    // page 3 has its own size and keeps the size its resolution gives
    Layer* third = doc->layers[1];
    EXPECT_EQ(third->imageWidth(), 150);
    EXPECT_EQ(third->imageHeight(), 300);
    const QRect visible = w->canvasView()->visibleRectInImageCoords();
    EXPECT_EQ(third->pos.topLeft(), QPoint(visible.left() + visible.width() / 2, visible.top() + visible.height() / 2));
    EXPECT_TRUE(layerMoveToolCurrent(w.get()));
}

TEST_F(VectorImport, PdfPagesDroppedOnAnOpenDocument)
{
    const QString pdf = writeThreePagePdf();
    auto w = makeWindow();
    w->loadDocSlot(writePng("open.png", 400, 300), false);
    KanvoxDoc* doc = w->document();
    ASSERT_EQ(doc->count, 1);
    const int resolution = doc->mainLayer->imageBuf.xResolution();
    const size_t undoBefore = w->undoStore()->undoStack.size();
    {
        ModalAnswerer answerer(choosePages({0, 2}, 150));
        w->importDocSlot(pdf, true);
    }
    ASSERT_EQ(doc->count, 3);
    EXPECT_EQ(w->undoStore()->undoStack.size(), undoBefore + 2);
    EXPECT_EQ(doc->mainLayer->imageBuf.xResolution(), resolution);
    const QRect v = w->canvasView()->visibleRectInImageCoords();
    const int dx = (v.width() / 2) / 2, dy = (v.height() / 2) / 2;
    EXPECT_EQ(doc->layers[1]->pos.topLeft(), QPoint(v.left() + dx, v.top() + dy));
    EXPECT_EQ(doc->layers[2]->pos.topLeft(), QPoint(v.left() + 2 * dx, v.top() + 2 * dy));
}

TEST_F(VectorImport, TwentyLayersTakeNothingAndSayNothing)
{
    const QString pdf = writeThreePagePdf();
    auto w = makeWindow();
    w->loadDocSlot(writePng("full.png", 64, 64), false);
    KanvoxDoc* doc = w->document();
    QImage blackImage(40, 30, QImage::Format_RGB32);
    blackImage.fill(Qt::black);
    const QPixmap small = QPixmap::fromImage(blackImage);
    {
        ModalAnswerer unexpected([](QWidget* d) { qobject_cast<QDialog*>(d)->reject(); });
        while (doc->count < 20)
            ASSERT_TRUE(doc->importLayer(small, pdf)) << doc->count << unexpected.texts.join(",").toStdString();
        EXPECT_TRUE(unexpected.titles.isEmpty()) << unexpected.titles.join(",").toStdString();
    }
    ModalAnswerer answerer(choosePages({0, 1}, 72));
    w->importDocSlot(pdf, true);
    EXPECT_EQ(doc->count, 20);
    EXPECT_TRUE(answerer.texts.isEmpty());
}

TEST_F(VectorImport, BrokenFilesWarnWithoutADialog)
{
    configure({"#GHOSTSCRIPT_COMMAND=/nonexistent/interpreter"});
    const QString ps = writeFile("page.ps", "%!PS\nnewpath 0 0 moveto 10 10 lineto stroke showpage\n");
    const QString pdf = writeFile("broken.pdf", "%PDF-1.4 not really");
    for (const QString& path : {ps, pdf}) {
        auto w = makeWindow();
        ModalAnswerer answerer([](QWidget* d) { qobject_cast<QDialog*>(d)->reject(); });
        w->importDocSlot(path, false);
        EXPECT_EQ(answerer.texts, QStringList{"M512"}) << path.toStdString();
        EXPECT_EQ(answerer.titles, QStringList{"M9"}) << path.toStdString();
        EXPECT_EQ(w->document()->count, 0);
    }
    configure({});
}

TEST_F(VectorImport, MissingPdfReaderNamesTheFileAndTheReader)
{
    const QString pdf = writeThreePagePdf();
    QDir(tempFolder()).mkpath("no-reader");
    QDir(tempFolder()).mkpath("bad-reader");
    writeFile("bad-reader/dessinova6_pdf.so", "not a module");
    for (const char* folder : {"no-reader", "bad-reader"}) {
        const QString where = tempFolder() + "/" + folder;
        vectorimport::setPdfReaderFolders({where});
        auto w = makeWindow();
        ModalAnswerer answerer([](QWidget* d) { qobject_cast<QDialog*>(d)->reject(); });
        w->importDocSlot(pdf, false);
        ASSERT_EQ(answerer.texts.size(), 1) << folder;
        const QString text = answerer.texts.first();
        EXPECT_TRUE(text.startsWith("M512 : " + pdf)) << text.toStdString();
        EXPECT_TRUE(text.contains("M513")) << text.toStdString();
        EXPECT_TRUE(text.contains(where + "/dessinova6_pdf.so")) << text.toStdString();
        EXPECT_EQ(answerer.titles, QStringList{"M9"});
        EXPECT_EQ(w->document()->count, 0);
    }
    // back to the program's own folders, the same file imports
    vectorimport::setPdfReaderFolders({});
    auto w = makeWindow();
    ModalAnswerer answerer(choosePages({1}, 72));
    w->importDocSlot(pdf, false);
    EXPECT_EQ(w->document()->count, 1);
}
