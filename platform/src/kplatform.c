/*
 * Implements the operating-system layer on Linux: private temporary files, atomic replacement of
 * files, name matching and child processes. Temporary files go by default to one folder that is
 * picked once per process. kp_write_file_atomic joins kp_make_temp_file and kp_commit_temp_file;
 * kp_run is kp_start followed by a wait loop, while a caller of kp_start collects the child
 * through kp_poll. _GNU_SOURCE must come before the first header, or pipe2 and execvpe are not
 * declared.
 */
#define _GNU_SOURCE
#include "kplatform.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <limits.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

/* ---- helpers ------------------------------------------------------------- */

static char *dup_concat(const char *a, const char *b, const char *c)
{
    /* A NULL part counts as empty. The length tests below keep NULL away from memcpy, which does
       not allow it even for zero bytes. */
    size_t la = a ? strlen(a) : 0, lb = b ? strlen(b) : 0, lc = c ? strlen(c) : 0;
    char *s = malloc(la + lb + lc + 1);
    if (!s)
        return NULL;
    if (la) memcpy(s, a, la);
    if (lb) memcpy(s + la, b, lb);
    if (lc) memcpy(s + la + lb, c, lc);
    s[la + lb + lc] = 0;
    return s;
}

char *kp_home_dir(void)
{
    /* HOME first, as the toolkit and every other program take it */
    const char *h = getenv("HOME");
    if (h && h[0])
        return strdup(h);
    struct passwd pw, *res = NULL;
    char buf[4096];
    /* The strings of pw point into buf, so the result is copied before the function returns. */
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_dir && res->pw_dir[0])
        return strdup(res->pw_dir);
    return NULL;
}

char *kp_user_name(void)
{
    struct passwd pw, *res = NULL;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_name)
        return strdup(res->pw_name);
    /* An account without an entry in the database still gets a name: its number, such as "1000". */
    char num[32];
    snprintf(num, sizeof num, "%u", (unsigned)getuid());
    return strdup(num);
}

/* ---- temporary folder ---------------------------------------------------- */

static pthread_once_t tmp_once = PTHREAD_ONCE_INIT;
/* Written inside pthread_once and not freed, so threads can read it without a lock. It stays NULL
   when no folder could be made; there is no second try. */
static char *tmp_dir_path;

/* A real folder (not a link) of this user that nobody else may enter. */
static int is_private_dir(const char *path)
{
    struct stat st;
    /* lstat looks at a link itself, so a link to a folder fails the type test. Mode 0700 passes;
       0750 does not, as 0750 & 0077 leaves 0050. */
    return lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 0077) == 0;
}

/* path made (0700) or found private; a folder taken by anyone else or open
 * to others is not used, nor changed. */
static int use_private_dir(const char *path)
{
    /* An existing name is no error yet: the check below decides. That also covers another process
       of the same user making the folder at the same moment. */
    if (mkdir(path, 0700) != 0 && errno != EEXIST)
        return -1;
    return is_private_dir(path) ? 0 : -1;
}

static void set_tmp_dir(const char *path)
{
    /* Out of memory leaves the path NULL, which callers see as having no folder. */
    tmp_dir_path = dup_concat(path, "/", NULL);
}

/* In order: a folder inside $XDG_RUNTIME_DIR when that is a real folder of
 * the user's with mode 0700; the fixed name under the temporary root when
 * it is safe; a fresh folder of the user's made there by mkdtemp. */
static void make_tmp_dir(void)
{
    const char *run = getenv("XDG_RUNTIME_DIR");
    if (run && run[0] == '/') {
        struct stat st;
        /* Stricter than is_private_dir: the owner must have full rights too, so 0500 is refused
           here. */
        if (lstat(run, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 0777) == 0700) {
            char *path = dup_concat(run, run[strlen(run) - 1] == '/' ? "" : "/", "dessinova");
            if (path && use_private_dir(path) == 0) {
                set_tmp_dir(path);
                free(path);
                return;
            }
            /* If the folder cannot be used, the search goes on under the temporary root. */
            free(path);
        }
    }

    /* A relative TMPDIR is ignored, since its meaning would change with the current folder. */
    const char *base = getenv("TMPDIR");
    if (!base || base[0] != '/')
        base = "/tmp";
    char name[64];
    snprintf(name, sizeof name, "/dessinova-%u", (unsigned)getuid());
    char *path = dup_concat(base, name, NULL);
    if (!path)
        return;
    if (use_private_dir(path) == 0) {
        set_tmp_dir(path);
        free(path);
        return;
    }
    /* The fixed name is taken or open to others, so a random ending is added to it:
       "/tmp/dessinova-1000-XXXXXX" for user 1000. */
    char *fresh = dup_concat(path, "-XXXXXX", NULL);
    free(path);
    if (fresh && mkdtemp(fresh) && is_private_dir(fresh))
        set_tmp_dir(fresh);
    free(fresh);
}

