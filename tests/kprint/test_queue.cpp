// The print-file queue: renaming, copying and running commands, and what a
// failed save leaves behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "file_size_limit.h"
#include "kplatform.h"
#include "kprint_helpers.h"
#include "testsupport.h"

using namespace kpt;
using testsupport::FileSizeLimit;

namespace {

// lstat does not follow links, so even a dangling symbolic link counts as an existing name.
bool exists(const std::string &p)
{
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// A fake command that records its arguments, NUL-separated, and exits with code.
std::string fakeCommand(const testsupport::TempDir &dir, const std::string &name, int code,
                        const std::string &extra = "")
{
    // The arguments are appended to "<name>.args" before extra runs, so they are on record even if
    // extra shifts them away or replaces the shell with exec. Running the same command twice adds
    // to the same record.
    std::string path = dir.file(name);
    std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\" >> '" + dir.file(name + ".args") +
                         "'; done\n" + extra + "exit " + std::to_string(code) + "\n";
    testsupport::writeFile(path, script);
    // The script needs the execute bit to be started as a command.
    chmod(path.c_str(), 0700);
    return path;
}

// Splits the record of fakeCommand() at its NUL bytes. An argument cannot contain NUL, so spaces,
// quotes and newlines inside one come back unchanged, and an empty argument is kept as an empty
// string.
std::vector<std::string> recorded(const testsupport::TempDir &dir, const std::string &name)
{
    Bytes b = testsupport::readFile(dir.file(name + ".args"));
    std::vector<std::string> args;
    std::string cur;
    for (uint8_t c : b) {
        if (c) {
            cur += char(c);
        } else {
            args.push_back(cur);
            cur.clear();
        }
    }
    return args;
}

// Single-quotes a word for the print command text.
std::string shellWord(const std::string &s)
{
    // Nothing is special to the shell between single quotes except the quote itself. That one
    // closes the word, adds an escaped quote and opens it again: x'y becomes 'x'\''y'.
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

TEST(KprintQueue, RegistrationAndMissingPaths)
{
    testsupport::TempDir dir;
    EXPECT_EQ(setEnqueuePrintFile("/x/dest", "lpr", 1), 1);
    EXPECT_STREQ(getRegistredDstFile(), "/x/dest");
    EXPECT_STREQ(getRegistredCommandStr(), "lpr");
    EXPECT_EQ(getRegistredDoRemove(), 1);
    // Without a file to print the result is 4, even though a destination and a command are
    // registered.
    EXPECT_EQ(enqueuePrintFile(nullptr), 4);

    // Null pointers clear the earlier registration.
    EXPECT_EQ(setEnqueuePrintFile(nullptr, nullptr, 0), 0);
    EXPECT_EQ(getRegistredDstFile(), nullptr);
    std::string f = dir.file("f");
    testsupport::writeFile(f, std::string("data"));
    // With neither destination nor command there is nowhere to send the file: status 4, and the
    // file stays.
    EXPECT_EQ(enqueuePrintFile(f.c_str()), 4);
    EXPECT_TRUE(exists(f));
}

TEST(KprintQueue, SaveReplacesTheFileWithTheUmasksMode)
{
    testsupport::TempDir dir;
    std::string dest = dir.file("img.png");
    // The old content is far longer than the 600 bytes of pixel data in the new image, so it has
    // to be replaced, not just overwritten at the start.
    testsupport::writeFile(dest, std::string(5000, 'o'));
    // With this mask a file created as 0666 ends up as 0640. The mask applies to the whole
    // process, so it is restored before any ASSERT can leave the test.
    mode_t old = umask(027);
    Image img = pattern(3, 20, 10);
    int st = save(0, dest, img);
    umask(old);
    ASSERT_EQ(st, 0);
    EXPECT_TRUE(readPng(dest).ok);
    struct stat s;
    ASSERT_EQ(stat(dest.c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0640u);
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"img.png"});
}

TEST(KprintQueue, PrintIntoAFile)
{
    testsupport::TempDir dir;
    Image img = pattern(3, 6, 6);
    setPrinterFunctions(6);
    // The second destination lies in a directory that does not exist. Starting the print and
    // writing the band still succeed; the failure shows only when the print is ended, as status 4.
    for (const std::string &dest : {dir.file("page.bmp"), dir.file("missing/page.bmp")}) {
        setEnqueuePrintFile(dest.c_str(), nullptr, 0);
        ASSERT_EQ(getInitPrint()(3, 6, 6, 0, 0, 0, 0), 0);
        ASSERT_EQ(getPrintBand()(6, img.pixels.data(), img.bytesPerRow, 0, 6, 3, nullptr), 0);
        bool reachable = dest == dir.file("page.bmp");
        EXPECT_EQ(getEndPrint()(0), reachable ? 0 : 4);
        EXPECT_EQ(readBmp(dest).ok, reachable);
    }
    // The unreachable destination left nothing behind, and its directory was not created.
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"page.bmp"});
}

