/* Temporary output files of the writers and the row conversions they share. */
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "kp_internal.h"
#include "kplatform.h"
#include "kp_queue.h"

/* Gives the writers their temporary file, checked output and shared row conversions. A writer
   opens a file with kp_temp_open, fills it through kp_write and closes it with kp_temp_finish, or
   drops it with kp_temp_discard or kp_temp_abandon. Failures come back as a status, while the
   errno behind them is kept per thread for getWriteErrno. Bands are checked by kp_check_band,
   which does not look at the pixels, before the row functions convert them. */
static _Thread_local int kp_write_errno;

void kp_note_errno(void)
{
    /* The first failure wins, as later ones are often only its consequence; it stays until
       kp_clear_errno. */
    if (!kp_write_errno)
        kp_write_errno = errno ? errno : EIO;
}

void kp_clear_errno(void) { kp_write_errno = 0; }

int getWriteErrno(void) { return kp_write_errno; }

/* Folder of a path, with a trailing '/'; malloc'd. */
static char *kp_folder_of(const char *path)
{
    const char *slash = strrchr(path, '/');
    if (!slash)
        return strdup("./");
    /* Counts the slash too: "/x/y.png" gives "/x/". */
    size_t len = (size_t)(slash - path) + 1;
    char *dir = malloc(len + 1);
    if (!dir)
        return NULL;
    memcpy(dir, path, len);
    dir[len] = 0;
    return dir;
}

int kp_temp_open_fd(int *fd, char **name)
{
    *fd = -1;
    *name = NULL;
    char *dir = kp_queue_temp_folder();
    if (dir) {
        char *target = dir;
        dir = kp_folder_of(target);
        free(target);
        if (dir) {
            *fd = kp_make_temp_file(dir, "prt", NULL, name);
            free(dir);
        }
    }
    /* Also reached when the destination's folder did not take the file, so a failure there alone
       is not an error. */
    if (*fd < 0) {
        const char *tmp = kp_tmp_dir();
        if (!tmp) {
            fprintf(stderr, "plib: failed to get temp path: %s\n", strerror(errno));
            return WRITER_FILE_ERROR;
        }
        *fd = kp_make_temp_file(tmp, "prt", NULL, name);
        if (*fd < 0) {
            kp_note_errno();
            fprintf(stderr, "plib: failed to create tmpfile: %s\n", strerror(errno));
            *name = NULL;
            return WRITER_FILE_ERROR;
        }
    }
    return WRITER_OK;
}

int kp_temp_open(FILE **fp, char **name)
{
    int fd;
    *fp = NULL;
    int st = kp_temp_open_fd(&fd, name);
    if (st)
        return st;
    *fp = fdopen(fd, "wb");
    if (!*fp) {
        /* Noted before close and unlink, which may change errno. No stream owns the descriptor
           yet, so it is closed directly. */
        kp_note_errno();
        close(fd);
        unlink(*name);
        free(*name);
        *name = NULL;
        return WRITER_FILE_ERROR;
    }
    /* Has to come before the first write to the stream. */
    setvbuf(*fp, NULL, _IOFBF, 1 << 16);
    return WRITER_OK;
}

int kp_temp_finish(FILE **fp)
{
    if (!*fp)
        return WRITER_FILE_ERROR;
    /* Flushing brings out errors of data still buffered, and ferror those of earlier writes. The
       stream is closed even after a failure, so the descriptor is not lost. */
    int bad = fflush(*fp) != 0;
    bad |= ferror(*fp) != 0;
    if (bad)
        kp_note_errno();
    if (fclose(*fp) != 0) {
        kp_note_errno();
        bad = 1;
    }
    *fp = NULL;
    return bad ? WRITER_FILE_ERROR : WRITER_OK;
}

void kp_temp_discard(FILE **fp)
{
    if (*fp)
        fclose(*fp);
    *fp = NULL;
}

