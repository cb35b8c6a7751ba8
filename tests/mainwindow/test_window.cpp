/*
 * Drives whole main windows through their public accessors, menu commands, signals and synthetic
 * input events, and checks what the user would see: titles, layout, layers, pixels, message boxes.
 * A typical test builds a window, loads a small picture written on the spot, runs one command and
 * reads the document back. Modal dialogs are answered by a ModalAnswerer, which has to exist
 * before the command that opens them and which records their titles and texts. Texts such as M512
 * are message numbers from the test catalogue, so checks do not depend on a language. Settings and
 * messages are shared by the whole process: a test that changes them puts them back at its end,
 * and windows are built after the change they are meant to show.
 */
#include "WindowTestUtil.h"

#include "Fixtures.h"

#include "core/ConfigFile.h"
#include "core/MessageCatalog.h"
#include "dialogs/DrawingInRepeatDlg.h"
#include "dialogs/LayerSelDlg.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "engine/KanvoxDraw.h"
#include "files/ImageFiles.h"
#include "mainwindow/KanvoxApp.h"
#include "mainwindow/KanvoxAppManager.h"
#include "mainwindow/StartUp.h"
#include "panels/PenBrushUtil.h"
#include "tools/DrawToolBar.h"
#include "tools/MeasureToolProp.h"
#include "tools/OptionPanels.h"
#include "tools/TransformDialogs.h"
#include "view/KanvoxView.h"
#include "view/Ruler.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

using namespace wintest;

namespace {

using WindowPtr = std::unique_ptr<KanvoxApp, WindowDeleter>;

// The instance number shows in the title from the second window on, see PanelWidthTabsAndTitle.
// The pointer's deleter takes the window down at the end of the scope.
WindowPtr makeWindow(int instance = 1)
{
    return WindowPtr(new KanvoxApp(nullptr, instance));
}

// The grid reports positions by item index, so the widget is looked up first; row and spans are
// fetched because the call demands them, and dropped.
int columnOf(QGridLayout* grid, QWidget* w)
{
    int row = 0, column = 0, rs = 0, cs = 0;
    grid->getItemPosition(grid->indexOf(w), &row, &column, &rs, &cs);
    return column;
}

// Closes every box with its first button and accepts file dialogs with file.
ModalAnswerer::Handler answer(const QString& file = QString())
{
    // The file name is captured by value, so the handler stays valid after this call returns. File
    // dialogs and message boxes are dialogs too, which is why the general QDialog branch must come
    // last.
    return [file](QWidget* w) {
        if (auto* d = qobject_cast<QFileDialog*>(w)) {
            if (file.isEmpty()) {
                d->reject();
            } else {
                d->setDirectory(QFileInfo(file).absolutePath());
                d->selectFile(QFileInfo(file).fileName());
                // The cast reaches accept(), which QFileDialog itself declares protected.
                static_cast<QDialog*>(d)->accept();
            }
        } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
            box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->accept();
        } else if (auto* dialog = qobject_cast<QDialog*>(w)) {
            dialog->reject(); // an import's size or page dialog
        }
    };
}

} // namespace

// ---- window registry ----------------------------------------------------------