const char *kp_tmp_dir(void)
{
    /* Threads that call this for the first time together wait here until the folder is settled. */
    pthread_once(&tmp_once, make_tmp_dir);
    return tmp_dir_path;
}

int kp_make_temp_file(const char *dir, const char *prefix, const char *suffix, char **path_out)
{
    if (path_out)
        *path_out = NULL;
    if (!dir && !(dir = kp_tmp_dir()))
        return -1;
    size_t ld = strlen(dir);
    /* An empty dir gets no slash, which would otherwise turn a relative path into one at the root. */
    const char *sep = (ld && dir[ld - 1] != '/') ? "/" : "";
    char *head = dup_concat(dir, sep, prefix ? prefix : "");
    if (!head)
        return -1;
    char *path = dup_concat(head, "XXXXXX", suffix ? suffix : "");
    free(head);
    if (!path)
        return -1;
    /* mkstemps needs the suffix's length to find the six X before it. It replaces them in path
       itself, so path then holds the real name. */
    int fd = mkstemps(path, suffix ? (int)strlen(suffix) : 0);
    if (fd < 0) {
        free(path);
        return -1;
    }
    /* Keeps the descriptor out of programs started later, such as those of kp_start. */
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (path_out)
        *path_out = path;
    else
        free(path);
    return fd;
}

char *kp_make_temp_dir(const char *prefix)
{
    const char *dir = kp_tmp_dir();
    if (!dir)
        return NULL;
    char *path = dup_concat(dir, prefix ? prefix : "", "XXXXXX");
    if (!path)
        return NULL;
    if (!mkdtemp(path)) {
        free(path);
        return NULL;
    }
    char *with_slash = dup_concat(path, "/", NULL);
    free(path);
    return with_slash;
}

/* Works relative to the open parent folder instead of building paths, so a folder renamed higher
   up cannot lead it elsewhere. Contents go before the folder, and one descriptor stays open per
   level of depth. */
static int remove_tree_at(int dirfd, const char *name)
{
    struct stat st;
    /* Something already gone counts as removed. */
    if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : -1;
    if (!S_ISDIR(st.st_mode))
        return unlinkat(dirfd, name, 0);
    /* O_NOFOLLOW makes this fail if the name has become a link since the check above. */
    int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    /* From here the stream owns fd: closedir closes it, and the recursive calls may use it until
       then. */
    DIR *d = fdopendir(fd);
    if (!d) {
        close(fd);
        return -1;
    }
    int rc = 0;
    struct dirent *e;
    while ((e = readdir(d)) != NULL) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
            continue;
        /* One failure does not stop the loop: the rest is still removed, and -1 is reported at the
           end. */
        if (remove_tree_at(fd, e->d_name) != 0)
            rc = -1;
    }
    closedir(d);
    if (unlinkat(dirfd, name, AT_REMOVEDIR) != 0)
        rc = -1;
    return rc;
}

int kp_remove_tree(const char *path)
{
    if (!path || !path[0])
        return -1;
    size_t n = strlen(path);
    char *p = strdup(path);
    if (!p)
        return -1;
    /* With a slash at its end, a link's name would be resolved to the folder it points to.
       "/tmp/x//" becomes "/tmp/x", and "/" keeps its one slash. */
    while (n > 1 && p[n - 1] == '/')
        p[--n] = 0;
    int rc = remove_tree_at(AT_FDCWD, p);
    free(p);
    return rc;
}

/* ---- text and names ------------------------------------------------------ */

int kp_codepage_is_utf8(void)
{
    /* Gives the codeset of the locale chosen with setlocale; before such a call that is the "C"
       locale's. */
    const char *cs = nl_langinfo(CODESET);
    if (!cs)
        return 0;
    return strcasecmp(cs, "UTF-8") == 0 || strcasecmp(cs, "utf8") == 0;
}

