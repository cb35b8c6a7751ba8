// A window that a benchmark's or test's document can be made with when
// nothing it asks of its window matters: no owner, no tool, a white
// background, and no follow-up of its layers or shut-down.
#pragma once

#include "document/DocumentHost.h"

namespace testsupport {

struct QuietDocumentWindow : DocumentWindow {
    KanvoxApp *imageOwner() override { return nullptr; }
    void followLayerList(KanvoxDoc *) override {}
    QMetaObject::Connection connectShutdownStarted(QObject *, std::function<void()>) override { return {}; }
    QRgb bgColorRgb() const override { return 0xffffffff; }
    void *imageOps() override { return nullptr; }
    bool hasCurrentTool() override { return false; }
    bool currentToolNeedsPixelImage() override { return false; }
    bool currentToolNeedsSpansImageSet() override { return false; }
};

} // namespace testsupport
