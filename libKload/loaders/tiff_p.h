/* TIFF loader services for the JD&N design loader. */
#ifndef KLOAD_TIFF_P_H
#define KLOAD_TIFF_P_H

/* The unpacked .RAP path of a JD&N design on this thread (null or "" forgets it);
 * the TIFF loader's end callback removes the design's temporary files through it. */
void tiffSetJdnTempPath(const char *path);

#endif
