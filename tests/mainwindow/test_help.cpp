// The Help menu: help documents in the settings' language, web links,
// saving the settings and choosing the language of the next start.
#include "WindowTestUtil.h"

#include "core/ConfigFile.h"
#include "mainwindow/DesktopOpener.h"
#include "mainwindow/HelpLinks.h"
#include "mainwindow/KanvoxApp.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <iterator>
#include <memory>

using namespace wintest;

namespace {

// An xdg-open of the test's own, first on PATH while it lives: it adds
// each address it is given to a list and ends with the status it was made
// with (3 and 4 are xdg-open's "nothing opens this" and "failed"). Without
// a status, no opener is on PATH at all.
class FakeOpener {
public:
    // Each opener takes the next serial number, so two of them in one process have separate
    // folders and lists. PATH is read in the initialisers, before the body changes it. With
    // present false the status plays no part, because no script is written.
    explicit FakeOpener(int status = 0, bool present = true)
        : folder(tempFolder() + QStringLiteral("/opener%1").arg(++serial)), list(folder + "/opened.txt"),
          path(qgetenv("PATH"))
    {
        QDir().mkpath(folder);
        if (present) {
            QFile script(folder + "/xdg-open");
            if (script.open(QIODevice::WriteOnly)) {
                // The script appends one line per call, so several calls add up in one list. "$1"
                // is quoted to keep an address with spaces in one piece. The list's path stands in
                // single quotes and so must not contain one itself. Status 3 gives "exit 3" as the
                // last line.
                script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + QFile::encodeName(list) + "'\nexit " +
                             QByteArray::number(status) + "\n");
                script.close();
            }
            // Without the execute permission the search along PATH would pass over the script.
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            // The first match on PATH wins, so the script hides an xdg-open of the system while
            // other programs can still be found.
            qputenv("PATH", QFile::encodeName(folder) + ":" + path);
        } else {
            // The folder was made but holds nothing. As the whole of PATH it also hides an opener
            // the system has.
            qputenv("PATH", QFile::encodeName(folder));
        }
    }
    // Puts back the PATH seen at construction, so openers whose lives overlap must end in the
    // reverse order of their making.
    ~FakeOpener() { qputenv("PATH", path); }
    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;

    // Every opener started has ended and been seen to (the bound only ends
    // a wait that never would).
    static bool settled() { return QTest::qWaitFor([] { return desktopOpenersRunning() == 0; }, 60000); }
    // The addresses given, in order: a local file by its path.
    QList<QUrl> urls() const
    {
        QList<QUrl> out;
        QFile f(list);
        // The list comes into being with the first call of the script. No file therefore means
        // that nothing was opened, and the result is empty.
        if (!f.open(QIODevice::ReadOnly))
            return out;
        // The text ends with a line break, so two addresses split into three pieces, the last of
        // them empty and skipped. A line that starts with a slash is taken as a local path.
        for (const QByteArray& line : f.readAll().split('\n'))
            if (!line.isEmpty())
                out << (line.startsWith('/') ? QUrl::fromLocalFile(QFile::decodeName(line))
                                             : QUrl(QString::fromUtf8(line)));
        return out;
    }

private:
    static int serial;
    // Members are initialised in the order they are declared. The list's name is built from
    // folder, so folder has to stay in front of it.
    QString folder, list;
    QByteArray path;
};
int FakeOpener::serial = 0;

QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The handler given to ModalAnswerer in these tests. A message box is ended through a click on its
// first button, as a user would do it; another window is just closed.
void closeBox(QWidget* w)
{
    if (auto* box = qobject_cast<QMessageBox*>(w))
        box->buttons().first()->click();
    else
        w->close();
}

} // namespace

