// External programs through kl_run_command: one argument stays one argument,
// exit statuses are told from runs that failed, and output is limited.
#include "kload_p.h"
#include "kplatform.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

using testsupport::TempDir;

namespace {

// Splits the log at zero bytes, which end each argument. An argument cannot contain a zero byte,
// so blanks, quotes and line breaks come through intact. Bytes after the last zero are dropped.
std::vector<std::string> loggedArgs(const std::string &log)
{
    std::vector<unsigned char> b = testsupport::readFile(log);
    std::vector<std::string> out;
    std::string cur;
    for (unsigned char c : b) {
        if (c == 0) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += char(c);
        }
    }
    return out;
}

// Controls the fake tool through environment variables that the child process inherits. Create it
// before the first run, and let it live until the log has been read.
struct FakeEnv {
    explicit FakeEnv(const TempDir &d) : log(d.file("args.log")) { setenv("FAKE_TOOL_LOG", log.c_str(), 1); }
    ~FakeEnv()
    {
        // Clears the variables that tests set themselves as well, so a status or fill size does
        // not leak into the next test, even when an ASSERT leaves early.
        for (const char *v : {"FAKE_TOOL_LOG", "FAKE_TOOL_COPY", "FAKE_TOOL_FILL", "FAKE_TOOL_STATUS"}) unsetenv(v);
    }
    std::string log;
};

TEST(ToolRuns, HostileNamesStayOneArgument)
{
    TempDir dir;
    FakeEnv env(dir);
    // A shell would expand, split or run parts of this name: it has a quote, a variable,
    // backquotes, a semicolon and a line break.
    const std::string name = dir.file("a\"b $HOME `id`; rm -rf x\nc.zip");
    const char *args[] = {"-o", name.c_str(), nullptr};
    // The command may carry options of its own. The quotes keep a program path with blanks in one
    // piece, and -q must become a separate argument.
    const std::string command = std::string("'") + FAKE_TOOL + "' -q";
    ASSERT_EQ(kl_run_command(command.c_str(), args, dir.path().c_str(), nullptr), 0);
    std::vector<std::string> got = loggedArgs(env.log);
    // Four entries: one for the program itself, then -q, -o and the name. An extra entry would
    // mean that the name had been split.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[1], "-q");
    EXPECT_EQ(got[2], "-o");
    EXPECT_EQ(got[3], name);
}

TEST(ToolRuns, StatusAndFailureApart)
{
    TempDir dir;
    FakeEnv env(dir);
    const char *none[] = {nullptr};
    // 255 is the highest exit status a process can hand back, so KL_RUN_FAILED has to differ from
    // it as well as from the small ones.
    for (int status : {0, 1, 3, 255}) {
        SCOPED_TRACE(status);
        setenv("FAKE_TOOL_STATUS", std::to_string(status).c_str(), 1);
        EXPECT_EQ(kl_run_command(FAKE_TOOL, none, nullptr, nullptr), status);
    }
    EXPECT_EQ(kl_run_command("/no/such/tool", none, nullptr, nullptr), KL_RUN_FAILED);
    EXPECT_EQ(kl_run_command(FAKE_TOOL, none, dir.file("no-folder").c_str(), nullptr), KL_RUN_FAILED);
    EXPECT_EQ(kl_run_command("", none, nullptr, nullptr), KL_RUN_FAILED);
}

TEST(ToolRuns, WritesItsOutputIntoTheWorkFolder)
{
    TempDir dir;
    FakeEnv env(dir);
    ASSERT_TRUE(testsupport::writeFile(dir.file("source.bin"), std::string("unpacked")));
    setenv("FAKE_TOOL_COPY", dir.file("source.bin").c_str(), 1);
    // This setting outlives the test, so it must come before the work folder is made and be reset
    // at the end.
    llibSetTmpDir(dir.path().c_str());
    char *work = kl_make_work_dir("unzip");
    ASSERT_NE(work, nullptr);
    // The file name is appended directly, which relies on the returned folder path ending in a
    // separator.
    const std::string target = std::string(work) + "out.bin";
    const char *args[] = {target.c_str(), nullptr};
    EXPECT_EQ(kl_run_command(FAKE_TOOL, args, work, nullptr), 0);
    std::vector<unsigned char> b = testsupport::readFile(target);
    EXPECT_EQ(std::string(b.begin(), b.end()), "unpacked");
    // The tree goes first, because the path is still needed for it; the string belongs to the
    // caller and is freed afterwards.
    EXPECT_EQ(kp_remove_tree(work), 0);
    std::free(work);
    llibSetTmpDir(nullptr);
}

TEST(ToolRuns, OutputLimitStopsARunaway)
{
    TempDir dir;
    FakeEnv env(dir);
    const std::string target = dir.file("big.bin");
    const char *args[] = {target.c_str(), nullptr};
    const char *program = FAKE_TOOL;
    // kp_run takes a full argument vector with the program as its first entry, while
    // kl_run_command adds args behind its command. Hence the two arrays.
    const char *argv[] = {program, target.c_str(), nullptr};

    setenv("FAKE_TOOL_FILL", "5000", 1);
    kp_run_options opt{};
    opt.output_limit = 4096;
    int status = -1;
    // The tool wants to write 5000 bytes, passes 4096 and is ended by a signal. The file stays
    // behind with exactly the permitted size.
    EXPECT_EQ(kp_run(program, argv, &opt, &status), KP_RUN_SIGNAL);
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4096);

    // The limit is inclusive: output of exactly 5000 bytes passes.
    opt.output_limit = 5000;
    EXPECT_EQ(kp_run(program, argv, &opt, &status), KP_RUN_OK);
    EXPECT_EQ(status, 0);

    // The limit of the loaders is far above what a design needs.
    EXPECT_EQ(kl_run_command(FAKE_TOOL, args, nullptr, nullptr), 0);
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 5000);
}

} // namespace
