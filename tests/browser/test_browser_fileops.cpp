// The browser's file operations on the current entry: delete, rename,
// compress with an outside optimiser and open in a new window.
#include "DialogTestUtil.h"

#include "core/ConfigFile.h"
#include "core/UiHooks.h"
#include "core/Utilities.h"

#include <QDir>
#include <QFileInfo>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

using namespace browsertest;

namespace {

// Answers every modal window as it appears and records its title and text.
struct ModalAnswerer {
    // The timer is a member, so answering stops when the object leaves its block. Each test keeps
    // that block around the one call it answers.
    QTimer timer;
    QStringList titles, texts;
    std::function<void(QWidget *)> handler;
    explicit ModalAnswerer(std::function<void(QWidget *)> h) : handler(std::move(h))
    {
        // A modal window blocks the test inside its own event loop. A timer of interval 0 still
        // fires in that loop, which lets the test answer a call that has not returned yet.
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QWidget *w = QApplication::activeModalWidget();
            // The timer also fires when no modal window is up, or when one is not yet or no longer
            // shown.
            if (!w || !w->isVisible())
                return;
            // Noted before the handler runs, since that may close the window. A window left open
            // is noted again at the next tick, so a single title also shows that the first answer
            // closed it.
            titles << w->windowTitle();
            // Only message boxes add a text, so this list can be shorter than the titles.
            if (auto *box = qobject_cast<QMessageBox *>(w))
                texts << box->text();
            handler(w);
        });
        timer.start();
    }
};

// Presses the message box button of that text (empty: any button).
std::function<void(QWidget *)> pressButton(const QString &text = QString(), QString *defaultText = nullptr)
{
    // The button text is copied into the lambda, but defaultText is a pointer: the caller's string
    // must live as long as the handler.
    return [text, defaultText](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box)
            return;
        // Read before the click, which closes the box.
        if (defaultText && box->defaultButton())
            *defaultText = box->defaultButton()->text();
        // If no button has the wanted text nothing is pressed and the box stays open, so the text
        // must match exactly.
        for (QAbstractButton *b : box->buttons())
            if (text.isEmpty() || b->text() == text) {
                b->click();
                return;
            }
    };
}

int indexOfName(IconList *list, const QString &name)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->itemName(i) == name)
            return i;
    // Entries can be missing on purpose: a test looks for -1 to show that a deleted folder has
    // left the list.
    return -1;
}

void select(IconViewDlg *dlg, const QString &name)
{
    const int i = indexOfName(dlg->getIconList(), name);
    // A failed ASSERT leaves only this function, so the caller goes on with its next line; the
    // name in the message tells which entry was missing.
    ASSERT_GE(i, 0) << name.toStdString();
    dlg->getIconList()->setSelectedIcon(i, true);
}

std::vector<unsigned char> bytesOf(const std::string &path)
{
    return testsupport::readFile(path);
}

// A PNG padded to exactly size bytes.
void writePaddedPng(const std::string &path, size_t size)
{
    ASSERT_TRUE(writeImage(path, QImage::Format_RGB888));
    std::vector<unsigned char> b = testsupport::readFile(path);
    // The wanted size must be above the real one, or the resize would cut the picture instead of
    // padding it.
    ASSERT_LT(b.size(), size);
    // The zero bytes come after the end of the PNG data, where readers no longer look, so the
    // picture still loads.
    b.resize(size, 0);
    testsupport::writeFile(path, b);
}

void useCommands(const std::string &png, const std::string &jpg)
{
    // The file is written and read before this folder goes out of scope; only the settings taken
    // from it are needed later.
    testsupport::TempDir conf;
    testsupport::writeFile(conf.file(".selvik"),
                           "#OPTIMIZE_PNG_COMMAND=" + png + "\n#OPTIMIZE_JPG_COMMAND=" + jpg + "\n");
    readConfigFile(QString::fromStdString(conf.file(".selvik")));
}

} // namespace

