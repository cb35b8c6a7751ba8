// The window of the browser dialog and its preview, and the dialog's fixture.
#pragma once

#include "BrowserTestUtil.h"

#include "browser/IconViewDlg.h"

#include "document/DocumentHost.h"
#include "document/KanvoxDoc.h"
#include "view/KanvoxIO.h"
#include "view/ViewHost.h"

#include <QObject>
#include <QPointer>
#include <QSignalSpy>

#include <algorithm>
#include <functional>
#include <QString>

#include <ostream>

#include <memory>

namespace browsertest {

// The window double of the browser dialog and its preview: a renderer made
// on first use.
struct DialogWindow : testsupport::TestWindow {
    DialogWindow()
    {
        makeRenderer = [](TestWindow &w) { return std::make_shared<KanvoxIO>(&w); };
    }
};

// A 100 x 50 PNG: red left half, blue right half, a black top row.
inline bool writeTileImage(const std::string &path)
{
    QImage img(100, 50, QImage::Format_RGB32);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            img.setPixel(x, y, y == 0 ? qRgb(0, 0, 0) : x < 50 ? qRgb(220, 20, 20) : qRgb(20, 20, 220));
    return img.save(QString::fromStdString(path), "PNG");
}

// Message n of the test message file.
inline QString m(int n)
{
    return QStringLiteral("m%1").arg(n);
}

inline QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

// A test folder without its trailing separator.
inline QString q(const testsupport::TempDir &dir)
{
    QString s = QString::fromStdString(dir.path());
    while (s.endsWith('/'))
        s.chop(1);
    return s;
}

struct Browser {
    DialogWindow window;
    KanvoxDoc doc{&window};
    std::unique_ptr<IconViewDlg> dlg;
    std::unique_ptr<QSignalSpy> finished;
    int running = 0, maxRunning = 0, loads = 0;

    Browser()
    {
        dlg = std::make_unique<IconViewDlg>(nullptr, &window, "iconViewDialog", &doc);
        finished = std::make_unique<QSignalSpy>(dlg.get(), &IconViewDlg::setImagePathSig);
        dlg->setLoadObserver([this](int d) {
            running += d;
            maxRunning = std::max(maxRunning, running);
            if (d > 0)
                ++loads;
        });
    }
    ~Browser()
    {
        QPointer<IconList> list = dlg ? dlg->getIconList() : nullptr;
        dlg.reset();
        pumpUntil([&] { return list.isNull(); });
    }
    // Waits for the n-th load-finished step since the dialog was made.
    bool waitLoads(int n)
    {
        return pumpUntil([&] { return finished->count() >= n && !dlg->isLoadRunning(); });
    }
};

} // namespace browsertest

// Readable QStrings in failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
