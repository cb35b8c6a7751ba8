// The table of functions the SVG reader module hands to the program. The
// module is loaded on the first SVG import, so that the program starts
// without the SVG library and the graphics and text libraries it pulls in.
#pragma once

// The module's file name and the one symbol the program looks up.
#define DSN_SVG_READER_FILE "dessinova6_svg.so"
#define DSN_SVG_READER_ENTRY "dessinova_svg_reader"

// Changed whenever the table below changes.
enum { DSN_SVG_READER_VERSION = 1 };

extern "C" {

struct DsnSvgReader {
    int version;
    // A drawing from the bytes of an SVG file, plain or gzip-compressed;
    // basePath (may be null) is the file the bytes came from, which images
    // it refers to are looked up beside. Null when it cannot be read.
    void* (*open)(const char* bytes, long long size, const char* basePath);
    void (*close)(void* drawing);
    // The drawing's own size in pixels at 96 per inch; 0 when it has no
    // size or draws nothing.
    int (*size)(void* drawing, double* width, double* height);
    // Draws the drawing, its own size stretched to width x height, over the
    // pixels (32-bit premultiplied ARGB in the machine's byte order, stride
    // bytes a row); 0 when it cannot be drawn.
    int (*render)(void* drawing, unsigned char* pixels, int width, int height, int stride);
};

typedef const DsnSvgReader* (*DsnSvgReaderEntry)(void);

} // extern "C"
