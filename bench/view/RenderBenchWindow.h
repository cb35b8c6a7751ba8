// The document window of the view renderer's benchmarks: a renderer of its
// own and nothing else.
#pragma once

#include "document/DocumentHost.h"
#include "view/KanvoxIO.h"
#include "view/ViewHost.h"

#include "quiet_document_window.h"

#include <memory>

struct RenderBenchWindow : ViewWindow, testsupport::QuietDocumentWindow {
    bool antialias = true;
    std::unique_ptr<KanvoxIO> io;
    KanvoxIO *viewRenderer() override
    {
        if (!io)
            io = std::make_unique<KanvoxIO>(this);
        return io.get();
    }
    bool antialiasView() const override { return antialias; }
    int viewTransparencyMode(Layer *) override { return 0; }
    KanvoxView *mainView() override { return nullptr; }
    void windowKeyPressEvent(QKeyEvent *) override {}
    QWidget *centralContainer() override { return nullptr; }
    KanvoxAppBase *appBase() override { return nullptr; }
};
