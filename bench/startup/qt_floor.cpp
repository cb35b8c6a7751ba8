// The least a Qt Widgets program does to show a window like ours: a main
// window with a menu bar, a few menus and a status bar, no picture. Timed
// beside the program, it shows how much of a start is Qt's own.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QWidget>

int main(int argc, char** argv)
{
    // as the program does: raster painting only, no GL stack
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("floor"));
    for (const char* title : {"File", "Edit", "View", "Image", "Layers", "Help"}) {
        QMenu* menu = window.menuBar()->addMenu(QString::fromLatin1(title));
        for (int i = 0; i < 8; ++i)
            menu->addAction(QStringLiteral("%1 %2").arg(QString::fromLatin1(title)).arg(i + 1));
    }
    window.setCentralWidget(new QWidget);
    window.statusBar()->showMessage(QStringLiteral("Ready"));
    window.resize(1000, 600);
    window.show();
    return app.exec();
}
