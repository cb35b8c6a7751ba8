// A real brush library for tests of its users: its folder lies in a data
// folder of the test's own, and its icon list is a plain list of the brush
// files the test wrote, in the order written, the last one current.
#pragma once

#include "core/ReaderWriterMutex.h"
#include "document/KanvoxBrushList.h"
#include "files/ImageFiles.h"
#include "image/KanvoxImage.h"
#include "image/MaskUtils.h"

#include "testsupport.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace testsupport {

class ListedBrushes : public BrushIconList {
public:
    ReaderWriterMutex &mutex() override { return lock; }
    int count() const override { return int(paths.size()); }
    int currentIndex() const override { return current; }
    QString itemPath(int index) override
    {
        return index >= 0 && index < count() ? paths[size_t(index)] : QString();
    }
    bool removeItem(int index) override
    {
        if (index < 0 || index >= count())
            return false;
        paths.erase(paths.begin() + index);
        current = 0;
        return true;
    }
    // The list is what the test wrote: nothing to read.
    void loadFolder(const QString &, int, bool, bool, std::function<void()> started) override { started(); }
    void onSelectedIconChanged(std::function<void(int)> listener) override { selected = std::move(listener); }

    ReaderWriterMutex lock{nullptr};
    std::vector<QString> paths;
    int current = 0;
    std::function<void(int)> selected;
};

// The data folder points into a fresh folder while the library lives.
class BrushDataHome {
public:
    BrushDataHome() : old(qgetenv("XDG_DATA_HOME")) { qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir.path())); }
    ~BrushDataHome() { qputenv("XDG_DATA_HOME", old); }

private:
    TempDir dir;
    QByteArray old;
};

struct BrushLibraryDouble {
    BrushDataHome home;
    ListedBrushes *listed = new ListedBrushes;
    KanvoxBrushList library{std::unique_ptr<BrushIconList>(listed), nullptr};

    // Writes the brush (and its mask when one is given) to the folder,
    // lists it as the current brush and loads it as the library holds it.
    bool addBrush(KanvoxImage image, QImage mask = QImage())
    {
        const QString path = library.folder() + QStringLiteral("brush%1").arg(listed->paths.size());
        if (!saveImageFile(image, path))
            return false;
        if (!mask.isNull()) {
            mask.setColorTable({kMonoMaskColors[0], kMonoMaskColors[1]});
            if (!mask.save(KanvoxBrushList::maskPathFor(path), "PNG"))
                return false;
        }
        listed->paths.push_back(path);
        listed->current = listed->count() - 1;
        library.currentBrushImage(true);
        library.currentBrushMask();
        // Loading keeps only the colours a file uses; the held brush (a
        // handle on the same record) gets the test's own table and indices.
        KanvoxImage held = library.currentBrushImage();
        if (held.isNull() || held.width() != image.width() || held.height() != image.height() ||
            held.type() != image.type() || held.bytesPerLine() != image.bytesPerLine())
            return false;
        if (image.type() == CMAP)
            held.setColorTable(image.colorTable(), image.numColors());
        for (int y = 0; y < image.height(); ++y)
            std::copy(image.scanLine(y), image.scanLine(y) + image.bytesPerLine(), held.scanLine(y));
        return true;
    }
    // Lists a file that holds no brush as the current one: the library has
    // brushes, and holds none until it reads one.
    void addUnreadable()
    {
        listed->paths.push_back(library.folder() + QStringLiteral("unreadable"));
        listed->current = listed->count() - 1;
    }
    // Drops every brush from the list (the files stay); the library keeps
    // the brush it holds until it reads again.
    void clear() { listed->paths.clear(); }
};

} // namespace testsupport