TEST(WindowRegistry, CentringCountsTheScreenOrigin)
{
    // Half of the spare room is added to the screen's origin: (1920 - 1000) / 2 = 460 and (1080 -
    // 600) / 2 = 240, and on the second screen 1920 + 460 = 2380. One spare pixel halves to 0.
    struct Case {
        QRect screen;
        QSize window;
        QPoint expected;
    } cases[] = {
        {QRect(0, 0, 1920, 1080), QSize(1000, 600), QPoint(460, 240)},
        {QRect(1920, 0, 1920, 1080), QSize(1000, 600), QPoint(2380, 240)},
        {QRect(0, 0, 1001, 601), QSize(1000, 600), QPoint(0, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KanvoxAppManager::centredPosition(c.screen, c.window), c.expected);
}

// ---- construction -------------------------------------------------------------

TEST(Window, LayoutFollowsTheMessageDirection)
{
    {
        auto w = makeWindow();
        EXPECT_EQ(columnOf(w->centralGrid(), w->canvasView()), 1);
        EXPECT_EQ(columnOf(w->centralGrid(), w->verticalRulerWidget()), 0);
    }
    // Loads the messages for right-to-left reading. The window below is built afterwards, and its
    // ruler column is expected on the other side.
    loadTestMessages(true);
    {
        auto w = makeWindow();
        EXPECT_EQ(columnOf(w->centralGrid(), w->canvasView()), 0);
        EXPECT_EQ(columnOf(w->centralGrid(), w->horizontalRulerWidget()), 0);
        EXPECT_EQ(columnOf(w->centralGrid(), w->rulerCorner()), 1);
        EXPECT_EQ(columnOf(w->centralGrid(), w->verticalRulerWidget()), 1);
        // Just the arrangement is mirrored; the canvas itself keeps left to right.
        EXPECT_EQ(w->canvasView()->layoutDirection(), Qt::LeftToRight);
    }
    // Later tests in this process expect the ordinary messages.
    loadTestMessages(false);
}

TEST(Window, PanelWidthTabsAndTitle)
{
    configure({"#INTERFACE_ZOOM=150"});
    auto w = makeWindow();
    EXPECT_EQ(w->toolPanelWidget()->width(), 300);
    QTabWidget* tabs = w->toolTabWidget();
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabToolTip(0), "M61   F6");
    EXPECT_EQ(tabs->tabToolTip(1), "M645   F5");
    EXPECT_EQ(tabs->tabToolTip(2), "M722   F7");
    // Each page lies inside the window, the layer list too (a dialog class).
    EXPECT_EQ(tabs->widget(1), static_cast<QWidget*>(w->layerList()));
    // Page visibility can be checked only in a shown window, since isVisible() is false while a
    // parent is hidden.
    w->show();
    for (int i = 0; i < tabs->count(); ++i) {
        SCOPED_TRACE(i);
        tabs->setCurrentIndex(i);
        QWidget* page = tabs->widget(i);
        // A dialog class becomes a window of its own unless it is embedded as a plain child, so
        // each page is checked for its flag, its window and its place.
        EXPECT_FALSE(page->isWindow());
        EXPECT_EQ(page->window(), w.get());
        EXPECT_TRUE(page->isVisible());
        EXPECT_EQ(page->geometry(), tabs->widget(0)->geometry());
    }
    tabs->setCurrentIndex(0);
    EXPECT_EQ(w->windowTitle(), "Dessinova 6.0.3694");
    EXPECT_EQ(w->aboutBoxWidget()->windowTitle(), "M56");
    EXPECT_TRUE(w->aboutBoxWidget()->informativeText().startsWith("Dessinova 6.0.3694\n"));
    // The first window is still open here; the second one gets its number appended to the title.
    auto second = makeWindow(2);
    EXPECT_EQ(second->windowTitle(), "Dessinova 6.0.3694 - 2");
    configure({});
}

TEST(Window, RulersFollowRulerOn)
{
    // The expected value is read back through getRulerOn() rather than from the line, so the test
    // checks that both rulers agree with the setting. The window is built anew for each value.
    for (const char* line : {"#RULER_ON=1", "#RULER_ON=0"}) {
        configure({line});
        auto w = makeWindow();
        w->show();
        EXPECT_EQ(w->horizontalRulerWidget()->isVisible(), getRulerOn()) << line;
        EXPECT_EQ(w->verticalRulerWidget()->isVisible(), getRulerOn()) << line;
    }
    configure({});
}

TEST(Window, ThreeWindowsBuiltAndDestroyed)
{
    // Each window is destroyed before the next is built. The file is rewritten with widths 21, 22
    // and 23, and each load into a fresh window must give exactly one layer.
    for (int i = 1; i <= 3; ++i) {
        auto w = makeWindow(i);
        w->loadDocSlot(writePng("three.png", 20 + i, 10), false);
        EXPECT_EQ(w->document()->count, 1);
    }
}

// A designer opens and closes windows all day in one process: a window
// closed leaves no widget and no open file behind. The first window may
// open what the process keeps for good (fonts, the worker threads' files);
// the windows after it add nothing to that.
TEST(Window, WindowsOpenedAndClosedLeaveNoWidgetsOrFiles)
{
    // Counts the process's open descriptors through the Linux /proc tree. The System filter also
    // lists entries that lead to no ordinary file, such as pipes and sockets. Reading the folder
    // opens a descriptor itself, but it does so in each count and cancels out.
    auto openFiles = [] {
        return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
    };
    // Taken before the first window, so already that one must give back every widget, whereas
    // files are compared from the second window on.
    const int widgetsBefore = QApplication::allWidgets().size();
    int filesAfterFirst = 0;
    for (int i = 1; i <= 3; ++i) {
        {
            auto w = makeWindow(i);
            w->resize(600, 400);
            w->show();
            w->loadDocSlot(writePng("left.png", 40, 30), false);
            settle();
            // every tool's panel built and shown, a stroke, its undo
            for (QAbstractButton* b : w->toolBar()->buttons)
                if (b->isVisible() && b->isEnabled())
                    QTest::mouseClick(b, Qt::LeftButton);
            // The loop above leaves the last clicked tool active, so the first is chosen again
            // before the stroke.
            w->toolBar()->buttons.first()->click();
            QWidget* canvas = w->canvasView()->inner();
            QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(5, 5));
            QTest::mouseMove(canvas, QPoint(25, 15));
            QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(25, 15));
            w->action("editUndoAction")->trigger();
            settle();
            w->startShutdown();
        }
        settle();
        EXPECT_EQ(QApplication::allWidgets().size(), widgetsBefore) << "after window " << i;
        // The first round sets the mark for files; rounds two and three must come back to exactly
        // that number.
        if (i == 1)
            filesAfterFirst = openFiles();
        else
            EXPECT_EQ(openFiles(), filesAfterFirst) << "after window " << i;
    }
}

TEST(Window, DestroyedWithTheMeasurePanelShown)
{
    // The panel's hide event refreshes the document, whose engine asks the
    // window for its view options: the window must still be whole then.
    auto w = makeWindow();
    w->show();
    w->document()->newDoc(40, 30, 24, 0xff000000, 0);
    settle();
    w->toolBar()->selectTool(w->namedTool("measureTool"), true);
    settle();
    auto* panel = w->findChild<MeasureToolProp*>(QStringLiteral("measureProp"));
    // The panel must exist and be visible before the window goes, or no hide event would come and
    // the test would prove nothing.
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->isVisible());
    int refreshes = 0;
    // Connected after the panel has been shown and the events have settled, so the count covers
    // the destruction alone. The counter is declared in this scope and outlives the window, which
    // is reset below.
    QObject::connect(w->document(), &KanvoxDoc::refreshSig, [&](int, int, int, int) { ++refreshes; });
    w.reset();
    EXPECT_GE(refreshes, 1) << "the hidden panel refreshed the document";
}

TEST(Window, DeferredIconNeverSetAfterShutdown)
{
    auto w = makeWindow();
    // Shutdown starts before the event loop has run, while the icon is still waiting to be set;
    // settling then gives the deferred call its chance.
    w->startShutdown();
    settle();
    EXPECT_TRUE(w->windowIcon().isNull());
}

// ---- opening documents --------------------------------------------------------

TEST(Opening, VectorNames)
{
    // Case does not matter and the last suffix decides: a.svg.png is a PNG. A bare svg has no
    // suffix, and epsx merely begins like one.
    struct Case {
        const char* name;
        bool vector;
    } cases[] = {{"a.SVG", true},  {"b.svgz", true},      {"c.Eps", true},  {"d.pdf", true},
                 {"e.PS", true},   {"a.svg.png", false},  {"svg", false},   {"f.epsx", false}};
    for (const Case& c : cases)
        EXPECT_EQ(isVectorFileName(c.name), c.vector) << c.name;
}