char *kp_short_path_name(const char *path)
{
    return strdup(path ? path : "");
}

static int match_one(const char *p, const char *pe, const char *s)
{
    /* iterative wildcard match with one backtrack point */
    const char *star = NULL, *star_s = NULL;
    while (*s) {
        /* The casts matter: tolower is undefined for negative char values, which bytes above 127
           can be. */
        if (p < pe && (*p == '?' || tolower((unsigned char)*p) == tolower((unsigned char)*s))) {
            p++;
            s++;
        } else if (p < pe && *p == '*') {
            /* Remembers the star and where it began, and first tries to match nothing with it. */
            star = p++;
            star_s = s;
        } else if (star) {
            /* On a mismatch the last star takes one more character and the rest is tried again.
               "*.png" against "a.b.png" fails at the first dot, lets the star grow to "a.b" and
               then matches to the end. */
            p = star + 1;
            s = ++star_s;
        } else {
            return 0;
        }
    }
    /* Stars left over at the end match the empty rest. */
    while (p < pe && *p == '*')
        p++;
    return p == pe;
}

int kp_match_spec(const char *name, const char *specs)
{
    if (!name || !specs)
        return 0;
    const char *p = specs;
    for (;;) {
        const char *end = strchr(p, ';');
        if (!end)
            end = p + strlen(p);
        /* b and e narrow the pattern without changing specs: "*.png ; *.jpg" gives "*.png" and
           "*.jpg". */
        const char *b = p, *e = end;
        while (b < e && isspace((unsigned char)*b))
            b++;
        while (e > b && isspace((unsigned char)e[-1]))
            e--;
        /* An empty pattern, as between two semicolons, is skipped and matches nothing. */
        if (e > b && match_one(b, e, name))
            return 1;
        if (!*end)
            return 0;
        p = end + 1;
    }
}

char *kp_app_data_dir(void)
{
    const char *x = getenv("XDG_DATA_HOME");
    /* A relative XDG_DATA_HOME is passed over in favour of the default under the home folder. */
    if (x && x[0] == '/')
        return dup_concat(x, x[strlen(x) - 1] == '/' ? "" : "/", NULL);
    char *home = kp_home_dir();
    if (!home)
        return NULL;
    char *r = dup_concat(home, "/.local/share/", NULL);
    free(home);
    return r;
}

/* ---- random numbers ------------------------------------------------------ */

static _Thread_local uint32_t rand_state = 1;

void kp_srand(unsigned int seed)
{
    rand_state = seed;
}

int kp_rand(void)
{
    /* Unsigned arithmetic wraps at 32 bits, which the generator relies on. From seed 1 the state
       becomes 2745024 and the first result is 41. */
    rand_state = rand_state * 214013u + 2531011u;
    return (int)((rand_state >> 16) & 0x7FFF);
}

/* ---- files --------------------------------------------------------------- */

/* Reads the umask without changing it: umask() would briefly set a process-wide
 * value that files made on other threads at that moment would get. */
static mode_t current_umask(void)
{
    FILE *f = fopen("/proc/self/status", "re");
    if (f) {
        char line[256];
        while (fgets(line, sizeof line, f)) {
            unsigned int m;
            /* The value is octal, hence %o: "0022" is read as 18 decimal. */
            if (sscanf(line, "Umask: %o", &m) == 1) {
                fclose(f);
                return (mode_t)(m & 0777);
            }
        }
        fclose(f);
    }
    /* Without /proc or the Umask line the common value 022 is assumed. */
    return 022;
}

int kp_apply_umask_mode(int fd)
{
    /* Temporary files start as 0600; with umask 022 this makes them 0644. */
    return fchmod(fd, 0666 & ~current_umask());
}

int kp_commit_temp_file(int fd, const char *tmp_path, const char *target)
{
    /* The data must be on disk before the rename, or a crash could leave the target's name on an
       incomplete file. A negative fd counts as a failure, but tmp_path is still removed below. */
    int ok = fd >= 0 && fsync(fd) == 0;
    if (fd >= 0 && close(fd) != 0)
        ok = 0;
    if (ok && rename(tmp_path, target) == 0)
        return 0;
    unlink(tmp_path);
    return -1;
}

