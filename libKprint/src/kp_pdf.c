/* The frame of a one-page PDF around one image: header, catalogue, page
 * tree, page and content, and the cross-reference table. */
#include "kp_internal.h"

/* Page side in ten-thousandths of a point: pixels at the resolution, 72 dpi
 * when there is none. */
static int64_t kp_pdf_side(int pixels, int resolution)
{
    /* Resolutions are in thousandths of a dot per inch, so 72000 makes one pixel one point. */
    int64_t res = resolution > 0 ? resolution : 72000;
    /* Half the divisor is added to round to the nearest: 2550 pixels at 300000 give 6120000, which
       is 612 points. */
    return ((int64_t)pixels * 72000 * 10000 + res / 2) / res;
}

/* Fixed-point text of v / 10000 whatever the locale's decimal point. */
static void kp_pdf_number(char *out, size_t size, int64_t v)
{
    snprintf(out, size, "%lld.%04lld", (long long)(v / 10000), (long long)(v % 10000));
}

/* Call it just before the object is written, since the current stream position becomes its offset.
   Numbers outside the table are ignored. */
void kp_pdf_mark(FILE *out, kp_pdf *pdf, int object)
{
    if (object > 0 && object < KP_PDF_OBJECTS)
        pdf->offsets[object] = ftell(out);
}

/* Writes objects 1, 2, 3 and 5. Object 4, the image, is left to the caller, who must write and
   mark it before kp_pdf_finish. */
int kp_pdf_begin(FILE *out, kp_pdf *pdf, int width, int height, int xRes, int yRes)
{
    char w[32], h[32], content[128];
    /* -1 means not written yet, and kp_pdf_finish refuses a file with such a gap. */
    for (int k = 0; k < KP_PDF_OBJECTS; k++)
        pdf->offsets[k] = -1;
    kp_pdf_number(w, sizeof w, kp_pdf_side(width, xRes));
    kp_pdf_number(h, sizeof h, kp_pdf_side(height, yRes));
    if (fprintf(out, "%%PDF-1.4\n%%\xE2\xE3\xCF\xD3\n") < 0)
        return WRITER_FILE_ERROR;
    kp_pdf_mark(out, pdf, 1);
    fprintf(out, "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    kp_pdf_mark(out, pdf, 2);
    fprintf(out, "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n");
    kp_pdf_mark(out, pdf, 3);
    fprintf(out,
            "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %s %s]\n"
            "   /Resources << /XObject << /Im0 4 0 R >> /ProcSet [/PDF /ImageC /ImageI /ImageB] >>\n"
            "   /Contents 5 0 R >>\nendobj\n",
            w, h);
    /* The matrix stretches the unit-square image over the whole page, and len becomes the stream's
       /Length. */
    int len = snprintf(content, sizeof content, "q %s 0 0 %s 0 0 cm /Im0 Do Q\n", w, h);
    kp_pdf_mark(out, pdf, 5);
    fprintf(out, "5 0 obj\n<< /Length %d >>\nstream\n%sendstream\nendobj\n", len, content);
    return ferror(out) ? WRITER_FILE_ERROR : WRITER_OK;
}

int kp_pdf_finish(FILE *out, kp_pdf *pdf, int count)
{
    if (count < 1 || count >= KP_PDF_OBJECTS)
        return WRITER_BAD_ARGUMENT;
    for (int k = 1; k <= count; k++)
        if (pdf->offsets[k] < 0)
            return WRITER_FILE_ERROR;
    long xref = ftell(out);
    fprintf(out, "xref\n0 %d\n0000000000 65535 f \n", count + 1);
    /* Each entry must be exactly 20 bytes, because readers find an entry by its position. */
    for (int k = 1; k <= count; k++)
        fprintf(out, "%010ld 00000 n \n", pdf->offsets[k]);
    fprintf(out, "trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%ld\n%%%%EOF\n", count + 1, xref);
    return xref < 0 || ferror(out) ? WRITER_FILE_ERROR : WRITER_OK;
}
