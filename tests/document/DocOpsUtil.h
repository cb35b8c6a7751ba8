// Pieces of the merge, colour and file tests: a window that answers the
// file dialogs and records warnings and beeps, and their message texts.
#pragma once

#include "DocTestUtil.h"

#include <QString>

#include <string>
#include <utility>
#include <vector>

namespace docops {

class OpsWindow : public doctest::FakeWindow {
public:
    std::vector<std::string> warnings; // "title|text|button"
    std::vector<std::string> dialogs;  // "title|folder|file|preselected"
    std::vector<std::string> overwriteAsked;
    int beeps = 0;
    QString answer;         // the save dialog's path; empty: cancelled
    QString answerFilter;   // the filter chosen; empty: the preselected one
    bool overwriteOk = true;
    int transparencyMode = 0;

    void showWarning(const QString &title, const QString &text, const QString &button) override
    {
        warnings.push_back((title + "|" + text + "|" + button).toStdString());
    }
    QString getSaveFileName(const QString &title, const QString &folder, const QString &file, const QString &,
                            QString *selected) override
    {
        dialogs.push_back((title + "|" + folder + "|" + file + "|" + *selected).toStdString());
        if (!answerFilter.isEmpty())
            *selected = answerFilter;
        return answer;
    }
    bool askOverwriteOk(const QString &fileName) override
    {
        overwriteAsked.push_back(fileName.toStdString());
        return overwriteOk;
    }
    QString documentName() const override { return QStringLiteral("untitled.png"); }
    int selectTransparencyMode() const override { return transparencyMode; }
    void beep() override { ++beeps; }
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
