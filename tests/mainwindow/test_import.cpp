// Importing vector files into the window: SVG, compressed SVG, PDF pages
// as a new document or as layers of an open one, PostScript failures.
#include "WindowTestUtil.h"

#include "core/ConfigFile.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "document/Layer.h"
#include "files/PsLoader.h"
#include "mainwindow/KanvoxApp.h"
#include "mainwindow/VectorImport.h"
#include "panels/PenBrushUtil.h"
#include "tools/DrawToolBar.h"
#include "tools/SelectTool.h"
#include "tools/LayerMoveTool.h"
#include "view/KanvoxView.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPixmap>
#include <QSpinBox>
#include <QStandardPaths>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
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

// An existing file of that name is overwritten, and empty bytes give an empty file. The name may
// include a subfolder, which must exist already. The file is closed on return, so the caller can
// hand the path on at once.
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
    // compressBound gives the largest size for zlib's own wrapping. The 64 extra bytes leave room
    // for the longer gzip header and trailer, so a single deflate call can finish the work.
    QByteArray out(int(compressBound(uLong(text.size()))) + 64, '\0');
    z_stream z = {};
    // Adding 16 to the window bits makes zlib write the gzip format instead of its own.
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.constData()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    // total_out is the number of bytes written. Without the cut, the unused zeros of the buffer
    // would follow the packed data.
    out.resize(int(z.total_out));
    deflateEnd(&z);
    return out;
}

// Pages 1 and 2 are 144 x 72 points, page 3 is 72 x 144.
QString writeThreePagePdf()
{
    const QString path = tempFolder() + "/three.pdf";
    QPdfWriter writer(path);
    // At 72 dots per inch one painter unit is one point, so the rectangles below use the same
    // numbers as the page sizes.
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // ExactMatch keeps the given size; a looser match could replace it with a standard page of
    // nearly the same measures.
    writer.setPageSize(QPageSize(QSizeF(144, 72), QPageSize::Point, QString(), QPageSize::ExactMatch));
    QPainter painter(&writer);
    painter.fillRect(0, 0, 144, 72, Qt::blue);
    writer.newPage();
    painter.fillRect(0, 0, 144, 72, Qt::green);
    // A new size applies from the next page on, so it must be set before newPage; page 2 keeps 144
    // x 72.
    writer.setPageSize(QPageSize(QSizeF(72, 144), QPageSize::Point, QString(), QPageSize::ExactMatch));
    writer.newPage();
    painter.fillRect(0, 0, 72, 144, Qt::red);
    painter.end();
    return path;
}

// Accepts the SVG size dialog with the given size.
ModalAnswerer::Handler svgSize(int width, int height)
{
    // The values are captured by copy, because the handler runs long after this function has
    // returned.
    return [=](QWidget* w) {
        auto* d = qobject_cast<QDialog*>(w);
        ASSERT_TRUE(d);
        // Width and height must be unlinked first. While they are linked, setting one would change
        // the other, and a size such as 200 x 50 for a 100 x 50 drawing could not be entered.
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
        // Drops what the dialog has preselected, so that exactly the given rows are chosen. Row 0
        // is page 1.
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
    // The index is checked before the list is read, as it may be negative when no tool is chosen.
    // A tool of another class makes the cast null and the answer false.
    return bar->checkedIndex >= 0 && bar->checkedIndex < bar->tools.size() &&
           dynamic_cast<LayerMoveTool*>(bar->tools.at(bar->checkedIndex));
}

// Used by the tests under the name VectorImport, which thereby also becomes the name of their
// suite.
struct Fixture : ::testing::Test {
    void SetUp() override
    {
        // The expected titles and texts, such as "M512", are those of the test messages, so these
        // must be loaded before a window shows a box.
        loadTestMessages();
        configure({});
    }
};

using VectorImport = Fixture;

} // namespace