/* Closes before it deletes and leaves both pointers NULL, so a second call does nothing. */
void kp_temp_abandon(FILE **fp, char **name)
{
    kp_temp_discard(fp);
    if (*name) {
        unlink(*name);
        free(*name);
        *name = NULL;
    }
}

int kp_write(FILE *fp, const void *data, size_t len)
{
    if (!fp)
        return WRITER_FILE_ERROR;
    if (fwrite(data, 1, len, fp) == len)
        return WRITER_OK;
    kp_note_errno();
    return WRITER_FILE_ERROR;
}

/* ---- rows -------------------------------------------------------------------- */

/* entries 1 and 254 white, the rest black */
static const uint8_t kp_map_default[768] = {[3] = 255, [4] = 255, [5] = 255, [762] = 255, [763] = 255, [764] = 255};

const uint8_t *kp_default_map(void) { return kp_map_default; }

/* Each pixel goes through c as red, green, blue and alpha. Types without alpha get 255, and the
   alpha of an RGBA source is dropped when channels is 3. */
void kp_row_to_rgb(uint8_t *dst, int channels, int bgr, const uint8_t *src, int srcType, int n, const uint8_t *map)
{
    const int r = bgr ? 2 : 0, b = bgr ? 0 : 2;
    if (!map)
        map = kp_default_map();
    for (int x = 0; x < n; x++, dst += channels) {
        uint8_t c[4];
        switch (srcType) {
        case PRINT_TYPE_BILEVEL:
            c[0] = c[1] = c[2] = kp_bit(src, x) ? 0 : 255;
            c[3] = 255;
            break;
        case PRINT_TYPE_MAPPED: {
            /* Index 2 reads map bytes 6 to 8. */
            const uint8_t *e = map + 3 * src[x];
            c[0] = e[0];
            c[1] = e[1];
            c[2] = e[2];
            c[3] = 255;
            break;
        }
        case PRINT_TYPE_RGBA:
            memcpy(c, src + 4 * x, 4);
            break;
        default: /* RGB and L*a*b* */
            memcpy(c, src + 3 * x, 3);
            c[3] = 255;
            break;
        }
        dst[r] = c[0];
        dst[1] = c[1];
        dst[b] = c[2];
        if (channels == 4)
            dst[3] = c[3];
    }
}

void kp_row_bits_to_index(uint8_t *dst, const uint8_t *src, int n, uint8_t setIndex, uint8_t clearIndex)
{
    for (int x = 0; x < n; x++)
        dst[x] = kp_bit(src, x) ? setIndex : clearIndex;
}

/* Bilevel rows are rounded up to whole bytes, so 9 pixels take 2. The 64-bit arithmetic keeps 4 *
   n from overflowing for any int width. */
int64_t kp_row_bytes(int type, int64_t n)
{
    switch (type) {
    case PRINT_TYPE_BILEVEL: return (n + 7) / 8;
    case PRINT_TYPE_MAPPED: return n;
    case PRINT_TYPE_RGBA: return 4 * n;
    default: return 3 * n;
    }
}

int kp_check_band(const uint8_t *rows, int type, int initType, int width, int bytesPerRow, int firstRow,
                  int rowCount)
{
    if (!rows)
        return WRITER_BAD_ARGUMENT;
    /* Tested before the list of known types, so type 9 is not accepted, while type 2 for an RGB
       page is a bad argument. */
    if (type > initType)
        return WRITER_NOT_ACCEPTED;
    if (type != 0 && type != 1 && type != 3 && type != 7 && type != 8)
        return WRITER_BAD_ARGUMENT;
    /* The stride matters only from the second row on, so a single row may come with any
       bytesPerRow. */
    if (width <= 0 || firstRow < 0 || (rowCount > 1 && bytesPerRow < kp_row_bytes(type, width)))
        return WRITER_BAD_ARGUMENT;
    return WRITER_OK;
}
