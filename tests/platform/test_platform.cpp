/*
 * Exercises the platform layer's C functions from outside: random numbers, temporary folders and
 * files, name matching, home and data folders, atomic writes and child processes. Inputs that need
 * files are mostly built inside a TempDir, and results are checked through plain POSIX calls.
 * Environment variables, the umask, the file-size limit and a signal handler belong to the whole
 * process, so a test that changes them here puts them back for the tests that follow. The
 * temporary folder is settled once per process, so those checks fork, exec a small probe program
 * with the wanted environment and read its answer through a pipe.
 */
#include "kplatform.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include <unistd.h>

using testsupport::TempDir;

TEST(PlatformRand, MatchesTheWindowsRuntimeSequence)
{
    kp_srand(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
    for (int e : expected)
        EXPECT_EQ(kp_rand(), e);
    // Seeding again must restart the sequence at 41 although eight numbers have been drawn, so
    // nothing of the earlier position may survive kp_srand.
    kp_srand(1);
    EXPECT_EQ(kp_rand(), 41);
}

TEST(PlatformRand, EachThreadHasItsOwnState)
{
    kp_srand(7);
    int a = kp_rand();
    int other = -1;
    // The new thread does not seed. Its first number is therefore that of seed 1 and not one from
    // the caller's seed 7. The join orders the write to other before the read below.
    std::thread t([&] { other = kp_rand(); });
    t.join();
    EXPECT_EQ(other, 41); // fresh thread starts from seed 1
    kp_srand(7);
    EXPECT_EQ(kp_rand(), a);
    for (int i = 0; i < 10000; i++) {
        int r = kp_rand();
        // Both bounds are inclusive. ASSERT ends the test at the first number out of range instead
        // of reporting up to 10000 failures.
        ASSERT_GE(r, 0);
        ASSERT_LE(r, KP_RAND_MAX);
    }
}

TEST(PlatformTemp, PrivateFolderWithTrailingSlash)
{
    const char *d = kp_tmp_dir();
    ASSERT_NE(d, nullptr);
    std::string s(d);
    ASSERT_EQ(s.back(), '/');
    struct stat st;
    // lstat judges the name itself, so a link to a folder fails the S_ISDIR check. The slash has
    // to be cut off first, because a trailing slash makes the system resolve the link.
    ASSERT_EQ(lstat(s.substr(0, s.size() - 1).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());

    char *p1 = nullptr, *p2 = nullptr;
    // The same prefix and suffix are asked for twice while the first file still exists, so the
    // second call has to find another name. The caller gets an open descriptor and an allocated
    // path, and has to close, unlink and free them.
    int f1 = kp_make_temp_file(nullptr, "x", ".png", &p1);
    int f2 = kp_make_temp_file(nullptr, "x", ".png", &p2);
    ASSERT_GE(f1, 0);
    ASSERT_GE(f2, 0);
    EXPECT_STRNE(p1, p2);
    // The last ".png" must start four characters before the end, at position 16 in a path of 20
    // characters, so nothing follows the suffix.
    EXPECT_EQ(std::string(p1).rfind(".png"), std::strlen(p1) - 4);
    close(f1);
    close(f2);
    unlink(p1);
    unlink(p2);
    free(p1);
    free(p2);
}

// Under CTest every test program has its private temporary folder in its own
// folder of the build: what one run leaves is never another test's, nor in
// the machine's temporary folder.
TEST(PlatformTemp, UnderTheTestRunnerTheFolderIsThisProgramsOwn)
{
    const char *build = getenv("DESSINOVA_BINARY_DIR");
    if (!build)
        GTEST_SKIP() << "not run by CTest";
    const std::string own = std::string(build) + "/tests/home/test_platform/";
    ASSERT_NE(kp_tmp_dir(), nullptr);
    // compare over the first own.size() characters is a prefix test. An answer shorter than own
    // compares unequal, so it fails without reading past its end.
    EXPECT_EQ(std::string(kp_tmp_dir()).compare(0, own.size(), own), 0) << kp_tmp_dir();
    EXPECT_EQ(std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "").compare(0, own.size(), own), 0);
}

namespace {

// kp_tmp_dir() is settled once per process: ask a fresh program with the
// given environment (null: unset). "" when it answers none.
std::string tmpDirOfChild(const char *tmpdir, const char *xdg)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    const pid_t pid = fork();
    // The child changes the environment after the fork, so the variables of the test process stay
    // as they are. Its standard output becomes the write end of the pipe, and the program started
    // by execl inherits that.
    if (pid == 0) {
        close(fds[0]);
        tmpdir ? setenv("TMPDIR", tmpdir, 1) : unsetenv("TMPDIR");
        xdg ? setenv("XDG_RUNTIME_DIR", xdg, 1) : unsetenv("XDG_RUNTIME_DIR");
        dup2(fds[1], 1);
        execl(TMPDIR_PROBE, TMPDIR_PROBE, (char *)nullptr);
        // Reached when execl fails. _exit skips the exit handlers and buffered output inherited
        // from the test program, and status 127 turns into "child failed" in the parent.
        _exit(127);
    }
    // The parent must give up its own write end before reading. read reports the end of the data
    // once no write end is open, so the loop below would otherwise wait forever.
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    // Waiting after the pipe is drained means that the child cannot hang on a full pipe. It also
    // collects the child, which matters to the later test that expects this process to have no
    // children at all.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "child failed";
}

// A real folder of this user that nobody else may enter.
bool isPrivateFolder(const std::string &withSlash)
{
    // The empty answer is tested first because back() on an empty string is undefined. Texts such
    // as "child failed" have no trailing slash and are turned down here too.
    if (withSlash.empty() || withSlash.back() != '/')
        return false;
    struct stat st;
    return lstat(withSlash.substr(0, withSlash.size() - 1).c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == getuid() && (st.st_mode & 0777) == 0700;
}

} // namespace

// Another account (or a careless one) can make the fixed name first; the
// folder is then made elsewhere, never shared.
TEST(PlatformTemp, FixedNameTakenGivesAnotherPrivateFolder)
{
    TempDir d;
    const std::string root = d.file("tmp");
    const std::string fixed = root + "/dessinova-" + std::to_string(getuid());
    struct Case {
        const char *what;
        // A plain function pointer is enough because the lambdas below capture nothing. Each one
        // prepares the fixed name before the probe runs.
        void (*take)(const std::string &fixed);
    };
    const Case cases[] = {
        {"free", [](const std::string &) {}},
        {"not private", [](const std::string &f) { mkdir(f.c_str(), 0700); chmod(f.c_str(), 0777); }},
        {"another owner", [](const std::string &f) {
             mkdir(f.c_str(), 0700);
             // Adding 4242 makes the owner differ from this user. Where chown is refused, the case
             // becomes the same as "not private", so a foreign owner is really tested only where
             // chown succeeds.
             if (chown(f.c_str(), getuid() + 4242, getgid()) != 0) // only root can give a folder away
                 chmod(f.c_str(), 0777);
         }},
        {"a link to a private folder", [](const std::string &f) {
             // The target of the link is a folder with mode 0700 owned by this user, so the link
             // in front of it is the one thing wrong with the name.
             mkdir((f + "-real").c_str(), 0700);
             symlink((f + "-real").c_str(), f.c_str());
         }},
        {"a file", [](const std::string &f) { testsupport::writeFile(f, std::string("x")); }},
    };
    for (const Case &c : cases) {
        // Each case needs an empty root, as a folder or link left by the case before would occupy
        // the fixed name. On the first pass root does not exist yet, so the result is not checked.
        kp_remove_tree(root.c_str());
        ASSERT_EQ(mkdir(root.c_str(), 0777), 0);
        c.take(fixed);
        // The null unsets XDG_RUNTIME_DIR for the child, so a runtime folder of the real session
        // cannot be chosen in place of root.
        const std::string got = tmpDirOfChild(root.c_str(), nullptr);
        EXPECT_TRUE(isPrivateFolder(got)) << c.what << ": " << got;
        EXPECT_EQ(got.rfind(root + "/", 0), 0u) << c.what << ": " << got;
        if (std::string(c.what) == "free")
            EXPECT_EQ(got, fixed + "/");
        else
            EXPECT_NE(got, fixed + "/") << c.what;
    }
    kp_remove_tree(root.c_str());
}

TEST(PlatformTemp, RuntimeFolderPreferredWhenPrivate)
{
    TempDir d;
    const std::string root = d.file("tmp"), run = d.file("run");
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
    std::string got = tmpDirOfChild(root.c_str(), run.c_str());
    EXPECT_TRUE(isPrivateFolder(got)) << got;
    // rfind with start position 0 can match only at the beginning, which makes it a prefix test.
    // Both folders are private at this point, so the answer shows which one is preferred.
    EXPECT_EQ(got.rfind(run + "/", 0), 0u) << got;

    // Not private, not a folder, or not absolute: the temporary root instead.
    ASSERT_EQ(chmod(run.c_str(), 0755), 0);
    const std::string file = d.file("runfile");
    ASSERT_TRUE(testsupport::writeFile(file, std::string("x")));
    // In order these are a folder with mode 0755, a plain file, a path that is not absolute and an
    // empty value. The last is set as an empty variable, since tmpDirOfChild unsets it only for
    // null.
    for (const std::string &bad : {run, file, std::string("relative"), std::string()}) {
        got = tmpDirOfChild(root.c_str(), bad.c_str());
        EXPECT_TRUE(isPrivateFolder(got)) << bad << ": " << got;
        EXPECT_EQ(got.rfind(root + "/", 0), 0u) << bad << ": " << got;
    }
}

TEST(PlatformTemp, RemoveTreeDoesNotFollowLinks)
{
    TempDir keep, gone;
    testsupport::writeFile(keep.file("precious"), std::string("data"));
    mkdir((gone.path() + "sub").c_str(), 0700);
    testsupport::writeFile(gone.file("sub/a"), std::string("a"));
    // The link leads out of the tree being removed. If the removal went through it, "precious" in
    // the other folder would be deleted, which the access check below would show.
    ASSERT_EQ(symlink(keep.path().c_str(), (gone.path() + "link").c_str()), 0);
    EXPECT_EQ(kp_remove_tree(gone.path().c_str()), 0);
    EXPECT_NE(access(gone.path().c_str(), F_OK), 0);
    EXPECT_EQ(access(keep.file("precious").c_str(), F_OK), 0);
    mkdir(gone.path().c_str(), 0700); // so the destructor finds it
}

TEST(PlatformNames, WildcardSpecs)
{
    // A spec is a list of patterns separated by semicolons, and one match is enough. Case and the
    // blanks around a pattern do not count. "?" needs exactly one character, so "ac" fails "a?c",
    // while "*" may stand for none, so "x.tif" matches "*.tif*". An empty spec matches nothing.
    struct Case {
        const char *name, *spec;
        int match;
    } cases[] = {
        {"design.PNG", "*.png", 1},   {"design.png", "*.jpg;*.png", 1}, {"design.png", " *.jpg ; *.PNG ", 1},
        {"design.png", "*.jpg", 0},   {"a.b.c", "*.c", 1},              {"abc", "a?c", 1},
        {"ac", "a?c", 0},             {"anything", "*", 1},             {"x.png", "", 0},
        {"ab", "a*b*", 1},            {"x.tif", "*.tif*", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kp_match_spec(c.name, c.spec), c.match) << c.name << " / " << c.spec;
}

TEST(PlatformNames, UserAndFolders)
{
    char *u = kp_user_name();
    ASSERT_NE(u, nullptr);
    EXPECT_GT(std::strlen(u), 0u);
    free(u);
    char *a = kp_app_data_dir();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a[std::strlen(a) - 1], '/');
    free(a);
    // A path with a blank in it comes back unchanged, but the result is still released by the
    // caller.
    char *s = kp_short_path_name("/some/long path/file.png");
    EXPECT_STREQ(s, "/some/long path/file.png");
    free(s);
}

// One home for every path in it: HOME when set and not empty, as the
// toolkit takes it, else the account's. The data folder follows it.
TEST(PlatformNames, HomeIsHomeWhenSetElseTheAccounts)
{
    struct passwd *pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    // getpwuid may return storage that a later lookup overwrites, so the folder is copied before
    // kp_home_dir is called.
    const std::string account = pw->pw_dir;
    const char *savedHome = getenv("HOME"), *savedData = getenv("XDG_DATA_HOME");
    // The values are copied because setenv and unsetenv may invalidate what getenv returned.
    // Afterwards the two saved pointers serve only to tell set from unset.
    const std::string home = savedHome ? savedHome : "", data = savedData ? savedData : "";
    TempDir folder;
    // The trailing slash is removed so that adding "/.local/share/" to the expected home gives a
    // single slash.
    const std::string elsewhere = folder.path().substr(0, folder.path().size() - 1);
    const struct {
        const char *home; // null: unset
        std::string expected;
    } cases[] = {{elsewhere.c_str(), elsewhere}, {"", account}, {nullptr, account}};
    unsetenv("XDG_DATA_HOME");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.home ? c.home : "(unset)");
        if (c.home)
            setenv("HOME", c.home, 1);
        else
            unsetenv("HOME");
        char *h = kp_home_dir();
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(std::string(h), c.expected);
        free(h);
        char *a = kp_app_data_dir();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(std::string(a), c.expected + "/.local/share/");
        free(a);
    }
    if (savedHome)
        setenv("HOME", home.c_str(), 1);
    else
        unsetenv("HOME");
    // No else is needed: the variable was unset before the loop, which is already the right state
    // if it had no value at the start.
    if (savedData)
        setenv("XDG_DATA_HOME", data.c_str(), 1);
}