TEST_F(VectorImport, UnreadableCutOrEmptyDrawingsWarnWithoutADialog)
{
    const QByteArray packed = gzip(kSvg);
    // Cutting 12 characters from the drawing takes off the closing tag, the end of the rectangle
    // and part of its colour, so the text stops inside an attribute at "#ff0". The packed one
    // loses half its bytes. Others are well formed but draw nothing or have no width, and the last
    // has no file behind its path.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"cut.svg", QByteArray(kSvg).left(int(qstrlen(kSvg)) - 12)},
        {"cut.svgz", packed.left(packed.size() / 2)},
        {"empty.svg", QByteArray()},
        {"text.svg", "this is no drawing"},
        {"nothing.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='50'/>"},
        {"sizeless.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='0' height='50'>"
                         "<rect width='10' height='10'/></svg>"},
        {"garbage.svgz", gzip("<html>no drawing</html>")},
        {"missing.svg", QByteArray()}, // removed below
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(c.name, c.bytes);
        if (QByteArray(c.name) == "missing.svg")
            QFile::remove(path);
        auto w = makeWindow();
        // A message box is a QDialog too, so one handler serves for both. If a size dialog did
        // open, it would be rejected and the test would fail on the titles instead of hanging.
        ModalAnswerer answerer([](QWidget* d) { qobject_cast<QDialog*>(d)->reject(); });
        // With false the file is imported as a new document; with true, as for a drop, its pages
        // become layers of the open one.
        w->importDocSlot(path, false);
        EXPECT_EQ(answerer.texts, QStringList{"M512"});
        // One title in the list means one window in all: the warning, without a size dialog before
        // it.
        EXPECT_EQ(answerer.titles, QStringList{"M9"});
        EXPECT_EQ(w->document()->count, 0);
    }
}

// A single row of 262140 is accepted and one more pixel is refused. For the square pages each side
// is below that limit, so the product has to refuse them. In 32 bits 65536 x 65536 would wrap to 0
// and 100000 x 100000 to 1410065408, and both could pass for valid sizes.
TEST(VectorPages, SizesAreCheckedIn64Bits)
{
    EXPECT_TRUE(vectorimport::pageSizeAllowed(262140, 1));
    EXPECT_FALSE(vectorimport::pageSizeAllowed(262141, 1));
    EXPECT_FALSE(vectorimport::pageSizeAllowed(0, 10));
    EXPECT_FALSE(vectorimport::pageSizeAllowed(100000, 100000));
    EXPECT_FALSE(vectorimport::pageSizeAllowed(65536, 65536));
}

TEST_F(VectorImport, SvgInAnyCaseStretchedOnTheBackground)
{
    // The endings are in capitals, so the choice of the reader must not depend on case.
    const QString plain = writeFile("x.SVG", kSvg);
    const QString packed = writeFile("x.SVGZ", gzip(kSvg));
    for (const QString& path : {plain, packed}) {
        auto w = makeWindow();
        // Read before the import, as the colour that the empty half of the drawing is expected to
        // show.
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
        // The halves meet at 50 * 200 / 100 = 100. The columns 98 and 102 keep clear of that edge,
        // where smoothing may mix the colours. The mask leaves alpha out of the comparison.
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
    // The answerer notes the title of the size dialog, but a text just for a message box. One
    // title and no text therefore mean that the dialog came and no warning followed.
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
    // 144 points at 150 dots per inch are 144 / 72 * 150 = 300 pixels, and 72 points are 150.
    EXPECT_EQ(doc->mainLayer->imageWidth(), 300);
    EXPECT_EQ(doc->mainLayer->imageHeight(), 150);
    // The image keeps its resolution in thousandths, so 150 is stored as 150000. The layer's
    // second buffer must carry it too.
    EXPECT_EQ(doc->mainLayer->imageBuf.xResolution(), 150000);
    EXPECT_EQ(doc->mainLayer->origBuf.yResolution(), 150000);
    // page 3 has its own size and keeps the size its resolution gives
    Layer* third = doc->layers[1];
    // Page 3 is 72 x 144 points, which gives 150 x 300 pixels; it is not fitted to the first page.
    EXPECT_EQ(third->imageWidth(), 150);
    EXPECT_EQ(third->imageHeight(), 300);
    const QRect visible = w->canvasView()->visibleRectInImageCoords();
    // Added layers are spread from the visible corner towards the middle, in steps of half the
    // visible size divided by their number. Page 1 is the main layer here, so one layer is added
    // and its single step reaches the middle.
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
    // Kept for comparison: the open document has its own resolution, and the 150 chosen for the
    // pages must not replace it.
    const int resolution = doc->mainLayer->imageBuf.xResolution();
    // The stack is expected to grow by two, one entry for each layer added, so each can be undone
    // by itself.
    const size_t undoBefore = w->undoStore()->undoStack.size();
    {
        ModalAnswerer answerer(choosePages({0, 2}, 150));
        w->importDocSlot(pdf, true);
    }
    ASSERT_EQ(doc->count, 3);
    EXPECT_EQ(w->undoStore()->undoStack.size(), undoBefore + 2);
    EXPECT_EQ(doc->mainLayer->imageBuf.xResolution(), resolution);
    const QRect v = w->canvasView()->visibleRectInImageCoords();
    // Both chosen pages become added layers here, so the half is divided by two. A visible width
    // of 400 would put them 100 and 200 to the right of its left edge. The two divisions are kept
    // separate because each one rounds down.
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
        // The ASSERT also ends the loop: if a layer were refused, the count would stop growing and
        // the loop would not finish.
        while (doc->count < 20)
            ASSERT_TRUE(doc->importLayer(small, pdf)) << doc->count << unexpected.texts.join(",").toStdString();
        EXPECT_TRUE(unexpected.titles.isEmpty()) << unexpected.titles.join(",").toStdString();
    }
    // Answers the page dialog in case it is shown. The test leaves open whether it appears and
    // checks that no layer is added and no message text is given.
    ModalAnswerer answerer(choosePages({0, 1}, 72));
    w->importDocSlot(pdf, true);
    EXPECT_EQ(doc->count, 20);
    EXPECT_TRUE(answerer.texts.isEmpty());
}

