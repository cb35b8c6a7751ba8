// The File menu's commands that work on the document as it is: printing
// and the tracing of the image into a vector file.
#pragma once

#include "mainwindow/commands/CommandContext.h"

class PrintDialog;

class FileCommands {
public:
    explicit FileCommands(const CommandContext& context);

    // The print dialog, named after the document.
    void print();
    // Traces the flattened image of an indexed current layer into an SVG
    // or PDF file that becomes the document, once the window may drop the
    // one it has.
    void imageToVector(bool pdf);

    OnFirstUse<PrintDialog> printDlg;

private:
    CommandContext c;
};
