/* The print-file queue: one process-wide registration that decides where a
 * writer's finished temporary file goes. */
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kp_internal.h"
#include "kp_queue.h"
#include "kplatform.h"

/* Guards the three values below, which are replaced together so that a reader holding the lock
   never sees a mix of two registrations. */
static pthread_mutex_t kp_reg_lock = PTHREAD_MUTEX_INITIALIZER;
static char *kp_reg_destination;
static char *kp_reg_command;
static int kp_reg_remove;

int setEnqueuePrintFile(const char *destination, const char *command, int removeFlag)
{
    /* The strings are copied before the lock is taken, so it is held for little more than the swap
       and the caller keeps its own strings. */
    char *d = destination ? strdup(destination) : NULL;
    char *c = command ? strdup(command) : NULL;
    pthread_mutex_lock(&kp_reg_lock);
    free(kp_reg_destination);
    free(kp_reg_command);
    kp_reg_destination = d;
    kp_reg_command = c;
    kp_reg_remove = removeFlag;
    pthread_mutex_unlock(&kp_reg_lock);
    kp_clear_errno(); /* a new write starts on this thread */
    return removeFlag;
}

/* The pointer belongs to the registration and is freed by the next setEnqueuePrintFile. */
const char *getRegistredDstFile(void) { return kp_reg_destination; }
const char *getRegistredCommandStr(void) { return kp_reg_command; }
int getRegistredDoRemove(void) { return kp_reg_remove; }

char *kp_queue_temp_folder(void)
{
    char *d = NULL;
    pthread_mutex_lock(&kp_reg_lock);
    /* The copy is made under the lock, so a later registration cannot free it. The caller must. */
    if (kp_reg_destination && !kp_reg_command && kp_reg_remove)
        d = strdup(kp_reg_destination);
    pthread_mutex_unlock(&kp_reg_lock);
    return d;
}

/* Gives a file the mode the umask allows (never more) and, with sync, puts
 * its data on the disk. Links are not followed. Returns 0, -1 when the mode
 * could not be set, -2 when the data could not be synced. */
static int kp_settle_file(const char *path, int sync)
{
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int rc = kp_apply_umask_mode(fd) == 0 ? 0 : -1;
    /* EINVAL means that this kind of file cannot be synced, which is let pass. Unsynced data
       outranks a failed mode, so -2 replaces -1. */
    if (sync && fsync(fd) != 0 && errno != EINVAL)
        rc = -2;
    close(fd);
    return rc;
}

/* Copies source into a new temporary file in the destination's folder and
 * renames it over the destination, so that the destination is either the
 * old file or the whole new one. */
bool copyMoveFile(const char *source, const char *destination, bool removeSource, bool setPermissions)
{
    (void)setPermissions; /* the copy always gets the umask's mode */
    if (!source || !destination || access(source, R_OK) != 0)
        return false;
    int in = open(source, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        kp_note_errno();
        return false;
    }
    off_t size = lseek(in, 0, SEEK_END);
    if (size <= 0 || lseek(in, 0, SEEK_SET) != 0) {
        if (size == 0)
            printf("input file %s is empty!\n", source);
        close(in);
        return false;
    }
    /* The temporary file goes into the destination's folder because a rename cannot cross file
       systems. A destination of /a/b.pdf gives /a/, and a bare b.pdf gives ./ instead. */
    const char *slash = strrchr(destination, '/');
    size_t dirLen = slash ? (size_t)(slash - destination) + 1 : 0;
    char *dir = malloc(dirLen + 3);
    if (!dir) {
        close(in);
        return false;
    }
    if (dirLen)
        memcpy(dir, destination, dirLen);
    else
        memcpy(dir, "./", dirLen = 2);
    dir[dirLen] = 0;
    char *tmp = NULL;
    int out = kp_make_temp_file(dir, ".prt", NULL, &tmp);
    /* Noted before free, which could change errno. */
    if (out < 0)
        kp_note_errno();
    free(dir);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = true;
    char *buf = malloc(65536);
    off_t done = 0;
    if (!buf)
        ok = false;
    while (ok && done < size) {
        size_t want = (size - done) > 65536 ? 65536 : (size_t)(size - done);
        ssize_t got = read(in, buf, want);
        if (got < 0 && errno == EINTR)
            continue;
        /* A read of 0 here means the source became shorter than size, which fails rather than
           leaving a short copy. */
        if (got <= 0) {
            kp_note_errno();
            ok = false;
            break;
        }
        for (ssize_t off = 0; off < got;) {
            /* A write may take only part of the buffer, so off moves on by what was taken and the
               rest is tried again. */
            ssize_t w = write(out, buf + off, (size_t)(got - off));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                kp_note_errno();
                ok = false;
                break;
            }
            off += w;
        }
        done += got;
    }
    free(buf);
    close(in);
    /* The mode is set before the rename, so the destination does not appear with the temporary
       file's mode. */
    if (ok && kp_apply_umask_mode(out) != 0)
        ok = false;
    if (!ok) {
        close(out);
        unlink(tmp);
        free(tmp);
        return false;
    }
    ok = kp_commit_temp_file(out, tmp, destination) == 0;
    if (!ok)
        kp_note_errno();
    free(tmp);
    /* The source is removed only once the destination is in place, and a failed unlink does not
       change the result. */
    if (ok && removeSource)
        unlink(source);
    return ok;
}