TEST(Opening, OverwriteQuestionShowsNameAndMessage)
{
    auto w = makeWindow();
    for (bool ok : {true, false}) {
        // The handler presses Ok in the first round and Cancel in the second; the return value
        // must follow the button.
        ModalAnswerer answerer([ok](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            box->button(ok ? QMessageBox::Ok : QMessageBox::Cancel)->click();
        });
        EXPECT_EQ(w->askOverwriteOk("/some/folder/b.png"), ok);
        ASSERT_EQ(answerer.texts.size(), 1);
        // The box names the file without its folder, on a line above the question.
        EXPECT_EQ(answerer.texts[0], "b.png\nM505");
        EXPECT_EQ(answerer.titles[0], "M9");
    }
}

TEST(Opening, LoadShowsTheImageInTheTitle)
{
    configure({"#FILENAME_PATH_IN_WINDOW_TITLE=0"});
    auto w = makeWindow();
    const QString a = writePng("a.png", 800, 600);
    w->loadDocSlot(a, false);
    ASSERT_TRUE(w->document()->mainLayer);
    EXPECT_EQ(w->windowTitle(), "Dessinova 6.0.3694: a.png  (800x600) 100%");
    // A load also moves the folder in which the next file dialog opens.
    EXPECT_EQ(w->fileDialogFolder(), QFileInfo(a).absolutePath());

    configure({"#FILENAME_PATH_IN_WINDOW_TITLE=1"});
    // A changed setting does not rewrite the title by itself; this call builds it again.
    w->documentChanged(false);
    EXPECT_EQ(w->windowTitle(), "Dessinova 6.0.3694: " + a + "  (800x600) 100%");
    configure({});

    // The percentage is cut, not rounded: 0.999 shows as 99. But 0.29 * 100 is 28.999999999999996
    // in a double, and plain cutting would show 28, so the second case guards against that.
    w->slotShowCaption(0.999, 0.999);
    EXPECT_TRUE(w->windowTitle().endsWith(" 99%"));
    w->slotShowCaption(0.29, 0.29);
    EXPECT_TRUE(w->windowTitle().endsWith(" 29%"));
    // An empty size stands for no picture, and the title falls back to the program's name.
    w->setSizeCaption(QRect(0, 0, 0, 0));
    EXPECT_EQ(w->windowTitle(), "Dessinova 6.0.3694");
}

TEST(Opening, DropsTakeExactlyOneFile)
{
    auto w = makeWindow();
    const QString png = writePng("dropped.png", 30, 20);
    // The drag and drop events keep a pointer to this data and do not own it, so it is declared
    // before them and outlives them.
    QMimeData two;
    two.setUrls({QUrl::fromLocalFile(png), QUrl::fromLocalFile(png)});
    QDragEnterEvent enterTwo(QPoint(5, 5), Qt::CopyAction, &two, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &enterTwo);
    EXPECT_FALSE(enterTwo.isAccepted());
    // A drop is sent even though the drag was refused, since the drop handler has to make the same
    // check itself.
    QDropEvent dropTwo(QPointF(5, 5), Qt::CopyAction, &two, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &dropTwo);
    EXPECT_EQ(w->document()->count, 0);

    QMimeData web;
    // A single address, but not a local file, so there is nothing to open.
    web.setUrls({QUrl("https://example.org/a.png")});
    QDropEvent dropWeb(QPointF(5, 5), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &dropWeb);
    EXPECT_EQ(w->document()->count, 0);

    QMimeData one;
    one.setUrls({QUrl::fromLocalFile(png)});
    QDragEnterEvent enterOne(QPoint(5, 5), Qt::CopyAction, &one, Qt::LeftButton, Qt::NoModifier);
    // Starts from a refused event, so an accepted one afterwards can only be the window's doing.
    enterOne.ignore();
    QApplication::sendEvent(w.get(), &enterOne);
    EXPECT_TRUE(enterOne.isAccepted());
    QDropEvent dropOne(QPointF(5, 5), Qt::CopyAction, &one, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &dropOne);
    ASSERT_EQ(w->document()->count, 1);
    EXPECT_EQ(w->document()->mainLayer->imageWidth(), 30);
}

TEST(Opening, FileDialogsAreTitledByTheirCommand)
{
    auto w = makeWindow();
    const struct {
        const char *action, *title;
    } cases[] = {{"fileOpenAction", "M11"}, {"importAction", "M831"}};
    for (const auto& c : cases) {
        // Without a file name the handler cancels the dialog, so nothing is loaded and the title
        // is the only trace.
        ModalAnswerer answerer(answer());
        w->action(c.action)->trigger();
        EXPECT_EQ(answerer.titles, QStringList{c.title}) << c.action;
    }
}

TEST(Opening, OpenStartsInTheChosenFolderAfterAFailedLoad)
{
    auto w = makeWindow();
    const QString good = writePng("good.png", 40, 30);
    w->loadDocSlot(good, false);
    ASSERT_EQ(w->document()->count, 1);

    const QString folder = tempFolder() + "/broken";
    QDir().mkpath(folder);
    QFile bad(folder + "/bad.png");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not an image at all");
    // Closing writes the buffered bytes out before the window tries to read the file.
    bad.close();

    {
        ModalAnswerer answerer(answer(bad.fileName()));
        w->slotFileOpen();
        // value(0) gives an empty string when no dialog came up, where an index would run past the
        // end of the list.
        EXPECT_EQ(answerer.titles.value(0), "M11");
        EXPECT_TRUE(answerer.texts.join(' ').contains("M512")) << answerer.texts.join('|').toStdString();
    }
    // The failed file still counts as the chosen one, and its folder is kept, while the document
    // below remains the 40 pixel wide one loaded first.
    EXPECT_EQ(w->chosenFile(), bad.fileName());
    EXPECT_EQ(w->fileDialogFolder(), folder);
    ASSERT_EQ(w->document()->count, 1);
    EXPECT_EQ(w->document()->mainLayer->imageWidth(), 40);

    // The next dialog starts there.
    QString startFolder;
    {
        // Notes the folder first and then passes the dialog to the ordinary answer, which cancels
        // it.
        ModalAnswerer answerer([&](QWidget* widget) {
            if (auto* d = qobject_cast<QFileDialog*>(widget))
                startFolder = d->directory().absolutePath();
            answer()(widget);
        });
        w->slotFileOpen();
    }
    EXPECT_EQ(startFolder, folder);
    // Cancelling clears the choice, so the bad file from the first dialog is not kept.
    EXPECT_TRUE(w->chosenFile().isEmpty());
}

