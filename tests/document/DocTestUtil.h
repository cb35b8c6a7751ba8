// Shared pieces of the document tests: the application object, the window
// double, a signal log and small image makers.
#pragma once

#include "document/DocumentHost.h"
#include "document/KanvoxDoc.h"
#include "window_double.h"

#include <QObject>

#include <string>
#include <vector>

namespace doctest {

// A GUI application for posted events and the wait cursor.
void ensureApp();

// Loads a message file of the tests' own with texts 10, 616 and 646.
void loadTestMessages();

// The window double with the background colour the tests expect.
struct FakeWindow : testsupport::TestWindow {
    FakeWindow() { background = 0xff112233; }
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
