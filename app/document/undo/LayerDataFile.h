// The file of a layer-data record: which sections a change keeps, and
// their writing and reading back.
#pragma once

#include "document/undo/LayerDataUnit.h"
#include "image/KanvoxImage.h"

#include <QImage>
#include <QPolygon>

#include "document/UndoFiles.h"

#include <future>
#include <memory>
#include <string>
#include <vector>

namespace layerfile {

// The record of a change of type ctyp keeps the layer's image.
bool takesSnapshot(int ctyp, UnRedoStack stack);
// ... and the main image under the layer (or all of it).
bool takesMainPart(int ctyp);

// The sections of a record file, each checked against the sizes the
// record names.
struct Sections {
    std::vector<uint8_t> mask;
    QPolygon border;
    std::vector<QRgb> colors;
    std::vector<QRgb> mainColors;
    std::vector<uint8_t> pixels; // only when they fit no new image
    KanvoxImage image;           // the snapshot's pixels, read straight in
    // A buffer the snapshot may be read into (given up by the layer the
    // snapshot replaces); it ends null.
    KanvoxImage spare;
    UndoReadBuffer mainPixels;
};

// A missing byte fails the whole read.
bool readSections(UndoGzReader &f, const LayerUndoData &d, bool snapshot, bool colorsOnly, Sections &s);
// The bytes writeSections writes.
int64_t sectionBytes(const LayerUndoData &d, bool snapshot);
// What of a layer its record's sections hold: its mask, outline and
// committed image, as handles (the images are not copied).
struct SectionSource {
    QImage mask;
    QPolygon border;
    KanvoxImage orig;
};
SectionSource sectionSource(const Layer &layer);

// Writes the sections the record names, in their order; part is the main
// image the record keeps. The image bytes are compressed where they lie:
// they stay as they are until f is closed. Failures show at f's close().
void writeSections(UndoRecordWriter &f, const SectionSource &layer, const LayerUndoData &d, bool snapshot,
                   const KanvoxImage &part);

// The opposite record of a layer step, pushed before the step changes
// anything and written from the images it keeps once the step has let go of
// them: on a thread of its own when no handle but the record's holds them
// any longer (a deleted layer's image, a main image whose committed buffer
// the step replaced), else here, before they change. Its write is
// registered under its path from the push on: every reader waits for it.
// A lending one writes on a thread of its own from images the layer still
// holds as well (see lend()).
class LayerOpposite {
public:
    struct Job;

    LayerOpposite() = default;
    explicit LayerOpposite(bool lending) : m_lending(lending) {}
    ~LayerOpposite() { finish(); }
    LayerOpposite(const LayerOpposite &) = delete;
    LayerOpposite &operator=(const LayerOpposite &) = delete;

    // Takes the record made ready by LayerDataUnit::record.
    void take(std::shared_ptr<Job> job);
    // Before the main layer's pixels change: written here when its working
    // image holds the main image the record keeps.
    void beforeMainChanges(const Layer &main);
    // Written on a thread of its own, or here when the step still holds an
    // image the record keeps.
    void finish();

    // Main thread: waits for every write lend() began on it, then lets go
    // of the handles those writes read through. Whatever changes a layer's
    // committed pixels in place, or takes its buffer for another picture,
    // calls it first; the wait cursor shows while a write is still under way.
    static void settleLent();
    // Lets go of the lent writes that have ended, waiting for none.
    static void releaseEndedLent();

private:
    void writeHere();
    // The write runs on a thread of its own over the images as the step
    // leaves them, shared with the layer: the thread copies, keeps and lets
    // go of no handle (their counts are not atomic). The job, and so every
    // handle, stays with this thread until settleLent() has seen the write
    // end; until then nothing writes into those pixels (see settleLent()).
    void lend();
    std::shared_ptr<Job> m_job;
    bool m_lending = false;
};

struct LayerOpposite::Job {
    std::string path;
    int64_t bytes = 0;
    LayerUndoData d;
    bool snapshot = false;
    SectionSource source;
    KanvoxImage part;
    std::promise<bool> written;
    // The future of written, for the thread that lends the job.
    std::shared_future<bool> done;

    // Writes the file; false, and no file, when it could not be written whole.
    bool write();
    // Writes the file, then lets the images go and answers the store.
    void run();
    // Writes the file and answers through answer; the images stay, and the
    // job is not touched once answer is set.
    void runLent(std::promise<bool> &answer);
};

// The snapshot image, or a null one when the record does not describe one.
KanvoxImage imageFromSnapshot(const LayerUndoData &d, const Sections &s);
QImage maskFromSnapshot(const LayerUndoData &d, const Sections &s);

} // namespace layerfile
