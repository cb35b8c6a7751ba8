/* Small operating-system layer shared by the program and its three libraries. */
#ifndef KPLATFORM_H
#define KPLATFORM_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- temporary files ---------------------------------------------------- */

/* The private per-user temporary folder (mode 0700, a real folder owned by
 * the user), with a trailing '/': "dessinova" inside $XDG_RUNTIME_DIR when
 * that is such a folder, else "dessinova-<uid>" under $TMPDIR (or /tmp)
 * when that name is safe, else a fresh "dessinova-<uid>-XXXXXX" there.
 * Created on first use; NULL when none can be made safely. The string stays
 * valid for the life of the process. */
const char *kp_tmp_dir(void);

/* Creates a unique file "<dir><prefix>XXXXXX<suffix>" (dir NULL: the private
 * temporary folder) with mode 0600. Returns the open descriptor and stores a
 * malloc'd path in *path_out, or returns -1. */
int kp_make_temp_file(const char *dir, const char *prefix, const char *suffix, char **path_out);

/* Creates a fresh folder (mode 0700) inside the private temporary folder;
 * returns a malloc'd path with a trailing '/', or NULL. */
char *kp_make_temp_dir(const char *prefix);

/* Removes a file or a folder with everything in it; links are removed, not
 * followed. Returns 0 on success. */
int kp_remove_tree(const char *path);

/* ---- text and names ------------------------------------------------------ */

/* True when the locale's codeset is UTF-8. */
int kp_codepage_is_utf8(void);

/* Linux has no short names: a malloc'd copy of the path. */
char *kp_short_path_name(const char *path);

/* Case-insensitive wildcard match ('*' and '?') of a file name against one
 * or more patterns separated by ';'. Blanks around patterns are ignored. */
int kp_match_spec(const char *name, const char *specs);

/* The per-user application-data folder (XDG data folder) with a trailing
 * '/', malloc'd; NULL when no home folder is known. */
char *kp_app_data_dir(void);

/* The user's home folder: HOME when it is set and not empty, else the
 * account database's; malloc'd, as given; NULL when neither names one. */
char *kp_home_dir(void);

/* The user name from the account database (not from the environment), malloc'd. */
char *kp_user_name(void);

/* ---- random numbers ------------------------------------------------------ */

#define KP_RAND_MAX 32767

/* 15-bit linear congruential generator, one state per thread:
 * state = state * 214013 + 2531011, result (state >> 16) & 0x7FFF.
 * A thread that never seeds starts from seed 1. */
void kp_srand(unsigned int seed);
int kp_rand(void);

/* ---- files --------------------------------------------------------------- */

/* Writes data to a temporary file in the target's folder, flushes it and
 * renames it over the target. On any failure the target is untouched and
 * -1 is returned. mode 0 means: what the umask gives for 0666. */
int kp_write_file_atomic(const char *path, const void *data, size_t len, int mode);

/* Flushes and renames an already written temporary file over the target.
 * fd is closed in every case; on failure the temporary file is removed. */
int kp_commit_temp_file(int fd, const char *tmp_path, const char *target);
/* The same without the flush to disk, for files that may be lost and remade. */
int kp_commit_temp_file_nosync(int fd, const char *tmp_path, const char *target);

/* Creates a file that must not exist yet (O_EXCL); returns the descriptor or -1. */
int kp_create_exclusive(const char *path, int mode);

/* Sets a descriptor's mode from the umask, as a plain open(…, 0666) would. */
int kp_apply_umask_mode(int fd);

/* ---- processes ----------------------------------------------------------- */

typedef struct kp_run_options {
    const char *output_file; /* child's standard output goes here (NULL: inherited) */
    const char *input_file;  /* child's standard input comes from here (NULL: /dev/null) */
    const char *working_dir; /* NULL: the current folder */
    const char *temp_dir;    /* the child's TMPDIR, for the scratch files it makes (NULL: this
                                process's own) */
    int timeout_ms;          /* 0 or less: no limit */
    int discard_stderr;      /* non-zero: standard error to /dev/null */
    long long output_limit;  /* largest file the child may write, in bytes (RLIMIT_FSIZE; a child
                                that passes it is killed); 0 or less: no limit */
    int (*watch)(void *ctx); /* called every few milliseconds while the child runs; a non-zero
                                answer kills it (NULL: no watch) */
    void *watch_ctx;
} kp_run_options;

enum {
    KP_RUN_OK = 0,        /* the child ran and ended; see *exit_status */
    KP_RUN_NOSTART = -1,  /* the program could not be started */
    KP_RUN_TIMEOUT = -2,  /* killed after the time limit */
    KP_RUN_SIGNAL = -3,   /* the child ended through a signal */
    KP_RUN_STOPPED = -4,  /* killed because the watch said so */
    KP_RUN_RUNNING = 1    /* kp_poll: the child has not ended yet */
};

/* Runs a program with an argument vector (argv[0] is the program's name as
 * it sees it, the list ends with NULL); no shell is involved. The program is
 * looked up on PATH when it holds no '/'. *exit_status (may be NULL) gets
 * the child's exit code. */
int kp_run(const char *program, const char *const argv[], const kp_run_options *opt, int *exit_status);

/* Starts a program as kp_run does and returns once it runs, without waiting
 * for its end (timeout_ms and watch do not apply). *pid gets the child's id
 * for kp_poll. KP_RUN_OK, or KP_RUN_NOSTART when it could not be started. */
int kp_start(const char *program, const char *const argv[], const kp_run_options *opt, int *pid);

/* Whether a child that kp_start started has ended, without waiting:
 * KP_RUN_RUNNING while it runs; once it has ended, what kp_run would have
 * answered, with *exit_status (may be NULL). Ask until it is no longer
 * running: an ended child is collected by the answer that reports it. */
int kp_poll(int pid, int *exit_status);

/* Splits a command line from a setting into words: blanks separate words,
 * '...' is taken literally, "..." groups and allows \" and \\, a backslash
 * outside quotes escapes one character. No expansion of any kind. The array
 * and its strings are one malloc'd block; *count gets the number of words. */
char **kp_split_command(const char *line, int *count);

#ifdef __cplusplus
}
#endif

#endif