TEST(Opening, ASideAtTheLoadersLimitOpensAndOneMoreIsRefused)
{
    auto w = makeWindow();
    // The order matters: the window is shared by both rounds, and the refused second picture must
    // leave the first one in place.
    for (int width : {262140, 262141}) {
        SCOPED_TRACE(width);
        // One row of a bilevel picture: small at any width.
        const QString path = tempFolder() + QStringLiteral("/row%1.png").arg(width);
        QImage row(width, 1, QImage::Format_Mono);
        row.fill(1);
        ASSERT_TRUE(row.save(path, "PNG"));
        ModalAnswerer answerer(answer());
        w->loadDocSlot(path, true);
        if (width == 262140) {
            EXPECT_TRUE(answerer.texts.isEmpty()) << answerer.texts.join('|').toStdString();
            ASSERT_EQ(w->document()->count, 1);
            EXPECT_EQ(w->document()->mainLayer->imageWidth(), 262140);
            EXPECT_EQ(w->document()->mainLayer->imageHeight(), 1);
        } else {
            // The box names the file that was refused, after the general message for a failed
            // load.
            EXPECT_TRUE(answerer.texts.join(' ').contains("M512 : " + path)) << answerer.texts.join('|').toStdString();
            EXPECT_EQ(w->document()->mainLayer->imageWidth(), 262140) << "the open picture stays";
        }
    }
}

TEST(Opening, AStartFileThatCannotOpenIsNamedWithTheReason)
{
    const QString folder = tempFolder() + "/startfiles";
    QDir().mkpath(folder);
    const QString unknown = folder + "/notes.abc";
    QFile f(unknown);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("no loader reads these words at all, whatever the suffix says");
    f.close();
    const QString svg = folder + "/drawing.svg";
    QFile s(svg);
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    s.write("<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>");
    s.close();
    const QString psd = folder + "/layers.psd";
    QFile p(psd);
    ASSERT_TRUE(p.open(QIODevice::WriteOnly));
    // The length is given because the data holds zero bytes; without it the array would end at the
    // first of them.
    p.write(QByteArray("8BPS\0\1\0\0\0\0\0\0\0\3\0\0\0\4\0\0\0\4\0\x08\0\3", 26));
    p.close();
    // Damaged files: cut short, or claiming what their bytes cannot hold.
    const auto put = [&folder](const std::string& name, fixtures::Bytes bytes, size_t keep) {
        const QString path = folder + "/" + QString::fromStdString(name);
        // Keeps at most the given number of bytes. SIZE_MAX therefore means the whole fixture, and
        // a limit beyond the end does not pad the file.
        bytes.resize(std::min(bytes.size(), keep));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        return path;
    };
    const fixtures::Bytes progressive = fixtures::make("progressive.jpg");
    // Two thirds are kept, so the picture begins properly and breaks off in the middle.
    const QString cutProgressive = put("cut-progressive.jpg", progressive, progressive.size() * 2 / 3);
    const QString cutJpeg = put("cut.jpg", fixtures::make("truncated.jpg"), SIZE_MAX);
    const QString cutPng = put("cut.png", fixtures::make("truncated.png"), SIZE_MAX);
    const QString hugeGif = put("huge.gif", fixtures::make("claim-huge.gif"), SIZE_MAX);
    const QString hugePng = put("huge.png", fixtures::make("claim-huge.png"), SIZE_MAX);
    const QString hugeJpeg = put("huge.jpg", fixtures::make("claim-huge-baseline.jpg"), SIZE_MAX);
    // The second column is the converter command set for the round, the third the reason expected
    // under the failure message.
    const struct {
        QString file, converter, reason;
    } cases[] = {
        {folder + "/missing.png", "", "M885"},
        {unknown, "", "M886"},
        {cutProgressive, "", "M887"},
        {cutJpeg, "", "M887"},
        {cutPng, "", "M887"},
        {hugeGif, "", "M887"},
        {hugePng, "", "M887"},
        {hugeJpeg, "", "M887"},
        // The converter these need is named: the one set, or the setting when none is.
        {svg, "/nonexistent/converter -density 72", "M888 /nonexistent/converter"},
        {psd, "", "M888 VECTOR_PREVIEW_COMMAND"},
    };
    // a drawing that draws nothing is refused by the import before the loader tries it
    const QStringList importRefused = {"M512"};
    // As the window reads it itself, and as the program starts: the picture
    // read on a worker while the window is built.
    for (const auto& c : cases)
        for (const bool ahead : {false, true}) {
            SCOPED_TRACE(c.file.toStdString() + (ahead ? " read ahead" : ""));
            configure({"#VECTOR_PREVIEW_COMMAND=" + c.converter});
            // An empty name in the plain rounds means that nothing is read ahead. The object is
            // made before the window, so reading can run while that is built, and it is destroyed
            // after it.
            ImagePreload preload(ahead ? c.file : QString());
            auto w = makeWindow();
            ModalAnswerer answerer(answer());
            w->openStartFile(c.file, &preload);
            // For the SVG two boxes are expected: a bare M512 from the import, then the loader's
            // with file and reason. Other files give just the second. The comparison is exact, so
            // a repeated box fails.
            EXPECT_EQ(answerer.texts, (c.file == svg ? importRefused : QStringList()) +
                                          QStringList({"M512 : " + c.file + "\n" + c.reason}));
            EXPECT_EQ(w->document()->count, 0);
        }
    configure({});
}