/* Syncs the finished file, then either moves it to the destination or, when a command is
   registered, runs that with the path and destination as its last arguments. The path is not freed
   here; the writers pass it on to removeFileFreeFilename with the resulting status. */
int enqueuePrintFile(const char *path)
{
    if (!path)
        return WRITER_BAD_ARGUMENT;
    pthread_mutex_lock(&kp_reg_lock);
    /* Private copies let the lock go before the slow sync, copy or command, and keep the strings
       valid if another thread registers anew. */
    char *dest = kp_reg_destination ? strdup(kp_reg_destination) : NULL;
    char *command = kp_reg_command ? strdup(kp_reg_command) : NULL;
    int lost = (kp_reg_destination && !dest) || (kp_reg_command && !command);
    pthread_mutex_unlock(&kp_reg_lock);
    int result;
    if (lost) {
        result = WRITER_NO_MEMORY;
    } else {
        int settled = kp_settle_file(path, 1);
        if (settled == -1)
            printf("kspawngp: Cannot change write permissions for %s\n", path);
        if (settled == -2) {
            kp_note_errno();
            result = WRITER_BAD_ARGUMENT; /* the data did not reach the disk */
        } else if (!command) {
            /* A rename fails across file systems, for example, and then the file is copied and the
               source removed. */
            if (!dest)
                result = WRITER_BAD_ARGUMENT;
            else if (rename(path, dest) == 0)
                result = WRITER_OK;
            else
                result = copyMoveFile(path, dest, true, true) ? WRITER_OK : WRITER_BAD_ARGUMENT;
        } else {
            int n = 0;
            char **words = kp_split_words(command, &n);
            /* Three extra slots hold the path, the destination and the closing NULL: a command of
               two words gets five. Without a destination the list simply ends one slot earlier. */
            char **argv = words ? calloc((size_t)n + 3, sizeof(char *)) : NULL;
            if (!argv) {
                result = WRITER_NO_MEMORY;
            } else if (n == 0) {
                result = WRITER_FILE_ERROR;
            } else {
                memcpy(argv, words, (size_t)n * sizeof(char *));
                argv[n] = (char *)path;
                argv[n + 1] = dest;
                result = kp_run_words(argv) == 0 ? WRITER_OK : WRITER_FILE_ERROR;
                /* The command may have created the destination, so its mode is set afterwards. A
                   failure is printed but leaves the result alone. */
                if (dest && kp_settle_file(dest, 0) != 0)
                    printf("save/print: Cannot change write permissions for %s\n", dest);
            }
            free(argv);
            kp_free_words(words);
        }
    }
    fflush(stdout);
    free(dest);
    free(command);
    return result;
}

/* Takes over path and frees it, so the caller must drop its pointer. Status is the writer's final
   result, 0 for success. */
void removeFileFreeFilename(char *path, int status)
{
    if (!path)
        return;
    pthread_mutex_lock(&kp_reg_lock);
    /* With a destination registered, a file that succeeded is left alone and only a failed one is
       removed. Without one, the file is removed either way. */
    int remove = kp_reg_remove && (!kp_reg_destination || status != 0);
    pthread_mutex_unlock(&kp_reg_lock);
    struct stat st;
    if (remove && lstat(path, &st) == 0)
        unlink(path);
    free(path);
}