TEST_F(VectorImport, BrokenFilesWarnWithoutADialog)
{
    // The command leads nowhere, so the PostScript file, which holds a complete small page, fails
    // at the interpreter whether or not Ghostscript is installed.
    configure({"#GHOSTSCRIPT_COMMAND=/nonexistent/interpreter"});
    const QString ps = writeFile("page.ps", "%!PS\nnewpath 0 0 moveto 10 10 lineto stroke showpage\n");
    // The file starts with a PDF header but has no objects behind it, so the ending and the first
    // bytes alone must not be enough.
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

TEST_F(VectorImport, MissingReaderModulesNameTheFileAndTheReader)
{
    // Each row joins a file with the setter for its reader's folders, the module and the message
    // expected when the module is missing, and the handler for the import that succeeds at the
    // end.
    const struct {
        QString file;
        void (*setFolders)(const QStringList&);
        const char* module;
        const char* reader;
        ModalAnswerer::Handler accept;
    } readers[] = {{writeThreePagePdf(), vectorimport::setPdfReaderFolders, "dessinova6_pdf.so", "M513",
                    choosePages({1}, 72)},
                   {writeFile("reader.svg", kSvg), vectorimport::setSvgReaderFolders, "dessinova6_svg.so", "M514",
                    svgSize(100, 50)}};
    QDir(tempFolder()).mkpath("no-reader");
    QDir(tempFolder()).mkpath("bad-reader");
    for (const auto& r : readers) {
        SCOPED_TRACE(r.module);
        // This file has the right name but cannot be loaded. The two folders thus cover a module
        // that is absent and one that is found and fails, and both must give the same kind of
        // message.
        writeFile(QString("bad-reader/") + r.module, "not a module");
        for (const char* folder : {"no-reader", "bad-reader"}) {
            const QString where = tempFolder() + "/" + folder;
            r.setFolders({where});
            auto w = makeWindow();
            ModalAnswerer answerer([](QWidget* d) { qobject_cast<QDialog*>(d)->reject(); });
            w->importDocSlot(r.file, false);
            // Must hold before the first text is read below.
            ASSERT_EQ(answerer.texts.size(), 1) << folder;
            const QString text = answerer.texts.first();
            EXPECT_TRUE(text.startsWith("M512 : " + r.file)) << text.toStdString();
            EXPECT_TRUE(text.contains(r.reader)) << text.toStdString();
            // The message has to name the whole path that was tried, folder and module, and not
            // just the module.
            EXPECT_TRUE(text.contains(where + "/" + r.module)) << text.toStdString();
            EXPECT_EQ(answerer.titles, QStringList{"M9"});
            EXPECT_EQ(w->document()->count, 0);
        }
        // back to the program's own folders, the same file imports
        r.setFolders({});
        // The window is new but the process is the same, so the failed attempts above must not
        // keep the reader from being loaded now.
        auto w = makeWindow();
        ModalAnswerer answerer(r.accept);
        w->importDocSlot(r.file, false);
        EXPECT_EQ(w->document()->count, 1);
    }
}

namespace {

// A PDF of one page of 100.6 x 50.4 points, written out by hand (the
// toolkit's writer rounds page sizes): black stripes one point high on
// white and a black disc.
QString writeOddSizePdf()
{
    QByteArray content;
    // Gives 25 stripes, at y = 0, 2 and so on up to 48, each 60 points wide. The disc reaches from
    // x = 65 to 95 and so does not touch them.
    for (int y = 0; y < 50; y += 2)
        content += "0 " + QByteArray::number(y) + " 60 1 re\n";
    // A cubic curve comes very close to a quarter circle when its control points lie about 0.5523
    // of the radius from the ends, which is 8.28 points here.
    const double cx = 80, cy = 25, r = 15, k = 0.5523 * r;
    // Each arg call fills the lowest numbered marker left, so the calls must follow the order of
    // the operands. The path starts at (95, 25) and runs over (80, 40) to (65, 25).
    content += QString("%1 %2 m %3 %4 %5 %6 %7 %8 c %9 %10 %11 %12 %13 %14 c ")
                   .arg(cx + r).arg(cy).arg(cx + r).arg(cy + k).arg(cx + k).arg(cy + r).arg(cx).arg(cy + r)
                   .arg(cx - k).arg(cy + r).arg(cx - r).arg(cy + k).arg(cx - r).arg(cy)
                   .toLatin1();
    // The lower half goes over (80, 10) back to the start. The stripes have not been painted so
    // far: the one "f" at the end fills them together with the disc, in the initial black.
    content += QString("%1 %2 %3 %4 %5 %6 c %7 %8 %9 %10 %11 %12 c h f\n")
                   .arg(cx - r).arg(cy - k).arg(cx - k).arg(cy - r).arg(cx).arg(cy - r)
                   .arg(cx + k).arg(cy - r).arg(cx + r).arg(cy - k).arg(cx + r).arg(cy)
                   .toLatin1();
    // The object at index i gets the number i + 1. References such as "4 0 R" rely on this order,
    // so an object put in between would need new numbers throughout.
    const QByteArray objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100.6 50.4] /Resources << >> /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<int> offsets;
    for (int i = 0; i < 4; ++i) {
        // The position is noted before the object is added, as the table must point to its first
        // byte. The header has 9 bytes, so the first object starts at 9.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const int xref = pdf.size();
    // Five entries: number 0, which is the head of the free list, and the four objects. An entry
    // must be exactly 20 bytes long, which is why the offsets are padded to ten digits and a blank
    // stands before the line break.
    pdf += "xref\n0 5\n0000000000 65535 f \n";
    for (int offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return writeFile("odd.pdf", pdf);
}

// The page dialog answered as choosePages does, then a width typed when
// typedWidth is not 0; message boxes are closed. The size the dialog shows
// at the end goes to *shown.
ModalAnswerer::Handler answerPages(QList<int> rows, double dpi, int typedWidth = 0, QSize* shown = nullptr)
{
    // Everything is copied into the handler, but shown remains a pointer, so the size it leads to
    // must outlive the answerer.
    return [=](QWidget* w) {
        // Message boxes are dealt with first, because they lack the spin boxes that the checks
        // below insist on.
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            box->accept();
            return;
        }
        auto* width = w->findChild<QSpinBox*>("spinBoxWidth");
        auto* height = w->findChild<QSpinBox*>("spinBoxHeight");
        ASSERT_TRUE(width && height);
        auto* list = w->findChild<QListWidget*>("listWidgetPages");
        list->clearSelection();
        for (int r : rows)
            list->item(r)->setSelected(true);
        w->findChild<QDoubleSpinBox*>("doubleSpinBoxXResolution")->setValue(dpi);
        w->findChild<QDoubleSpinBox*>("doubleSpinBoxYResolution")->setValue(dpi);
        // Typed after the resolutions, so that setting those cannot replace it.
        if (typedWidth)
            width->setValue(typedWidth);
        // Read after the last entry and before the click, so a height that the dialog adapts to
        // the typed width is included.
        if (shown)
            *shown = QSize(width->value(), height->value());
        w->findChild<QAbstractButton*>("pushButtonOK")->click();
    };
}

bool haveGhostscript()
{
    return !QStandardPaths::findExecutable("gs").isEmpty();
}

// Gives each page number below 65536 a colour of its own: page 398 has red 142 and green 1, as 398
// = 256 + 142. The fake interpreter has to fill its pages by the same rule.
QRgb fakePageColour(int n)
{
    return qRgb(n % 256, n / 256 % 256, 7);
}

} // namespace

TEST_F(VectorImport, PdfPagesAreSmoothAndKeepTheirOwnSizeUnlessOneIsTyped)
{
    const QString pdf = writeOddSizePdf();
    const auto document = vectorimport::PdfDocument::openFile(pdf);
    ASSERT_TRUE(document);
    // The reference is drawn straight from the document, without the window. It is brought to the
    // 32-bit format so that it can be compared with the pixels of the layer.
    const QImage own = vectorimport::renderPdfPage(*document, 0, 150, 150).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(own.isNull());
    {
        auto w = makeWindow();
        {
            ModalAnswerer answerer(answerPages({0}, 150));
            w->importDocSlot(pdf, false);
        }
        ASSERT_EQ(w->document()->count, 1);
        // 100.6 points at 150 dots per inch are 209.58 pixels, so the import must round the page
        // size just as the direct drawing does.
        const QImage page = opaquePixels(w->document()->mainLayer->imageBuf);
        // every row and column of the page as drawn at the resolution
        ASSERT_EQ(page.size(), own.size());
        EXPECT_TRUE(page == own);
        // the disc's edge is smoothed: greys between its black and the white
        int greys = 0;
        // Each comparison adds 0 or 1, which counts the pixels with a grey from 21 to 234.
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                greys += qGray(page.pixel(x, y)) > 20 && qGray(page.pixel(x, y)) < 235;
        EXPECT_GE(greys, 40);
    }
    // a typed width: the page is brought to the size the dialog shows
    auto w = makeWindow();
    QSize shown;
    {
        ModalAnswerer answerer(answerPages({0}, 150, 420, &shown));
        w->importDocSlot(pdf, false);
    }
    ASSERT_EQ(w->document()->count, 1);
    EXPECT_EQ(shown.width(), 420);
    EXPECT_EQ(w->document()->mainLayer->imageWidth(), shown.width());
    // The height was not typed; it is what the dialog showed, and the layer must match it exactly.
    EXPECT_EQ(w->document()->mainLayer->imageHeight(), shown.height());
}

TEST_F(VectorImport, OnlyTheChosenPostScriptPagesAreDrawnAndAFailedRunWarns)
{
    const QString log = tempFolder() + "/ps-args";
    // The fake interpreter stands in for Ghostscript, so this test does not need it. It is started
    // by the program and takes its orders from the environment variables below.
    configure({QStringLiteral("#GHOSTSCRIPT_COMMAND=") + FAKE_INTERPRETER});
    // 400 pages; a run at the import resolution that draws more than two
    // fails, as one over a long file runs out of time
    setenv("FAKE_PS_PAGES", "400", 1);
    setenv("FAKE_PS_MODE", "long", 1);
    setenv("FAKE_PS_LOG", log.toLocal8Bit().constData(), 1);
    const QString ps = writeFile("manual.ps", "%!PS\n");
    // Rows count from 0, so row 397 is page 398. Neighbouring pages are drawn in one run: pages 1
    // and 2 stay within the two allowed and 400 gets a run of its own, while 11 to 13 make a run
    // of three and fail.
    const struct {
        QList<int> rows;
        QList<int> pages; // from 1; empty: the import fails
    } cases[] = {{{397}, {398}}, {{0, 1, 399}, {1, 2, 400}}, {{10, 11, 12}, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows.first());
        auto w = makeWindow();
        ModalAnswerer answerer(answerPages(c.rows, 150));
        w->importDocSlot(ps, false);
        KanvoxDoc* doc = w->document();
        if (c.pages.isEmpty()) {
            EXPECT_EQ(answerer.texts, QStringList{"M512"});
            EXPECT_EQ(doc->count, 0);
            continue;
        }
        EXPECT_TRUE(answerer.texts.isEmpty());
        ASSERT_EQ(doc->count, c.pages.size());
        for (int i = 0; i < c.pages.size(); ++i)
            EXPECT_EQ(doc->layers[i]->imageBuf.rgbPixel(0, 0) & 0xffffff, fakePageColour(c.pages[i]) & 0xffffff) << i;
        // the last run drew the last page alone
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The log separates the arguments with zero bytes. Split there, a whole argument is
        // compared, so page 40 could not pass for page 400.
        const QList<QByteArray> args = f.readAll().split('\0');
        const QByteArray last = QByteArray::number(c.pages.last());
        EXPECT_TRUE(args.contains("-dFirstPage=" + last)) << f.fileName().toStdString();
        EXPECT_TRUE(args.contains("-dLastPage=" + last));
    }
    // Programs started by later tests would inherit these variables.
    for (const char* v : {"FAKE_PS_PAGES", "FAKE_PS_MODE", "FAKE_PS_LOG"})
        unsetenv(v);
    configure({});
}

TEST_F(VectorImport, GhostscriptPagesComeInWholeAndInTheirOrder)
{
    if (!haveGhostscript())
        GTEST_SKIP() << "gs is not installed (scripts/deps.sh installs it)";
    // page n filled with red n % 256 and green n / 256
    const QString manual = writeFile("long.ps", "%!PS\n<< /PageSize [40 30] >> setpagedevice\n"
                                                "1 1 400 { /n exch def n 256 mod 255 div n 256 idiv 255 div 0 "
                                                "setrgbcolor 0 0 40 30 rectfill showpage } for\n");
    // a page of fractional size, its top row red
    const QString odd = writeFile("odd.ps", "%!PS\n<< /PageSize [100.6 50.4] >> setpagedevice\n"
                                            "0 0 1 setrgbcolor 0 0 100.6 50.4 rectfill\n"
                                            "1 0 0 setrgbcolor 0 49 100.6 1.4 rectfill showpage\n");
    {
        auto w = makeWindow();
        ModalAnswerer answerer(answerPages({2, 3, 399}, 144));
        w->importDocSlot(manual, false);
        KanvoxDoc* doc = w->document();
        ASSERT_EQ(doc->count, 3);
        // The rows 2, 3 and 399 plus one. Two neighbours and a distant page show that the parts
        // are put together in the right order.
        const int pages[] = {3, 4, 400};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(pages[i]);
            const Layer* layer = doc->layers[i];
            // 40 x 30 points at 144 dots per inch are twice as many pixels each way.
            EXPECT_EQ(QSize(layer->imageWidth(), layer->imageHeight()), QSize(80, 60));
            const QRgb seen = layer->imageBuf.rgbPixel(40, 30);
            // The colours pass through fractions of 255 in PostScript and back, so a difference of
            // 1 is allowed. Page 400 should show red 144 and green 1.
            EXPECT_NEAR(qRed(seen), pages[i] % 256, 1);
            EXPECT_NEAR(qGreen(seen), pages[i] / 256, 1);
        }
    }
    // the page Ghostscript draws at the resolution, not one cut to the
    // size the previews suggest
    PsLoader own;
    // The same loader is run directly at the import resolution, and its page serves as the
    // reference for the whole image.
    ASSERT_TRUE(own.rasterise(odd, 150, 150, 0, 0));
    ASSERT_EQ(own.pageCount(), 1);
    const QImage want = own.page(0)->toImage().convertToFormat(QImage::Format_RGB32);
    auto w = makeWindow();
    ModalAnswerer answerer(answerPages({0}, 150));
    w->importDocSlot(odd, false);
    ASSERT_EQ(w->document()->count, 1);
    const QImage page = opaquePixels(w->document()->mainLayer->imageBuf);
    EXPECT_EQ(page.size(), want.size());
    EXPECT_TRUE(page == want);
    // PostScript counts upwards, so the red strip from 49 to 50.4 points is the top of the page.
    // It would be the part missing if the height were cut to whole points.
    EXPECT_EQ(page.pixel(5, 0), qRgb(255, 0, 0));
}