TEST(PlatformFiles, AtomicWriteReplacesWholeOrNothing)
{
    TempDir d;
    std::string target = d.file("config");
    ASSERT_EQ(kp_write_file_atomic(target.c_str(), "old", 3, 0), 0);
    ASSERT_EQ(kp_write_file_atomic(target.c_str(), "newer", 5, 0), 0);
    auto got = testsupport::readFile(target);
    EXPECT_EQ(std::string(got.begin(), got.end()), "newer");

    // a write stopped part-way (a file-size limit binds root too) leaves the
    // file as it was and no temporary file
    {
        struct rlimit saved;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // By default SIGXFSZ ends the process when a write passes the file-size limit. While it is
        // ignored, the write fails with an error that kp_write_file_atomic can report.
        void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        // Lowering just the soft limit lets the old value be set again without privileges. The 21
        // bytes below cannot fit into 8, so the write stops part-way.
        small.rlim_cur = 8;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const int rc = kp_write_file_atomic(target.c_str(), "longer than the limit", 21, 0);
        // Limit and handler go back before the checks, so a failing check cannot leave them in
        // force for the rest of the run.
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, oldHandler);
        EXPECT_NE(rc, 0);
        got = testsupport::readFile(target);
        EXPECT_EQ(std::string(got.begin(), got.end()), "newer");
    }
    // a folder where the file should be cannot be replaced
    ASSERT_EQ(mkdir(d.file("folder").c_str(), 0700), 0);
    ASSERT_TRUE(testsupport::writeFile(d.file("folder/inside"), std::string("x")));
    EXPECT_NE(kp_write_file_atomic(d.file("folder").c_str(), "y", 1, 0), 0);
    EXPECT_EQ(testsupport::readFile(d.file("folder/inside")).size(), 1u);
    {
        // A temporary file left by either failed write, the one over the limit or the one onto the
        // folder, would appear here as a third name. The names are sorted because readdir promises
        // no order.
        std::vector<std::string> names;
        DIR *dd = opendir(d.path().c_str());
        ASSERT_TRUE(dd);
        while (const dirent *e = readdir(dd))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(dd);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"config", "folder"}));
    }
    EXPECT_NE(kp_write_file_atomic((d.path() + "missing/f").c_str(), "x", 1, 0), 0);

    int fd = kp_create_exclusive(d.file("once").c_str(), 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    // The descriptor is closed by now, so it is the existing name alone that makes the second call
    // fail.
    EXPECT_LT(kp_create_exclusive(d.file("once").c_str(), 0600), 0);
}