int kp_commit_temp_file_nosync(int fd, const char *tmp_path, const char *target)
{
    int ok = fd >= 0;
    if (fd >= 0 && close(fd) != 0)
        ok = 0;
    if (ok && rename(tmp_path, target) == 0)
        return 0;
    unlink(tmp_path);
    return -1;
}

static char *dir_of(const char *path)
{
    /* Keeps the slash: "a/b.txt" gives "a/" and "/x" gives "/". */
    const char *slash = strrchr(path, '/');
    if (!slash)
        return strdup("./");
    size_t n = (size_t)(slash - path) + 1;
    char *d = malloc(n + 1);
    if (!d)
        return NULL;
    memcpy(d, path, n);
    d[n] = 0;
    return d;
}

int kp_write_file_atomic(const char *path, const void *data, size_t len, int mode)
{
    if (!path || !path[0])
        return -1;
    char *dir = dir_of(path);
    if (!dir)
        return -1;
    char *tmp = NULL;
    /* Made beside the target because rename works within one file system only. */
    int fd = kp_make_temp_file(dir, ".tmp-", NULL, &tmp);
    free(dir);
    if (fd < 0)
        return -1;
    /* An explicit mode is set exactly; fchmod does not apply the umask. */
    if (mode)
        fchmod(fd, (mode_t)mode);
    else
        kp_apply_umask_mode(fd);
    const char *p = data;
    size_t left = len;
    while (left) {
        /* write may take fewer bytes than asked, so the loop continues from where it stopped. A
           result of 0 counts as a failure, which rules out an endless loop. */
        ssize_t w = write(fd, p, left);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            close(fd);
            unlink(tmp);
            free(tmp);
            return -1;
        }
        p += w;
        left -= (size_t)w;
    }
    /* Closes fd in either case and removes the temporary file on failure, so just the string is
       left to free. */
    int rc = kp_commit_temp_file(fd, tmp, path);
    free(tmp);
    return rc;
}

int kp_create_exclusive(const char *path, int mode)
{
    /* Mode 0 means 0600 here, not the umask's 0666 as in kp_write_file_atomic; the umask still
       applies to it. */
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode ? mode : 0600);
}

/* ---- processes ----------------------------------------------------------- */

extern char **environ;

/* This process's environment with TMPDIR set to dir: one malloc'd block of
 * pointers followed by the new entry, made before the fork so that the child
 * allocates nothing. NULL when out of memory. */
static char **environment_with_tmpdir(const char *dir)
{
    size_t n = 0;
    while (environ && environ[n])
        n++;
    size_t dl = strlen(dir);
    /* n + 2 slots hold the old entries, the new one and the final NULL. sizeof "TMPDIR=" includes
       a terminator, so a folder name of 3 characters needs 8 + 3 = 11 bytes. */
    char **env = malloc((n + 2) * sizeof *env + sizeof "TMPDIR=" + dl);
    if (!env)
        return NULL;
    char *entry = (char *)(env + n + 2);
    memcpy(entry, "TMPDIR=", sizeof "TMPDIR=" - 1);
    memcpy(entry + sizeof "TMPDIR=" - 1, dir, dl + 1);
    size_t k = 0;
    /* Old TMPDIR entries are left out so that the child finds a single one. The other strings are
       shared with environ, not copied. */
    for (size_t i = 0; i < n; i++)
        if (strncmp(environ[i], "TMPDIR=", sizeof "TMPDIR=" - 1) != 0)
            env[k++] = environ[i];
    env[k++] = entry;
    env[k] = NULL;
    return env;
}