// A start file read on a worker while the window is built opens as one the
// window reads itself: title, pixels, colours, the unchanged copy (a
// separate record), undo and the modified flag.
TEST(Opening, AStartFileLoadedAheadOpensAsAPlainStart)
{
    // Blocks of 10 x 10 pixels alternate between two indices: (0, 0) gives 200, (10, 0) gives 7
    // and (10, 10) gives 200 again. With 256 different palette entries a shifted or shortened
    // table would be noticed.
    QImage mapped(30, 20, QImage::Format_Indexed8);
    QVector<QRgb> table;
    for (int i = 0; i < 256; i++)
        table << qRgb(i, 255 - i, i / 3);
    mapped.setColorTable(table);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 30; x++)
            mapped.setPixel(x, y, (x / 10 + y / 10) % 2 ? 7 : 200);
    const QString indexed = tempFolder() + "/ahead8.png";
    ASSERT_TRUE(mapped.save(indexed, "PNG"));
    for (const QString& file : {indexed, writePng("ahead24.png", 40, 30, 0xff129a3c)}) {
        SCOPED_TRACE(file.toStdString());
        // The reference window opens the same file without help; what follows compares the other
        // window with it.
        auto plain = makeWindow();
        plain->openStartFile(file);
        ImagePreload preload(file);
        auto ahead = makeWindow();
        ahead->openStartFile(file, &preload);
        const Layer* a = ahead->document()->mainLayer;
        const Layer* p = plain->document()->mainLayer;
        ASSERT_TRUE(a && p);
        EXPECT_EQ(ahead->windowTitle(), plain->windowTitle());
        // The picture was read without a window at hand, so both buffers must have been handed to
        // this one.
        EXPECT_EQ(a->imageBuf.owner(), ahead.get());
        EXPECT_EQ(a->origBuf.owner(), ahead.get());
        // Separate pixels are essential: if both shared one block, drawing would also change the
        // copy that is meant to stay unchanged.
        EXPECT_NE(a->origBuf.data(), a->imageBuf.data());
        // Both buffers are compared with the same reference, since right after opening the copy
        // and the picture must be equal. Type and sizes are asserted first because the loops below
        // rely on them.
        for (const KanvoxImage* image : {&a->imageBuf, &a->origBuf}) {
            ASSERT_EQ(image->type(), p->imageBuf.type());
            ASSERT_EQ(image->numColors(), p->imageBuf.numColors());
            ASSERT_EQ(image->width(), p->imageBuf.width());
            ASSERT_EQ(image->height(), p->imageBuf.height());
            for (int i = 0; i < image->numColors(); i++)
                EXPECT_EQ(image->color(i), p->imageBuf.color(i)) << i;
            for (int y = 0; y < image->height(); y++)
                ASSERT_EQ(std::memcmp(image->scanLine(y), p->imageBuf.scanLine(y), size_t(image->bytesPerLine())), 0)
                    << y;
            EXPECT_EQ(image->name(), file);
        }
        EXPECT_EQ(ahead->undoStore()->undoStack.size(), plain->undoStore()->undoStack.size());
        EXPECT_EQ(ahead->undoStore()->isChanged(), plain->undoStore()->isChanged());
        EXPECT_FALSE(ahead->undoStore()->isChanged());
    }
}

TEST(Opening, RepeatStaysOnAcrossALoad)
{
    auto w = makeWindow();
    w->loadDocSlot(writePng("r1.png", 20, 20), false);
    w->setRepeatMode(true);
    ASSERT_TRUE(w->document()->mainLayer->useTiles);
    w->loadDocSlot(writePng("r2.png", 16, 12), false);
    // Fetched again after the load instead of keeping a pointer from before it, which need not be
    // valid any more.
    Layer* main = w->document()->mainLayer;
    ASSERT_EQ(main->imageWidth(), 16);
    EXPECT_TRUE(main->useTiles);
}

// ---- settings and accessors -----------------------------------------------------

TEST(Accessors, RepeatAtOneByOneGivesTenByTenTiles)
{
    auto w = makeWindow();
    w->loadDocSlot(writePng("tiles.png", 8, 6), false);
    // The dialog's counts are still at their start values here, and one by one would show no
    // repetition; the switch uses ten by ten instead.
    w->setRepeatMode(true);
    Layer* main = w->document()->mainLayer;
    EXPECT_EQ(main->tilex, 10);
    EXPECT_EQ(main->tiley, 10);
    EXPECT_EQ(main->imageWidth(), 8); // tiling only, no pixels rewritten

    w->drawingInRepeatDialog()->repeatTimesWidth()->setValue(3);
    w->drawingInRepeatDialog()->repeatTimesHeight()->setValue(2);
    // The new counts reach the layer when the mode is set again, even though it is on already.
    w->setRepeatMode(true);
    EXPECT_EQ(main->tilex, 3);
    EXPECT_EQ(main->tiley, 2);
    EXPECT_EQ(main->imageWidth(), 8);

    // Ticked by hand first, so that the check below proves that switching off clears it.
    w->drawingInRepeatDialog()->preview()->setChecked(true);
    w->setRepeatMode(false);
    EXPECT_FALSE(main->useTiles);
    EXPECT_FALSE(w->drawingInRepeatDialog()->preview()->isChecked());
}