TEST(BrowserFileOps, DeleteAsksWithCancelAsDefaultAndRemovesOnlyOnTheFirstButton)
{
    restoreDefaults();
    testsupport::TempDir dir;
    writeImage(dir.file("a.png"), QImage::Format_RGB888);
    writeImage(dir.file("b.png"), QImage::Format_RGB888);
    Browser br;
    br.dlg->showForMode(q(dir), BrowseOpenDocument);
    ASSERT_TRUE(br.waitLoads(1));
    IconList *list = br.dlg->getIconList();
    select(br.dlg.get(), "b.png");

    QString defaultText;
    {
        // Button 5 keeps the file. The same click also notes which button was the default.
        ModalAnswerer keep(pressButton(m(5), &defaultText));
        br.dlg->deleteBtnClicked();
        ASSERT_EQ(keep.titles, QStringList({m(9)}));
        EXPECT_EQ(keep.texts, QStringList({m(506) + ": b.png"}));
    }
    // The default button is the one that keeps the file, so pressing Return by habit deletes
    // nothing.
    EXPECT_EQ(defaultText, m(5));
    EXPECT_TRUE(QFileInfo::exists(q(dir.file("b.png"))));
    EXPECT_EQ(list->count(), 2);

    {
        ModalAnswerer remove(pressButton(m(1)));
        br.dlg->deleteBtnClicked();
        ASSERT_EQ(remove.titles.size(), 1);
    }
    EXPECT_FALSE(QFileInfo::exists(q(dir.file("b.png"))));
    // No load is waited for: deleting a file takes its entry out of the list at once, and the
    // title below is already counted anew.
    EXPECT_EQ(list->count(), 1);
    EXPECT_EQ(br.dlg->windowTitle(), m(11) + "; " + m(748) + " 1 " + m(876));
}