TEST(KprintQueue, CopyIsWholeOrNothing)
{
    testsupport::TempDir dir;
    std::string src = dir.file("src"), dst = dir.file("dst");
    Bytes data(200000);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = uint8_t(i * 7);
    testsupport::writeFile(src, data);
    testsupport::writeFile(dst, std::string("previous"));
    {
        // The limit is a quarter of the source's 200000 bytes, so the copy breaks off part way. It
        // is confined to this block because the second copy below needs the full size.
        FileSizeLimit limit(50000);
        EXPECT_FALSE(copyMoveFile(src.c_str(), dst.c_str(), true, true));
    }
    EXPECT_EQ(testsupport::readFile(dst), Bytes({'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'}));
    EXPECT_TRUE(exists(src));
    // Only source and destination are there, so the broken copy left no partial file.
    EXPECT_EQ(listDir(dir.path()).size(), 2u);

    EXPECT_TRUE(copyMoveFile(src.c_str(), dst.c_str(), true, true));
    EXPECT_EQ(testsupport::readFile(dst), data);
    // A successful call with these flags takes the source away.
    EXPECT_FALSE(exists(src));

    std::string empty = dir.file("empty");
    testsupport::writeFile(empty, std::string());
    // An empty source counts as a failure, just like a missing one, and the destination keeps its
    // content.
    EXPECT_FALSE(copyMoveFile(empty.c_str(), dst.c_str(), true, true));
    EXPECT_FALSE(copyMoveFile(dir.file("missing").c_str(), dst.c_str(), true, true));
    EXPECT_EQ(testsupport::readFile(dst), data);
}