int kp_start(const char *program, const char *const argv[], const kp_run_options *opt, int *pid_out)
{
    if (pid_out)
        *pid_out = -1;
    if (!program || !program[0] || !argv || !argv[0])
        return KP_RUN_NOSTART;
    kp_run_options none = {0};
    if (!opt)
        opt = &none;

    int in_fd = open(opt->input_file ? opt->input_file : "/dev/null", O_RDONLY | O_CLOEXEC);
    if (in_fd < 0)
        return KP_RUN_NOSTART;
    int out_fd = -1, err_fd = -1;
    if (opt->output_file) {
        out_fd = open(opt->output_file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out_fd < 0) {
            close(in_fd);
            return KP_RUN_NOSTART;
        }
    }
    /* If this fails, err_fd stays -1 and the child keeps this process's standard error. */
    if (opt->discard_stderr)
        err_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);

    char **env = NULL;
    if (opt->temp_dir && !(env = environment_with_tmpdir(opt->temp_dir))) {
        close(in_fd);
        if (out_fd >= 0) close(out_fd);
        if (err_fd >= 0) close(err_fd);
        return KP_RUN_NOSTART;
    }

    /* a pipe closed on exec tells the parent whether exec worked */
    int status_pipe[2];
    /* The write end survives fork but not a successful exec, so the parent reads either end of
       file or the error number of a failed step. */
    if (pipe2(status_pipe, O_CLOEXEC) != 0) {
        free(env);
        close(in_fd);
        if (out_fd >= 0) close(out_fd);
        if (err_fd >= 0) close(err_fd);
        return KP_RUN_NOSTART;
    }

    pid_t pid = fork();
    if (pid == 0) {
        /* The child leads its own process group, which lets kp_run kill it along with the
           processes it started. */
        setpgid(0, 0);
        if (opt->output_limit > 0) {
            struct rlimit rl;
            rlim_t want = (rlim_t)opt->output_limit;
            if (getrlimit(RLIMIT_FSIZE, &rl) != 0)
                rl.rlim_max = RLIM_INFINITY;
            if (rl.rlim_max != RLIM_INFINITY && rl.rlim_max < want)
                want = rl.rlim_max; /* never above what this process may write */
            /* The hard limit is lowered too, so an unprivileged child cannot raise its limit
               again. */
            rl.rlim_cur = rl.rlim_max = want;
            /* An ignored signal stays ignored through exec; the default action makes the limit end
               the child. */
            signal(SIGXFSZ, SIG_DFL);
            if (setrlimit(RLIMIT_FSIZE, &rl) != 0) {
                int e = errno;
                ssize_t ignored = write(status_pipe[1], &e, sizeof e);
                (void)ignored;
                _exit(127);
            }
        }
        dup2(in_fd, 0);
        if (out_fd >= 0)
            dup2(out_fd, 1);
        if (err_fd >= 0)
            dup2(err_fd, 2);
        /* The input and output files were opened before this, so their relative paths refer to the
           parent's folder. A relative program path that holds a '/' is resolved after it. */
        if (opt->working_dir && chdir(opt->working_dir) != 0) {
            int e = errno;
            ssize_t ignored = write(status_pipe[1], &e, sizeof e);
            (void)ignored;
            _exit(127);
        }
        char *const *args = (char *const *)argv;
        if (strchr(program, '/'))
            env ? execve(program, args, env) : execv(program, args);
        else
            env ? execvpe(program, args, env) : execvp(program, args);
        /* Reached when exec has failed, as a successful exec does not return. */
        int e = errno;
        ssize_t ignored = write(status_pipe[1], &e, sizeof e);
        (void)ignored;
        /* _exit instead of exit: the parent's buffered output and exit handlers must not run a
           second time in the child. */
        _exit(127);
    }
    free(env);
    /* The parent's own copy has to go first, or the read below would not see the end of the pipe. */
    close(status_pipe[1]);
    close(in_fd);
    if (out_fd >= 0) close(out_fd);
    if (err_fd >= 0) close(err_fd);
    if (pid < 0) {
        close(status_pipe[0]);
        return KP_RUN_NOSTART;
    }
    int child_errno = 0;
    ssize_t got;
    do {
        got = read(status_pipe[0], &child_errno, sizeof child_errno);
    } while (got < 0 && errno == EINTR);
    close(status_pipe[0]);
    /* A whole int means that the child failed before or at exec; no bytes mean that the program
       runs. */
    if (got == (ssize_t)sizeof child_errno) {
        /* the child ends at once: collected here, never left behind */
        int st;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR)
            ;
        return KP_RUN_NOSTART;
    }
    if (pid_out)
        *pid_out = (int)pid;
    return KP_RUN_OK;
}

/* What an ended child's wait status means, as kp_run reports it. */
static int ended_result(int st, int *exit_status)
{
    if (WIFEXITED(st)) {
        if (exit_status)
            *exit_status = WEXITSTATUS(st);
        return KP_RUN_OK;
    }
    /* *exit_status keeps the -1 that kp_poll and kp_run put there. */
    return KP_RUN_SIGNAL;
}

