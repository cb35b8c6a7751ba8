// Points the application-data folder at a fresh folder for a test; runs
// processes that start at the same moment.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testsupport.h"

class FreshDataHome {
public:
    FreshDataHome() { setenv("XDG_DATA_HOME", m_dir.path().c_str(), 1); }
    ~FreshDataHome() { unsetenv("XDG_DATA_HOME"); }
    // The data folder, without a trailing '/'.
    std::string path() const { return m_dir.path().substr(0, m_dir.path().size() - 1); }
    std::string cache() const { return path() + "/.kiconsI"; }

private:
    testsupport::TempDir m_dir;
};

// Runs body(i) for i from 0 to n - 1, each in a child process of its own;
// the children wait for one another and all start when the last is made.
// Answers how many of them ended with body answering true, or -1 when not
// all could be started.
template <class Body> int runAtOnce(int n, Body body)
{
    int go[2];
    if (pipe(go) != 0)
        return -1;
    std::vector<pid_t> child;
    for (int i = 0; i < n; i++) {
        pid_t pid = fork();
        if (pid == 0) {
            close(go[1]);
            char c;
            (void)!::read(go[0], &c, 1); // end of file once the parent closes its end
            _exit(body(i) ? 0 : 1);
        }
        if (pid < 0)
            break;
        child.push_back(pid);
    }
    close(go[0]);
    close(go[1]);
    int succeeded = 0;
    for (pid_t c : child) {
        int status = 0;
        if (waitpid(c, &status, 0) == c && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            succeeded++;
    }
    return int(child.size()) == n ? succeeded : -1;
}