TEST(BrowserFileOps, FoldersGoOnlyWhenEmpty)
{
    restoreDefaults();
    testsupport::TempDir dir;
    // Two of these are not empty: one holds a visible file, the other just a hidden one. Each has
    // its own message, so the user learns why a folder that looks empty stays.
    for (const char *sub : {"empty", "full", "dotted"})
        ::mkdir(dir.file(sub).c_str(), 0700);
    writeImage(dir.file("full/a.png"), QImage::Format_RGB888);
    testsupport::writeFile(dir.file("dotted/.hidden"), "x");
    Browser br;
    br.dlg->showForMode(q(dir), BrowseOpenDocument);
    ASSERT_TRUE(br.waitLoads(1));

    struct Case {
        const char *name;
        QString text; // empty: no box, the folder goes
    } cases[] = {{"full", m(834)}, {"dotted", m(835)}, {"empty", QString()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        select(br.dlg.get(), QLatin1String(c.name));
        // These boxes only inform, so pressing any button will do.
        ModalAnswerer ok(pressButton());
        br.dlg->deleteBtnClicked();
        if (c.text.isEmpty()) {
            // An empty folder is removed without a question, unlike a file.
            EXPECT_TRUE(ok.titles.isEmpty());
            EXPECT_FALSE(QFileInfo::exists(q(dir.file(c.name))));
            // Removing a folder loads the current one again, which makes this the second load. The
            // two refusals before it started none.
            ASSERT_TRUE(br.waitLoads(2));
        } else {
            EXPECT_EQ(ok.titles, QStringList({m(8)}));
            EXPECT_EQ(ok.texts, QStringList({c.text}));
            EXPECT_TRUE(QFileInfo::exists(q(dir.file(c.name))));
        }
    }
    EXPECT_EQ(indexOfName(br.dlg->getIconList(), "empty"), -1);
}

TEST(BrowserFileOps, RenameToATakenNameChangesNothing)
{
    restoreDefaults();
    testsupport::TempDir dir;
    writeImage(dir.file("a.png"), QImage::Format_RGB888);
    // The padding makes the two files differ, so a rename that overwrote c.png would show in its
    // bytes.
    writePaddedPng(dir.file("c.png"), 900);
    const auto before = bytesOf(dir.file("c.png"));
    Browser br;
    br.dlg->showForMode(q(dir), BrowseOpenDocument);
    ASSERT_TRUE(br.waitLoads(1));
    select(br.dlg.get(), "a.png");
    auto typeName = [](const QString &name) {
        return [name](QWidget *w) {
            // The rename window is told by its line edit. A message box has none and would be left
            // unanswered.
            if (auto *edit = w->findChild<QLineEdit *>()) {
                edit->setText(name);
                if (auto *d = qobject_cast<QDialog *>(w))
                    d->accept();
            }
        };
    };
    {
        ModalAnswerer answer(typeName(QStringLiteral("c.png")));
        br.dlg->renameBtnClicked();
        // Exactly one window: the taken name is refused without a message and without asking
        // again.
        EXPECT_EQ(answer.titles, QStringList({m(712)}));
    }
    EXPECT_TRUE(QFileInfo::exists(q(dir.file("a.png"))));
    EXPECT_EQ(bytesOf(dir.file("c.png")), before);

    {
        ModalAnswerer answer(typeName(QStringLiteral("d.png")));
        // The entry is not selected again: after the refused rename a.png is still the current
        // one, and a free name now goes through.
        br.dlg->renameBtnClicked();
    }
    EXPECT_FALSE(QFileInfo::exists(q(dir.file("a.png"))));
    EXPECT_TRUE(QFileInfo::exists(q(dir.file("d.png"))));
}

TEST(BrowserFileOps, CompressReplacesOnlyWithAGoodSmallerCopy)
{
    restoreDefaults();
    testsupport::TempDir dir, work;
    // From 2000 to 1500 bytes saves 500, which is the 25.00% expected in the last case.
    writePaddedPng(dir.file("img.png"), 2000);
    writePaddedPng(work.file("shrunk.png"), 1500);
    testsupport::writeFile(work.file("empty"), "");
    testsupport::writeFile(dir.file("anim.gif"),
                           std::vector<unsigned char>{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0,
                                                      255, 255, 255, 0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44,
                                                      0x01, 0, 0x3b});
    const auto original = bytesOf(dir.file("img.png"));
    // The fake tool writes its arguments here, so the file also shows whether the tool was run at
    // all.
    const std::string log = work.file("argv");
    ::setenv("FAKE_TOOL_LOG", log.c_str(), 1);
    Browser br;
    br.dlg->showForMode(q(dir), BrowseOpenDocument);
    ASSERT_TRUE(br.waitLoads(1));

    // The cases are an empty result, a failing exit code, a command that cannot be started and a
    // smaller copy. The good one comes last because it replaces the image, while the others
    // compare it with the original bytes.
    struct Case {
        const char *copy;   // FAKE_TOOL_COPY, null: none
        const char *status; // FAKE_TOOL_STATUS
        const char *command;
        QString title, text;
        bool replaced;
    } cases[] = {
        {"empty", "0", FAKE_TOOL, m(273), "\"" + q(dir) + "/img.png\" " + m(272), false},
        {nullptr, "3", FAKE_TOOL, "png optimizer failed",
         QStringLiteral("Png optimizer \"%1\" returned exit code 3 which indicates failure.").arg(FAKE_TOOL), false},
        {nullptr, "0", "/nonexistent/optipng", "could not start png optimizer",
         "Could not start png optimizer \"/nonexistent/optipng\"", false},
        {"shrunk.png", "0", FAKE_TOOL, m(267), m(875) + " " + formatByteSize(500) + "\n(25.00%)", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command + std::string(" ") + c.status);
        // A null copy unsets the variable, or the value of the case before would still be in
        // force.
        if (c.copy)
            ::setenv("FAKE_TOOL_COPY", work.file(c.copy).c_str(), 1);
        else
            ::unsetenv("FAKE_TOOL_COPY");
        ::setenv("FAKE_TOOL_STATUS", c.status, 1);
        useCommands(c.command, "jpegoptim");
        select(br.dlg.get(), "img.png");
        ModalAnswerer ok(pressButton());
        br.dlg->compressBtnClicked();
        EXPECT_EQ(ok.titles, QStringList({c.title}));
        EXPECT_EQ(ok.texts, QStringList({c.text}));
        if (c.replaced)
            EXPECT_EQ(bytesOf(dir.file("img.png")), bytesOf(work.file("shrunk.png")));
        else
            EXPECT_EQ(bytesOf(dir.file("img.png")), original);
        // No work copy is left behind.
        EXPECT_EQ(QDir(q(dir)).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    // A GIF is left alone.
    ::unlink(log.c_str());
    // The log was deleted just before, so if it is missing after the call the tool was not started
    // for the GIF.
    select(br.dlg.get(), "anim.gif");
    {
        ModalAnswerer none(pressButton());
        br.dlg->compressBtnClicked();
        EXPECT_TRUE(none.titles.isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(q(log)));
    ::unsetenv("FAKE_TOOL_COPY");
    ::unsetenv("FAKE_TOOL_STATUS");
    ::unsetenv("FAKE_TOOL_LOG");
    restoreDefaults();
}

TEST(BrowserFileOps, AJpegCommandPassesItsWordsThenTheCopysAbsolutePath)
{
    restoreDefaults();
    testsupport::TempDir dir, work;
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(qRgb(10, 120, 200));
    // The leading dash is deliberate: given as a bare name, this file could be taken for an option
    // by the tool.
    ASSERT_TRUE(img.save(q(dir.file("-photo.jpg")), "JPEG"));
    const std::string log = work.file("argv");
    ::setenv("FAKE_TOOL_LOG", log.c_str(), 1);
    ::setenv("FAKE_TOOL_STATUS", "0", 1);
    // The command carries options of its own, so it has to be split into the program and its
    // words.
    useCommands("optipng", std::string(FAKE_TOOL) + " --strip-all -q");
    Browser br;
    br.dlg->showForMode(q(dir), BrowseOpenDocument);
    ASSERT_TRUE(br.waitLoads(1));
    select(br.dlg.get(), "-photo.jpg");
    EXPECT_TRUE(br.dlg->btnCompress->isEnabled());
    {
        ModalAnswerer ok(pressButton());
        br.dlg->compressBtnClicked();
        EXPECT_EQ(ok.titles, QStringList({m(269)}));
    }
    const auto raw = bytesOf(log);
    QStringList args;
    // The log separates the arguments by zero bytes. The one after the last argument leaves an
    // empty piece, which is skipped.
    for (const QByteArray &a : QByteArray(reinterpret_cast<const char *>(raw.data()), int(raw.size())).split('\0'))
        if (!a.isEmpty())
            args << QString::fromLocal8Bit(a);
    // The program itself, its two options and the path of the copy.
    ASSERT_EQ(args.size(), 4);
    EXPECT_EQ(args.mid(1, 2), QStringList({"--strip-all", "-q"}));
    // The tool works on a hidden copy in the image's own folder, given by absolute path, so the
    // dash in the name cannot start the argument.
    EXPECT_TRUE(args[3].startsWith(q(dir) + "/.")) << args[3].toStdString();
    EXPECT_TRUE(args[3].endsWith(".jpg"));
    ::unsetenv("FAKE_TOOL_LOG");
    ::unsetenv("FAKE_TOOL_STATUS");
    restoreDefaults();
}

TEST(BrowserFileOps, OpenWithPaintSendsImagesAndBeepsOnFolders)
{
    restoreDefaults();
    testsupport::TempDir dir;
    ::mkdir(dir.file("sub").c_str(), 0700);
    writeImage(dir.file("a.png"), QImage::Format_RGB888);
    Browser br;
    br.dlg->showForMode(q(dir), BrowseOpenDocument);
    ASSERT_TRUE(br.waitLoads(1));
    int beeps = 0;
    BeepHook old = setBeepHook([&beeps] { ++beeps; });
    QSignalSpy opened(br.dlg.get(), &IconViewDlg::openInNewWindowSig);
    select(br.dlg.get(), "sub");
    br.dlg->openWithPaintBtnClicked();
    // A folder cannot be opened as an image: there is one beep and no signal.
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(opened.count(), 0);
    select(br.dlg.get(), "a.png");
    br.dlg->openWithPaintBtnClicked();
    ASSERT_EQ(opened.count(), 1);
    // The signal carries the full path of the image, not just the name shown in the list.
    EXPECT_EQ(opened.first().at(0).toString(), q(dir) + "/a.png");
    // The hook refers to the local counter and must not outlive it.
    setBeepHook(old);
}
