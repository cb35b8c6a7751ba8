// The helpers that loaders share for files, names and external programs.
#include "kload_p.h"
#include "kplatform.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

using testsupport::TempDir;

namespace {

std::string readText(const std::string &path)
{
    std::vector<unsigned char> b = testsupport::readFile(path);
    return std::string(b.begin(), b.end());
}

} // namespace

TEST(LoaderHelpers, CommandsRunWithoutAShell)
{
    TempDir dir;
    const std::string out = dir.file("out.txt");
    // printf repeats its format while arguments remain, so one "[%s]" with three arguments writes
    // three bracketed pieces. A shell would have run the touch and split at the semicolon.
    const char *args[] = {"[%s]", "$(touch injected)", "a;b", "\"q\"", nullptr};
    ASSERT_EQ(kl_run_command("printf", args, dir.path().c_str(), out.c_str()), 0);
    EXPECT_EQ(readText(out), "[$(touch injected)][a;b][\"q\"]");
    struct stat st;
    // A touch run by a shell would have left this file, looked for in the folder handed to the
    // command.
    EXPECT_NE(stat(dir.file("injected").c_str(), &st), 0);

    // The setting is split into words; quotes group them.
    const char *none[] = {nullptr};
    // Without grouping, printf would get three arguments, two, words and x, and write
    // "two-wordsx-".
    ASSERT_EQ(kl_run_command("printf \"%s-%s\" \"two words\" x", none, nullptr, out.c_str()), 0);
    EXPECT_EQ(readText(out), "two words-x");

    // A non-zero exit, a program that can't be started, and an empty or null setting all have to
    // come back as non-zero.
    EXPECT_NE(kl_run_command("false", none, nullptr, nullptr), 0);
    EXPECT_NE(kl_run_command("/no/such/program", none, nullptr, nullptr), 0);
    EXPECT_NE(kl_run_command("", none, nullptr, nullptr), 0);
    EXPECT_NE(kl_run_command(nullptr, none, nullptr, nullptr), 0);
}

TEST(LoaderHelpers, WorkFoldersArePrivateAndFresh)
{
    TempDir base;
    llibSetTmpDir(base.path().c_str());
    char *a = kl_make_work_dir("unzip");
    // The same name is asked for while the first folder still exists, so the second call has to
    // find another path.
    char *b = kl_make_work_dir("unzip");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_STRNE(a, b);
    // rfind from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(std::string(a).rfind(base.path(), 0), 0u);
    // The closing slash lets a file name be appended directly.
    EXPECT_EQ(std::string(a).back(), '/');
    struct stat st;
    ASSERT_EQ(stat(a, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(kp_remove_tree(a), 0);
    EXPECT_EQ(kp_remove_tree(b), 0);
    // Removing the folder leaves the path string allocated; the caller frees it.
    free(a);
    free(b);

    llibSetTmpDir(nullptr); // no setting: the private temporary folder
    char *c = kl_make_work_dir("x");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::string(c).rfind(kp_tmp_dir(), 0), 0u);
    kp_remove_tree(c);
    free(c);
}

TEST(LoaderHelpers, NamesAndDescriptions)
{
    TempDir dir;
    testsupport::writeFile(dir.file("Design.EP"), std::string("x"));
    char *found = kl_find_nocase(dir.file("design.ep").c_str(), nullptr);
    ASSERT_NE(found, nullptr);
    // The result carries the spelling found on disk, not the one asked for.
    EXPECT_EQ(std::string(found), dir.file("Design.EP"));
    free(found);
    // The second argument replaces the last part of the path, so "other" need not exist.
    found = kl_find_nocase(dir.file("other").c_str(), "DESIGN.ep");
    ASSERT_NE(found, nullptr);
    free(found);
    EXPECT_EQ(kl_find_nocase(dir.file("missing.ep").c_str(), nullptr), nullptr);

    EXPECT_TRUE(kl_has_suffix3("/a/b.JC4", "jc4"));
    // The ending alone is not enough: a dot has to stand before it.
    EXPECT_FALSE(kl_has_suffix3("/a/bjc4", "jc4"));
    EXPECT_FALSE(kl_has_suffix3("c4", "jc4"));
    EXPECT_TRUE(kl_ends_with_nocase("x.EP_", ".ep_"));
    EXPECT_FALSE(kl_ends_with_nocase("p_", ".ep_"));

    char description[300];
    kl_set_description(description, "%s", "");
    EXPECT_STREQ(description, " ");
    // Of the 400 characters, KLOAD_DESCRIPTION_MAX are kept, and the buffer needs room for the
    // terminator too.
    kl_set_description(description, "%s", std::string(400, 'd').c_str());
    EXPECT_EQ(std::string(description), std::string(KLOAD_DESCRIPTION_MAX, 'd'));

    testsupport::writeFile(dir.file("data.bin"), std::string("0123456789"));
    size_t n = 0;
    // The size limit is inclusive: ten bytes pass at 10 and are refused at 9. The zero at data[10]
    // lies beyond the counted size.
    unsigned char *data = kl_read_file(dir.file("data.bin").c_str(), 10, &n);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(data[10], 0);
    free(data);
    EXPECT_EQ(kl_read_file(dir.file("data.bin").c_str(), 9, &n), nullptr);
    int64_t size = 0;
    EXPECT_EQ(kl_file_size(dir.file("data.bin").c_str(), &size), 0);
    EXPECT_EQ(size, 10);
    EXPECT_NE(kl_file_size(dir.path().c_str(), &size), 0);
}