TEST(Accessors, RepeatSwitchNeverExpandsTheImage)
{
    auto w = makeWindow();
    w->loadDocSlot(writePng("tiles_new.png", 8, 6), false);
    DrawingInRepeatDlg* dialog = w->drawingInRepeatDialog();
    dialog->repeatTimesWidth()->setValue(3);
    dialog->repeatTimesHeight()->setValue(2);
    // A click rather than setChecked, so that whatever hangs on the button's click runs as for a
    // user.
    dialog->cbNewImage->click();
    ASSERT_TRUE(dialog->cbNewImage->isChecked());
    w->setRepeatMode(true);
    Layer* main = w->document()->mainLayer;
    EXPECT_TRUE(main->useTiles);
    EXPECT_EQ(main->tilex, 3);
    EXPECT_EQ(main->tiley, 2);
    // Had the image been expanded, it would now be 3 * 8 = 24 wide and 2 * 6 = 12 high.
    EXPECT_EQ(main->imageWidth(), 8);
    EXPECT_EQ(main->imageHeight(), 6);
}

TEST(Accessors, MetricUnitsBeforeADocumentOnlyStoreTheSetting)
{
    auto w = makeWindow();
    Ruler* ruler = w->horizontalRulerWidget();
    // Both units are tried against this one style. At least one of them differs from it, so a
    // ruler that followed the setting too early would be caught.
    const int style = ruler->style;
    for (bool metric : {false, true}) {
        w->setMetricUnits(metric);
        EXPECT_EQ(getMetricSystem(), metric);
        EXPECT_EQ(ruler->style, style);
    }
    w->loadDocSlot(writePng("metric.png", 10, 10), false);
    w->setMetricUnits(true);
    EXPECT_EQ(ruler->style, int(Ruler::CM));
    w->setMetricUnits(false);
    EXPECT_EQ(ruler->style, int(Ruler::INCH));
}

TEST(Accessors, FatLinesOnlyForThinLines)
{
    auto w = makeWindow();
    // Wide lines are allowed as soon as one side is a single pixel: 3 x 1 and 1 x 3 pass, 2 x 2
    // does not.
    struct Case {
        QSize size;
        bool fat;
    } cases[] = {{QSize(3, 1), true}, {QSize(1, 3), true}, {QSize(1, 1), true}, {QSize(3, 3), false},
                 {QSize(2, 2), false}};
    for (const Case& c : cases) {
        // The size has to be in place before the switch, which is judged against the current line
        // size.
        w->lineSizeChgSlot(c.size);
        w->setFatLines(true);
        EXPECT_EQ(w->drawEngine()->fatLines, c.fat) << c.size.width() << "x" << c.size.height();
        w->setFatLines(false);
        EXPECT_FALSE(w->drawEngine()->fatLines);
    }
}

TEST(Accessors, AlignLeftTwicePushesHalfOut)
{
    auto w = makeWindow();
    w->loadDocSlot(writePng("align.png", 100, 80), false);
    KanvoxDoc* doc = w->document();
    KanvoxImage piece(w.get());
    // An odd width on purpose, so that halving it shows which way the rest goes.
    piece.create(11, 7, 24);
    ASSERT_TRUE(doc->createNewLayer(piece, nullptr, 30, 20));
    Layer* layer = doc->currentLayer();
    ASSERT_NE(layer, doc->mainLayer);
    // The first call puts the layer flush with the left edge and leaves its height on the picture
    // alone.
    w->alignLayer(0);
    EXPECT_EQ(layer->pos.left(), 0);
    EXPECT_EQ(layer->pos.top(), 20);
    w->alignLayer(0);
    EXPECT_EQ(layer->pos.left(), -5); // (10 + 1) / 2 further out
    w->alignLayer(1);
    // The picture is 100 wide, and a QRect's right side is its last column, hence 99.
    EXPECT_EQ(layer->pos.right(), 99);
    w->alignLayer(1);
    // Six of the eleven columns now lie outside, 100 to 105, and five inside. On the left it was
    // the other way round: five outside and six inside.
    EXPECT_EQ(layer->pos.right(), 99 + 6);
}

TEST(Accessors, SelectionSetRedrawsOnlyOnChange)
{
    auto w = makeWindow();
    w->loadDocSlot(writePng("sel.png", 10, 10), false);
    Layer* main = w->document()->mainLayer;
    w->setLayerInSelectionSet(true, main);
    // Adding the same layer twice must leave one entry, so a single removal empties the set.
    w->setLayerInSelectionSet(true, main);
    EXPECT_EQ(w->layersInSelection().size(), 1u);
    w->setLayerInSelectionSet(false, main);
    EXPECT_TRUE(w->layersInSelection().empty());
}

TEST(Accessors, DeferredCommandsDropAfterShutdown)
{
    for (bool shutdown : {false, true}) {
        auto w = makeWindow();
        w->loadDocSlot(writePng("deferred.png", 10, 10), false);
        // Switched on by hand so that the deferred command has something visible to change.
        w->document()->mainLayer->drawDelimiterLines = true;
        w->scheduleRedrawPendingDraw();
        w->InsRemDlgClose();
        // The commands are queued but have not run yet: shutdown has to come between queuing and
        // settling for the drop to be tested.
        if (shutdown)
            w->startShutdown();
        settle();
        // Without the repeat-delimiter mark the command turns the lines off.
        EXPECT_EQ(w->document()->mainLayer->drawDelimiterLines, shutdown);
    }
}

TEST(Accessors, ObjectsMadeOnFirstUse)
{
    auto w = makeWindow();
    // Two calls must return the same object, not a new one each time.
    EXPECT_EQ(w->imageIO(), w->imageIO());
    EXPECT_EQ(w->viewRenderer(), w->viewRenderer());
    EXPECT_NE(w->imageIO(), nullptr);
}