TEST(PlatformFiles, UmaskModeWithoutChangingTheUmask)
{
    TempDir d;
    mode_t old = umask(027);
    // A mode of 0600 passes umask 027 unchanged. The 0640 expected below, which is 0666 without
    // the bits of 027, can therefore come only from kp_apply_umask_mode.
    int fd = open(d.file("f").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(kp_apply_umask_mode(fd), 0);
    struct stat st;
    fstat(fd, &st);
    close(fd);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // umask returns the mask it replaces, so one call restores the old mask and shows that 027 was
    // still in force.
    EXPECT_EQ(umask(old), 027u);
}

TEST(PlatformProcess, HostileArgumentsReachTheChildUnchanged)
{
    TempDir d;
    const std::string hostile = "my \"design\" $HOME `id`; rm -rf x\nsecond line.png";
    std::string out = d.file("out.txt");
    // printf repeats its format for each further argument, so the bars mark where arguments end. A
    // blank or newline that split the first argument would add bars to the output. The list starts
    // with the program's name and ends with null.
    const char *argv[] = {"printf", "%s|", hostile.c_str(), "plain", nullptr};
    kp_run_options opt{};
    opt.output_file = out.c_str();
    opt.timeout_ms = 10000;
    int status = -1;
    ASSERT_EQ(kp_run("printf", argv, &opt, &status), KP_RUN_OK);
    EXPECT_EQ(status, 0);
    auto got = testsupport::readFile(out);
    EXPECT_EQ(std::string(got.begin(), got.end()), hostile + "|plain|");
}

// A child given a temporary folder sees it as its only TMPDIR and keeps the
// rest of the environment; without one it has this process's TMPDIR.
TEST(PlatformProcess, TheChildsTemporaryFolder)
{
    TempDir d;
    // this process's environment as it was, whatever the checks find
    struct Restore {
        // before must be declared ahead of saved, which is initialised from it. The destructor
        // also runs when an ASSERT leaves the test early. It uses the pointer only as a set or
        // unset flag and takes the value from the copy.
        const char *before = getenv("TMPDIR");
        const std::string saved = before ? before : "";
        ~Restore()
        {
            unsetenv("KP_TEST_KEPT");
            before ? setenv("TMPDIR", saved.c_str(), 1) : unsetenv("TMPDIR");
        }
    } restore;
    setenv("TMPDIR", "/outer/tmp", 1);
    setenv("KP_TEST_KEPT", "kept value", 1);
    const std::string mine = d.file("child tmp");
    // The program is named once without a path and once with its full path, so both ways of
    // finding it have to pass on the folder. The blank in "child tmp" must survive as well.
    struct Case {
        const char *program;
        const char *tempDir;
        std::string expected;
    } cases[] = {{"printenv", mine.c_str(), mine + "\nkept value\n"},
                 {"/usr/bin/printenv", mine.c_str(), mine + "\nkept value\n"},
                 {"printenv", nullptr, "/outer/tmp\nkept value\n"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.program) + (c.tempDir ? " with a folder" : " without"));
        std::string out = d.file("env.txt");
        const char *argv[] = {"printenv", "TMPDIR", "KP_TEST_KEPT", nullptr};
        kp_run_options opt{};
        // The cases share one output file, so kp_run has to replace its contents. Text left from
        // the case before would break the comparison.
        opt.output_file = out.c_str();
        opt.temp_dir = c.tempDir;
        opt.timeout_ms = 10000;
        int status = -1;
        ASSERT_EQ(kp_run(c.program, argv, &opt, &status), KP_RUN_OK);
        EXPECT_EQ(status, 0);
        auto got = testsupport::readFile(out);
        EXPECT_EQ(std::string(got.begin(), got.end()), c.expected);
    }
    EXPECT_STREQ(getenv("TMPDIR"), "/outer/tmp") << "this process's own stays";
}

