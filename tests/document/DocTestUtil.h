// Shared pieces of the document tests: the application object, a recording
// window and signal log, and small image makers.
#pragma once

#include "document/DocumentHost.h"
#include "document/KanvoxDoc.h"

#include <QObject>

#include <string>
#include <vector>

namespace doctest {

// A GUI application for posted events and the wait cursor.
void ensureApp();

// Loads a message file of the tests' own with texts 10, 616 and 646.
void loadTestMessages();

class FakeWindow : public QObject, public DocumentWindow {
    Q_OBJECT
public:
    int layerOps = 0;
    bool tool = false;
    bool needsPixel = false, needsSpans = false;
    std::vector<std::string> queries;

    KanvoxApp *imageOwner() override { return nullptr; }
    QObject *windowObject() override { return this; }
    QRgb bgColorRgb() const override { return 0xff112233; }
    void *imageOps() override { return nullptr; }
    bool hasCurrentTool() override
    {
        queries.push_back("tool");
        return tool;
    }
    bool currentToolNeedsPixelImage() override
    {
        queries.push_back("pixel");
        return needsPixel;
    }
    bool currentToolNeedsSpansImageSet() override
    {
        queries.push_back("spans");
        return needsSpans;
    }

signals:
    void shutdownStartedSig();

public slots:
    void layerOp() { ++layerOps; }
};

// Every signal of a document as one line of text, in order of emission.
class SignalLog {
public:
    explicit SignalLog(KanvoxDoc &doc);
    std::vector<std::string> lines;
    void clear() { lines.clear(); }

private:
    KanvoxDoc &m_doc;
    QObject m_context; // the connections end with the log
    std::string layerName(Layer *l) const;
};

// An indexed image of w x h with the given colour table, every pixel index i
// at column i % n.
KanvoxImage indexedImage(int w, int h, std::vector<QRgb> colours);
KanvoxImage rgbImage(int w, int h, QRgb fill);

} // namespace doctest
