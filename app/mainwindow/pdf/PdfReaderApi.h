// The table of functions the PDF reader module hands to the program. The
// module is loaded on the first PDF import, so that the program starts
// without the PDF library and everything it pulls in.
#pragma once

class QImage;

// The module's file name and the one symbol the program looks up.
#define DSN_PDF_READER_FILE "dessinova6_pdf.so"
#define DSN_PDF_READER_ENTRY "dessinova_pdf_reader"

// Changed whenever the table below changes.
enum { DSN_PDF_READER_VERSION = 1 };

extern "C" {

struct DsnPdfReader {
    int version;
    // A document from a file (path in the file system's encoding) or from
    // bytes; null when it is damaged, locked or has no pages.
    void* (*openFile)(const char* path);
    void* (*openData)(const char* bytes, int size);
    void (*close)(void* document);
    int (*pageCount)(void* document);
    // The page's size in points; 0 when the page cannot be read.
    int (*pageSize)(void* document, int page, double* width, double* height);
    // The whole page at the resolution into *image (null when it cannot be drawn).
    void (*render)(void* document, int page, double xDpi, double yDpi, QImage* image);
};

typedef const DsnPdfReader* (*DsnPdfReaderEntry)(void);

} // extern "C"
