// The memory a growth command may still ask for: the checks against a
// test's limit, and the machine's estimate under an address-space limit.
#include "core/MemoryBudget.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int64_t thousand() { return 1000; }
int64_t unknown() { return -1; }

// The process's address space in use, from /proc/self/statm.
int64_t addressSpaceInUse()
{
    long long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lld", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    return int64_t(pages) * sysconf(_SC_PAGESIZE);
}

} // namespace

TEST(MemoryBudget, ChecksAgainstTheInstalledSource)
{
    const memorybudget::Source previous = memorybudget::setSource(&thousand);
    EXPECT_TRUE(memorybudget::fits(0));
    EXPECT_TRUE(memorybudget::fits(1000));
    EXPECT_FALSE(memorybudget::fits(1001));
    EXPECT_FALSE(memorybudget::fits(-1)) << "an overflowed size never fits";
    memorybudget::setSource(&unknown);
    EXPECT_TRUE(memorybudget::fits(int64_t(1) << 60)) << "nothing known, nothing refused";
    EXPECT_FALSE(memorybudget::fits(-5));
    // Null gives the machine's estimate back.
    EXPECT_EQ(memorybudget::setSource(nullptr), &unknown);
    EXPECT_EQ(memorybudget::setSource(previous), &memorybudget::machineAvailable);
}

// Under an address-space limit the estimate is at most what the limit
// leaves; measured in a child, whose limit ends with it.
TEST(MemoryBudget, MachineEstimateKeepsWithinTheAddressSpaceLimit)
{
    constexpr int64_t margin = int64_t(256) << 20;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        struct rlimit limit;
        int64_t estimate = -2;
        if (getrlimit(RLIMIT_AS, &limit) == 0) {
            limit.rlim_cur = rlim_t(addressSpaceInUse() + margin);
            if (setrlimit(RLIMIT_AS, &limit) == 0)
                estimate = memorybudget::machineAvailable();
        }
        const ssize_t written = write(fds[1], &estimate, sizeof estimate);
        _exit(written == sizeof estimate ? 0 : 1);
    }
    close(fds[1]);
    int64_t estimate = -3;
    const ssize_t got = read(fds[0], &estimate, sizeof estimate);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(got, ssize_t(sizeof estimate));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GE(estimate, 0);
    EXPECT_LE(estimate, margin);
    // Without a limit of its own the process is told what the system has.
    EXPECT_GT(memorybudget::machineAvailable(), 0);
}