int kp_poll(int pid, int *exit_status)
{
    if (exit_status)
        *exit_status = -1;
    /* waitpid gives 0 and negative numbers other meanings, such as any child, so they must not
       reach it. */
    if (pid <= 0)
        return KP_RUN_NOSTART;
    int st = 0;
    pid_t r;
    do {
        r = waitpid((pid_t)pid, &st, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0)
        return KP_RUN_RUNNING;
    /* waitpid failed, for instance because this child was collected by an earlier call. */
    if (r != (pid_t)pid)
        return KP_RUN_NOSTART;
    return ended_result(st, exit_status);
}

int kp_run(const char *program, const char *const argv[], const kp_run_options *opt, int *exit_status)
{
    if (exit_status)
        *exit_status = -1;
    kp_run_options none = {0};
    if (!opt)
        opt = &none;
    int child = -1;
    const int started = kp_start(program, argv, opt, &child);
    if (started != KP_RUN_OK)
        return started;
    const pid_t pid = (pid_t)child;

    int st = 0;
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    /* Without a time limit or a watch, waitpid simply blocks and the loop does not poll. */
    const int polled = opt->timeout_ms > 0 || opt->watch;
    for (;;) {
        pid_t r = waitpid(pid, &st, polled ? WNOHANG : 0);
        if (r == pid)
            break;
        if (r < 0 && errno != EINTR)
            return KP_RUN_NOSTART;
        if (r == 0) {
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            /* The nanosecond part may be negative and still adds up: from 1.9 s to 3.1 s gives
               2000 - 800 = 1200 ms. */
            long long ms = (long long)(now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
            /* The time limit is tested first, so the watch is not asked once the time is up. */
            int stop = opt->timeout_ms > 0 && ms >= opt->timeout_ms ? KP_RUN_TIMEOUT : 0;
            if (!stop && opt->watch && opt->watch(opt->watch_ctx))
                stop = KP_RUN_STOPPED;
            if (stop) {
                /* The negative number addresses the whole process group; the second call reaches
                   the child even if it has no group of its own. */
                kill(-pid, SIGKILL);
                kill(pid, SIGKILL);
                /* Collects the killed child so that no zombie is left. */
                while (waitpid(pid, &st, 0) < 0 && errno == EINTR)
                    ;
                return stop;
            }
            struct timespec nap = {0, 2 * 1000 * 1000};
            nanosleep(&nap, NULL);
        }
    }
    return ended_result(st, exit_status);
}

static int is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

char **kp_split_command(const char *line, int *count)
{
    if (count)
        *count = 0;
    if (!line)
        line = "";
    size_t len = strlen(line);
    /* Words are separated by a blank at least, so len / 2 + 1 is the most there can be, and one
       slot more takes the final NULL. "a b c" has 5 characters and gets 4 slots. */
    size_t max_words = len / 2 + 2;
    /* pointer table followed by the words themselves */
    char **words = malloc(max_words * sizeof(char *) + len + max_words + 1);
    if (!words)
        return NULL;
    char *out = (char *)(words + max_words);
    int n = 0;
    const char *p = line;
    for (;;) {
        while (is_blank(*p))
            p++;
        if (!*p)
            break;
        words[n++] = out;
        /* Quoted and plain pieces without a blank between them join into one word: a'b c'd becomes
           "ab cd", and '' alone makes an empty word. */
        while (*p && !is_blank(*p)) {
            if (*p == '\'') {
                /* A missing closing quote is accepted: the word then runs to the end of the line. */
                for (p++; *p && *p != '\''; p++)
                    *out++ = *p;
                if (*p)
                    p++;
            } else if (*p == '"') {
                for (p++; *p && *p != '"'; p++) {
                    /* Before other characters the backslash is kept, so "a\n" in double quotes
                       stays a, backslash, n. */
                    if (*p == '\\' && (p[1] == '"' || p[1] == '\\'))
                        p++;
                    *out++ = *p;
                }
                if (*p)
                    p++;
            } else if (*p == '\\' && p[1]) {
                *out++ = p[1];
                p += 2;
            } else {
                *out++ = *p++;
            }
        }
        *out++ = 0;
    }
    /* The closing NULL lets the table serve directly as argv for kp_run or kp_start. */
    words[n] = NULL;
    if (count)
        *count = n;
    return words;
}
