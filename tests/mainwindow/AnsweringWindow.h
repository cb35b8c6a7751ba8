// A window whose unsaved-changes answer a test sets and whose questions it
// counts.
#pragma once

#include "mainwindow/KanvoxApp.h"

namespace wintest {

class AnsweringWindow : public KanvoxApp {
public:
    AnsweringWindow() : KanvoxApp(nullptr, 1) {}
    bool mayClose() override
    {
        ++questions;
        return allowClose;
    }
    bool allowClose = true;
    int questions = 0;
};

} // namespace wintest
