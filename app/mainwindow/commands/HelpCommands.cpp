/*
 * Serves the Help menu by id: documents and web pages go to the desktop, settings and language go
 * to the configuration file. A document is looked for on disk first and falls back to its web
 * address, and both kinds of link end in openOrTell, which shows the address when opening fails. A
 * language choice is a save with a language code, so saving and switching share writeConfigFile
 * and its error report.
 */
#include "mainwindow/commands/HelpCommands.h"

#include "mainwindow/DesktopOpener.h"
#include "mainwindow/HelpLinks.h"

#include "core/ConfigFile.h"
#include "core/MessageCatalog.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>

#include <cstdio>

namespace helplinks {

const char* const makerSite = "https://dessinova.org";
const char* const licenceAddress = "https://dessinova.org/licence.html";

namespace {

// The language menu's codes, from id 200 on.
const char* const kLanguageCodes[] = {"chi", "cht", "dut", "eng", "fin", "fre", "ger", "ita",
                                      "per", "pol", "por", "rus", "slo", "spa", "tha", "tur"};
constexpr int kFirstLanguageId = 200;

} // namespace

#ifdef DESSINOVA_INSTALLED_MANUALS
const char* const installedManualFolder = DESSINOVA_INSTALLED_MANUALS;
#else
const char* const installedManualFolder = "../pdf";
#endif

// The folders are appended to the program's folder, so even the installed one must be given
// relative to it. With the program in /opt/app/bin, "../pdf" leads to /opt/app/pdf. A file that
// exists but cannot be read is passed over, and the web address is the last resort, returned
// without a test that it exists.
QUrl helpDocumentUrl(const QString& programDir, const QString& name)
{
    for (const QString& folder : {QString::fromUtf8(installedManualFolder), QStringLiteral("../pdf")}) {
        const QString path = QDir::cleanPath(programDir + QLatin1Char('/') + folder + QLatin1Char('/') + name);
        const QFileInfo info(path);
        if (info.isFile() && info.isReadable())
            return QUrl::fromLocalFile(path);
    }
    return QUrl(QString::fromLatin1(makerSite) + QStringLiteral("/pdf/") + name);
}

// The position in the array is the id less 200, so the order must match the menu: 203 gives "eng".
// Id 216 gives 16, one past the end, and returns null. A further language also needs the upper
// limit in HelpCommands::run raised.
const char* languageCodeOf(int id)
{
    const int i = id - kFirstLanguageId;
    if (i < 0 || i >= int(sizeof kLanguageCodes / sizeof *kLanguageCodes))
        return nullptr;
    return kLanguageCodes[i];
}

} // namespace helplinks

namespace {

// Hands the address to the desktop; when nothing opens it, says so with the
// address or file in a text the user can select and open by hand.
void openOrTell(QWidget* parent, const QUrl& url)
{
    // The window may be gone when the callback runs; the pointer is then null and the box opens
    // without a parent. The url is captured by copy for the same reason: the caller's is a
    // temporary.
    QPointer<QWidget> owner(parent);
    openWithDesktop(url, parent, [owner, url] {
        const QString where = url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : url.toString();
        QMessageBox box(QMessageBox::Warning, getMessage(9), getMessage(570) + QLatin1Char('\n') + where,
                        QMessageBox::Ok, owner);
        box.setTextInteractionFlags(Qt::TextSelectableByMouse);
        box.exec();
    });
}

} // namespace

HelpCommands::HelpCommands(const CommandContext& context) : c(context)
{
}

void HelpCommands::run(int id)
{
    switch (id) {
    case 154:
    case 155:
    case 156:
        openHelpDocument(id);
        break;
    case 118:
    case 157:
        openWebLink(id);
        break;
    default:
        if (id == 199)
            writeConfigFile();
        else if (id >= 200 && id <= 215)
            switchLanguage(id);
        break;
    }
}

// The full manual takes its language from manualLanguageCode, the other two documents from
// helpLanguageCode.
void HelpCommands::openHelpDocument(int id)
{
    QString name;
    if (id == 154)
        name = QStringLiteral("kanvox4-%1.pdf").arg(manualLanguageCode());
    else if (id == 155)
        name = QStringLiteral("kanvox4-shortcuts-%1.pdf").arg(helpLanguageCode());
    else
        name = QStringLiteral("rapidmotif-%1.pdf").arg(helpLanguageCode());
    openOrTell(c.panels.window, helplinks::helpDocumentUrl(QCoreApplication::applicationDirPath(), name));
}

void HelpCommands::openWebLink(int id)
{
    // Any id but 118 opens the maker's site, so run passes only 118 and 157.
    const char* address = id == 118 ? helplinks::licenceAddress : helplinks::makerSite;
    openOrTell(c.panels.window, QUrl(QString::fromLatin1(address)));
}

// Returns true only when the file was written. A failure is reported here, on the error stream and
// in a box, so callers need not report it again.
bool HelpCommands::writeConfigFile(const char* language)
{
    const ConfigWindowValues values = c.calls.settingsToSave();
    QString error;
    // The :: is needed: inside the class the plain name finds this method, not the free function
    // that writes the file.
    if (::writeConfigFile(values, language, &error))
        return true;
    std::fprintf(stderr, "Settings not saved to %s: %s\n", ConfigFile::path().toLocal8Bit().constData(),
                 error.toLocal8Bit().constData());
    QMessageBox::warning(c.panels.window, getMessage(9),
                         getMessage(880) + QLatin1Char('\n') + ConfigFile::path() + QLatin1Char('\n') + error,
                         QMessageBox::Ok);
    return false;
}

void HelpCommands::switchLanguage(int id)
{
    const char* code = helplinks::languageCodeOf(id);
    if (!code)
        return;
    // Only a saved language is used at the next start.
    if (writeConfigFile(code))
        QMessageBox::information(c.panels.window, getMessage(91), getMessage(825), getMessage(3));
}