TEST(Window, OnlyCommonAndSelectOptionsShown)
{
    auto w = makeWindow();
    w->show();
    // The order is checked over all panels, hidden ones included, and separately the names of
    // those visible at the start.
    const QList<QWidget*>& panels = w->penBrushPanel()->panelWidgets();
    QStringList order, shown;
    for (QWidget* p : panels) {
        order << p->objectName();
        if (p->isVisible())
            shown << p->objectName();
    }
    EXPECT_EQ(order, QStringList({"commonProp", "Spray prop.", "stitchProp", "cleanupProp", "brushProp", "fillProp",
                                  "measureProp", "SelectToolProp", "RectToolProp", "CircleToolProp",
                                  "EllipseToolProp", "QuadToolProp", "StraightLineProp", "magicWandProp",
                                  "bezierProp"}));
    EXPECT_EQ(shown, QStringList({"commonProp", "SelectToolProp"}));
    for (QWidget* p : panels)
        EXPECT_EQ(p->parentWidget(), w->penBrushPanel()) << p->objectName().toStdString();
}

TEST(Accessors, ViewTransparencyFollowsTheSelectPanel)
{
    auto w = makeWindow();
    w->loadDocSlot(writePng("blend.png", 10, 10), false);
    KanvoxImage piece(w.get());
    piece.create(4, 4, 24);
    ASSERT_TRUE(w->document()->createNewLayer(piece, nullptr, 1, 1));
    Layer* floating = w->document()->currentLayer();
    // The second mode applies whether or not the layer is selected, as in {0, 3, false} giving 3.
    // The first counts only for a layer in the selection: {2, 0} gives 2 with it and 0 without.
    struct Case {
        int first, second;
        bool inSelection;
        int expected;
    } cases[] = {
        {0, 0, true, 0}, {0, 0, false, 0}, {2, 0, true, 2}, {2, 0, false, 0},
        {0, 3, true, 3}, {0, 3, false, 3}, {3, 3, true, 3}, {3, 3, false, 3},
    };
    for (const Case& c : cases) {
        w->selectOptions()->setTransparencyModes(c.first, c.second);
        w->setLayerInSelectionSet(c.inSelection, floating);
        EXPECT_EQ(w->viewTransparencyMode(floating), c.expected) << c.first << c.second << c.inSelection;
        EXPECT_EQ(w->selectTransparencyMode(), c.second);
    }
}

TEST(Accessors, DrawingAspectGoesToTheDocumentOrNot)
{
    auto w = makeWindow();
    // Equal densities, multipliers 2 and 3: a pixel is 1.5 times as tall.
    w->resizeDialog()->setIntegerView(true);
    // With equal densities just the multipliers matter: the height factor is 3 / 2 = 1.5 against a
    // width of 1.
    w->resizeDialog()->density[0] = w->resizeDialog()->density[1] = 100.0;
    w->resizeDialog()->setPixelSize(2, 3);
    w->commonOptions()->drawAspect()->setChecked(true);
    // Emitted by hand in place of a user's change, since setting the values does not by itself
    // show that the window listens.
    emit w->resizeDialog()->scaleFactorChanged();
    EXPECT_EQ(w->document()->aspectX, 1.0);
    EXPECT_EQ(w->document()->aspectY, 1.5);
    // With the option off the document must go back to square pixels; the 2 to 3 setting in the
    // dialog is still there.
    w->commonOptions()->drawAspect()->setChecked(false);
    emit w->resizeDialog()->scaleFactorChanged();
    EXPECT_EQ(w->document()->aspectX, 1.0);
    EXPECT_EQ(w->document()->aspectY, 1.0);
}

// ---- layer commands of the measure panel -----------------------------------------

// A command that reads the measure panel makes it first, hidden, with its
// start values.
TEST(LayerCommands, ReadingTheMeasurePanelMakesIt)
{
    auto w = makeWindow();
    w->loadDocSlot(writePng("shift.png", 12, 8), false);
    Layer* layer = w->document()->currentLayer();
    ASSERT_NE(layer, nullptr);
    // Guards the point of the test: if the panel existed already, the command would not have to
    // make it.
    ASSERT_EQ(w->findChild<QWidget*>(QStringLiteral("measureProp")), nullptr);
    KanvoxImage& img = layer->imageBuf;
    // Marks the top left pixel by clearing its bytes. The value is read back below and compared
    // with the background, because a mark of the same colour could not be followed.
    std::fill(img.scanLine(0), img.scanLine(0) + img.depth() / 8, uint8_t(0));
    const QRgb mark = img.pixel(0, 0);
    ASSERT_NE(mark, img.pixel(5, 5));
    w->menuActivated(32); // move right with X = 0: one pixel
    auto* panel = w->findChild<MeasureToolProp*>(QStringLiteral("measureProp"));
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isHidden());
    // The accessor must hand out the panel the command made, not build a second one.
    EXPECT_EQ(panel, w->measureOptions());
    EXPECT_EQ(img.pixel(1, 0), mark);
}