// The folder "bin" plays the program's folder and "pdf" stands beside it. One name exists there as
// a file, one is absent and one is a folder, and just the first may give a local address.
TEST(HelpLinks, LocalDocumentsBesideTheProgramElseTheWebSite)
{
    const QString root = tempFolder() + "/install";
    // Documents left by an earlier run would turn the expected web addresses into local ones.
    QDir(root).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(root + "/bin"));
    ASSERT_TRUE(QDir().mkpath(root + "/pdf"));
    QFile doc(root + "/pdf/kanvox4-EN.pdf");
    // Opening for writing creates the file. It stays empty, since the lookup is expected to accept
    // it without content.
    ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
    doc.close();

    const QUrl local = helplinks::helpDocumentUrl(root + "/bin", "kanvox4-EN.pdf");
    EXPECT_TRUE(local.isLocalFile());
    // The paths are compared as text, so the result must not keep a detour such as "bin/../pdf".
    EXPECT_EQ(local.toLocalFile(), QDir::cleanPath(root + "/pdf/kanvox4-EN.pdf"));

    const QUrl web = helplinks::helpDocumentUrl(root + "/bin", "kanvox4-IT.pdf");
    EXPECT_EQ(web.scheme(), "https");
    EXPECT_EQ(web, QUrl(QString(helplinks::makerSite) + "/pdf/kanvox4-IT.pdf"));
    // a folder of the document's name is no document
    ASSERT_TRUE(QDir().mkpath(root + "/pdf/kanvox4-TR.pdf"));
    EXPECT_FALSE(helplinks::helpDocumentUrl(root + "/bin", "kanvox4-TR.pdf").isLocalFile());
}

TEST(HelpLinks, TheInstalledManualComesBeforeTheBuildTreesAndTheWebSite)
{
    // A program folder two levels down, as an installed one stands.
    const QString root = tempFolder() + "/installed";
    QDir(root).removeRecursively();
    const QString program = root + "/usr/lib/dessinova6";
    const QString installed = QDir::cleanPath(program + "/" + helplinks::installedManualFolder);
    // The installed folder is given relative to the program's. This makes sure that it still lies
    // under the test's root before folders and files are created there.
    ASSERT_TRUE(installed.startsWith(root + "/")) << installed.toStdString();
    ASSERT_TRUE(QDir().mkpath(program) && QDir().mkpath(installed) && QDir().mkpath(root + "/usr/lib/pdf"));
    // The manual exists in both places, so the order of the search decides. The rapidmotif
    // document exists just in "../pdf" seen from the program, and the shortcuts in neither, which
    // leaves the web site.
    for (const QString& path : {installed + "/kanvox4-EN.pdf", root + "/usr/lib/pdf/kanvox4-EN.pdf",
                                root + "/usr/lib/pdf/rapidmotif-EN.pdf"}) {
        QFile doc(path);
        ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(helplinks::helpDocumentUrl(program, "kanvox4-EN.pdf").toLocalFile(), installed + "/kanvox4-EN.pdf");
    EXPECT_EQ(helplinks::helpDocumentUrl(program, "rapidmotif-EN.pdf").toLocalFile(),
              root + "/usr/lib/pdf/rapidmotif-EN.pdf");
    EXPECT_EQ(helplinks::helpDocumentUrl(program, "kanvox4-shortcuts-EN.pdf"),
              QUrl(QString(helplinks::makerSite) + "/pdf/kanvox4-shortcuts-EN.pdf"));
}

// The ids 200 and 215 are the ends of the language range. Their neighbours 199 and 216 must give
// null; 199 is the entry that saves the settings.
TEST(HelpLinks, LanguageCodesOfTheMenu)
{
    EXPECT_STREQ(helplinks::languageCodeOf(200), "chi");
    EXPECT_STREQ(helplinks::languageCodeOf(203), "eng");
    EXPECT_STREQ(helplinks::languageCodeOf(208), "per");
    EXPECT_STREQ(helplinks::languageCodeOf(215), "tur");
    EXPECT_EQ(helplinks::languageCodeOf(199), nullptr);
    EXPECT_EQ(helplinks::languageCodeOf(216), nullptr);
}

class HelpMenu : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The window goes first, while the settings it was started with are still in place.
        w.reset();
        configure({});
    }
    void window(const QStringList& settings)
    {
        // The settings have to be in place before the window is constructed, because it starts
        // from them.
        configure(settings);
        w.reset(new KanvoxApp(nullptr, 1));
    }
    std::unique_ptr<KanvoxApp, WindowDeleter> w;
};