TEST(KprintQueue, FailedSaveKeepsThePreviousFile)
{
    // JPEG reports its library's write error as 4, the others (PDF among
    // them: it compresses the page itself) a failed write as 3
    struct Case {
        // Some writers appear twice with different image types, so that more than one pixel format
        // is seen to fail in the same way.
        int writer, type, status;
    } cases[] = {{0, 3, 3}, {1, 1, 3}, {2, 3, 4}, {3, 3, 3}, {4, 3, 3}, {4, 1, 3}, {5, 3, 3}, {5, 7, 3}, {6, 3, 3}, {6, 1, 3}, {7, 3, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE("writer " + std::to_string(c.writer));
        testsupport::TempDir dir;
        std::string dest = dir.file(std::string("old.") + getPrintFileSuffix(c.writer));
        Bytes previous(30000);
        for (size_t i = 0; i < previous.size(); i++)
            previous[i] = uint8_t(i * 13 + 1);
        // The 30000 bytes of old content must be written before the limit of 8000 takes effect.
        testsupport::writeFile(dest, previous);
        Image img = pattern(c.type, 300, 300, 5); // noise: no format packs it below the limit
        int st;
        {
            FileSizeLimit limit(8000);
            // Bands of 50 rows split the 300 rows into six calls, so the limit can strike in a
            // band as well as at the end.
            st = save(c.writer, dest, img, 100000, 100000, 50);
        }
        EXPECT_EQ(st, c.status);
        EXPECT_EQ(testsupport::readFile(dest), previous);
        EXPECT_EQ(listDir(dir.path()).size(), 1u) << "temporary file left behind";
    }
}

TEST(KprintQueue, PrintCommandGetsNamesAsSingleArguments)
{
    testsupport::TempDir dir;
    std::string cmd = fakeCommand(dir, "fakelpr", 0);
    std::string pwn = dir.file("pwned");
    // Each touch would create one of the files pwned1 to pwned3 if the shell interpreted the name.
    // The double quote, the newline and the single quote would break up a word that is not quoted
    // properly.
    std::string printer = "lp\"1$(touch " + pwn + "1)`touch " + pwn + "2`;touch " + pwn + "3\nx'y";

    Image img = pattern(3, 4, 4);
    setPrinterFunctions(0);
    // No destination is registered, so the command gets the four words given here plus the name of
    // the printed file, which makes five arguments.
    setEnqueuePrintFile(nullptr, (shellWord(cmd) + " -o raw " + shellWord("-P" + printer) + " -#2").c_str(), 1);
    ASSERT_EQ(getInitPrint()(3, 4, 4, 0, 0, 0, 0), 0);
    ASSERT_EQ(getPrintBand()(4, img.pixels.data(), img.bytesPerRow, 0, 4, 3, nullptr), 0);
    ASSERT_EQ(getEndPrint()(0), 0);
    std::vector<std::string> args = recorded(dir, "fakelpr");
    ASSERT_EQ(args.size(), 5u);
    EXPECT_EQ(args[0], "-o");
    EXPECT_EQ(args[1], "raw");
    EXPECT_EQ(args[2], "-P" + printer);
    EXPECT_EQ(args[3], "-#2");
    EXPECT_FALSE(exists(args[4])) << "printed file is removed afterwards";
    for (int i = 1; i <= 3; i++)
        EXPECT_FALSE(exists(pwn + std::to_string(i)));

    // a destination with the same characters is one more argument, and stays
    std::string odd = dir.file("out\"$(touch " + pwn + "4)`x`;y\nz.png");
    std::string cmd2 = fakeCommand(dir, "conv", 0);
    setEnqueuePrintFile(odd.c_str(), shellWord(cmd2).c_str(), 1);
    ASSERT_EQ(getInitPrint()(3, 4, 4, 0, 0, 0, 0), 0);
    ASSERT_EQ(getPrintBand()(4, img.pixels.data(), img.bytesPerRow, 0, 4, 3, nullptr), 0);
    ASSERT_EQ(getEndPrint()(0), 0);
    args = recorded(dir, "conv");
    // The printed file comes first and the destination second.
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[1], odd);
    // The remove flag is 1 here too, yet with a destination the printed file stays, so the test
    // deletes it itself.
    EXPECT_TRUE(exists(args[0])) << "kept: a destination is registered";
    unlink(args[0].c_str());
    EXPECT_FALSE(exists(pwn + "4"));

    // the exit status decides
    std::string bad = fakeCommand(dir, "badlpr", 1);
    setEnqueuePrintFile(nullptr, shellWord(bad).c_str(), 1);
    ASSERT_EQ(getInitPrint()(3, 4, 4, 0, 0, 0, 0), 0);
    ASSERT_EQ(getPrintBand()(4, img.pixels.data(), img.bytesPerRow, 0, 4, 3, nullptr), 0);
    // Exit status 1 of the command turns into status 3 for the print, but the printed file is
    // still removed.
    EXPECT_EQ(getEndPrint()(0), 3);
    args = recorded(dir, "badlpr");
    ASSERT_EQ(args.size(), 1u);
    EXPECT_FALSE(exists(args[0]));
}

// A print command under the thread's watch: stopped, it fails the print;
// the watch belongs to the thread that set it.
TEST(KprintQueue, AWatchedCommandCanBeStopped)
{
    testsupport::TempDir dir;
    // exec replaces the shell, so the sleeping process is the command itself. Left alone it would
    // sleep for more than a day, so the test ends in reasonable time only if the command is
    // stopped.
    std::string spool = fakeCommand(dir, "spool", 0, "exec sleep 100000\n");
    Image img = pattern(3, 4, 4);
    int calls = 0;
    // Returns the number of calls so far. The first call already gives 1, and a value other than
    // zero asks for the command to be stopped.
    auto stopAtOnce = [](void *ctx) { return ++*static_cast<int *>(ctx); };
    setCommandWatchPlib(stopAtOnce, &calls);
    setPrinterFunctions(0);
    setEnqueuePrintFile(nullptr, shellWord(spool).c_str(), 1);
    ASSERT_EQ(getInitPrint()(3, 4, 4, 0, 0, 0, 0), 0);
    ASSERT_EQ(getPrintBand()(4, img.pixels.data(), img.bytesPerRow, 0, 4, 3, nullptr), 0);
    EXPECT_EQ(getEndPrint()(0), 3);
    // After the request to stop, the watch is not asked again.
    EXPECT_EQ(calls, 1);

    std::thread([&] {
        // The thread selects its writer and registers its command itself before it prints.
        setPrinterFunctions(0);
        std::string quick = fakeCommand(dir, "quick", 0);
        setEnqueuePrintFile(nullptr, shellWord(quick).c_str(), 1);
        ASSERT_EQ(getInitPrint()(3, 4, 4, 0, 0, 0, 0), 0);
        ASSERT_EQ(getPrintBand()(4, img.pixels.data(), img.bytesPerRow, 0, 4, 3, nullptr), 0);
        // Status 0 means that the command ran to its end, although the main thread's watch would
        // have stopped it.
        EXPECT_EQ(getEndPrint()(0), 0);
    }).join();
    EXPECT_EQ(calls, 1); // the other thread ran unwatched
    // The watch holds a pointer to the local variable calls, so it must be cleared before the test
    // returns.
    setCommandWatchPlib(nullptr, nullptr);
}

