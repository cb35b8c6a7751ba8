// Rebuilding both recent-files menus of the window from a history of 20
// saved and 20 read images whose icons are in the icon cache already,
// beside the icon library's own work alone: reading the history file and
// one icon record per entry. Both must see the same entries and icons
// before either is timed.
#include "core/ConfigFile.h"
#include "mainwindow/KanvoxApp.h"
#include "mainwindow/RecentFiles.h"

#include "kplatform.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>

#include <benchmark/benchmark.h>
#include <kiconio_browse.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace {

constexpr int kPerList = 20;

struct Entry {
    QString path;
    int iconWidth = 0, iconHeight = 0;
};

// 300 x 200 images, each of its own pattern, larger than an icon so that
// the cache holds their reduced icons.
QString writeImage(const QString& folder, int n)
{
    QImage image(300, 200, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); y++) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); x++)
            row[x] = qRgb((x * (n + 3)) & 255, (y * 5 + n * 11) & 255, ((x ^ y) + n) & 255);
    }
    const QString path = QString("%1/image%2.png").arg(folder).arg(n);
    image.save(path, "PNG");
    // older than its icon: the cache file made next counts as current
    const struct timeval past[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    utimes(path.toLocal8Bit().constData(), past);
    return path;
}

QByteArray historyFile()
{
    return recentFilesFile().toLocal8Bit();
}

// The library calls alone: the history file, then each entry's record.
void libraryOnly(QList<Entry>* seen)
{
    char* read[KICONIO_RECENT_MAX] = {};
    char* saved[KICONIO_RECENT_MAX] = {};
    char* folders[KICONIO_RECENT_MAX] = {};
    getRecentFiles(read, saved, folders, historyFile().constData(), kPerList);
    BrowseColorEntry colors[256];
    for (char** list : {read, saved}) {
        for (int i = 0; i < KICONIO_RECENT_MAX && list[i]; i++) {
            imageInfo record;
            std::memset(&record, 0, sizeof record);
            struct stat st;
            if (::stat(list[i], &st) == 0)
                record.modifiedTime = int64_t(st.st_mtime);
            setImageBrowseCmap(colors);
            loadImageI(list[i], &record, 0);
            if (seen)
                seen->append({QString::fromLocal8Bit(list[i]), record.iconWidth, record.iconHeight});
            std::free(list[i]);
            freeImageI(&record);
        }
    }
    for (char* f : folders)
        std::free(f);
    setImageBrowseCmap(nullptr);
}

QList<Entry> windowEntries()
{
    QList<Entry> seen;
    const QStringList* paths[] = {&recentReadPaths, &recentSavedPaths};
    const QList<QSharedPointer<QImage>>* icons[] = {&recentReadIcons, &recentSavedIcons};
    for (int l = 0; l < 2; l++)
        for (int i = 0; i < paths[l]->size(); i++) {
            const QSharedPointer<QImage>& icon = icons[l]->at(i);
            seen.append({paths[l]->at(i), icon ? icon->width() : 0, icon ? icon->height() : 0});
        }
    return seen;
}

struct Scene {
    QString folder;
    std::unique_ptr<KanvoxApp> win;

    // folder: private, the data and settings folders below it already set
    explicit Scene(const QString& privateFolder) : folder(privateFolder)
    {
        // twenty entries a list, labels with detail and date
        QFile config(folder + "/settings");
        if (config.open(QIODevice::WriteOnly)) {
            config.write("#NUM_RECENT_FILES=20\n#SHOW_RECENT_FILES_DETAIL=1\n#SHOW_RECENT_FILES_DATE=1\n");
            config.close();
        }
        readConfigFile(config.fileName());
        clearRecentFiles(historyFile().constData());
        for (int i = 0; i < 2 * kPerList; i++)
            saveRecentFile(writeImage(folder, i).toLocal8Bit().constData(), i % 2, historyFile().constData(),
                           kPerList);
        win.reset(new KanvoxApp(nullptr, 1));
        // the first rebuild warms the icon cache
        win->slotRecent();
    }

    ~Scene()
    {
        win.reset();
        clearRecentFiles(historyFile().constData());
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
    }

    bool sameResults()
    {
        win->slotRecent();
        QList<Entry> library;
        libraryOnly(&library);
        const QList<Entry> window = windowEntries();
        if (window.size() != 2 * kPerList || library.size() != window.size()) {
            std::fprintf(stderr, "%d entries in the menus, %d from the library\n", int(window.size()),
                         int(library.size()));
            return false;
        }
        for (int i = 0; i < window.size(); i++)
            if (window[i].path != library[i].path || window[i].iconWidth < 1 ||
                window[i].iconWidth != library[i].iconWidth || window[i].iconHeight != library[i].iconHeight) {
                std::fprintf(stderr, "entry %d: %s %dx%d, library %s %dx%d\n", i, qPrintable(window[i].path),
                             window[i].iconWidth, window[i].iconHeight, qPrintable(library[i].path),
                             library[i].iconWidth, library[i].iconHeight);
                return false;
            }
        const int actions = 2 * kPerList + 1;
        return win->menu("recentFilesMenu")->actions().size() == actions &&
               win->menu("recentLayersMenu")->actions().size() == actions;
    }
};

Scene* scene = nullptr;

void BothRecentMenus(benchmark::State& state)
{
    for (auto _ : state)
        scene->win->slotRecent();
    state.SetItemsProcessed(state.iterations() * 2 * kPerList);
}

void LibraryCallsAlone(benchmark::State& state)
{
    for (auto _ : state)
        libraryOnly(nullptr);
    state.SetItemsProcessed(state.iterations() * 2 * kPerList);
}

BENCHMARK(BothRecentMenus)->Unit(benchmark::kMillisecond);
BENCHMARK(LibraryCallsAlone)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The history file and the icon cache of a folder of its own, never
    // the user's.
    char* dir = kp_make_temp_dir("benchrecent");
    if (!dir) {
        std::fprintf(stderr, "no private temporary folder\n");
        return 1;
    }
    const QString folder = QDir::cleanPath(QString::fromLocal8Bit(dir));
    std::free(dir);
    qputenv("XDG_DATA_HOME", (folder + "/data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (folder + "/config").toLocal8Bit());
    QDir().mkpath(folder + "/data");
    QDir().mkpath(folder + "/config");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setConfigDefaults();
    Scene s(folder);
    if (!s.sameResults()) {
        std::fprintf(stderr, "the menus and the library calls see different entries\n");
        return 1;
    }
    scene = &s;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