TEST(LayerCommands, MoveByAtLeastOnePixelAndSplitNeedsTwoBands)
{
    auto w = makeWindow();
    w->loadDocSlot(writePng("shift.png", 12, 8), false);
    Layer* layer = w->document()->currentLayer();
    ASSERT_NE(layer, nullptr);
    auto* panel = w->measureOptions();
    ASSERT_NE(panel, nullptr);
    KanvoxImage& img = layer->imageBuf;
    const int bytes = img.depth() / 8;
    std::fill(img.scanLine(0), img.scanLine(0) + bytes, uint8_t(0));
    const QRgb mark = img.pixel(0, 0), plain = img.pixel(5, 5);
    ASSERT_NE(mark, plain);

    w->menuActivated(32); // move right with X = 0: one pixel
    EXPECT_EQ(img.pixel(1, 0), mark);
    // The pixel moved away takes the background that wrapped round from the right edge.
    EXPECT_EQ(img.pixel(0, 0), plain);
    panel->xBox->setValue(3);
    // From x = 1 three to the left is -2, and with a width of 12 that comes in again at 10.
    w->menuActivated(31); // move left by 3: the mark wraps round
    EXPECT_EQ(img.pixel(10, 0), mark);

    panel->yBox->setValue(1);
    // A copy with pixels of its own, so comparing after the refused command means something.
    const KanvoxImage before = img.clone();
    {
        // Split rows into one band: refused, with a word on where the value goes.
        ModalAnswerer answerer([](QWidget* box) { static_cast<QDialog*>(box)->accept(); });
        w->menuActivated(27);
        // One box explains the refusal, and the loop below then checks that no pixel moved.
        EXPECT_EQ(answerer.texts.size(), 1);
    }
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ASSERT_EQ(img.pixel(x, y), before.pixel(x, y)) << x << "," << y;
    panel->yBox->setValue(2);
    // Marks row 1 afresh at x = 0. With two bands the eight rows split into 0, 2, 4, 6 and 1, 3,
    // 5, 7, so row 1 lands at 8 / 2 = 4.
    std::fill(img.scanLine(1), img.scanLine(1) + bytes, uint8_t(0));
    w->menuActivated(27); // row 1 goes to the second band's first row
    EXPECT_EQ(img.pixel(0, 4), mark);
}

TEST(Window, StartsWithoutComplaintsOfTheViews)
{
    // Output is caught from before the window is built until after it is destroyed, so complaints
    // on closing count as well.
    testing::internal::CaptureStdout();
    {
        auto w = makeWindow();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get(), 120000));
        // The first resize asks the canvas for a refresh, flushed later.
        KanvoxView* view = w->canvasView();
        // Leaving earlier would miss complaints made while the pending refresh is carried out.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->refreshPending; }, 60000));
        settle();
    }
    // Pushes out what the C library still buffers, so that it is part of the captured text.
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Region refresh"), std::string::npos) << out;
}

TEST(Window, ChoosingAnyToolKeepsTheWindowsSize)
{
    // The panels' heights follow the program's look and its shipped texts.
    struct Restore {
        // The members read the current look when the object is made, so it has to be created
        // before anything is changed. The destructor puts it back even when an ASSERT leaves the
        // test early.
        QString styleName = QApplication::style()->objectName();
        QFont font = QApplication::font();
        QString sheet = qApp->styleSheet();
        ~Restore()
        {
            qApp->setStyleSheet(sheet);
            QApplication::setFont(font);
            QApplication::setStyle(styleName);
            loadTestMessages();
        }
    } restore;
    MessageCatalog::clear();
    // Needs the environment variable to name the source folder; otherwise the path is wrong and
    // the test stops here.
    ASSERT_TRUE(MessageCatalog::loadFile(qEnvironmentVariable("DESSINOVA_SOURCE_DIR") + "/msg/kanvox.eng.msg"));
    applyProgramLook();
    // Some tool may open a dialog when chosen; this closes it so that the loop goes on.
    ModalAnswerer answerer(answer());
    // The size a first start opens with, and one the option panels of many
    // tools are taller than.
    for (int height : {0, 560}) {
        SCOPED_TRACE(height);
        auto w = makeWindow();
        w->loadDocSlot(writePng("tools.png", 40, 30), false);
        if (height)
            w->resize(w->width(), height);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get(), 120000));
        settle();
        // Measured after the window is exposed and settled, so late layout changes at the start
        // are not blamed on a tool.
        const QSize opened = w->size();
        DrawToolBar* bar = w->toolBar();
        // The rectangle first, from the options shown at the start (the
        // selection's stay), then every tool in the bar's order.
        const int rectangle = bar->tools.indexOf(w->namedTool("rectTool"));
        ASSERT_GE(rectangle, 0);
        // One index is used for tools and buttons alike, so both lists must run in step.
        ASSERT_EQ(bar->tools.size(), bar->buttons.size());
        QList<int> order{rectangle};
        for (int i = 0; i < bar->buttons.size(); ++i)
            order << i;
        for (int i : order) {
            QAbstractButton* button = bar->buttons[i];
            SCOPED_TRACE(button->toolTip().toStdString());
            if (!button->isEnabled())
                continue;
            QTest::mouseClick(button, Qt::LeftButton);
            settle();
            EXPECT_EQ(w->size(), opened);
            // A minimum height above the opened one would force the window to grow at a later
            // layout, even if its size still looks right now.
            EXPECT_LE(w->minimumSizeHint().height(), opened.height());
        }
    }
}

// The tool panel's scroll area is made with the panel; Tab still reaches it
// after the panel's own widgets, in the order they were made.
TEST(Window, TabReachesThePanelScrollAfterThePanelWidgets)
{
    auto w = makeWindow();
    QWidget* panel = w->toolPanelWidget();
    // A scroll area keeps its content inside a viewport, so it is the panel's grandparent. The
    // check in between avoids asking a missing parent.
    auto* scroll = qobject_cast<QScrollArea*>(panel->parentWidget() ? panel->parentWidget()->parentWidget() : nullptr);
    ASSERT_NE(scroll, nullptr);
    QList<QWidget*> order;
    // The focus chain is a ring: it starts after the window and ends on coming back to it. Widgets
    // that take no focus are left out, as Tab skips them.
    for (QWidget* f = w->nextInFocusChain(); f && f != w.get(); f = f->nextInFocusChain())
        if (f->focusPolicy() != Qt::NoFocus)
            order << f;
    const int scrollAt = order.indexOf(scroll);
    ASSERT_GE(scrollAt, 0);
    int before = 0;
    for (QWidget* inTabs : w->toolTabWidget()->findChildren<QWidget*>())
        if (inTabs->focusPolicy() != Qt::NoFocus && order.contains(inTabs)) {
            EXPECT_LT(order.indexOf(inTabs), scrollAt) << inTabs->objectName().toStdString();
            ++before;
        }
    // Without this the loop above would also pass when no widget of the tabs was found in the
    // chain.
    EXPECT_GT(before, 0);
}
