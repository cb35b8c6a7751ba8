// Image to vector: autotrace (a fake on the search path) with its arguments
// and private files, potrace colour by colour when autotrace is missing.
#include "WindowTestUtil.h"

#include "core/UiHooks.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "mainwindow/KanvoxApp.h"
#include "mainwindow/VectorTrace.h"

#include <kplatform.h>

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QListWidget>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProgressDialog>
#include <QSpinBox>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <memory>

using namespace wintest;

namespace {

// Five distinct colours, used in this order as the palette, so the colour of a pixel tells which
// band it came from. The potrace test loads the first four and leaves the fourth without pixels.
const QRgb kColours[] = {qRgb(200, 30, 30), qRgb(30, 200, 30), qRgb(30, 30, 200), qRgb(220, 220, 40),
                         qRgb(90, 90, 90)};

// Replaces a file of the same name. The local QFile closes on return, so the bytes are written out
// before the caller hands the path on.
QString writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = tempFolder() + "/" + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    return path;
}

// 30 x 20 points of one colour.
QString writePdf()
{
    const QString path = tempFolder() + "/traced.pdf";
    QPdfWriter writer(path);
    // At 72 dots per inch one painter unit is one point, so without margins the 30 x 20 rectangle
    // below covers the whole page. The layout is set before the painter begins so that it applies
    // to the first page.
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(QSizeF(30, 20), QPageSize::Point, QString(), QPageSize::ExactMatch));
    QPainter painter(&writer);
    painter.fillRect(0, 0, 30, 20, Qt::blue);
    painter.end();
    return path;
}

// A log that cannot be opened gives an empty list, so a tracer that did not run shows up as a
// wrong argument count in the callers.
QStringList readArguments(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList args;
    for (const QByteArray& a : f.readAll().split('\0'))
        args << QString::fromLocal8Bit(a);
    // Splitting leaves an empty piece after a closing zero byte: a, 0, b, 0 gives "a", "b" and "".
    // That last piece is no argument; empty ones in the middle stay.
    if (!args.isEmpty() && args.last().isEmpty())
        args.removeLast();
    return args;
}