TEST(PlatformProcess, StatusTimeoutAndMissingProgram)
{
    const char *f[] = {"false", nullptr};
    int status = 0;
    // KP_RUN_OK means that the program ran and ended, not that it succeeded. The failure of
    // "false" shows up in status, which starts at 0 so that the 1 must have been written. The
    // options may be null.
    EXPECT_EQ(kp_run("false", f, nullptr, &status), KP_RUN_OK);
    EXPECT_EQ(status, 1);

    const char *s[] = {"sleep", "5", nullptr};
    kp_run_options opt{};
    opt.timeout_ms = 100;
    EXPECT_EQ(kp_run("sleep", s, &opt, &status), KP_RUN_TIMEOUT);

    const char *m[] = {"no-such-program-here", nullptr};
    EXPECT_EQ(kp_run("no-such-program-here", m, nullptr, &status), KP_RUN_NOSTART);
}

// Started without a wait: the child runs while the caller goes on, its end
// and status are collected by the answer that reports it, and a program
// that cannot start is told at once.
TEST(PlatformProcess, StartReturnsAtOnceAndPollReportsTheEnd)
{
    TempDir d;
    // The child cannot end before the gate file exists, so the first poll finds it running however
    // slow or fast the machine is.
    const std::string gate = d.file("gate");
    // Ends with 3 once the gate file exists.
    const std::string script = "while [ ! -e '" + gate + "' ]; do sleep 0.01; done; exit 3";
    const char *argv[] = {"sh", "-c", script.c_str(), nullptr};
    int pid = -1;
    ASSERT_EQ(kp_start("sh", argv, nullptr, &pid), KP_RUN_OK);
    ASSERT_GT(pid, 0);
    // Starting from 0 shows that kp_poll itself writes -1 while there is no exit status yet.
    int status = 0;
    EXPECT_EQ(kp_poll(pid, &status), KP_RUN_RUNNING);
    EXPECT_EQ(status, -1);
    testsupport::writeFile(gate, "");
    int result = KP_RUN_RUNNING;
    // With at least a millisecond of sleep between polls, this allows ten minutes or more before a
    // child that never ends fails the test.
    for (int i = 0; i < 600000 && result == KP_RUN_RUNNING; ++i) { // a bound, not a time
        result = kp_poll(pid, &status);
        if (result == KP_RUN_RUNNING)
            usleep(1000);
    }
    EXPECT_EQ(result, KP_RUN_OK);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(kp_poll(pid, &status), KP_RUN_NOSTART) << "collected once";

    const char *m[] = {"no-such-program-here", nullptr};
    pid = 0;
    EXPECT_EQ(kp_start("no-such-program-here", m, nullptr, &pid), KP_RUN_NOSTART);
    EXPECT_EQ(pid, -1);
    errno = 0;
    // Asking for any child and getting ECHILD means the process has none, so a child left
    // uncollected by an earlier test in the same process would fail here too. errno is cleared
    // first so that an old value cannot pass.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "no child left behind";
    EXPECT_EQ(errno, ECHILD);
}

