/*
 * Gives the document tests an image comparison, a small message catalogue and a record of the
 * recent files reported. The catalogue is written to a temporary file and loaded once per process.
 * The recorder appends to the one list that recentFiles() returns, and installing it empties that
 * list, so a test should install it before the calls it wants to see.
 */
#include "DocOpsUtil.h"

#include "core/MessageCatalog.h"
#include "document/DocumentHost.h"
#include "testsupport.h"

#include <cstring>

namespace docops {

bool sameLook(const KanvoxImage &a, const KanvoxImage &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    if (a.type() != b.type() || a.width() != b.width() || a.height() != b.height() ||
        a.numColors() != b.numColors())
        return false;
    for (int i = 0; i < std::min(a.numColors(), 256); ++i)
        if (a.color(i) != b.color(i))
            return false;
    // Bits rounded up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2. Bytes a line holds
    // beyond that are not compared.
    const int64_t rowBytes = (int64_t(a.width()) * KanvoxImageData::depthOf(a.type()) + 7) / 8;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.scanLine(y), b.scanLine(y), size_t(rowBytes)) != 0)
            return false;
    return true;
}

void loadOpsMessages()
{
    static testsupport::TempDir dir;
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    const std::string path = dir.file("ops.msg");
    testsupport::writeFile(path, std::string("#3\nOK\n#9\nTITLE\n#10\nNoName\n#13\nSAVEDOC\n#342\nNOTAFOLDER\n#509\nSAVEFAIL\n"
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
