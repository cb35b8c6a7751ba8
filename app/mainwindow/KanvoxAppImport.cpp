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
#include "tools/SelectTool.h"
#include "view/KanvoxView.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPainter>
#include <QSvgRenderer>

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace vectorimport {

bool pageSizeAllowed(qint64 width, qint64 height)
{
    if (width < 1 || height < 1 || width > maxPageSide || height > maxPageSide)
        return false;
    // QImage keeps a page of 32-bit pixels in one block addressed by int
    return width * height * 4 <= qint64(INT_MAX);
}

bool inflateSvgz(const QByteArray& packed, QByteArray& text, qint64 limit)
{
    text.clear();
    z_stream z = {};
    // 16 + MAX_WBITS: the gzip wrapper, as gzip writes .svgz files
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
    z.avail_in = uInt(packed.size());
    char chunk[65536];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        const qint64 got = qint64(sizeof chunk - z.avail_out);
        if (text.size() + got > limit) {
            rc = Z_MEM_ERROR;
            break;
        }
        text.append(chunk, int(got));
        if (rc == Z_OK && got == 0 && z.avail_in == 0)
            break; // truncated stream: no more input, no more output
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) {
        text.clear();
        return false;
    }
    return true;
}

QImage renderSvgPage(QSvgRenderer& renderer, int width, int height, QRgb background)
{
    if (!pageSizeAllowed(width, height))
        return QImage();
    QImage page(width, height, QImage::Format_ARGB32);
    if (page.isNull())
        return page;
    page.fill(QColor(qRed(background), qGreen(background), qBlue(background)));
    QPainter painter(&page);
    renderer.render(&painter, QRectF(0, 0, width, height));
    painter.end();
    return page;
}

} // namespace vectorimport

