#include "DocOpsUtil.h"

#include "core/MessageCatalog.h"
#include "document/DocumentHost.h"
#include "testsupport.h"

namespace docops {

void loadOpsMessages()
{
    static testsupport::TempDir dir;
    const std::string path = dir.file("ops.msg");
    testsupport::writeFile(path, std::string("#3\nOK\n#9\nTITLE\n#10\nNoName\n#13\nSAVEDOC\n#509\nSAVEFAIL\n"
                                             "#512\nLOADFAIL\n#605\nSAVELAYER\n#616\nMAIN\n#646\nSEL\n"));
    MessageCatalog::loadFile(QString::fromStdString(path));
}

std::vector<std::pair<std::string, int>> &recentFiles()
{
    static std::vector<std::pair<std::string, int>> entries;
    return entries;
}

void recordRecentFilesHere()
{
    recentFiles().clear();
    setRecentFileRecorder([](const QString &path, int list) { recentFiles().emplace_back(path.toStdString(), list); });
}

} // namespace docops