// The watch is asked while the child runs: its first "stop" kills a child
// that would never end; a child that ends by itself is never stopped.
TEST(PlatformProcess, AWatchStopsTheChild)
{
    struct Watch {
        // calls is raised before the comparison and so starts at 1. A stopAt of 0 is therefore
        // never met, and such a watch never asks for a stop.
        int calls = 0, stopAt = 0;
        static int ask(void *ctx)
        {
            Watch *w = static_cast<Watch *>(ctx);
            return ++w->calls == w->stopAt;
        }
    };
    const char *s[] = {"sleep", "100000", nullptr};
    Watch stopping;
    stopping.stopAt = 3;
    kp_run_options opt{};
    opt.watch = Watch::ask;
    opt.watch_ctx = &stopping;
    int status = 0;
    EXPECT_EQ(kp_run("sleep", s, &opt, &status), KP_RUN_STOPPED);
    // The first two answers are 0 and the third is 1. A count of exactly 3 shows that the watch is
    // not asked again after its stop.
    EXPECT_EQ(stopping.calls, 3);
    EXPECT_EQ(status, -1);

    const char *t[] = {"true", nullptr};
    // The number of calls is not checked here, because "true" may end before the watch is asked at
    // all.
    Watch patient;
    opt.watch_ctx = &patient;
    EXPECT_EQ(kp_run("true", t, &opt, &status), KP_RUN_OK);
    EXPECT_EQ(status, 0);
}

