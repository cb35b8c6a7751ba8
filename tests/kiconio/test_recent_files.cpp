/*
 * Checks the saved history of recently used files: two lists of paths and one of folders, kept in
 * a single text file. The file starts with a line of three counts, followed by one path per line
 * in the same order as the counts. Tests save through saveRecentFile, whose number argument picks
 * the first list (0) or the second (1), then compare the raw text or read the lists back. They
 * cover order, limits, malformed content, failed writes and two processes saving to one list at
 * once.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kiconio.h"
#include "kiconio_env.h"
#include "testsupport.h"

namespace {

// Each test gets a temporary folder of its own. The order of the members matters, since file and
// folder are initialised from dir.
class History : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    std::string file = dir.file("history");
    // The last character of the path, its slash, is cut off because folders are stored without
    // one.
    std::string folder = dir.path().substr(0, dir.path().size() - 1);

    // An existing file of the given name.
    std::string touch(const std::string &name)
    {
        // The files have to exist on disk, since reading the history drops entries whose file is
        // gone.
        std::string p = dir.file(name);
        testsupport::writeFile(p, std::string("x"));
        return p;
    }
    std::string text() const
    {
        std::vector<unsigned char> b = testsupport::readFile(file);
        return std::string(b.begin(), b.end());
    }
    struct Lists {
        int ok;
        std::vector<std::string> first, second, folders;
    };
    Lists read(int maximum = 5)
    {
        // Slots start as an invalid non-null pointer, not as null. The reader thus has to write
        // every slot, with a string or with null, even when it fails; one it forgot would be taken
        // for a string below and most likely crash the test.
        std::vector<char *> a(maximum, (char *)1), b(maximum, (char *)1), c(maximum, (char *)1);
        Lists l;
        // The second list is the first argument, so b comes before a here. The strings that come
        // back belong to the caller and are freed while being copied.
        l.ok = getRecentFiles(b.data(), a.data(), c.data(), file.c_str(), maximum);
        auto take = [](std::vector<char *> &v, std::vector<std::string> &out) {
            for (char *p : v)
                if (p) {
                    out.push_back(p);
                    free(p);
                }
        };
        take(a, l.first);
        take(b, l.second);
        take(c, l.folders);
        return l;
    }
};

} // namespace

TEST_F(History, FirstSaveIntoAbsentFile)
{
    std::string p = touch("a.png");
    ASSERT_EQ(saveRecentFile(p.c_str(), 1, file.c_str(), 5), 1);
    // Counts 0, 1 and 1: nothing in the first list, the file in the second because it was saved
    // with 1, and its folder.
    EXPECT_EQ(text(), "0 1 1\n" + p + "\n" + folder + "\n");
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    Lists l = read();
    EXPECT_EQ(l.ok, 1);
    EXPECT_TRUE(l.first.empty());
    EXPECT_EQ(l.second, std::vector<std::string>{p});
    EXPECT_EQ(l.folders, std::vector<std::string>{folder});
}

TEST_F(History, MoveToFrontAndDropOldest)
{
    std::string a = touch("a"), b = touch("b"), c = touch("c"), d = touch("d");
    for (const std::string &p : {a, b, c})
        ASSERT_EQ(saveRecentFile(p.c_str(), 0, file.c_str(), 3), 1);
    EXPECT_EQ(read().first, (std::vector<std::string>{c, b, a}));

    ASSERT_EQ(saveRecentFile(a.c_str(), 0, file.c_str(), 3), 1);
    // Saving a again moves it up instead of adding it twice, so c, b, a becomes a, c, b. All three
    // files share one folder, which is listed once.
    EXPECT_EQ(text(), "3 0 1\n" + a + "\n" + c + "\n" + b + "\n" + folder + "\n");

    // The list is full at 3, so adding d to a, c, b pushes out b, the entry unused for longest.
    ASSERT_EQ(saveRecentFile(d.c_str(), 0, file.c_str(), 3), 1);
    EXPECT_EQ(read().first, (std::vector<std::string>{d, a, c}));
}

TEST_F(History, InsertTopList)
{
    // The entries are on the heap, as the loop at the end frees each slot. For the same reason
    // insertTopList must store copies of the literals passed to it.
    char *list[3] = {strdup("x"), strdup("y"), nullptr};
    EXPECT_EQ(insertTopList("x", list, 2, 3), 2);
    EXPECT_EQ(insertTopList("y", list, 2, 3), 2);
    EXPECT_STREQ(list[0], "y");
    EXPECT_STREQ(list[1], "x");
    EXPECT_EQ(insertTopList("z", list, 2, 3), 3);
    // The list z, y, x is already full: w goes in front, x falls off the end and the count stays
    // 3.
    EXPECT_EQ(insertTopList("w", list, 3, 3), 3);
    EXPECT_STREQ(list[0], "w");
    EXPECT_STREQ(list[1], "z");
    EXPECT_STREQ(list[2], "y");
    // With no room at all the count returned is 0, yet the slots must still hold pointers that can
    // be freed.
    EXPECT_EQ(insertTopList("v", list, 3, 0), 0);
    for (char *p : list)
        free(p);
}

TEST_F(History, MalformedFilesAreRejected)
{
    std::string a = touch("a");
    struct Case {
        const char *what;
        std::string content;
    } cases[] = {
        {"count above 20", "21 0 0\n"},
        {"negative count", "-1 0 0\n"},
        {"not numbers", "x y z\n"},
        {"fewer lines than counted", "2 0 0\n" + a + "\n"},
        {"line longer than a path", "1 0 0\n" + std::string(KICONIO_TEXT_MAX + 10, 'q') + "\n"},
        {"empty", ""},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(testsupport::writeFile(file, c.content));
        // A malformed file is refused as a whole. In the case with too few lines the one path
        // present is valid, and still it must not be returned.
        Lists l = read();
        EXPECT_EQ(l.ok, 0) << c.what;
        EXPECT_TRUE(l.first.empty() && l.second.empty() && l.folders.empty()) << c.what;
        // the next save starts anew
        ASSERT_EQ(saveRecentFile(a.c_str(), 0, file.c_str(), 5), 1) << c.what;
        EXPECT_EQ(text(), "1 0 1\n" + a + "\n" + folder + "\n") << c.what;
    }
}

TEST_F(History, ReadingKeepsExistingUniqueEntries)
{
    std::string a = touch("a"), b = touch("b");
    std::string gone = dir.file("gone");
    // a is in both lists; gone no longer exists; the last line has no line feed
    ASSERT_TRUE(testsupport::writeFile(file, "2 2 1\n" + gone + "\n" + a + "\n" + a + "\n" + b + "\n" + folder));
    // Of gone and a, only a is left in the first list. The second list holds a and b, but a was
    // already taken by the first, which leaves b.
    Lists l = read();
    EXPECT_EQ(l.ok, 1);
    EXPECT_EQ(l.first, std::vector<std::string>{a});
    EXPECT_EQ(l.second, std::vector<std::string>{b});
    EXPECT_EQ(l.folders, std::vector<std::string>{folder});

    // fewer slots than entries
    l = read(1);
    // With a single slot the first list still yields a, so the missing file before it must not use
    // up the slot.
    EXPECT_EQ(l.ok, 1);
    EXPECT_EQ(l.first, std::vector<std::string>{a});
    EXPECT_EQ(read(0).ok, 0);

    // a backslash is an ordinary name character
    std::string odd = touch("x\\y");
    ASSERT_EQ(saveRecentFile(odd.c_str(), 0, file.c_str(), 5), 1);
    EXPECT_EQ(read().first, (std::vector<std::string>{odd, a}));
}

TEST_F(History, UnsafePathsAndLimits)
{
    std::string a = touch("a");
    ASSERT_EQ(saveRecentFile(a.c_str(), 0, file.c_str(), 5), 1);
    std::string before = text();
    // A line feed inside a path would split it over two lines, and the counts in the first line
    // would no longer match. A carriage return is refused as well.
    std::string broken = dir.file("a\nb");
    EXPECT_EQ(saveRecentFile(broken.c_str(), 0, file.c_str(), 5), 0);
    std::string cr = dir.file("a\rb");
    EXPECT_EQ(saveRecentFile(cr.c_str(), 0, file.c_str(), 5), 0);
    EXPECT_EQ(saveRecentFile(a.c_str(), 0, file.c_str(), 0), 0);
    EXPECT_EQ(text(), before);

    // a maximum above 20 keeps 20, which the reader takes
    std::vector<std::string> paths;
    // The limit of 25 asked for here is cut to 20, because a file with a larger count would be
    // rejected at the next read and the history lost.
    for (int i = 0; i < 25; i++) {
        paths.push_back(touch("p" + std::to_string(i)));
        ASSERT_EQ(saveRecentFile(paths.back().c_str(), 1, file.c_str(), 25), 1);
    }
    // The 1 is file a, saved earlier with 0; filling the second list does not disturb the first.
    EXPECT_EQ(text().substr(0, 7), "1 20 1\n");
    Lists l = read(25);
    EXPECT_EQ(l.ok, 1);
    ASSERT_EQ(l.second.size(), 20u);
    EXPECT_EQ(l.second.front(), paths[24]);
    // Of p0 to p24 the five oldest, p0 to p4, were dropped, so p5 is the last one kept.
    EXPECT_EQ(l.second.back(), paths[5]);

    EXPECT_EQ(clearRecentFiles(file.c_str()), 0);
    EXPECT_EQ(read().ok, 0);
}

TEST_F(History, FailedSaveKeepsTheOldFile)
{
    std::string a = touch("a");
    ASSERT_EQ(saveRecentFile(a.c_str(), 0, file.c_str(), 5), 1);
    std::vector<unsigned char> before = testsupport::readFile(file);

    // a write error part way: a file-size limit below the new text
    std::string longName = touch(std::string(200, 'L'));
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the file-size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write fails with an error instead, and that is the case wanted here.
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // The name alone has 200 characters, so the new text cannot fit in 100 bytes. Only the soft
    // limit is lowered, which lets the old value be restored afterwards.
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int saved = saveRecentFile(longName.c_str(), 0, file.c_str(), 5);
    // Limit and handler are restored before anything is checked, since they apply to the whole
    // process and would affect later writes too.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(testsupport::readFile(file), before);

    // a file where the history's folder should be
    std::string blocked = touch("plain") + "/history";
    EXPECT_EQ(saveRecentFile(a.c_str(), 0, blocked.c_str(), 5), 0);
}

TEST_F(History, TwoProcessesAddingAtOnceLoseNothing)
{
    // Two windows, each adding its own 10 files: 20 fill the list exactly.
    // The 30 runs go at once, each pair on a list of its own.
    const int kRuns = 30;
    // The files are created before the child processes start, named a0 to a9 for one side and b0
    // to b9 for the other, so the two sets never overlap.
    std::vector<std::string> added[2];
    for (int p = 0; p < 2; p++)
        for (int i = 0; i < 10; i++)
            added[p].push_back(touch(std::string(1, char('a' + p)) + std::to_string(i)));
    std::vector<std::string> lists;
    for (int run = 0; run < kRuns; run++)
        lists.push_back(dir.file("history" + std::to_string(run)));
    // children 2 r and 2 r + 1 share list r
    int finished = runAtOnce(2 * kRuns, [&](int i) {
        // Child 5, for example, works on list 5 / 2 = 2 with the files of side 5 % 2 = 1. One
        // failed save turns ok to 0 for good, and that child is then not counted as finished.
        int ok = 1;
        for (const std::string &f : added[i % 2])
            ok &= saveRecentFile(f.c_str(), 1, lists[size_t(i / 2)].c_str(), KICONIO_RECENT_MAX);
        return ok == 1;
    });
    EXPECT_EQ(finished, 2 * kRuns);
    for (int run = 0; run < kRuns; run++) {
        SCOPED_TRACE("run " + std::to_string(run));
        // read() looks at the fixture's file member, so it is pointed at the list of this run.
        file = lists[size_t(run)];
        Lists l = read(KICONIO_RECENT_MAX);
        ASSERT_EQ(l.ok, 1);
        // A save reads the list, changes it and writes it back. If two of them overlapped, the
        // later write would drop the entry added by the other, and fewer than 20 would remain.
        ASSERT_EQ(l.second.size(), 20u);
        EXPECT_EQ(l.folders, std::vector<std::string>{folder});
        // Some interleaving of the two: each process's files newest first.
        for (const std::vector<std::string> &mine : added) {
            // How the two sides interleave is left to chance, so each side's entries are picked
            // out in list order and compared with the order of saving, reversed.
            std::vector<std::string> seen;
            for (const std::string &e : l.second)
                if (std::find(mine.begin(), mine.end(), e) != mine.end())
                    seen.push_back(e);
            EXPECT_EQ(seen, std::vector<std::string>(mine.rbegin(), mine.rend()));
        }
    }
}
