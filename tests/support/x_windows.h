// Top-level windows of a virtual X screen without a window manager, and a
// wait that keeps the test's event loop running. Include after the Qt
// headers: Xlib's macros clash with their names.
#pragma once

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QList>
#include <QRect>
#include <QString>
#include <QTest>

#include <X11/Xlib.h>

namespace testsupport {

struct TopWindow {
    Window id = 0;
    QString name;
    QRect geometry;
};

// The mapped, named children of the root whose name starts with prefix.
inline QList<TopWindow> mappedTopWindows(Display* dpy, const QString& prefix = QString())
{
    QList<TopWindow> result;
    Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &count))
        return result;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable)
            continue;
        char* name = nullptr;
        if (!XFetchName(dpy, children[i], &name) || !name)
            continue;
        TopWindow w;
        w.id = children[i];
        w.name = QString::fromUtf8(name);
        XFree(name);
        Window child = 0;
        int x = 0, y = 0;
        XTranslateCoordinates(dpy, children[i], root, 0, 0, &x, &y, &child);
        w.geometry = QRect(x, y, a.width, a.height);
        if (w.name.startsWith(prefix))
            result << w;
    }
    if (children)
        XFree(children);
    return result;
}

// Mapped children of the root, named or not (menus have no name).
inline int mappedCount(Display* dpy)
{
    Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
    unsigned count = 0;
    int mapped = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &count))
        return 0;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable)
            ++mapped;
    }
    if (children)
        XFree(children);
    return mapped;
}

// Waits, processing events, until test holds or ms pass.
template <class F>
bool waitFor(F test, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!test()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(50);
    }
    return true;
}

// Asks a top-level window to close, as a window manager's close button does.
inline void sendWindowDelete(Display* dpy, Window w)
{
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &e);
    XFlush(dpy);
}

// The environment of the program under test: its own home, data and
// settings folders, the given locale, the X screen.
inline QProcessEnvironment programEnvironment(const QString& home, const QString& lang = QStringLiteral("C.UTF-8"))
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.remove("LC_ALL");
    env.insert("LANG", lang);
    env.insert("QT_QPA_PLATFORM", "xcb");
    return env;
}

} // namespace testsupport
