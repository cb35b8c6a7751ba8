// The Help menu: help documents, web links, saving the settings and the
// language of the next start.
#pragma once

#include "mainwindow/commands/CommandContext.h"

class HelpCommands {
public:
    explicit HelpCommands(const CommandContext& context);

    // The switch's help ids: documents 154 to 156, web links 118 and 157,
    // saving the settings 199, languages 200 to 215.
    void run(int id);
    // Rewrites the configuration file with the window's settings; a
    // language code replaces the message file for the next start.
    bool writeConfigFile(const char* language = nullptr);

private:
    void openHelpDocument(int id);
    void openWebLink(int id);
    void switchLanguage(int id);

    CommandContext c;
};
