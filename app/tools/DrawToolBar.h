// The grid of tool buttons of a window, five to a row. A click makes the
// button's tool current, a right click makes it current in its alternative
// variant, a double click switches the tool's whole group to its other
// variant. Exactly one button is checked and highlighted; the bar can be
// locked so that no tool changes (while a layer is protected).
#pragma once

#include <QColor>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QWidget>

class DrawToolBar;
class QGridLayout;
class ToolBase;
class ToolsCtrl;
class ToolWindow;

class ToolPushButton : public QPushButton {
    Q_OBJECT
public:
    // parent must be the bar.
    ToolPushButton(QWidget *parent, const char *name, int index);

    bool marked = false;
    DrawToolBar *bar = nullptr;
    int index = 0;

    void setMarked() { marked = true; }

signals:
    void doubleClicked();
    void rightClicked();

public slots:
    void clickedSlot();

protected:
    // A right press only emits rightClicked (no check change, no click).
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
};

class DrawToolBar : public QWidget {
    Q_OBJECT
public:
    // toolsCtrl must not be null (std::invalid_argument); app gives the
    // brush tool that a tool ending itself falls back to.
    DrawToolBar(ToolWindow *app, QWidget *parent, const char *name, ToolsCtrl *toolsCtrl);

    ToolWindow *app = nullptr;
    int checkedIndex = -1;
    bool toolChangeEnabled = true;
    ToolsCtrl *toolsCtrl = nullptr;
    QGridLayout *gridLayout = nullptr;
    QList<ToolPushButton *> buttons;
    QList<ToolBase *> tools;
    QColor normalColor{228, 228, 228};

    // In button order; an empty tool tip leaves the button without one.
    void addTool(ToolBase *tool, const QString &toolTip, bool marked);
    // Once, after every tool is added; the buttons start disabled.
    void layoutButtons();
    void selectTool(ToolBase *tool, bool on);
    // The tool's first button only; nothing for a tool not in the bar.
    void setToolEnabled(QObject *tool, bool enable);
    // The check bookkeeping of a click on button i.
    void buttonClicked(int i);

public slots:
    void enableToolChange(bool enable);
    void changeTool(QObject *sender);
    void toolEndedItselfSlot(ToolBase *tool);
    void toolChangedItselfSlot(ToolBase *tool);
    void activateTool(QObject *sender, bool alternative);
    void activateTool(QObject *sender);
    void activateToolNotAlternative(QObject *sender);
    void activateToolAlternative(QObject *sender);

private:
    void highlight(int i, bool on);
};
