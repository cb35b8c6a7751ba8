// The built program as a child process, offscreen, in a home of its own:
// what its command line opens and names, and a termination signal while a
// box of the start is open.
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool hasUndoFolder(const std::string& runtime)
{
    DIR* dir = opendir((runtime + "dessinova").c_str());
    if (!dir)
        return false;
    bool found = false;
    while (dirent* e = readdir(dir))
        if (std::strncmp(e->d_name, "dessinova6-", 11) == 0)
            found = true;
    closedir(dir);
    return found;
}

// Whether the process has its own handler for sig (its caught-signals mask).
bool catches(pid_t pid, int sig)
{
    std::istringstream status(readText("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
    return false;
}

// Whether the main thread sleeps waiting for events, as an event loop with
// nothing to do does. Where the system cannot tell, it is taken as so.
bool waitsForEvents(pid_t pid)
{
    const std::string call = readText("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/syscall");
    if (call.empty())
        return true;
    long number = std::strtol(call.c_str(), nullptr, 10);
    for (long waiting : {
#ifdef SYS_poll
             long(SYS_poll),
#endif
#ifdef SYS_select
             long(SYS_select),
#endif
#ifdef SYS_epoll_wait
             long(SYS_epoll_wait),
#endif
             long(SYS_ppoll), long(SYS_pselect6), long(SYS_epoll_pwait)})
        if (number == waiting)
            return true;
    return false;
}

// Sleeps a millisecond at a time until done() or the bound of tries; the
// bound only ends a wait that never would.
template <typename F> bool waitUntil(F done, int tries = 240000)
{
    for (int i = 0; i < tries; ++i) {
        if (done())
            return true;
        usleep(1000);
    }
    return done();
}

class ProgramChild {
public:
    ProgramChild()
    {
        runtime = folder.path() + "runtime/";
        mkdir(runtime.c_str(), 0700);
        mkdir(home().c_str(), 0700);
        testsupport::writeFile(home() + ".selvik", "#OPEN_WITH_BROWSE=0\n");
    }
    ~ProgramChild()
    {
        if (pid > 0 && !ended) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    std::string home() const { return folder.path() + "home/"; }

    void start(const std::vector<std::string>& args)
    {
        const std::string program = std::string(std::getenv("DESSINOVA_BINARY_DIR")) + "/bin/dessinova6";
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            if (name != "HOME" && name != "XDG_DATA_HOME" && name != "XDG_CONFIG_HOME" &&
                name != "XDG_RUNTIME_DIR" && name != "QT_QPA_PLATFORM" && name != "LC_ALL" && name != "LANG")
                env.push_back(entry);
        }
        const std::string h = home();
        for (const std::string& entry :
             {"HOME=" + h.substr(0, h.size() - 1), "XDG_DATA_HOME=" + h + "data", "XDG_CONFIG_HOME=" + h + "config",
              "XDG_RUNTIME_DIR=" + runtime.substr(0, runtime.size() - 1), std::string("QT_QPA_PLATFORM=offscreen"),
              std::string("LANG=C.UTF-8")})
            env.push_back(entry);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        errorsPath = folder.path() + "stderr.txt";
        const int errors = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(errors, 0);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(errors, 2);
            const int none = open("/dev/null", O_RDWR);
            dup2(none, 0);
            dup2(none, 1);
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        close(errors);
    }

    // Started, its window built and its signal handler in place, it waits
    // for events: in the box's loop when the start shows one.
    bool waitsReady()
    {
        return waitUntil([&] {
            return finished() || (catches(pid, SIGTERM) && hasUndoFolder(runtime) && waitsForEvents(pid));
        });
    }
    bool finished()
    {
        if (ended)
            return true;
        int st = 0;
        if (waitpid(pid, &st, WNOHANG) == pid) {
            ended = true;
            status = st;
        }
        return ended;
    }
    bool waitEnd() { return waitUntil([&] { return finished(); }, 60000); }
    std::string errors() const { return readText(errorsPath); }

    testsupport::TempDir folder;
    std::string runtime, errorsPath;
    pid_t pid = -1;
    bool ended = false;
    int status = 0;
};

// Ended as the window's own close ends it: exit code 0, the window's
// folders gone.
void expectClosedAsTheWindowCloses(ProgramChild& child)
{
    ASSERT_TRUE(child.waitEnd()) << "still running after SIGTERM; stderr:\n" << child.errors();
    ASSERT_TRUE(WIFEXITED(child.status)) << "ended by signal " << WTERMSIG(child.status);
    EXPECT_EQ(WEXITSTATUS(child.status), 0) << child.errors();
    EXPECT_FALSE(hasUndoFolder(child.runtime)) << "the window was not closed";
}

} // namespace

// A readable file that no loader reads: the start shows its box, and one
// SIGTERM then ends the program.
TEST(ProgramStart, OneTerminationSignalEndsItWhileTheStartsBoxIsOpen)
{
    ProgramChild child;
    const std::string file = child.home() + "notes.png";
    testsupport::writeFile(file, "no loader reads these words at all, whatever the suffix says");
    child.start({file});
    ASSERT_TRUE(child.waitsReady()) << child.errors();
    ASSERT_FALSE(child.finished()) << child.errors();
    ASSERT_EQ(kill(child.pid, SIGTERM), 0);
    expectClosedAsTheWindowCloses(child);
}

// Only the last argument opens, and only when it names a readable file;
// every other one is named on the error stream. No box opens for them:
// one SIGTERM ends the program as it would the plain window.
TEST(ProgramStart, ArgumentsNotOpenedAreNamedOnTheErrorStream)
{
    struct Case {
        std::vector<std::string> args; // "HOME/" stands for the home folder
        std::vector<std::string> named;
    } cases[] = {
        {{"--help"}, {"dessinova6: Not opened: --help: The file does not exist or cannot be read.\n"}},
        {{"HOME/missing.png"},
         {"dessinova6: Not opened: HOME/missing.png: The file does not exist or cannot be read.\n"}},
        {{"HOME/a.pbm", "HOME/b.pbm"},
         {"dessinova6: Not opened: HOME/a.pbm: Only the last argument on the command line is opened.\n"}},
        {{"HOME/a.pbm", "HOME/missing.png"},
         {"dessinova6: Not opened: HOME/a.pbm: Only the last argument on the command line is opened.\n",
          "dessinova6: Not opened: HOME/missing.png: The file does not exist or cannot be read.\n"}},
    };
    for (Case& c : cases) {
        ProgramChild child;
        const auto expand = [&](std::string text) {
            for (size_t at; (at = text.find("HOME/")) != std::string::npos;)
                text.replace(at, 5, child.home());
            return text;
        };
        for (std::string& a : c.args)
            a = expand(a);
        SCOPED_TRACE(c.args.back());
        for (const char* name : {"a.pbm", "b.pbm"})
            testsupport::writeFile(child.home() + name, "P1\n2 2\n0 1\n1 0\n");
        child.start(c.args);
        ASSERT_TRUE(child.waitsReady()) << child.errors();
        const std::string errors = child.errors();
        size_t from = 0;
        for (const std::string& line : c.named) {
            const size_t at = errors.find(expand(line), from);
            EXPECT_NE(at, std::string::npos) << expand(line) << "in:\n" << errors;
            if (at != std::string::npos)
                from = at + 1;
        }
        EXPECT_EQ(errors.find(expand("HOME/b.pbm:")), std::string::npos) << errors;
        ASSERT_EQ(kill(child.pid, SIGTERM), 0);
        expectClosedAsTheWindowCloses(child);
    }
}
