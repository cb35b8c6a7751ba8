// The SVG reader module: drawings read and drawn by librsvg into cairo
// image surfaces over the caller's pixels.
#include "SvgReaderApi.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>

namespace {

// CSS pixels per inch: what mm, cm, in and pt convert at.
constexpr double pixelsPerInch = 96.0;

struct Drawing {
    RsvgHandle* handle = nullptr;
    double width = 0, height = 0; // 0: no size, or nothing to draw
};

bool positive(double v)
{
    return std::isfinite(v) && v > 0;
}

// The size a drawing proposes: its width and height when they are absolute,
// otherwise its viewBox, otherwise the extent of what it draws.
void findSize(Drawing& d)
{
    RsvgRectangle whole = {0, 0, 1, 1}, ink, logical;
    GError* error = nullptr;
    if (!rsvg_handle_get_geometry_for_layer(d.handle, nullptr, &whole, &ink, &logical, &error)) {
        g_clear_error(&error);
        return;
    }
    if (!positive(ink.width) || !positive(ink.height))
        return; // draws nothing
    double w = 0, h = 0;
    if (rsvg_handle_get_intrinsic_size_in_pixels(d.handle, &w, &h)) {
        // absolute: a zero width or height draws nothing
        if (positive(w) && positive(h)) {
            d.width = w;
            d.height = h;
        }
        return;
    }
    gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
    RsvgLength lw, lh;
    RsvgRectangle viewBox = {0, 0, 0, 0};
    rsvg_handle_get_intrinsic_dimensions(d.handle, &hasWidth, &lw, &hasHeight, &lh, &hasViewBox, &viewBox);
    if (hasViewBox && positive(viewBox.width) && positive(viewBox.height)) {
        d.width = viewBox.width;
        d.height = viewBox.height;
        return;
    }
    if (positive(ink.x + ink.width) && positive(ink.y + ink.height)) {
        d.width = ink.x + ink.width;
        d.height = ink.y + ink.height;
    }
}

void* openDrawing(const char* bytes, long long size, const char* basePath)
{
    if (!bytes || size <= 0 || size > G_MAXSSIZE)
        return nullptr;
    // the limits on elements and nesting stay on: the file may be hostile
    RsvgHandle* handle = rsvg_handle_new_with_flags(RSVG_HANDLE_FLAGS_NONE);
    if (!handle)
        return nullptr;
    rsvg_handle_set_dpi(handle, pixelsPerInch);
    if (basePath) {
        GFile* base = g_file_new_for_path(basePath);
        rsvg_handle_set_base_gfile(handle, base);
        g_object_unref(base);
    }
    GInputStream* stream = g_memory_input_stream_new_from_data(bytes, gssize(size), nullptr);
    GError* error = nullptr;
    // compressed drawings are recognised and unpacked by the reader itself
    const gboolean read = rsvg_handle_read_stream_sync(handle, stream, nullptr, &error);
    g_object_unref(stream);
    g_clear_error(&error);
    if (!read) {
        g_object_unref(handle);
        return nullptr;
    }
    auto* d = new Drawing;
    d->handle = handle;
    findSize(*d);
    return d;
}

void closeDrawing(void* drawing)
{
    auto* d = static_cast<Drawing*>(drawing);
    if (!d)
        return;
    g_object_unref(d->handle);
    delete d;
}

int drawingSize(void* drawing, double* width, double* height)
{
    const auto* d = static_cast<const Drawing*>(drawing);
    if (!d || !width || !height || !(d->width > 0) || !(d->height > 0))
        return 0;
    *width = d->width;
    *height = d->height;
    return 1;
}

int renderDrawing(void* drawing, unsigned char* pixels, int width, int height, int stride)
{
    const auto* d = static_cast<const Drawing*>(drawing);
    if (!d || !pixels || width < 1 || height < 1 || !(d->width > 0) || !(d->height > 0) ||
        stride < cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width))
        return 0;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, stride);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return 0;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, width / d->width, height / d->height);
    // the drawing's own viewport: inside it the drawing keeps its aspect rule
    const RsvgRectangle viewport = {0, 0, d->width, d->height};
    GError* error = nullptr;
    const gboolean drawn = rsvg_handle_render_document(d->handle, cr, &viewport, &error);
    g_clear_error(&error);
    const bool ok = drawn && cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return ok ? 1 : 0;
}

const DsnSvgReader reader = {DSN_SVG_READER_VERSION, openDrawing, closeDrawing, drawingSize, renderDrawing};

} // namespace

extern "C" __attribute__((visibility("default"))) const DsnSvgReader* dessinova_svg_reader(void)
{
    return &reader;
}
