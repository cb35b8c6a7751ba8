// Pieces of the merge, colour and file tests: a window that answers the
// file dialogs and records warnings and beeps, and their message texts.
#pragma once

#include "DocTestUtil.h"

#include <QString>

#include <string>
#include <utility>
#include <vector>

namespace docops {

// The window double answering yes to overwriting, with a document name.
struct OpsWindow : doctest::FakeWindow {
    OpsWindow()
    {
        overwriteOk = true;
        documentTitle = QStringLiteral("untitled.png");
    }
};

// Same type, size, colour table entries and pixels (the derived colour
// maps may differ).
bool sameLook(const KanvoxImage &a, const KanvoxImage &b);

// Short texts for 3, 9, 13, 509, 512, 605 (and 10, 616, 646).
void loadOpsMessages();

// Recent-file entries recorded since the last reset: (path, list).
std::vector<std::pair<std::string, int>> &recentFiles();
void recordRecentFilesHere();

} // namespace docops
