// The browser's operations on the current entry's file: preview, open in a
// new window, rename, delete and shrinking with an outside optimiser.
#include "browser/IconViewDlg.h"

#include "browser/PreviewImageDlg.h"
#include "core/ConfigFile.h"
#include "core/MessageCatalog.h"
#include "core/ReaderWriterMutex.h"
#include "core/UiHooks.h"
#include "core/Utilities.h"
#include "widgets/EnterTextDialog.h"

#include <kiconio.h>
#include <kload_protocol.h>
#include <kplatform.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

#include <cstdio>
#include <vector>

#include <unistd.h>

namespace {

// The optimiser may run this long before it counts as crashed.
const int optimiserTimeoutMs = 120 * 1000;

void informationBox(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

void warningBox(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

QString quoted(const QString &s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// whole must not be zero; compressImage passes the old size only after checking it is at least 1.
// For example, percentOf(250, 1000) gives "25.00".
QString percentOf(long long part, long long whole)
{
    return QString::number(double(part) * 100.0 / double(whole), 'f', 2);
}

// The optimiser's program: the word looked up in the program folder's
// common/bin, then on PATH for a bare name. Empty when not found.
QString optimiserProgram(const QDir &bin, const QString &word)
{
    // absoluteFilePath returns an absolute word unchanged, so a configured full path is accepted
    // here as well as a name in the bin folder.
    const QString inBin = bin.absoluteFilePath(word);
    if (QFileInfo(inBin).isFile())
        return inBin;
    // A word with a slash is a path rather than a command name, so it is not searched for on PATH.
    if (!word.contains(QLatin1Char('/')))
        return QStandardPaths::findExecutable(word);
    return QString();
}

// A free dot-named file beside path with the same suffix.
QString workCopyName(const QFileInfo &file)
{
    // The suffix stays last so that tools which go by the file ending still accept the copy.
    // "photo.tar.png" gives ".photo.tar.optimising.png", and if that is taken
    // ".photo.tar.optimising1.png".
    const QString suffix = file.suffix().isEmpty() ? QString() : QLatin1Char('.') + file.suffix();
    for (int n = 0; n < 1000; ++n) {
        // The three strings are filled in by one arg call, so a "%2" that is part of the file name
        // stays plain text.
        const QString name = QStringLiteral(".%1.optimising%2%3")
                                 .arg(file.completeBaseName(), n ? QString::number(n) : QString(), suffix);
        const QString path = file.absoluteDir().absoluteFilePath(name);
        if (!QFileInfo::exists(path))
            return path;
    }
    // After 1000 taken names the caller gets an empty string and must give up.
    return QString();
}

} // namespace

// Compares canonical folders, so symbolic links and ".." in either path make no difference. The
// folder of the file is resolved, not the file itself, so a link counts by where it lies and not
// by its target.
bool IconViewDlg::liesInListedFolder(const QString &path) const
{
    const QString folder = QFileInfo(myCurDir).canonicalFilePath();
    const QString parent = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    // canonicalFilePath is empty for a folder that does not exist; two missing folders would
    // otherwise compare as equal.
    if (folder.isEmpty() || parent.isEmpty())
        return false;
    if (parent == folder)
        return true;
    // The added slash keeps neighbours with a common beginning out: with "/a/b" listed, "/a/b/c"
    // is inside but "/a/bc" is not.
    return iconList->includesSubDirs() && parent.startsWith(folder + QLatin1Char('/'));
}

void IconViewDlg::openPreviewWindowSlot()
{
    withCurrentItem(false, [this](IconItem *it) {
        if (!it || it->kind() != IconItemImage)
            return;
        previewDlg->showDlg(iconList->itemPath(iconList->currentIndex()));
        previewDlg->setWindowState(previewDlg->windowState() | Qt::WindowActive);
    });
}

void IconViewDlg::openWithPaintBtnClicked()
{
    withCurrentItem(false, [this](IconItem *it) {
        if (!it || it->kind() == IconItemEmpty)
            return;
        // A folder cannot be opened as an image, so it only beeps, while an empty entry is ignored
        // without a sound.
        if (it->kind() == IconItemFolder) {
            beep();
            return;
        }
        emit openInNewWindowSig(imagePathOf(it));
    });
}

void IconViewDlg::renameBtnClicked()
{
    renameImage();
}

void IconViewDlg::renameImage()
{
    // Taken with the write hold, as renameItem changes the list. The question is asked inside the
    // callback, so the index read after it still belongs to this item.
    withCurrentItem(true, [this](IconItem *it) {
        if (!it || it->kind() != IconItemImage)
            return;
        const QString oldName = it->name();
        QString value = oldName;
        if (!askForText(this, getMessage(712), QStringLiteral("%1: %2").arg(getMessage(712), oldName), QString(),
                        value))
            return;
        const int current = iconList->currentIndex();
        // The list keeps the name a plain one inside the item's folder; a
        // taken name is refused here, as a rename would replace that file.
        const QFileInfo target(QFileInfo(imagePathOf(it)).absoluteDir().absoluteFilePath(value));
        if (value != oldName && !target.exists() && !value.contains(QLatin1Char('/')))
            iconList->renameItem(current, value);
        // Only the view in use is redrawn, and this also happens when the new name was refused.
        if (detailView)
            detailTable->updateTable(true);
        else
            listView->repaintContents();
    });
}

void IconViewDlg::deleteBtnClicked()
{
    deleteImage();
}

// Images and folders take different ways: an image is removed through the list after a question, a
// folder directly on disk without one, but only when it is empty.
void IconViewDlg::deleteImage()
{
    withCurrentItem(true, [this](IconItem *it) {
        if (!it || iconList->count() == 0)
            return;
        if (it->kind() == IconItemImage) {
            const QString path = imagePathOf(it);
            if (!liesInListedFolder(path))
                return;
            QMessageBox box(QMessageBox::Warning, getMessage(9),
                            QStringLiteral("%1: %2").arg(getMessage(506), it->name()), QMessageBox::NoButton, this);
            QPushButton *remove = box.addButton(getMessage(1), QMessageBox::DestructiveRole);
            QPushButton *keep = box.addButton(getMessage(5), QMessageBox::RejectRole);
            // Keeping the file is both the default and the escape button, so neither Enter nor
            // Escape deletes by accident.
            box.setDefaultButton(keep);
            box.setEscapeButton(keep);
            box.exec();
            // Only a click on the remove button goes on; closing the box in some other way counts
            // as keeping the file.
            if (box.clickedButton() != remove)
                return;
            iconList->removeItem(iconList->currentIndex());
            refreshView(true);
            updateDialog();
            return;
        }
        if (it->kind() != IconItemFolder)
            return;
        const QString folder = folderPathOf(it);
        const QByteArray native = QFile::encodeName(folder);
        if (::access(native.constData(), W_OK) != 0) {
            informationBox(this, getMessage(8), getMessage(835));
            return;
        }
        // Both counters must stay zero. The count gives the user a clear reason for the refusal,
        // and rmdir itself also refuses a folder that is not empty, so an entry added after the
        // count is not lost.
        int subFolders = 0, files = 0;
        countDirFiles(native.constData(), &subFolders, &files);
        if (subFolders > 0 || files > 0) {
            informationBox(this, getMessage(8), getMessage(834));
            return;
        }
        if (::rmdir(native.constData()) != 0) {
            informationBox(this, getMessage(8), getMessage(835));
            return;
        }
        // The folder was removed behind the list's back, so the listing is set up again instead of
        // taking out one item.
        setupData(QStringLiteral("."));
    });
}

void IconViewDlg::compressBtnClicked()
{
    compressImage();
}

// Runs the configured optimiser on a hidden copy beside the image, checks the result and then
// renames it over the original. Each failure before the rename leaves the original as it was.
void IconViewDlg::compressImage()
{
    withCurrentItem(false, [this](IconItem *it) {
        if (!it || it->kind() != IconItemImage || !it->record)
            return;
        const QString path = iconList->itemPath(iconList->currentIndex());
        if (path.isEmpty() || !liesInListedFolder(path))
            return;
        // Read before the run, because the record gets the new size at the end and the messages
        // need both values.
        const long long oldSize = it->record->fileSize;
        const int loader = it->record->loader;
        QStringList words;
        if (loader == 2)
            words = getOptimizePngCommand();
        else if (loader == 4)
            words = getOptimizeJpgCommand();
        // A loader other than 2 or 4, or an empty command, ends here without a message.
        if (words.isEmpty())
            return;
        // The first word is the program; the remaining words become its arguments, placed before
        // the file name.
        const QString word = words.takeFirst();
        QDir bin(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("common")));
        // A failed cd leaves the QDir unchanged, so the search goes on in "common" itself and then
        // on PATH.
        if (!bin.cd(QStringLiteral("bin")))
            std::fprintf(stderr,
                         "IconViewDlg::compressImage: pathCommonBinDir.cd(\"bin\") failed. pathCommonBinDir = %s\n",
                         bin.absolutePath().toUtf8().constData());
        const QString program = optimiserProgram(bin, word);
        // Used only in messages: when nothing was found, it shows where the program was expected.
        const QString shownProgram = program.isEmpty() ? bin.absoluteFilePath(word) : program;
        const auto couldNotStart = [&] {
            warningBox(this, QStringLiteral("could not start png optimizer"),
                       QStringLiteral("Could not start png optimizer ") + quoted(shownProgram));
        };
        const auto notReplaced = [&] {
            warningBox(this, getMessage(273), quoted(path) + QLatin1Char(' ') + getMessage(272));
        };
        if (program.isEmpty()) {
            couldNotStart();
            return;
        }

        // The optimiser works on a copy; only a good result replaces the file.
        const QFileInfo original(path);
        const QString copy = workCopyName(original);
        // QFile::copy does not overwrite, so if the name was taken after workCopyName looked, the
        // copy fails and that other file is kept.
        if (copy.isEmpty() || !QFile::copy(original.absoluteFilePath(), copy)) {
            notReplaced();
            return;
        }
        // Removes the work copy on every return from here on, until the path is cleared after the
        // successful rename.
        struct Drop {
            QString path;
            ~Drop()
            {
                if (!path.isEmpty())
                    QFile::remove(path);
            }
        } drop{copy};

        // args owns the bytes that argv points to, so it has to stay alive and unchanged until
        // kp_run has returned.
        std::vector<QByteArray> args;
        args.push_back(QFile::encodeName(program));
        for (const QString &w : words)
            args.push_back(w.toLocal8Bit());
        args.push_back(QFile::encodeName(copy));
        std::vector<const char *> argv;
        for (const QByteArray &a : args)
            argv.push_back(a.constData());
        // The argument array has to end with a null pointer.
        argv.push_back(nullptr);
        kp_run_options opt{};
        opt.timeout_ms = optimiserTimeoutMs;
        int status = 0;
        const int run = kp_run(argv[0], argv.data(), &opt, &status);
        if (run == KP_RUN_NOSTART) {
            couldNotStart();
            return;
        }
        // The exit status is looked at only after KP_RUN_OK; other results, apart from a failed
        // start, are reported as a crash.
        if (run != KP_RUN_OK) {
            warningBox(this, QStringLiteral("png optimizer crashed"),
                       QStringLiteral("Png optimizer ") + quoted(shownProgram) + QStringLiteral(" crashed."));
            return;
        }
        if (status != 0) {
            warningBox(this, QStringLiteral("png optimizer failed"),
                       QStringLiteral("Png optimizer ") + quoted(shownProgram) +
                           QStringLiteral(" returned exit code %1 which indicates failure.").arg(status));
            return;
        }
        // A new QFileInfo made after the run reads the size the optimiser left, not one cached
        // earlier.
        const long long newSize = QFileInfo(copy).size();
        const QByteArray nativeCopy = QFile::encodeName(copy);
        // The result must not be empty and must be recognised as the same format as the original.
        // The check of oldSize also keeps percentOf from dividing by zero.
        if (oldSize < 1 || newSize < 1 || returnLoaderFunctions(0, nativeCopy.constData()) != loader) {
            notReplaced();
            return;
        }
        // The copy lies in the same folder, so rename replaces the original in one step and other
        // programs see either the old file or the new one.
        if (::rename(nativeCopy.constData(), QFile::encodeName(original.absoluteFilePath()).constData()) != 0) {
            notReplaced();
            return;
        }
        // The copy now has the original's name, so there is nothing left for Drop to remove.
        drop.path.clear();
        it->makeIcon(iconList->dirJob(), true);
        it->record->fileSize = uint32_t(newSize);
        // The file is already replaced in all three cases; these branches only report. Going from
        // 2000 to 1500 bytes shows a saving of 500 bytes and 25.00%.
        if (newSize < oldSize)
            informationBox(this, getMessage(267),
                           getMessage(875) + QLatin1Char(' ') + formatByteSize(int(oldSize - newSize)) +
                               QStringLiteral("\n(") + percentOf(oldSize - newSize, oldSize) +
                               QStringLiteral("%)"));
        else if (newSize == oldSize)
            informationBox(this, getMessage(269), quoted(path) + QLatin1Char(' ') + getMessage(268));
        else
            warningBox(this, getMessage(271),
                       getMessage(270) + QLatin1Char(' ') + formatByteSize(int(newSize - oldSize)) +
                           QStringLiteral("\n(") + percentOf(newSize - oldSize, oldSize) + QStringLiteral("%)"));
    });
}
