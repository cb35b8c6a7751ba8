// Importing vector files: SVG, compressed SVG, PDF, PostScript and EPS
// become raster pages, the document or new layers of it.
#include "mainwindow/KanvoxApp.h"

#include "core/MessageCatalog.h"
#include "core/WaitCursor.h"
#include "tools/DialogResize.h"
#include "document/KanvoxDoc.h"
#include "files/PsLoader.h"
#include "files/ui/ImportPDFDialog.h"
#include "files/ui/ImportPSDialog.h"
#include "files/ui/ImportSVGDialog.h"
#include "mainwindow/VectorImport.h"
#include "panels/PenBrushUtil.h"
#include "tools/DrawToolBar.h"
#include "tools/LayerMoveTool.h"
#include "tools/SelectTool.h"
#include "view/KanvoxView.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPair>

#include <algorithm>
#include <climits>
#include <memory>

namespace vectorimport {

bool pageSizeAllowed(qint64 width, qint64 height)
{
    // The sides are tested before the multiplication, so the product below stays within qint64
    // whatever the user typed.
    if (width < 1 || height < 1 || width > maxPageSide || height > maxPageSide)
        return false;
    // QImage keeps a page of 32-bit pixels in one block addressed by int
    return width * height * 4 <= qint64(INT_MAX);
}

} // namespace vectorimport