TEST(KprintQueue, SaveToAPathWithShellCharacters)
{
    testsupport::TempDir dir;
    std::string odd = dir.file("a\"$(b)`c`;d\ne.bmp");
    // No print command is involved here: the name has to pass through the file operations
    // unchanged, quotes, backticks and newline included.
    ASSERT_EQ(save(6, odd, pattern(3, 3, 3)), 0);
    EXPECT_TRUE(readBmp(odd).ok);
    EXPECT_EQ(listDir(dir.path()).size(), 1u);
}

TEST(KprintPdf, ConverterCommand)
{
    testsupport::TempDir dir;
    Image img = pattern(3, 16, 16);
    std::string dest = dir.file("page.pdf");

    // without a converter the writer makes the PDF itself
    ASSERT_EQ(save(4, dest, img), 0);
    Bytes f = testsupport::readFile(dest);
    ASSERT_GE(f.size(), 5u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 5), "%PDF-");
    EXPECT_EQ(listDir(dir.path()).size(), 1u);
    {
        // the JPEG fits under the limit, the PDF around it does not: the
        // previous file stays and nothing is left
        std::string jpg = dir.file("page.jpg");
        // The same image is saved as JPEG only to learn its size for the limit, and is deleted
        // again so that the directory count below stays at one.
        ASSERT_EQ(save(2, jpg, img), 0);
        size_t jpegSize = testsupport::readFile(jpg).size();
        unlink(jpg.c_str());
        FileSizeLimit limit(jpegSize + 100);
        EXPECT_EQ(save(4, dest, img, 300000, 300000), 3);
    }
    EXPECT_EQ(testsupport::readFile(dest), f);
    EXPECT_EQ(listDir(dir.path()).size(), 1u);

    // the converter writes its output over the name after "-o"
    std::string conv = fakeCommand(dir, "jpg2pdf", 0, "while [ \"$1\" != -o ]; do shift; done; printf '%%PDF-fake' > \"$2\"\n");
    setJpegToPDFCommandPlib(shellWord(conv).c_str());
    ASSERT_EQ(save(4, dest, img), 0);
    EXPECT_EQ(testsupport::readFile(dest), Bytes({'%', 'P', 'D', 'F', '-', 'f', 'a', 'k', 'e'}));
    std::vector<std::string> args = recorded(dir, "jpg2pdf");
    // Seven option words, then the output name and the JPEG to convert.
    ASSERT_EQ(args.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 7),
              std::vector<std::string>({"-p", "auto", "-n", "portrait", "-z", "none", "-o"}));
    EXPECT_EQ(args[8], args[7] + ".jpg");
    // The intermediate JPEG is gone once the converter has finished.
    EXPECT_FALSE(exists(args[8]));

    // a failing converter: status 3, nothing handed on, nothing left
    std::string fail = fakeCommand(dir, "failpdf", 1);
    setJpegToPDFCommandPlib(shellWord(fail).c_str());
    EXPECT_EQ(save(4, dest, img), 3);
    // The destination still holds the result of the previous, successful converter.
    EXPECT_EQ(testsupport::readFile(dest), Bytes({'%', 'P', 'D', 'F', '-', 'f', 'a', 'k', 'e'}));
    args = recorded(dir, "failpdf");
    ASSERT_EQ(args.size(), 9u);
    EXPECT_FALSE(exists(args[7]));
    EXPECT_FALSE(exists(args[8]));

    // the JPEG writer itself never converts
    ASSERT_EQ(save(2, dir.file("page.jpg"), img), 0);
    EXPECT_EQ(testsupport::readFile(dir.file("page.jpg"))[0], 0xFF);
    // Clears the converter, so that later PDF saves use the built-in writer again.
    setJpegToPDFCommandPlib(nullptr);
}

} // namespace