namespace {

using namespace vectorimport;

QString fileLabel(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

void warnImportFailed(QWidget* parent)
{
    QMessageBox::warning(parent, getMessage(9), getMessage(512), QMessageBox::Ok);
}

// The PDF reader module could not be loaded: the file and why.
void warnReaderMissing(QWidget* parent, const QString& path, const QString& why)
{
    QMessageBox::warning(parent, getMessage(9),
                         QStringLiteral("%1 : %2\n%3: %4").arg(getMessage(512), path, getMessage(513), why),
                         QMessageBox::Ok);
}

void deleteAll(QList<QPixmap*>& pages)
{
    qDeleteAll(pages);
    pages.clear();
}

} // namespace

void KanvoxApp::importDocSlot(const QString& path, bool asLayers)
{
    if (refusedAsIrregularFile(path))
        return;
    if (fileSaveContinuousAction)
        fileSaveContinuousAction->setChecked(false);
    int xRes = 100000, yRes = 100000;
    bool resolutionFromImport = false;
    QList<QPixmap*> pages;
    bool tooLarge = false;

    const QString lower = path.toLower();
    const bool svg = lower.endsWith(QLatin1String(".svg"));
    const bool pdf = !svg && lower.endsWith(QLatin1String(".pdf"));
    const bool svgz = !svg && !pdf && lower.endsWith(QLatin1String(".svgz"));
    const bool ps = !svg && !pdf && !svgz && (lower.endsWith(QLatin1String(".eps")) || lower.endsWith(QLatin1String(".ps")));

    if (svg || svgz) {
        QSvgRenderer renderer;
        if (svg) {
            renderer.load(path);
        } else {
            QFile file(path);
            QByteArray text;
            if (file.open(QIODevice::ReadOnly))
                inflateSvgz(file.readAll(), text, maxSvgzText);
            renderer.load(text);
        }
        QPixmap preview(200, 200);
        preview.fill(Qt::transparent);
        {
            QPainter painter(&preview);
            renderer.render(&painter, QRectF(0, 0, 200, 200));
        }
        const QSize size = renderer.defaultSize();
        ImportSVGDialog dialog(this);
        dialog.setImageWidth(size.width());
        dialog.setImageHeight(size.height());
        dialog.setImage(preview, size.width(), size.height());
        dialog.setFileName(fileLabel(path));
        if (dialog.exec() != QDialog::Accepted)
            return;
        const QRgb background = penBrushUtil ? penBrushUtil->bgColor() : qRgb(255, 255, 255);
        const QImage page = renderSvgPage(renderer, dialog.imageWidth(), dialog.imageHeight(), background);
        if (page.isNull()) {
            warnOutOfMemory(this);
            return;
        }
        pages << new QPixmap(QPixmap::fromImage(page));
        recordRecentReadFile(path);
    } else if (pdf) {
        QString readerError;
        std::unique_ptr<PdfDocument> document;
        {
            WaitCursor wait; // the first open loads the reader
            document = PdfDocument::openFile(path, &readerError);
        }
        if (!document) {
            if (!readerError.isEmpty())
                warnReaderMissing(this, path, readerError);
            else
                warnImportFailed(this);
            return;
        }
        const int pageCount = document->pageCount();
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
        {
            WaitCursor wait;
            bool first = true;
            for (int number : chosen) {
                if (number < 0 || number >= pageCount)
                    continue;
                QImage image = renderPdfPage(*document, number, xDpi, yDpi);
                if (image.isNull()) {
                    tooLarge = true;
                    break;
                }
                if (first || dialog.pageHasDialogSize(number)) {
                    if (!pageSizeAllowed(dialog.imageWidth(), dialog.imageHeight())) {
                        tooLarge = true;
                        break;
                    }
                    image = image.scaled(dialog.imageWidth(), dialog.imageHeight(), Qt::IgnoreAspectRatio,
                                         Qt::FastTransformation);
                }
                first = false;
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
        if (!pages.isEmpty())
            recordRecentReadFile(path);
    } else if (ps) {
        const QString localPath = QString::fromLocal8Bit(path.toLocal8Bit());
        PsLoader previews;
        {
            WaitCursor wait;
            previews.rasterise(localPath, 72, 72, 0, 0);
        }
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
        if (chosen.isEmpty())
            return;
        const double xDpi = dialog.xResolution(), yDpi = dialog.yResolution();
        const bool sized = dialog.sizeControlsShown();
        if (sized && !pageSizeAllowed(dialog.imageWidth(), dialog.imageHeight())) {
            warnOutOfMemory(this);
            return;
        }
        PsLoader final;
        {
            WaitCursor wait;
            final.rasterise(localPath, xDpi, yDpi, sized ? dialog.imageWidth() : 0, sized ? dialog.imageHeight() : 0);
        }
        for (int number : chosen) {
            // the second run may give fewer pages than the first
            if (number >= 0 && number < final.pageCount())
                pages << new QPixmap(*final.page(number));
        }
        xRes = int(xDpi * 1000);
        yRes = int(yDpi * 1000);
        resolutionFromImport = true;
        if (!pages.isEmpty())
            recordRecentReadFile(path);
    } else {
        return;
    }

    if (pages.isEmpty())
        return;
    if (!placeImportedPages(pages, path, asLayers))
        return;
    // an open document that receives layers keeps its own resolution
    if (resolutionFromImport && !asLayers)
        setImportResolution(xRes, yRes);
    if (resizeDlg && doc->mainLayer)
        resizeDlg->layerChangedSlot(doc->mainLayer);
}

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
    const QRect visible = view ? view->visibleRectInImageCoords() : QRect();
    const int n = pages.size();
    int dx = 0, dy = 0, k = 1;
    if (n >= 1) {
        dx = (visible.width() / 2) / n;
        dy = (visible.height() / 2) / n;
    }
    while (!pages.isEmpty()) {
        QPixmap* page = pages.takeFirst();
        if (doc->importLayer(*page, path)) {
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
    doc->mainLayer->imageBuf.setResolution(x, y);
    doc->mainLayer->origBuf.setResolution(x, y);
}
