// Shared pieces of the print dialog tests: messages, settings, documents,
// an answerer for message boxes and a writer that records what it gets.
#pragma once

#include "document/KanvoxDoc.h"
#include "image/KanvoxImage.h"
#include "testsupport.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace printtest {

// Every message reads "M<number>".
void loadMessages();
// Fresh defaults, then the settings text (lines "#KEY=value"), then
// the tests' messages.
void loadSettings(const std::string &text = std::string());
// The main layer becomes a w x h image of the depth (8: indexed, colours
// entries) at dpi (0: no resolution stored), named name.
Layer *makeMainLayer(KanvoxDoc &doc, int w, int h, int depth, int dpi, const QString &name = QString(),
                     int colours = 4);
// Row of the writer's resolution table holding dpi; -1 when none does.
int resolutionRow(int writer, int dpi, bool vertical);

// Answers every application-modal window as it comes up: records its title
// and, for a message box, its text, then runs the handler (by default the
// window is closed).
class ModalAnswerer : public QObject {
public:
    using Handler = std::function<void(QWidget *)>;
    explicit ModalAnswerer(Handler handler = Handler());
    QStringList titles, texts;

private:
    QTimer timer;
    Handler handler;
};

// A writer that keeps what it is handed, selected for this thread.
struct RecordedBand {
    int firstRow, rowCount;
};
struct Recording {
    int initHeight = -1, endStatus = -1;
    std::vector<RecordedBand> bands;
};
extern Recording recording;
void useRecordingWriter();
// Selecting a writer number outside the table keeps the recorder.
constexpr int recordingWriter = -1;

}  // namespace printtest
