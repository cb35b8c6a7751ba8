/* TIFF loader services for the JD&N design loader. */
#ifndef KLOAD_TIFF_P_H
#define KLOAD_TIFF_P_H

/* The folder a JD&N design was unpacked into on this thread (null forgets it);
 * the TIFF loader's end callback removes it with everything in it. A folder
 * still pending from an earlier load is removed first. */
void tiffSetJdnWorkDir(const char *dir);

/* The TIFF loader's callbacks: the JD&N loader reads its .RAP image through them. */
int readHeaderTIFF(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres, int *mulX,
                int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp, unsigned char *firstPart,
                int mode);
int readRowsTIFF(unsigned char *rows, int count, int stride);
int releaseTIFF(void);

#endif