namespace {

using namespace vectorimport;

QString fileLabel(const QString& path)
{
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole path.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

void warnImportFailed(QWidget* parent)
{
    QMessageBox::warning(parent, getMessage(9), getMessage(512), QMessageBox::Ok);
}

// A reader module (its message) could not be loaded: the file and why.
void warnReaderMissing(QWidget* parent, const QString& path, int reader, const QString& why)
{
    QMessageBox::warning(parent, getMessage(9),
                         QStringLiteral("%1 : %2\n%3: %4").arg(getMessage(512), path, getMessage(reader), why),
                         QMessageBox::Ok);
}

// A document opened through its reader module (the first open loads it)
// under a wait cursor; null after the warning when it cannot be opened.
template <class Document>
std::unique_ptr<Document> openWithReader(QWidget* parent, const QString& path, int readerMessage)
{
    QString readerError;
    std::unique_ptr<Document> document;
    {
        // The block ends the wait cursor before a warning box can open below.
        WaitCursor wait;
        document = Document::openFile(path, &readerError);
    }
    if (!document) {
        // A filled readerError means that the reader module itself failed; an empty one means that
        // the module ran but could not open this file.
        if (!readerError.isEmpty())
            warnReaderMissing(parent, path, readerMessage, readerError);
        else
            warnImportFailed(parent);
    }
    return document;
}

// A page brought to the size the user typed, when it has another.
QImage toTypedSize(const QImage& page, const QSize& typed)
{
    // A page that already has the size is returned untouched, which spares it the blur of a
    // needless resampling. Otherwise the proportions are ignored, so the result has exactly the
    // typed size.
    if (page.size() == typed)
        return page;
    return page.scaled(typed, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The chosen pages (sorted, from 0) as runs of consecutive pages: first
// and last of each, from 1.
QList<QPair<int, int>> pageRuns(const QList<int>& sorted)
{
    QList<QPair<int, int>> runs;
    for (int number : sorted) {
        // The end of a run counts from 1 and number from 0, so they are equal just when number is
        // the next page. The list 0, 1, 2, 5 gives (1,1), grown to (1,2) and (1,3), then a new run
        // (6,6). A repeated number matches neither branch and is skipped.
        if (!runs.isEmpty() && runs.last().second == number)
            runs.last().second = number + 1;
        else if (runs.isEmpty() || runs.last().second < number)
            runs.append({number + 1, number + 1});
    }
    return runs;
}

void deleteAll(QList<QPixmap*>& pages)
{
    // The list owns its pixmaps. Clearing it afterwards keeps the dead pointers from being used or
    // deleted again.
    qDeleteAll(pages);
    pages.clear();
}

} // namespace

// Each file kind has a branch that asks the user in a dialog and fills pages with pixmaps owned by
// that list. The common end hands them to placeImportedPages, which deletes them. A cancelled
// dialog or a failure returns before the document is touched.
void KanvoxApp::importDocSlot(const QString& path, bool asLayers)
{
    if (refusedAsIrregularFile(path))
        return;
    // Done before any dialog opens, so the action stays unchecked even when the user cancels the
    // import.
    if (fileSaveContinuousAction)
        fileSaveContinuousAction->setChecked(false);
    // Resolutions are in thousandths of a dot per inch, so 72 dpi is 72000. These starting values
    // are applied only if a branch sets resolutionFromImport, and such a branch replaces them
    // first.
    int xRes = 100000, yRes = 100000;
    bool resolutionFromImport = false;
    QList<QPixmap*> pages;
    bool tooLarge = false;

    // The kind is decided by the suffix alone, in any letter case. Each flag excludes the ones
    // before it, so at most one is true.
    const QString lower = path.toLower();
    const bool svg = lower.endsWith(QLatin1String(".svg"));
    const bool pdf = !svg && lower.endsWith(QLatin1String(".pdf"));
    const bool svgz = !svg && !pdf && lower.endsWith(QLatin1String(".svgz"));
    const bool ps = !svg && !pdf && !svgz && (lower.endsWith(QLatin1String(".eps")) || lower.endsWith(QLatin1String(".ps")));

    if (svg || svgz) {
        // the reader recognises a compressed drawing by its content
        const std::unique_ptr<SvgDocument> drawing = openWithReader<SvgDocument>(this, path, 514);
        if (!drawing)
            return;
        // The transparent square stays as the preview when the small rendering fails; the user can
        // still choose a size and go on.
        QPixmap preview(200, 200);
        preview.fill(Qt::transparent);
        const QImage previewImage = drawing->render(200, 200, qRgba(0, 0, 0, 0));
        if (!previewImage.isNull())
            preview = QPixmap::fromImage(previewImage);
        const QSize size = drawing->defaultSize();
        ImportSVGDialog dialog(this);
        dialog.setImageWidth(size.width());
        dialog.setImageHeight(size.height());
        dialog.setImage(preview, size.width(), size.height());
        dialog.setFileName(fileLabel(path));
        if (dialog.exec() != QDialog::Accepted)
            return;
        // The alpha byte is forced to 255, so the page gets an opaque background whatever the pen
        // panel's colour carries; without the panel it is white.
        const QRgb background = (penBrushUtil ? penBrushUtil->bgColor() : qRgb(255, 255, 255)) | 0xff000000u;
        const int width = dialog.imageWidth(), height = dialog.imageHeight();
        // Tested before rendering, so that an oversized page is refused before any memory is asked
        // for it.
        if (!pageSizeAllowed(width, height)) {
            warnOutOfMemory(this);
            return;
        }
        QImage page;
        {
            WaitCursor wait;
            page = drawing->render(width, height, background);
        }
        if (page.isNull()) {
            warnImportFailed(this);
            return;
        }
        pages << new QPixmap(QPixmap::fromImage(page));
        recordRecentReadFile(path);
    } else if (pdf) {
        const std::unique_ptr<PdfDocument> document = openWithReader<PdfDocument>(this, path, 513);
        if (!document)
            return;
        const int pageCount = document->pageCount();
        // One size for each page of the file, at the same index as its preview, since the dialog
        // receives both lists separately.
        QList<QSize> sizes;
        for (int i = 0; i < pageCount; ++i)
            sizes << document->pageSizeF(i).toSize();
        ImportPDFDialog dialog(this);
        dialog.setXResolution(72);
        dialog.setYResolution(72);
        dialog.setPageSizes(sizes);
        dialog.setFileName(fileLabel(path));
        {
            WaitCursor wait;
            QList<QImage> previews;
            for (int i = 0; i < pageCount; ++i)
                previews << renderPdfPage(*document, i, 72, 72);
            dialog.setPagePreviews(previews);
        }
        if (dialog.exec() != QDialog::Accepted)
            return;
        QList<int> chosen = dialog.selectedPages();
        std::sort(chosen.begin(), chosen.end()); // in the order of the list
        const double xDpi = dialog.xResolution(), yDpi = dialog.yResolution();
        // a page keeps the size its resolution gives unless the user typed
        // one for pages of its size
        const QSize typed(dialog.imageWidth(), dialog.imageHeight());
        {
            WaitCursor wait;
            for (int number : chosen) {
                // A number outside the file is skipped without failing the import.
                if (number < 0 || number >= pageCount)
                    continue;
                QImage image = renderPdfPage(*document, number, xDpi, yDpi);
                // A page that cannot be rendered is treated like one that is too large. The whole
                // import is then given up and the pages already made are deleted below, so no
                // partial import reaches the document.
                if (image.isNull()) {
                    tooLarge = true;
                    break;
                }
                // The typed size applies only if the user edited it and this page is one of those
                // it was meant for; other chosen pages keep the size from the resolution.
                if (dialog.sizeEdited() && dialog.pageHasDialogSize(number)) {
                    if (!pageSizeAllowed(typed.width(), typed.height())) {
                        tooLarge = true;
                        break;
                    }
                    image = toTypedSize(image, typed);
                }
                pages << new QPixmap(QPixmap::fromImage(image));
            }
        }
        if (tooLarge) {
            deleteAll(pages);
            warnOutOfMemory(this);
            return;
        }
        xRes = int(xDpi * 1000);
        yRes = int(yDpi * 1000);
        resolutionFromImport = true;
        // With no page chosen the file does not enter the recent list, and the import ends at the
        // empty check below.
        if (!pages.isEmpty())
            recordRecentReadFile(path);
    } else if (ps) {
        const QString localPath = QString::fromLocal8Bit(path.toLocal8Bit());
        // Holds the preview pages that the dialog is given. It is declared before the dialog and
        // therefore outlives it.
        PsLoader previews;
        {
            WaitCursor wait;
            previews.rasterise(localPath, 72, 72, 0, 0);
        }
        // The outcome is judged by the pages that arrived, not by the result of rasterise, so a
        // file that yields at least one page can still be offered.
        if (previews.pageCount() < 1) {
            warnImportFailed(this);
            return;
        }
        QList<QSize> sizes;
        for (QPixmap* page : previews.pages())
            sizes << page->size();
        ImportPSDialog dialog(this);
        dialog.setXResolution(72);
        dialog.setYResolution(72);
        dialog.setPageSizes(sizes);
        dialog.setFileName(fileLabel(path));
        dialog.setPagePreviews(previews.pages());
        if (dialog.exec() != QDialog::Accepted)
            return;
        QList<int> chosen = dialog.selectedPages();
        std::sort(chosen.begin(), chosen.end()); // in the order of the list
        // Duplicates must go, because the pages drawn later are matched to this list by position
        // and pageRuns yields each page once.
        chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
        if (chosen.isEmpty())
            return;
        const double xDpi = dialog.xResolution(), yDpi = dialog.yResolution();
        const QSize typed(dialog.imageWidth(), dialog.imageHeight());
        const bool sized = dialog.sizeEdited();
        // The typed size is checked before the slow pass at full resolution.
        if (sized && !pageSizeAllowed(typed.width(), typed.height())) {
            warnOutOfMemory(this);
            return;
        }
        // only the chosen pages are drawn at the resolution, each run of
        // consecutive ones in one pass of the interpreter, every page at the
        // size the interpreter gives it
        PsLoader final;
        bool drawn = true;
        {
            WaitCursor wait;
            for (const QPair<int, int>& run : pageRuns(chosen)) {
                // Pages of successive runs pile up in the same loader, so the growth of the count
                // tells what this run produced. The run (3,5) must add exactly 5 - 3 + 1 = 3
                // pages; any other number stops the import, as later pages would be paired with
                // the wrong numbers.
                const int before = final.pageCount();
                if (!final.rasterise(localPath, xDpi, yDpi, 0, 0, run.first, run.second) ||
                    final.pageCount() - before != run.second - run.first + 1) {
                    drawn = false;
                    break;
                }
            }
        }
        if (!drawn) {
            warnImportFailed(this);
            return;
        }
        for (int i = 0; i < chosen.size(); ++i) {
            // Page i of the loader is page chosen.at(i) of the file, since the runs were drawn in
            // ascending order and each gave its full number of pages. The dialog is asked by the
            // file's page number, not by i.
            QImage image = final.page(i)->toImage();
            if (sized && dialog.pageHasDialogSize(chosen.at(i)))
                image = toTypedSize(image, typed);
            pages << new QPixmap(QPixmap::fromImage(image));
        }
        xRes = int(xDpi * 1000);
        yRes = int(yDpi * 1000);
        resolutionFromImport = true;
        if (!pages.isEmpty())
            recordRecentReadFile(path);
    } else {
        // Any other suffix ends the import without a message.
        return;
    }

    if (pages.isEmpty())
        return;
    // False means that the new document could not be made, so neither the resolution nor the
    // resize dialog is touched.
    if (!placeImportedPages(pages, path, asLayers))
        return;
    // an open document that receives layers keeps its own resolution
    if (resolutionFromImport && !asLayers)
        setImportResolution(xRes, yRes);
    if (resizeDlg && doc->mainLayer)
        resizeDlg->layerChangedSlot(doc->mainLayer);
}

// Takes over the pixmaps and leaves the list empty on every path. Unless asLayers is set, the
// first page becomes the document, so the list must not be empty then; the remaining pages become
// layers.
bool KanvoxApp::placeImportedPages(QList<QPixmap*>& pages, const QString& path, bool asLayers)
{
    WaitCursor wait;
    if (!asLayers) {
        QPixmap* first = pages.takeFirst();
        const bool made = doc->importDoc(*first, path);
        delete first;
        if (!made) {
            // the import stops with the old document as it was
            deleteAll(pages);
            return false;
        }
    }
    // Read after importDoc, so that the visible part belongs to the document that receives the
    // layers.
    const QRect visible = view ? view->visibleRectInImageCoords() : QRect();
    const int n = pages.size();
    int dx = 0, dy = 0, k = 1;
    if (n >= 1) {
        // The layers are staggered diagonally over the upper left half of the visible part. With
        // 800 x 600 visible and three layers the step is 133, 100, and the corners lie at 133,
        // 100, then 266, 200, then 399, 300 from its top left. The division is guarded because a
        // single page opened as the document leaves n at 0.
        dx = (visible.width() / 2) / n;
        dy = (visible.height() / 2) / n;
    }
    while (!pages.isEmpty()) {
        QPixmap* page = pages.takeFirst();
        // A page that cannot become a layer is dropped and k stays, so the stagger has no gap. The
        // function still returns true.
        if (doc->importLayer(*page, path)) {
            // Only layers added to an already open document get an undo step of their own.
            if (asLayers)
                doc->putUndoStack(CreateLayer);
            doc->moveCurrentLayerTo(visible.left() + k * dx, visible.top() + k * dy);
            ++k;
            doc->refreshLayer();
            if (drawToolBar && layerMoveTool)
                drawToolBar->selectTool(layerMoveTool, true);
        }
        delete page;
    }
    return true;
}

void KanvoxApp::setImportResolution(int x, int y)
{
    if (!doc->mainLayer)
        return;
    // Both buffers of the main layer get the same values, so that they agree on the resolution.
    doc->mainLayer->imageBuf.setResolution(x, y);
    doc->mainLayer->origBuf.setResolution(x, y);
}