TEST(PlatformProcess, SplitCommandHasNoExpansion)
{
    int n = 0;
    char **w = kp_split_command("  gzip -d  \"my file.gz\" $HOME `x`", &n);
    ASSERT_EQ(n, 5);
    EXPECT_STREQ(w[0], "gzip");
    EXPECT_STREQ(w[1], "-d");
    EXPECT_STREQ(w[2], "my file.gz");
    EXPECT_STREQ(w[3], "$HOME");
    EXPECT_STREQ(w[4], "`x`");
    // A null follows the last word, so the result has the shape of the argument lists passed to
    // kp_run. The words are not freed one by one; a single free on the array is the whole release.
    EXPECT_EQ(w[5], nullptr);
    free(w);
    w = kp_split_command("", &n);
    EXPECT_EQ(n, 0);
    free(w);
}

TEST(PlatformProcess, SplitCommandQuoting)
{
    // Quoted parts join the text next to them, so 'it''s' becomes its, with no quote kept. A
    // backslash keeps a quote inside double quotes and a blank outside them. Semicolons and
    // backticks are ordinary characters.
    struct Case {
        const char *line;
        std::vector<std::string> words;
    } cases[] = {
        {"lpr -P'my printer'", {"lpr", "-Pmy printer"}},
        {"a 'it''s' b", {"a", "its", "b"}},
        {"x \"say \\\"hi\\\"\" y", {"x", "say \"hi\"", "y"}},
        {"one\\ word two", {"one word", "two"}},
        {"'a;b' `c`", {"a;b", "`c`"}},
    };
    for (const Case &c : cases) {
        int n = 0;
        char **w = kp_split_command(c.line, &n);
        // ASSERT stops here on a wrong count, as the loop below would otherwise index past the
        // expected words.
        ASSERT_EQ(n, int(c.words.size())) << c.line;
        for (int i = 0; i < n; i++)
            EXPECT_EQ(w[i], c.words[i]) << c.line;
        free(w);
    }
}
