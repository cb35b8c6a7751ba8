/*
 * Drives saving, loading and importing through the document, with files in a temporary folder and
 * a window double in place of the file dialogs. A test sets the double's answers first, runs the
 * operation, and then compares the file written, the document's layers and names, the dialogs and
 * warnings shown, and the recent-file list. Saves work on a flattened or filled copy, so the tests
 * also check that the layers keep their own pixels.
 */
#include <algorithm>
#include "DocOpsUtil.h"

#include "core/ConfigFile.h"
#include "document/KanvoxDoc.h"
#include "files/ImageFiles.h"
#include "image/MaskUtils.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

using namespace doctest;
using namespace docops;

namespace {

using Lines = std::vector<std::string>;
using Recent = std::vector<std::pair<std::string, int>>;

// qRgb sets the alpha byte to 0xff, so pixels are compared with these through rgbAt.
const QRgb white = qRgb(255, 255, 255), red = qRgb(200, 0, 0), blue = qRgb(0, 0, 200);

QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

struct Doc {
    OpsWindow win;
    KanvoxDoc doc{&win};
    SignalLog log{doc};
    testsupport::TempDir dir;
    Doc()
    {
        ensureApp();
        loadOpsMessages();
        recordRecentFilesHere();
        // The format is a program-wide setting that a save with another filter changes, so each
        // test starts again from png.
        setImageFormat(QStringLiteral("png"));
    }
    QString path(const std::string &name) const { return q(dir.file(name)); }
    Layer *add(const KanvoxImage &img, int x = 0, int y = 0, const QImage *mask = nullptr)
    {
        EXPECT_TRUE(doc.createNewLayer(img, mask, x, y));
        return doc.currentLayer();
    }
    // Main layer of white with a red layer at (1, 1) and a hidden blue one
    // at (3, 1).
    void threeLayers()
    {
        // The red layer covers columns 1 and 2, the hidden blue one columns 3 and 4, both in rows
        // 1 and 2. They do not overlap, so one pixel in each tells whether it was drawn. Clearing
        // the log drops the signals of the setup.
        add(rgbImage(6, 4, white));
        add(rgbImage(2, 2, red), 1, 1);
        add(rgbImage(2, 2, blue), 3, 1)->hidden = true;
        log.clear();
    }
    QString writeFile(const std::string &name, const KanvoxImage &img)
    {
        // Goes straight to the image writer, past the document, so a file prepared here does not
        // show up in the recent-file list.
        KanvoxImage copy = img.clone();
        EXPECT_TRUE(saveImageFile(copy, path(name)));
        return path(name);
    }
};

KanvoxImage load(const QString &path)
{
    KanvoxImage img;
    EXPECT_TRUE(loadImageFile(img, path, true)) << path.toStdString();
    return img;
}

// Opaque colour of a pixel.
QRgb rgbAt(const KanvoxImage &img, int x, int y)
{
    return img.pixel(x, y) | 0xff000000u;
}

} // namespace