TEST_F(HelpMenu, DocumentsFollowTheMessageFilesLanguage)
{
    struct Case {
        const char* messages;
        const char* manual;
        const char* shortcuts;
        const char* patterns;
    };
    // The fallback to English is made for each document by itself: Thai has its own manual but
    // English shortcuts and patterns, while German gets English for all three.
    for (const Case& c : {Case{"tha.txt", "kanvox4-TH.pdf", "kanvox4-shortcuts-EN.pdf", "rapidmotif-EN.pdf"},
                          Case{"ita.txt", "kanvox4-IT.pdf", "kanvox4-shortcuts-IT.pdf", "rapidmotif-IT.pdf"},
                          Case{"cht.txt", "kanvox4-CHT.pdf", "kanvox4-shortcuts-CHT.pdf", "rapidmotif-CHT.pdf"},
                          Case{"ger.txt", "kanvox4-EN.pdf", "kanvox4-shortcuts-EN.pdf", "rapidmotif-EN.pdf"}}) {
        SCOPED_TRACE(c.messages);
        window({QString("#MESSAGES_FILE=") + c.messages});
        // A new opener per language starts with an empty list, so the count below is three and not
        // a running total.
        FakeOpener opener;
        ModalAnswerer answerer(closeBox);
        // One at a time, so that they reach the list in order.
        for (int id : {154, 155, 156}) {
            w->menuActivated(id);
            ASSERT_TRUE(FakeOpener::settled());
        }
        EXPECT_TRUE(answerer.texts.isEmpty()) << "an opener that ends with 0 has opened it";
        const QList<QUrl> urls = opener.urls();
        ASSERT_EQ(urls.size(), 3);
        const char* names[] = {c.manual, c.shortcuts, c.patterns};
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(urls[i].isValid());
            // Just the end of the path is compared, because the document may be found beside the
            // program or on the web site.
            EXPECT_TRUE(urls[i].path().endsWith(QString("/pdf/") + names[i])) << urls[i].toString().toStdString();
        }
    }
}

TEST_F(HelpMenu, WebLinksOpenTheLicenceAndTheSite)
{
    window({});
    FakeOpener opener;
    ModalAnswerer answerer(closeBox);
    for (int id : {118, 157}) {
        w->menuActivated(id);
        ASSERT_TRUE(FakeOpener::settled());
    }
    EXPECT_TRUE(answerer.texts.isEmpty());
    const QList<QUrl> urls = opener.urls();
    ASSERT_EQ(urls.size(), 2);
    EXPECT_EQ(urls[0], QUrl(helplinks::licenceAddress));
    EXPECT_EQ(urls[1], QUrl(helplinks::makerSite));
    EXPECT_EQ(urls[0].scheme(), "https");
    EXPECT_EQ(urls[1].scheme(), "https");
}

