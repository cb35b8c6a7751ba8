/* TIFF loader services for the JD&N design loader. */
#ifndef KLOAD_TIFF_P_H
#define KLOAD_TIFF_P_H

/* The unpacked .RAP path of a JD&N design on this thread (null or "" forgets it);
 * the TIFF loader's end callback removes the design's temporary files through it. */
void tiffSetJdnTempPath(const char *path);

/* The TIFF loader's callbacks: the JD&N loader reads its .RAP image through them. */
int tryLoadTIFF(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres, int *mulX,
                int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp, unsigned char *firstPart,
                int mode);
int loadBandTIFF(unsigned char *rows, int count, int stride);
int endLoadTIFF(void);

#endif
