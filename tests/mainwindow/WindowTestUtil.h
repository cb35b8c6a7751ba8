// Shared set-up of the window tests: the "M" + n message file, settings
// from configuration text, and an answerer for modal boxes and dialogs.
#pragma once

#include "engine/EngineClock.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& s, std::ostream* os)
{
    *os << '[' << s.join(", ").toStdString() << ']';
}

class KanvoxImage;
class QImage;
class QWidget;

namespace wintest {

// Message n reads "M" + n; message 0 (the right-to-left flag) is rtl.
void loadTestMessages(bool rtl = false);
// Defaults, then the given configuration lines ("#KEY=value").
void configure(const QStringList& lines);
// A temporary folder for the whole test program.
QString tempFolder();
// Writes a w x h RGB PNG of one colour; the path.
QString writePng(const QString& name, int w, int h, unsigned rgb = 0xff3366cc);
// The image's pixels as opaque 32-bit colours.
QImage opaquePixels(const KanvoxImage& image);
// Delivers posted events, deferred deletions included.
void settle();
// What the screen shows of a widget of a shown window, and what the widget
// paints afresh, in one format to compare them.
QImage shownOnScreen(QWidget* widget);
QImage paintedAfresh(QWidget* widget);

// Deletes a window, then delivers what its deletion posted.
struct WindowDeleter {
    template <class W>
    void operator()(W* w) const
    {
        delete w;
        settle();
    }
};

// Standard output and standard error of the process go into files of the
// test's folder while it lives; text() gives them back, with both streams
// restored.
class OutputCapture {
public:
    OutputCapture();
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;
    QString text();

private:
    int saved[2] = {-1, -1};
    QString paths[2];
    QString taken;
};

// What the program wrote on standard output and standard error, less the
// offscreen platform's own note on showing a panel window.
QString programOutput(OutputCapture& out);

// Merges every piece of a direct draw and fires no timer on its own: the
// test says when the merge timer would have run.
struct MergingClock : EngineClock {
    int64_t nowNs() override { return 1000000000; }
    int startTimer(QObject*, int) override { return ++timers; }
    void killTimer(QObject*, int) override {}
    int timers = 0;
};

// Answers every modal widget that comes up while it lives: hands it to
// the callback (which closes it) and records the titles and texts seen.
class ModalAnswerer : public QObject {
public:
    using Handler = std::function<void(QWidget*)>;
    explicit ModalAnswerer(Handler handler);
    QStringList titles, texts;

private:
    Handler handler;
    QTimer timer;
};

} // namespace wintest