// Without a program to open them, the entries say where they lead: the
// file of a manual beside the program, or the address on the web. An
// opener that starts but opens nothing (no PDF viewer) counts as none.
TEST_F(HelpMenu, AnEntryThatCannotOpenNamesTheFileOrAddress)
{
    window({"#MESSAGES_FILE=ita.txt"});
    const QString programDir = QCoreApplication::applicationDirPath();
    const QString pdfDir = QDir::cleanPath(programDir + "/../pdf");
    const QString localManual = pdfDir + "/kanvox4-IT.pdf";
    // Remembers whether the manual was there before, so that the clean-up at the end removes a
    // file made here and leaves an existing one alone.
    const bool madeManual = !QFileInfo::exists(localManual);
    if (madeManual) {
        ASSERT_TRUE(QDir().mkpath(pdfDir));
        QFile f(localManual);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString site = QString(helplinks::makerSite);
    const struct {
        int id;
        QString where;
    } cases[] = {
        {154, QDir::toNativeSeparators(localManual)},
        {155, helplinks::helpDocumentUrl(programDir, "kanvox4-shortcuts-IT.pdf").toString()},
        {156, helplinks::helpDocumentUrl(programDir, "rapidmotif-IT.pdf").toString()},
        {118, QString(helplinks::licenceAddress)},
        {157, site},
    };
    // Three ways to fail: an opener that ends with 3, one that ends with 4, and none on PATH,
    // where the 0 has no effect.
    const struct {
        int status;
        bool present;
    } openers[] = {{3, true}, {4, true}, {0, false}};
    for (const auto& o : openers) {
        FakeOpener refuser(o.status, o.present);
        for (const auto& c : cases) {
            SCOPED_TRACE(QString("opener %1 %2, entry %3").arg(o.present).arg(o.status).arg(c.id).toStdString());
            // A new answerer per entry, so its lists hold the boxes of this entry alone. Comparing
            // whole lists also catches a second box.
            ModalAnswerer answerer(closeBox);
            w->menuActivated(c.id);
            // Whether an opener failed is known from its exit status, so the box can be checked
            // after the opener has ended. With none started the wait ends at once.
            ASSERT_TRUE(FakeOpener::settled());
            EXPECT_EQ(answerer.titles, QStringList{"M9"});
            EXPECT_EQ(answerer.texts, QStringList{"M570\n" + c.where});
        }
        // The opener was really tried for each of the five entries before the message came.
        // Without a script there is no list to count.
        if (o.present)
            EXPECT_EQ(refuser.urls().size(), int(std::size(cases)));
    }
    if (madeManual)
        QFile::remove(localManual);
}

TEST_F(HelpMenu, ALanguageIsWrittenForTheNextStart)
{
    window({"#MESSAGES_FILE=eng.txt"});
    const QString path = ConfigFile::path();
    ModalAnswerer answerer(closeBox);
    w->menuActivated(215);
    EXPECT_EQ(answerer.titles, QStringList{"M91"});
    EXPECT_EQ(answerer.texts, QStringList{"M825"});
    const QString text = readText(path);
    // Entry 215 has the code "tur", which becomes "tur.txt". The line break in the search text
    // makes sure the value ends there.
    EXPECT_TRUE(text.contains("#MESSAGES_FILE=tur.txt\n")) << text.toStdString();
    // the running program keeps its language
    EXPECT_EQ(getMessagesFile(), "eng.txt");
}

TEST_F(HelpMenu, SavingTheSettingsWritesTheWindowsState)
{
    window({"#MESSAGES_FILE=eng.txt", "#RULER_ON=1"});
    const QString path = ConfigFile::path();
    // The file was set up with 1, so a 0 found after the save can come just from the window's
    // present state.
    w->action("rulerAction")->setChecked(false);
    ModalAnswerer answerer(closeBox);
    w->menuActivated(199);
    EXPECT_TRUE(answerer.titles.isEmpty());
    const QString text = readText(path);
    EXPECT_TRUE(text.contains("#RULER_ON=0")) << text.toStdString();
    EXPECT_TRUE(text.contains("#MESSAGES_FILE=eng.txt")) << text.toStdString();
}

TEST_F(HelpMenu, ASaveThatFailsIsShown)
{
    window({"#MESSAGES_FILE=eng.txt", "#RULER_ON=1"});
    const QString path = ConfigFile::path();
    const QString before = readText(path);
    // A folder where the lock file goes stops the save.
    QFile::remove(path + ".lock");
    ASSERT_TRUE(QDir().mkpath(path + ".lock"));
    // Makes the window differ from the file. Otherwise a save that went through could leave the
    // text unchanged and the comparison below would show nothing.
    w->action("rulerAction")->setChecked(false);
    {
        ModalAnswerer answerer(closeBox);
        w->menuActivated(199);
        // An ASSERT, since the next line reads the first text and needs it to exist.
        ASSERT_EQ(answerer.titles, QStringList{"M9"});
        EXPECT_TRUE(answerer.texts[0].startsWith("M880\n" + path + "\n")) << answerer.texts[0].toStdString();
        EXPECT_EQ(readText(path), before);
        // A language that could not be saved is not promised for the next start.
        answerer.titles.clear();
        w->menuActivated(215);
        // The single title is the one of the failure; the "M91" box that confirms a language must
        // not appear.
        EXPECT_EQ(answerer.titles, QStringList{"M9"});
    }
    // The folder would block later saves to the same path as well. rmdir succeeds on an empty
    // folder alone, so nothing may have been written into it.
    ASSERT_TRUE(QDir().rmdir(path + ".lock"));
}

#include "test_help.moc"
