/*
 * Opens the print dialog and turns the picture into a vector drawing through an external tracing
 * program. The tracing writes a flattened copy to a private temporary folder, runs the tracer
 * there and has the window import the result as the new document. Until that import the document's
 * layers stay as they are, so a failed or cancelled trace loses nothing. Finally the document is
 * cut loose from the temporary file.
 */
#include "mainwindow/commands/FileCommands.h"

#include "core/MessageCatalog.h"
#include "core/PrivateTempFolder.h"
#include "document/KanvoxDoc.h"
#include "files/ImageFiles.h"
#include "files/ui/PrintDialog.h"
#include "mainwindow/VectorTrace.h"
#include "view/KanvoxView.h"

#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QStandardPaths>

#include <cstdio>

FileCommands::FileCommands(const CommandContext& context) : c(context)
{
}

void FileCommands::print()
{
    PrintDialog* dialog = printDlg;
    if (!dialog)
        return;
    dialog->setDocumentName();
    dialog->activateWindow();
}

void FileCommands::imageToVector(bool pdf)
{
    KanvoxDoc* doc = c.parts.document;
    Layer* layer = doc->currentLayer();
    if (!layer || layer->imageBuf.isNull() || layer->imageBuf.type() != CMAP) {
        c.calls.beep();
        return;
    }
    c.parts.view->hideOutline();
    // Asked before the slow work starts; a refusal leaves no files behind.
    if (!c.calls.mayDropDocument())
        return;
    // Must live to the end of the method: the bitmap, the intermediate files and the result all
    // lie in it.
    const PrivateTempFolder folder("vector-");
    if (!folder.made()) {
        std::printf("vectorization not started: no private temporary folder\n");
        std::fflush(stdout);
        return;
    }
    // The document keeps its layers: the bitmap is a flattened copy.
    KanvoxImage flat = doc->flattenedImage();
    if (flat.isNull())
        return;
    const QString dir = folder.path() + QLatin1Char('/');
    const QString bitmap = dir + QStringLiteral("kanvoxToVectorXXXXXX.bmp");
    const QString result = dir + QStringLiteral("kanvoxVector.") + (pdf ? "pdf" : "svg");
    if (!saveImageFile(flat, bitmap)) {
        c.calls.showWarning(getMessage(9), getMessage(509), getMessage(3));
        return;
    }

    // Autotrace is preferred, and potrace runs only when autotrace is not installed: a failed
    // autotrace run is not tried again with the other program.
    bool traced = false;
    const QString autotrace = QStandardPaths::findExecutable(QStringLiteral("autotrace"));
    const QString potrace = QStandardPaths::findExecutable(QStringLiteral("potrace"));
    if (!autotrace.isEmpty()) {
        QString error;
        traced = vectortrace::runAutotrace(autotrace, vectortrace::autotraceArguments(pdf, result, flat.numColors(), bitmap),
                                           &error);
        if (!traced)
            std::printf("vectorization %s\n", qPrintable(error));
    } else if (!potrace.isEmpty()) {
        QProgressDialog progress(c.panels.window);
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(500);
        progress.setLabelText(QFileInfo(result).fileName());
        QString error;
        // The potrace route yields an SVG, so a PDF is made in two steps, through stacked.svg in
        // the same folder.
        const QString svg = pdf ? dir + QStringLiteral("stacked.svg") : result;
        // Called back with the progress; returning false once the user has cancelled tells the
        // tracing to stop.
        traced = vectortrace::traceWithPotrace(potrace, flat, dir, svg, &error, [&](int done, int total) {
            progress.setMaximum(total);
            progress.setValue(done);
            return !progress.wasCanceled();
        });
        if (traced && pdf)
            traced = vectortrace::svgToPdf(svg, result, flat.width(), flat.height());
        if (!traced)
            std::printf("vectorization failed: %s\n", qPrintable(error.isEmpty() ? result : error));
    } else {
        std::printf("vectorization not started: neither autotrace nor potrace found\n");
    }
    std::fflush(stdout);
    QFile::remove(bitmap);
    // Reported success is not enough: the result must also exist as a non-empty file before it may
    // replace the document.
    const QFileInfo written(result);
    if (!traced || !written.isFile() || written.size() <= 0)
        return;
    c.calls.importAsDocument(result);
    // The traced file goes with the folder: the document keeps the picture
    // without a file of its own, so that Save asks for a name.
    Layer* main = doc->mainLayer;
    // A main layer with another file name means that the import did not take over the result, so
    // its names are left alone.
    if (!main || main->filename != result)
        return;
    // Layer, working image and committed image each carry the name, so all three are cleared
    // before the window shows the document.
    main->filename.clear();
    main->imageBuf.setName(QString());
    main->origBuf.setName(QString());
    c.calls.showNamelessDocument(main);
}