// Writing into a folder that cannot be made (a file stands where it should
// be) fails with message 509, the file and why, and the document keeps all
// three layers.
TEST(DocFiles, FailedSaveKeepsEveryLayer)
{
    enum Way { Save, SaveAs, FlattenAndSave };
    for (Way way : {Save, SaveAs, FlattenAndSave}) {
        SCOPED_TRACE(way);
        Doc d;
        // A plain file takes the name the folder would need, so neither the folder nor design.png
        // inside it can be made.
        ASSERT_TRUE(testsupport::writeFile(d.dir.file("blocker"), std::string("not a folder")));
        const QString target = d.path("blocker/design.png");
        d.threeLayers();
        d.doc.mainLayer->filename = target;
        // Starts with a value, so the check below shows that a failed saveDoc empties it.
        QString saved = QStringLiteral("old");
        bool ok;
        if (way == FlattenAndSave) {
            ok = d.doc.flattenAndSave(target);
        } else {
            // Save takes the name from the main layer; only SaveAs needs the dialog's answer.
            d.win.answer = target;
            ok = d.doc.saveDoc(way == SaveAs, saved);
            EXPECT_TRUE(saved.isEmpty());
        }
        EXPECT_FALSE(ok);
        // The entry reads title, text and button. The text is message 509, the path and the
        // reason, each on its own line.
        EXPECT_EQ(d.win.warnings, (Lines{"TITLE|SAVEFAIL\n" + target.toStdString() + "\nNOTAFOLDER|OK"}));
        EXPECT_EQ(d.doc.count, 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_NE(d.doc.layers[i], nullptr);
        EXPECT_EQ(d.doc.mainLayer->filename, target);
        EXPECT_TRUE(recentFiles().empty());
        EXPECT_FALSE(QFile::exists(target));
    }
}

TEST(DocFiles, SaveWritesAFlattenedCopyOfTheVisibleLayers)
{
    Doc d;
    d.threeLayers();
    Layer *main = d.doc.mainLayer;
    // Drawn into the working image alone: the saved file has to show it, and the committed image
    // must still be white there afterwards.
    main->imageBuf.setPixel(0, 0, qRgb(0, 90, 0)); // drawn, not committed
    const QString target = d.path("design.png");
    main->filename = target;
    QString saved;
    ASSERT_TRUE(d.doc.saveDoc(false, saved));
    EXPECT_EQ(saved, target);
    EXPECT_TRUE(d.win.dialogs.empty());
    EXPECT_TRUE(d.win.overwriteAsked.empty());
    const KanvoxImage file = load(target);
    EXPECT_EQ(rgbAt(file, 1, 1), red);
    EXPECT_EQ(rgbAt(file, 3, 1), white); // the hidden layer is not in it
    EXPECT_EQ(rgbAt(file, 0, 0), qRgb(0, 90, 0));
    // The document is as it was.
    EXPECT_EQ(d.doc.count, 3);
    // The flattening is done on a copy, so the red layer's pixels must not turn up in the main
    // layer.
    EXPECT_EQ(rgbAt(main->imageBuf, 1, 1), white);
    EXPECT_EQ(rgbAt(main->origBuf, 0, 0), white); // a known name asks nothing and commits nothing
    EXPECT_EQ(main->filename, target);
    // Saves go into list 0; a document load is recorded in list 1.
    EXPECT_EQ(recentFiles(), (Recent{{target.toStdString(), 0}}));
    EXPECT_TRUE(d.log.lines.empty());
}

TEST(DocFiles, SaveAsTakesATypedWriterSuffixElseTheFilters)
{
    struct Case {
        const char *typed, *filter, *written;
        bool indexed;
    } cases[] = {
        // A suffix a writer knows decides, whatever the filter.
        {"pattern.PNG", "GIF files (*.gif)", "pattern.PNG", true},
        {"pattern.tiff", "PNG files (*.png)", "pattern.tiff", false},
        {"pattern.jpg", "PNG files (*.png)", "pattern.jpg", false},
        {"pattern.bmp", "WebP files (*.webp)", "pattern.bmp", false},
        // Without one, the filter's.
        {"pattern", "TIFF files (*.tif *.tiff)", "pattern.tif", false},
        {"a.b", "PNG files (*.png)", "a.b.png", false},
        // An indexed image is never written as JPEG.
        {"design.jpg", "JPEG files (*.jpg *.jpeg)", "design.png", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        Doc d;
        // The kind of image decides which formats are possible, so the indexed flag matters as
        // much as the name does. In "a.b" the ending names no writer, so it stays part of the name
        // and the filter's suffix is added.
        d.add(c.indexed ? indexedImage(4, 4, {red, blue}) : rgbImage(4, 4, red));
        d.win.answer = d.path(c.typed);
        d.win.answerFilter = QString::fromLatin1(c.filter);
        QString saved;
        ASSERT_TRUE(d.doc.saveDoc(true, saved));
        EXPECT_EQ(saved.toStdString(), d.path(c.written).toStdString());
        EXPECT_TRUE(QFile::exists(saved));
        // The document goes by the name that was really written, which may differ from the typed
        // one, as with design.jpg saved as design.png.
        EXPECT_EQ(d.doc.mainLayer->filename, saved);
        // An untitled document offers the window's document name.
        EXPECT_EQ(d.win.dialogs, (Lines{"SAVEDOC||untitled.png|PNG files (*.png)"}));
        EXPECT_TRUE(d.doc.mainLayer->origBuf == d.doc.mainLayer->imageBuf);
        EXPECT_EQ(recentFiles(), (Recent{{saved.toStdString(), 0}}));
    }
}

TEST(DocFiles, SaveAsRemembersTheFilterForTheNextDialog)
{
    struct Case {
        const char *chosen, *setting, *next;
    } cases[] = {
        {"TIFF files (*.tif *.tiff)", "tif", "TIFF files (*.tif *.tiff)"},
        {"GIF files (*.gif)", "gif", "GIF files (*.gif)"},
        {"JPEG files (*.jpg *.jpeg)", "jpe", "JPEG files (*.jpg *.jpeg)"},
        {"WebP files (*.webp)", "web", "WebP files (*.webp)"},
        {"BMP files (*.bmp)", "bmp", "BMP files (*.bmp)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chosen);
        Doc d;
        d.add(rgbImage(2, 2, red));
        // The name has no suffix, so the chosen filter decides the format.
        d.win.answer = d.path("p");
        d.win.answerFilter = QString::fromLatin1(c.chosen);
        QString saved;
        ASSERT_TRUE(d.doc.saveDoc(true, saved));
        const std::string written = QFileInfo(saved).fileName().toStdString();
        // The stored setting matches the first three letters of the filter's label in lower case,
        // so "JPEG files" leaves "jpe" and not "jpg". preselectedSaveFilter has to find the full
        // filter again from this short form.
        EXPECT_EQ(getImageFormat(), QString::fromLatin1(c.setting));
        EXPECT_EQ(KanvoxDoc::preselectedSaveFilter(), QString::fromLatin1(c.next));
        d.win.dialogs.clear();
        // An empty answer stands for a cancelled dialog, and saveDoc then returns false.
        d.win.answer.clear();
        EXPECT_FALSE(d.doc.saveDoc(true, saved)); // cancelled
        ASSERT_EQ(d.win.dialogs.size(), 1u);
        // The entry holds title, folder, name and filter. The last character of the folder's path
        // is cut off because the dialog gets the folder without the closing separator. Folder and
        // name come from the file saved just before.
        EXPECT_EQ(d.win.dialogs[0], "SAVEDOC|" + d.dir.path().substr(0, d.dir.path().size() - 1) + "|" + written + "|" +
                                        c.next);
    }
}

TEST(DocFiles, FilterListsOfferEachFormatOnce)
{
    // The list depends on what a format can hold: RGB images are not offered GIF, images with
    // alpha lose JPEG and BMP, and indexed ones lose JPEG and WebP. An empty image gets the
    // indexed list.
    EXPECT_EQ(KanvoxDoc::documentSaveFilters(TRUE_COL),
              QStringLiteral("PNG files (*.png);;JPEG files (*.jpg *.jpeg);;WebP files (*.webp);;TIFF files (*.tif "
                             "*.tiff);;BMP files (*.bmp)"));
    EXPECT_EQ(KanvoxDoc::documentSaveFilters(RGBA),
              QStringLiteral("PNG files (*.png);;WebP files (*.webp);;TIFF files (*.tif *.tiff)"));
    EXPECT_EQ(KanvoxDoc::documentSaveFilters(CMAP),
              QStringLiteral("PNG files (*.png);;GIF files (*.gif);;TIFF files (*.tif *.tiff);;BMP files (*.bmp)"));
    EXPECT_EQ(KanvoxDoc::documentSaveFilters(EMPTY), KanvoxDoc::documentSaveFilters(CMAP));
    for (int type : {int(CMAP), int(TRUE_COL), int(RGBA)})
        EXPECT_EQ(KanvoxDoc::layerSaveFilters(type), KanvoxDoc::documentSaveFilters(type));
    // An unknown format comes back in upper case instead of as a filter. The setting stays after
    // this test, and the Doc constructor puts png back.
    setImageFormat(QStringLiteral("xyz"));
    EXPECT_EQ(KanvoxDoc::preselectedSaveFilter(), QStringLiteral("XYZ"));
}

TEST(DocFiles, SuffixRules)
{
    struct Case {
        const char *name;
        int type;
        const char *fixed;
        bool changed;
    } cases[] = {
        {"a", TRUE_COL, "a.png", true},
        {"a.b", TRUE_COL, "a.b.png", true},
        {"dir.v2/name", TRUE_COL, "dir.v2/name.png", true},
        {"x.jpeg", TRUE_COL, "x.jpeg", false},
        {"x.jpeg", CMAP, "x.png", true},
        {"x.WEBP", CMAP, "x.png", true},
        {"x.gif", CMAP, "x.gif", false},
        {"/tmp/kanvoxBrushes_me/brush1", TRUE_COL, "/tmp/kanvoxBrushes_me/brush1", true},
    };
    for (const Case &c : cases) {
        QString n = QString::fromLatin1(c.name);
        // An ending that no writer knows is kept and added to ("a.b" gives "a.b.png"), while a
        // known one that does not suit the image is replaced ("x.jpeg" gives "x.png" for an
        // indexed image). A dot in a folder name is no suffix. For the brush path the result is
        // true although the name stays, so true does not prove a new name.
        EXPECT_EQ(KanvoxDoc::fixSaveSuffix(n, c.type), c.changed) << c.name;
        EXPECT_EQ(n, QString::fromLatin1(c.fixed)) << c.name;
    }
    struct FilterCase {
        const char *name, *filter, *result;
    } filters[] = {
        // A typed suffix that a writer knows stays, whatever the filter.
        {"p.PNG", "GIF files (*.gif)", "p.PNG"},   {"p.jpeg", "BMP files (*.bmp)", "p.jpeg"},
        {"p.tiff", "PNG files (*.png)", "p.tiff"}, {"x.gif", "PNG files (*.png)", "x.gif"},
        {"p.Webp", "JPEG files (*.jpg *.jpeg)", "p.Webp"},
        // Without one the filter decides (PNG's own suffix comes later).
        {"p.txt", "TIFF files (*.tif *.tiff)", "p.txt.tif"}, {"p", "GIF files (*.gif)", "p.gif"},
        {"p", "PNG files (*.png)", "p"},
    };
    for (const FilterCase &c : filters) {
        QString n = QString::fromLatin1(c.name);
        // The filter's first suffix is added, so "p.txt" becomes "p.txt.tif" with the TIFF filter.
        KanvoxDoc::applyFilterSuffix(n, QString::fromLatin1(c.filter));
        EXPECT_EQ(n, QString::fromLatin1(c.result)) << c.name;
    }
}

TEST(DocFiles, IndexedJpegNameAsksBeforeOverwritingThePng)
{
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok);
        Doc d;
        const QString png = d.writeFile("design.png", rgbImage(1, 1, blue));
        // The whole file is kept, so a refusal can be checked byte for byte.
        const std::vector<unsigned char> before = testsupport::readFile(png.toStdString());
        d.add(indexedImage(3, 3, {red, white}));
        d.doc.mainLayer->filename = d.path("design.jpg");
        d.win.overwriteOk = ok;
        QString saved;
        EXPECT_EQ(d.doc.saveDoc(false, saved), ok);
        EXPECT_TRUE(d.win.dialogs.empty());
        // An indexed image cannot go into design.jpg, so the name changes to design.png. That name
        // was not picked in a dialog, so the existing file may be replaced only after a yes. A
        // plain save under the layer's own name asks nothing.
        EXPECT_EQ(d.win.overwriteAsked, (std::vector<std::string>{png.toStdString()}));
        EXPECT_FALSE(QFile::exists(d.path("design.jpg")));
        if (ok) {
            EXPECT_EQ(d.doc.mainLayer->filename, png);
            EXPECT_EQ(rgbAt(load(png), 0, 0), red);
        } else {
            // After a refusal the layer keeps its old name too, not the one it would have been
            // given.
            EXPECT_EQ(d.doc.mainLayer->filename, d.path("design.jpg"));
            EXPECT_EQ(testsupport::readFile(png.toStdString()), before);
        }
    }
}

TEST(DocFiles, LoadDocReplacesTheDocumentOnlyOnSuccess)
{
    Doc d;
    d.add(rgbImage(4, 4, white));
    d.add(rgbImage(1, 1, red), 1, 1);
    d.log.clear();
    const QString missing = d.path("missing.png");
    EXPECT_FALSE(d.doc.loadDoc(missing, false, false));
    EXPECT_EQ(d.win.warnings, (Lines{"TITLE|LOADFAIL : " + missing.toStdString() + "|OK"}));
    // The second argument silences the warning, so the count stays at 1 from the call before.
    EXPECT_FALSE(d.doc.loadDoc(missing, true, false));
    EXPECT_EQ(d.win.warnings.size(), 1u); // quiet
    EXPECT_EQ(d.doc.count, 2);
    // No signal at all: the file is read before the old layers are given up, so a failed load
    // leaves the document untouched.
    EXPECT_TRUE(d.log.lines.empty());

    const QString file = d.writeFile("pattern.png", rgbImage(5, 3, blue));
    ASSERT_TRUE(d.doc.loadDoc(file, false, false));
    // The deletions are announced while the layers can still be looked up, hence L0 and L1.
    // newDocSig comes last, when the new main layer is already in place.
    EXPECT_EQ(d.log.lines, (Lines{"beforeFreeLayers", "beforeDeleteLayer L0", "beforeDeleteLayer L1", "newLayerSig L0",
                                  "layerChanged L0", "newDocSig"}));
    EXPECT_EQ(d.doc.count, 1);
    EXPECT_EQ(d.doc.currentIndex, 0);
    Layer *m = d.doc.mainLayer;
    EXPECT_EQ(m->type, MainLayer);
    EXPECT_EQ(m->filename, file);
    EXPECT_EQ(m->pos, QRect(0, 0, 5, 3));
    EXPECT_TRUE(m->valid);
    EXPECT_EQ(rgbAt(m->imageBuf, 4, 2), blue);
    EXPECT_EQ(recentFiles(), (Recent{{file.toStdString(), 1}}));
}

TEST(DocFiles, PreviewsAndRepeatImagesAreNotRecorded)
{
    Doc d;
    const QString file = d.writeFile("a.png", rgbImage(2, 2, red));
    const QString repeat = d.writeFile("repeatDraw.png", rgbImage(2, 2, red));
    // Loaded as a preview, which must not reach the recent-file list.
    ASSERT_TRUE(d.doc.loadDoc(file, true, true, false));
    // The arguments are those of an ordinary load, which would be recorded, so here it is the
    // file's name that keeps it out.
    ASSERT_TRUE(d.doc.loadDoc(repeat, false, false));
    EXPECT_TRUE(recentFiles().empty());
}

TEST(DocFiles, LoadLayerFile)
{
    Doc d;
    const QString file = d.writeFile("motif.png", rgbImage(3, 2, red));
    // A layer needs a main layer beneath it, so an empty document refuses the file.
    EXPECT_FALSE(d.doc.loadLayerFile(file)); // empty document
    d.add(rgbImage(8, 8, white));
    d.log.clear();
    ASSERT_TRUE(d.doc.loadLayerFile(file));
    EXPECT_EQ(d.log.lines, (Lines{"newLayerSig L1", "layerChanged L1"}));
    Layer *l = d.doc.currentLayer();
    EXPECT_EQ(d.doc.currentIndex, 1);
    EXPECT_EQ(l->type, ImageLayer);
    EXPECT_EQ(l->pos, QRect(0, 0, 3, 2));
    EXPECT_EQ(l->filename, file);
    EXPECT_EQ(l->name, QStringLiteral("motif.png"));

    d.log.clear();
    const QString missing = d.path("none.png");
    EXPECT_FALSE(d.doc.loadLayerFile(missing));
    EXPECT_EQ(d.win.warnings, (Lines{"TITLE|LOADFAIL : " + missing.toStdString() + "|OK"}));
    // The layer is made before the file is read and dropped when that fails. It was never in the
    // document's list, so the log cannot number it, and slot 2 stays null.
    EXPECT_EQ(d.log.lines, (Lines{"beforeDeleteLayer L?"}));
    EXPECT_EQ(d.doc.count, 2);
    EXPECT_EQ(d.doc.currentIndex, 1);
    EXPECT_EQ(d.doc.layers[2], nullptr);

    // Fills the document to its limit. One more file is then refused without a warning or a
    // signal.
    while (d.doc.count < KanvoxDoc::maxLayers)
        d.add(rgbImage(1, 1, red));
    d.log.clear();
    d.win.warnings.clear();
    EXPECT_FALSE(d.doc.loadLayerFile(file));
    EXPECT_TRUE(d.log.lines.empty());
    EXPECT_TRUE(d.win.warnings.empty());
    // The wait cursor has to be taken back on the failing paths as well, or it would stay on the
    // screen.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// A loaded indexed layer whose border is mostly its corner colour gets that
// colour marked transparent; an RGB layer marks nothing.
TEST(DocFiles, LoadedLayerMarksItsBorderColourTransparent)
{
    Doc d;
    d.add(rgbImage(8, 8, white));
    KanvoxImage motif = indexedImage(5, 5, {white, red});
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            motif.setPixel(x, y, x == 0 || y == 0 || x == 4 || y == 4 ? 0 : 1);
    ASSERT_TRUE(d.doc.loadLayerFile(d.writeFile("framed.png", motif)));
    Layer *l = d.doc.currentLayer();
    // The indexes are read from the loaded image, because a trip through a file may number the
    // colours differently.
    const int corner = l->imageBuf.scanLine(0)[0], centre = l->imageBuf.scanLine(2)[2];
    EXPECT_TRUE(l->transColors[corner]);
    EXPECT_FALSE(l->transColors[centre]);

    ASSERT_TRUE(d.doc.loadLayerFile(d.writeFile("plain.png", rgbImage(5, 5, red))));
    l = d.doc.currentLayer();
    // The RGB layer has no table entry to mark, so the whole array must be free of marks.
    EXPECT_EQ(std::count(std::begin(l->transColors), std::end(l->transColors), 1), 0);
}

TEST(DocFiles, ImportFromPixmaps)
{
    Doc d;
    // The name is the imported file's.
    ASSERT_TRUE(testsupport::writeFile(d.dir.file("page.pdf"), std::string("%PDF")));
    const QString name = d.path("page.pdf");
    QImage qi(4, 3, QImage::Format_RGB32);
    qi.fill(QColor(0, 0, 200));
    ASSERT_TRUE(d.doc.importDoc(QPixmap::fromImage(qi), name));
    EXPECT_EQ(d.doc.mainLayer->filename, name);
    EXPECT_EQ(d.doc.mainLayer->pos, QRect(0, 0, 4, 3));
    EXPECT_EQ(rgbAt(d.doc.mainLayer->imageBuf, 3, 2), blue);
    ASSERT_TRUE(d.doc.importLayer(QPixmap::fromImage(qi), name));
    EXPECT_EQ(d.doc.count, 2);
    EXPECT_EQ(d.doc.currentLayer()->type, ImageLayer);
    // No file has this name, so the import fails with a warning although the pixmap is good, and
    // the document keeps its two layers.
    EXPECT_FALSE(d.doc.importLayer(QPixmap::fromImage(qi), QStringLiteral("gone")));
    EXPECT_EQ(d.win.warnings, (Lines{"TITLE|LOADFAIL : gone|OK"}));
    EXPECT_EQ(d.doc.count, 2);
    EXPECT_TRUE(recentFiles().empty());
}

TEST(DocFiles, LayerSaveShowsTheBackgroundOutsideTheMask)
{
    Doc d;
    d.add(rgbImage(10, 10, white));
    // Only the middle 2 x 2 pixels of the 4 x 4 mask are set, so the saved file needs the
    // background colour in the 12 pixels around them.
    QImage mask = newMonoMask(4, 4);
    mask.fill(0);
    for (int y = 1; y < 3; ++y)
        for (int x = 1; x < 3; ++x)
            mask.setPixel(x, y, 1);
    Layer *l = d.add(rgbImage(4, 4, red), 2, 2, &mask);
    ASSERT_TRUE(l->useMask);
    // Full blue, unlike the blue constant with its 200, so the background cannot be taken for
    // another colour of these tests.
    l->bgCol = qRgb(0, 0, 255);
    const KanvoxImage before = l->origBuf.clone();
    d.win.answer = d.path("layer.bmp");
    d.win.answerFilter = QStringLiteral("BMP files (*.bmp)");
    d.doc.saveCurrentLayer();
    EXPECT_EQ(d.win.dialogs, (Lines{"SAVELAYER|||PNG files (*.png)"}));
    const KanvoxImage file = load(d.path("layer.bmp"));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(rgbAt(file, x, y), (x >= 1 && x < 3 && y >= 1 && y < 3) ? red : qRgb(0, 0, 255))
                << x << "," << y;
    // The background is filled into a copy; the layer still has its red pixels beneath the mask.
    EXPECT_TRUE(l->origBuf == before);
    EXPECT_EQ(l->filename, d.path("layer.bmp"));
    EXPECT_EQ(recentFiles(), (Recent{{d.path("layer.bmp").toStdString(), 0}}));
    EXPECT_EQ(d.doc.count, 2);
}

TEST(DocFiles, IndexedLayerSaveFillsWithARealBackgroundEntry)
{
    Doc d;
    d.add(indexedImage(3, 1, {red, white, blue}));
    Layer *l = d.doc.currentLayer();
    l->transColors[1] = 1;
    // This colour is not in the layer's table, so the saved copy needs an entry for it. Pixel 1
    // has the transparent index 1 and must come out in this colour.
    l->bgCol = qRgb(1, 2, 3);
    d.win.answer = d.path("layer.png");
    d.doc.saveCurrentLayer();
    KanvoxImage file;
    ASSERT_TRUE(loadImageFile(file, d.path("layer.png"), true));
    ASSERT_EQ(file.type(), CMAP);
    EXPECT_EQ(rgbAt(file, 0, 0), red);
    EXPECT_EQ(rgbAt(file, 1, 0), qRgb(1, 2, 3)); // transparent: the background
    EXPECT_EQ(rgbAt(file, 2, 0), blue);
    // The added entry belongs to the copy: the layer still has three colours.
    EXPECT_EQ(l->origBuf.numColors(), 3);
}

TEST(DocFiles, LayerSaveRefusals)
{
    Doc d;
    d.doc.saveCurrentLayer(); // no layer: the warning at once
    // Without a layer the warning names no file, and no dialog opens.
    EXPECT_EQ(d.win.warnings, (Lines{"TITLE|SAVEFAIL|OK"}));
    EXPECT_TRUE(d.win.dialogs.empty());
    d.add(rgbImage(2, 2, red));
    d.doc.saveCurrentLayer(); // cancelled
    EXPECT_EQ(d.win.dialogs.size(), 1u);
    const QString existing = d.writeFile("there.png", rgbImage(1, 1, blue));
    d.win.answer = existing;
    d.win.overwriteOk = false;
    d.doc.saveCurrentLayer();
    EXPECT_EQ(d.win.overwriteAsked, (std::vector<std::string>{existing.toStdString()}));
    EXPECT_EQ(rgbAt(load(existing), 0, 0), blue);
    // Neither the cancelled dialog nor the refused overwriting is an error, so the one warning is
    // still the first.
    EXPECT_EQ(d.win.warnings.size(), 1u);
}
