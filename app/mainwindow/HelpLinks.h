// Where the help documents and web links of the Help menu lead.
#pragma once

#include <QString>
#include <QUrl>

namespace helplinks {

// The project's web site, the licence text, and the folder of help
// documents on the site for those missing beside the program.
extern const char* const makerSite;
extern const char* const licenceAddress;

// Where an installed program finds its manuals, relative to its own folder.
extern const char* const installedManualFolder;

// The document <name> as a local file when it can be read in the installed
// manual folder or in "<programDir>/../pdf/" (the build tree's), else the
// same name under the web site's "/pdf/".
QUrl helpDocumentUrl(const QString& programDir, const QString& name);

// The language code of the ids 200 to 215 of the language menu, null for
// other ids.
const char* languageCodeOf(int id);

} // namespace helplinks
