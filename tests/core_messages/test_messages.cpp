/*
 * Checks how message files are split into numbered texts, and the lookups built on them: the
 * right-to-left flag, date words, month names and the file chosen for a language. Most tests write
 * their content to a temporary file through load() and then ask for single numbers. The catalogue
 * is reached through static calls and shared by the whole process, so tests that load unrelated
 * contents clear it in between.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <string>

#include "core/MessageCatalog.h"
#include "testsupport.h"

namespace {

class Messages : public ::testing::Test {
protected:
    // Clearing both before and after keeps texts from leaking in from earlier tests or out to
    // later ones.
    void SetUp() override { MessageCatalog::clear(); }
    void TearDown() override { MessageCatalog::clear(); }

    bool load(const std::string& content)
    {
        std::string path = dir.file("test.msg");
        testsupport::writeFile(path, content);
        return MessageCatalog::loadFile(QString::fromStdString(path));
    }
    testsupport::TempDir dir;
};

}  // namespace

TEST_F(Messages, LinesJoinAndNumbersWrap)
{
    // A '#' line picks the number for the lines after it. 1234 ends up at 234, and so does 12345,
    // which taken whole modulo 1000 would be 345. A negative number drops its lines, a bare '#'
    // keeps the current number, and a number met again adds to its earlier text.
    ASSERT_TRUE(load("ignored before any number\n"
                     "#12\nHello\nWorld\n"
                     "#1234\nfour digits\n"
                     "#12345\nfive digits\n"
                     "#-3\nskipped\nalso skipped\n"
                     "#  7\nblank before number\n"
                     "#\nno number keeps 7\n"
                     "#20\n\nafter blank\n"
                     "#12\nagain\n"
                     "#899\nlast of the first nine hundred\n"
                     "#930\nbeyond nine hundred\n"
                     "#999\nlast"));
    EXPECT_EQ(getMessage(12), QStringLiteral("Hello\nWorld\nagain"));
    EXPECT_EQ(getMessage(234), QStringLiteral("four digits\nfive digits"));
    EXPECT_EQ(getMessage(7), QStringLiteral("blank before number\nno number keeps 7"));
    // The blank line is kept as an empty first line, hence the leading line break.
    EXPECT_EQ(getMessage(20), QStringLiteral("\nafter blank"));
    EXPECT_EQ(getMessage(899), QStringLiteral("last of the first nine hundred"));
    // Numbers above 899 are messages of their own, not folded onto others.
    EXPECT_EQ(getMessage(930), QStringLiteral("beyond nine hundred"));
    EXPECT_EQ(getMessage(30), QString());
    EXPECT_EQ(getMessage(999), QStringLiteral("last"));
    EXPECT_EQ(getMessage(3), QString());
    for (int n : {-1, 1000, 5000})
        EXPECT_TRUE(getMessage(n).isEmpty()) << n;
    for (int n = 0; n < 1000; ++n)
        EXPECT_FALSE(getMessage(n).contains(QStringLiteral("skipped"))) << n;
}

TEST_F(Messages, CrLfUtf8AndLongLines)
{
    std::string longLine(5000, 'x');
    longLine += "#5";  // must not start a message of its own
    // The byte order mark must not hide the first '#'. The literal is broken before the e because
    // the hex escape would take it as another digit.
    ASSERT_TRUE(load("\xEF\xBB\xBF#1\r\nGr\xC3\xBC\xC3\x9F" "e\r\n#2\n" + longLine + "\n"));
    EXPECT_EQ(getMessage(1), QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e"));
    EXPECT_EQ(getMessage(2).size(), 5002);
    EXPECT_TRUE(getMessage(5).isEmpty());
}

TEST_F(Messages, RightToLeftFlag)
{
    struct Case {
        const char* file;
        bool rtl;
    } cases[] = {{"#0\n1\n", true}, {"#0\n0\n", false}, {"#0\n\n", false},
                 {"#1\nx\n", false}, {"#0\nabc\n", false}, {"", false}};
    for (const Case& c : cases) {
        // Without this, a case that has no message 0 would see the flag of the case before it.
        MessageCatalog::clear();
        ASSERT_TRUE(load(c.file));
        EXPECT_EQ(isRightToLeft(), c.rtl) << c.file;
    }
}

TEST_F(Messages, DateWordsAndMonthNames)
{
    // Names are cut at single spaces, so the double space after Feb leaves index 2 empty and Apr
    // keeps index 3. The twelfth name takes the rest of its line, and the following line is not
    // used.
    ASSERT_TRUE(load("#309\nD1\nD2\n#310\nM\n#311\nY\n"
                     "#312\nJan Feb  Apr May Jun Jul Aug Sep Oct Nov Dec and more\nIgnored Line\n"));
    // Message 309 has two lines, and the later one is the word returned.
    EXPECT_EQ(MessageCatalog::dateUnitWord(0), QByteArray("D2"));
    EXPECT_EQ(MessageCatalog::dateUnitWord(1), QByteArray("M"));
    EXPECT_EQ(MessageCatalog::dateUnitWord(2), QByteArray("Y"));
    EXPECT_EQ(MessageCatalog::monthName(0), QByteArray("Jan"));
    EXPECT_EQ(MessageCatalog::monthName(2), QByteArray(""));
    EXPECT_EQ(MessageCatalog::monthName(3), QByteArray("Apr"));
    EXPECT_EQ(MessageCatalog::monthName(11), QByteArray("Dec and more"));
    EXPECT_TRUE(MessageCatalog::monthName(12).isEmpty());

    MessageCatalog::clear();
    ASSERT_TRUE(load("#312\nJan Feb\n"));
    EXPECT_EQ(MessageCatalog::monthName(1), QByteArray("Feb"));
    EXPECT_TRUE(MessageCatalog::monthName(2).isEmpty());
}

TEST_F(Messages, MissingFileChangesNothing)
{
    ASSERT_TRUE(load("#4\nkept\n"));
    EXPECT_FALSE(MessageCatalog::loadFile(QString::fromStdString(dir.file("absent.msg"))));
    EXPECT_EQ(getMessage(4), QStringLiteral("kept"));
}

TEST_F(Messages, LanguageCodeSelectsFileBesideProgram)
{
    int argc = 1;
    char name[] = "core_messages";
    char* argv[] = {name, nullptr};
    // applicationDirPath() needs an application object to exist.
    QCoreApplication app(argc, argv);
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/msg/");
    EXPECT_EQ(MessageCatalog::filePath(QStringLiteral("ger")), folder + QStringLiteral("kanvox.ger.msg"));
    // Each of these fails to be three lower-case letters, by its length, its case or a slash, and
    // gets the eng file instead.
    for (const char* bad : {"../x", "GER", "ge", "gerx", "g/r", ""})
        EXPECT_EQ(MessageCatalog::filePath(QString::fromLatin1(bad)), folder + QStringLiteral("kanvox.eng.msg"))
            << bad;

    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("kanvox.zqx.msg"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#10\nfrom beside the program\n");
    file.close();
    EXPECT_TRUE(loadMessageFile(QStringLiteral("zqx")));
    EXPECT_EQ(getMessage(10), QStringLiteral("from beside the program"));
    file.remove();
    EXPECT_FALSE(loadMessageFile(QStringLiteral("zqx")));
}