// The conversion folders in the private temporary folder (other programs
// may use it at the same time).
QStringList conversionFolders()
{
    // Callers take this list before and after a command: equal lists mean that no folder was left
    // behind.
    return QDir(QString::fromLocal8Bit(kp_tmp_dir()))
        .entryList({"vector-*"}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// Accepts the SVG size dialog as it comes.
void acceptSvg(QWidget* w)
{
    if (qobject_cast<QProgressDialog*>(w))
        return; // the tracing's own progress
    auto* d = qobject_cast<QDialog*>(w);
    ASSERT_TRUE(d);
    d->findChild<QAbstractButton*>("pushButtonOK")->click();
}

// Takes the first page at 72 dpi.
void acceptPdf(QWidget* w)
{
    if (qobject_cast<QProgressDialog*>(w))
        return;
    auto* d = qobject_cast<QDialog*>(w);
    ASSERT_TRUE(d);
    // Clearing first leaves page one as the single selected page, whatever the dialog preselects.
    // At 72 dpi the 30 x 20 point page becomes 30 x 20 pixels, the size the callers check.
    auto* list = d->findChild<QListWidget*>("listWidgetPages");
    list->clearSelection();
    list->item(0)->setSelected(true);
    d->findChild<QDoubleSpinBox*>("doubleSpinBoxXResolution")->setValue(72);
    d->findChild<QDoubleSpinBox*>("doubleSpinBoxYResolution")->setValue(72);
    d->findChild<QAbstractButton*>("pushButtonOK")->click();
}

// Vertical bands of 6 pixels: index (x / 6) % colours.
void bands(KanvoxImage& image, int colours)
{
    // At a width of 30 with five colours, x 0 to 5 gets index 0, x 6 to 11 index 1 and x 24 to 29
    // index 4; a wider picture would start again at 0.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, uint32_t((x / 6) % colours));
}

// Gives each test its own window, a beep counter and an emptied tools folder that onPath turns
// into the whole search path. The hook and the environment belong to the process, so TearDown has
// to put them back for the tests that follow.
class Tracing : public ::testing::Test {
protected:
    void SetUp() override
    {
        loadTestMessages();
        previous = setBeepHook([this] { ++beeps; });
        oldPath = qgetenv("PATH");
        tools = tempFolder() + "/tools";
        // QFile::link does not replace an existing file, so a link left by an earlier test would
        // make onPath fail.
        QDir(tools).removeRecursively();
        QDir().mkpath(tools);
        log = tempFolder() + "/autotrace.log";
        // The tests take the log's existence as proof that the fake was started, so an old one
        // must not be there.
        QFile::remove(log);
        w.reset(new KanvoxApp(nullptr, 1));
        doc = w->document();
    }
    void TearDown() override
    {
        // The window goes first, while the counting hook is still set. The hook captures this
        // fixture and must not stay in place after it.
        w.reset();
        setBeepHook(previous);
        qputenv("PATH", oldPath);
        // Child processes inherit these variables, so a leftover would reach tools started by
        // later tests.
        for (const char* name : {"FAKE_TOOL_LOG", "FAKE_TOOL_COPY", "FAKE_TOOL_COPY_AFTER", "FAKE_TOOL_STATUS"})
            qunsetenv(name);
    }
    // Only the named programs are found, under their names.
    void onPath(const QMap<QString, QString>& programs)
    {
        for (auto it = programs.begin(); it != programs.end(); ++it)
            ASSERT_TRUE(QFile::link(it.value(), tools + "/" + it.key()));
        // Replacing the whole variable hides tracers installed on the machine; a test finds just
        // what it linked.
        qputenv("PATH", QFile::encodeName(tools));
    }
    void fakeAutotrace(const QString& result, int status = 0)
    {
        onPath({{"autotrace", FAKE_TOOL}});
        qputenv("FAKE_TOOL_LOG", QFile::encodeName(log));
        qputenv("FAKE_TOOL_COPY", QFile::encodeName(result));
        qputenv("FAKE_TOOL_COPY_AFTER", "--output-file");
        qputenv("FAKE_TOOL_STATUS", QByteArray::number(status));
    }
    // An unchanged 8-bit document of 30 x 20 in five colour bands.
    void fiveColours()
    {
        doc->newDoc(30, 20, 8, 0xffffffff, 5);
        Layer* l = doc->currentLayer();
        for (int i = 0; i < 5; ++i)
            l->imageBuf.setColor(i, kColours[i]);
        bands(l->imageBuf, 5);
        // The unchanged copy must show the same bands as the picture. If both share one block of
        // pixels that already holds; otherwise it is cloned anew.
        if (l->origBuf.data() != l->imageBuf.data())
            l->origBuf = l->imageBuf.clone();
        // The set-up above must not count as an edit of the user.
        w->undoStore()->undoStack.clear();
    }

    int beeps = 0;
    BeepHook previous;
    QByteArray oldPath;
    QString tools, log;
    std::unique_ptr<KanvoxApp, WindowDeleter> w;
    // Owned by the window in w. Code that replaces the window has to fetch this pointer again, as
    // TheDocumentIsAskedForFirst does.
    KanvoxDoc* doc = nullptr;
};

} // namespace

TEST_F(Tracing, ATrueColourLayerBeepsAndWritesNothing)
{
    // A fake is on the path, so a missing log means that the tracer was not started, not that it
    // could not be found.
    fakeAutotrace(writeFile("small.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>"));
    doc->newDoc(30, 20, 24, 0xff336699, 0);
    const QStringList before = conversionFolders();
    w->slotImageToVectorSVG();
    w->slotImageToVectorPDF();
    EXPECT_EQ(beeps, 2);
    EXPECT_FALSE(QFile::exists(log));
    EXPECT_EQ(conversionFolders(), before);
    EXPECT_EQ(doc->mainLayer->imageBuf.type(), TRUE_COL);
}

TEST_F(Tracing, AutotraceTracesAFlattenedCopyInAPrivateFolder)
{
    const QString svg = writeFile(
        "traced.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='30' height='20' viewBox='0 0 30 20'>"
                      "<rect width='30' height='20' fill='#0000ff'/></svg>");
    struct Case {
        bool pdf;
        QString result;
        void (*answer)(QWidget*);
    };
    for (const Case& c : {Case{false, svg, acceptSvg}, Case{true, writePdf(), acceptPdf}}) {
        SCOPED_TRACE(c.pdf);
        fakeAutotrace(c.result);
        fiveColours();
        const QStringList before = conversionFolders();
        {
            ModalAnswerer answerer(c.answer);
            if (c.pdf)
                w->slotImageToVectorPDF();
            else
                w->slotImageToVectorSVG();
        }
        const QStringList args = readArguments(log);
        // The program's name, four options with a value each and the input file: 1 + 4 * 2 + 1 =
        // 10. Index 4 is therefore the output path, from which the folder is taken.
        ASSERT_EQ(args.size(), 10) << args.join(" ").toStdString();
        const QString folder = QFileInfo(args[4]).path() + "/";
        EXPECT_TRUE(folder.startsWith(QString::fromLocal8Bit(kp_tmp_dir()))) << folder.toStdString();
        EXPECT_NE(folder, QString::fromLocal8Bit(kp_tmp_dir()));
        const QString format = c.pdf ? "pdf" : "svg";
        // The format is the one part that differs between the rounds. The colour count matches the
        // five palette entries set by fiveColours.
        EXPECT_EQ(args.mid(1), (QStringList{"--output-format", format, "--output-file", folder + "kanvoxVector." + format,
                                            "--despeckle-level", "20", "--color-count", "5",
                                            folder + "kanvoxToVectorXXXXXX.bmp"}));
        // the folder went with both files; the result became the document
        EXPECT_FALSE(QFileInfo::exists(folder));
        EXPECT_EQ(conversionFolders(), before);
        EXPECT_EQ(beeps, 0);
        EXPECT_EQ(doc->mainLayer->pos.size(), QSize(30, 20));
        // Before the command this pixel lay in the first band, qRgb(200, 30, 30), so blue shows
        // that the traced result arrived.
        EXPECT_EQ(doc->mainLayer->imageBuf.pixel(3, 3), qRgb(0, 0, 255));
        // The next round links the same name again, which would fail while this link exists.
        QFile::remove(tools + "/autotrace");
    }
}

TEST_F(Tracing, TheTracedDocumentSavesUnderANameTheUserGives)
{
    const QString svg = writeFile(
        "saved.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='30' height='20' viewBox='0 0 30 20'>"
                     "<rect width='30' height='20' fill='#0000ff'/></svg>");
    fakeAutotrace(svg);
    fiveColours();
    {
        ModalAnswerer answerer(acceptSvg);
        w->slotImageToVectorSVG();
    }
    ASSERT_EQ(doc->mainLayer->imageBuf.pixel(3, 3), qRgb(0, 0, 255));
    // the traced file went with its folder: Save asks where to write
    const QString target = tempFolder() + "/traced-design.png";
    // Without a leftover from an earlier run, the picture read back below must be the one saved
    // here.
    QFile::remove(target);
    ModalAnswerer answerer([&](QWidget* widget) {
        if (auto* d = qobject_cast<QFileDialog*>(widget)) {
            d->setDirectory(tempFolder());
            d->selectFile(QFileInfo(target).fileName());
            // QFileDialog declares accept() protected; through the base class the same virtual
            // function can be called.
            static_cast<QDialog*>(d)->accept();
        } else if (auto* box = qobject_cast<QMessageBox*>(widget)) {
            box->buttons().first()->click();
        }
    });
    EXPECT_TRUE(w->slotFileSave());
    // Exactly one dialog is expected, so an extra question or an error box fails here too.
    EXPECT_EQ(answerer.titles, QStringList{"M13"});
    const QImage saved(target);
    ASSERT_EQ(saved.size(), QSize(30, 20));
    EXPECT_EQ(saved.pixel(3, 3), qRgb(0, 0, 255));
    EXPECT_EQ(doc->mainLayer->filename, target);
}

TEST_F(Tracing, AFailingTracerLeavesTheDocument)
{
    fakeAutotrace(writeFile("small.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>"), 3);
    fiveColours();
    // A floating layer makes the document two layers deep. A failed run must leave that layer
    // alone as well, hence the count of 2 below.
    ASSERT_TRUE(doc->createLayerFromArea(0, 0, 10, 10, SelectionLayer, Layer::RectangleG, false));
    Layer* main = doc->mainLayer;
    const int undoSize = int(w->undoStore()->undoStack.size());
    // Closes whatever comes up so that the test cannot hang; the titles then show that no size
    // dialog was opened for the failed result.
    ModalAnswerer answerer([](QWidget* d) { d->close(); });
    w->slotImageToVectorSVG();
    EXPECT_EQ(readArguments(log).size(), 10);
    EXPECT_TRUE(answerer.titles.isEmpty()) << answerer.titles.join(", ").toStdString();
    EXPECT_EQ(doc->mainLayer, main);
    EXPECT_EQ(doc->count, 2);
    EXPECT_EQ(main->pos.size(), QSize(30, 20));
    EXPECT_EQ(int(w->undoStore()->undoStack.size()), undoSize);
}

// Says no when asked whether the document may go.
class RefusingWindow : public KanvoxApp {
public:
    RefusingWindow() : KanvoxApp(nullptr, 1) {}
    int asked = 0;
    // Counts the questions, so a test can tell a command that stopped earlier from one that was
    // refused here.
    bool mayClose() override
    {
        ++asked;
        return false;
    }
};

TEST_F(Tracing, TheDocumentIsAskedForFirst)
{
    fakeAutotrace(writeFile("small.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>"));
    auto* refusing = new RefusingWindow;
    // This destroys the window made in SetUp and its document with it, so doc must be read again
    // before its next use.
    w.reset(refusing);
    doc = w->document();
    doc->newDoc(30, 20, 24, 0xff336699, 0);
    w->slotImageToVectorSVG(); // refused before any question
    EXPECT_EQ(refusing->asked, 0);
    EXPECT_EQ(beeps, 1);

    fiveColours();
    const QStringList before = conversionFolders();
    w->slotImageToVectorSVG();
    w->slotImageToVectorPDF();
    // One question for each command. The refusal comes before the tracer starts and before a
    // folder is made, as the two checks below show.
    EXPECT_EQ(refusing->asked, 2);
    EXPECT_FALSE(QFile::exists(log));
    EXPECT_EQ(conversionFolders(), before);
    EXPECT_EQ(doc->mainLayer->imageBuf.type(), CMAP);
}

// ---- potrace ----

TEST(Potrace, ColoursAreStackedInTableOrderEachFilledWithItsColour)
{
    const QString potrace = QStandardPaths::findExecutable("potrace");
    if (potrace.isEmpty())
        GTEST_SKIP() << "potrace is not installed";
    // Bands of indices 2, 0, 1 (index 3 unused) over 18 x 12 pixels.
    KanvoxImage image;
    ASSERT_TRUE(image.create(18, 12, 8));
    // Four table entries, but the pixels use indices 0 to 2: the unused one must add neither a
    // progress step nor a group to the SVG.
    image.setColorTable(kColours, 4);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 18; ++x)
            image.setPixel(x, y, uint32_t((x / 6 + 2) % 3));
    char* made = kp_make_temp_dir("potrace-test-");
    ASSERT_TRUE(made);
    const QString folder = QString::fromLocal8Bit(made);
    std::free(made);
    // The name is joined without a separator, so the folder's path has to end with one for the
    // file to lie inside.
    const QString svg = folder + "stack.svg";
    QString error;
    int calls = 0;
    // Progress comes before each colour with the number already done: 0, 1, 2 of 3. Returning true
    // lets the tracing go on.
    ASSERT_TRUE(vectortrace::traceWithPotrace(potrace, image, folder, svg, &error, [&](int done, int total) {
        EXPECT_EQ(done, calls++);
        EXPECT_EQ(total, 3);
        return true;
    })) << error.toStdString();

    QStringList fills;
    QFile f(svg);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&f);
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("g"))
            fills << xml.attributes().value("fill").toString();
    // Table order, not the order of the bands: the picture starts with index 2, yet its group
    // comes last.
    EXPECT_EQ(fills, (QStringList{QColor(kColours[0]).name(), QColor(kColours[1]).name(), QColor(kColours[2]).name()}));

    QSvgRenderer renderer(svg);
    ASSERT_TRUE(renderer.isValid());
    EXPECT_EQ(renderer.defaultSize(), QSize(18, 12));
    QImage drawn(18, 12, QImage::Format_RGB32);
    drawn.fill(Qt::white);
    QPainter painter(&drawn);
    renderer.render(&painter);
    painter.end();
    // Sampled inside the bands, away from the traced edges: x = 3 gives (0 + 2) % 3 = 2, x = 9
    // gives (1 + 2) % 3 = 0 and x = 14 gives (2 + 2) % 3 = 1.
    EXPECT_EQ(drawn.pixel(3, 6), kColours[2]);
    EXPECT_EQ(drawn.pixel(9, 6), kColours[0]);
    EXPECT_EQ(drawn.pixel(14, 6), kColours[1]);

    // cancelling stops before the next colour
    EXPECT_FALSE(vectortrace::traceWithPotrace(potrace, image, folder, svg, &error,
                                               [](int done, int) { return done < 1; }));
    // The test made this folder itself, so it also removes it, together with the SVG.
    kp_remove_tree(folder.toLocal8Bit().constData());
}

TEST_F(Tracing, WithoutAutotracePotraceMakesTheDocument)
{
    // The lookup needs the real search path and so has to come before onPath replaces it.
    const QString potrace = QStandardPaths::findExecutable("potrace");
    if (potrace.isEmpty())
        GTEST_SKIP() << "potrace is not installed";
    onPath({{"potrace", potrace}});
    for (bool pdf : {false, true}) {
        SCOPED_TRACE(pdf);
        fiveColours();
        const QStringList before = conversionFolders();
        {
            ModalAnswerer answerer(pdf ? acceptPdf : acceptSvg);
            if (pdf)
                w->slotImageToVectorPDF();
            else
                w->slotImageToVectorSVG();
        }
        EXPECT_EQ(conversionFolders(), before);
        // Stops here on a wrong size, since the samples below reach x = 6 * 4 + 3 = 27.
        ASSERT_EQ(doc->mainLayer->pos.size(), QSize(30, 20));
        // the middle of each band keeps its colour
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(doc->mainLayer->imageBuf.pixel(6 * i + 3, 10), kColours[i]) << i;
    }
}
