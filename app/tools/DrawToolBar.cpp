/*
 * Runs a bar of tool buttons and turns clicks into tool changes. Each click takes two paths: the
 * button reports its index to the bar, which settles the checked look, and the tool is told to
 * activate, whose signal comes back to the bar and goes on to the controller. Buttons and tools
 * sit in parallel lists, so one index serves both. Signals from the controller can also change the
 * tool or refresh a button. The flag set by enableToolChange gates both paths, and layoutButtons
 * belongs after the last addTool.
 */
#include "tools/DrawToolBar.h"

#include "document/KanvoxDoc.h"
#include "widgets/SharedWidgets.h"
#include "tools/ToolBase.h"
#include "tools/ToolHost.h"
#include "tools/ToolsCtrl.h"

#include <QGridLayout>
#include <QMouseEvent>
#include <QPalette>

#include <optional>
#include <stdexcept>

// The checked colour is repeated in highlight(), so the two change together.
static const char *const toolBarStyleSheet =
    "QPushButton {\n"
    "padding-top: 0px;\n"
    "padding-bottom: 0px;\n"
    "}\n"
    "QPushButton:checked {\n"
    "background-color: rgb(210, 200, 10);\n"
    "border-color: darkkhaki;\n"
    "border-style: inset;\n"
    "}\n"
    "QPushButton:pressed {\n"
    "background-color: rgb(210, 205, 170);\n"
    "border-color: darkkhaki;\n"
    "border-style: inset;\n"
    "}\n";

// With a parent that is not a DrawToolBar the cast gives null, and clickedSlot then does nothing.
ToolPushButton::ToolPushButton(QWidget *parent, const char *name, int index)
    : QPushButton(parent), bar(qobject_cast<DrawToolBar *>(parent)), index(index)
{
    setObjectName(QString::fromLatin1(name));
    connect(this, &QAbstractButton::clicked, this, &ToolPushButton::clickedSlot);
}

void ToolPushButton::clickedSlot()
{
    if (bar)
        bar->buttonClicked(index);
}

void ToolPushButton::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::RightButton) {
        // The base class is not called, so a right press neither pushes the button down nor leads
        // to clicked.
        emit rightClicked();
        return;
    }
    QPushButton::mousePressEvent(e);
}

// Without the base call the second press does not push the button down, so a double click yields
// clicked once, from its first half, and then doubleClicked.
void ToolPushButton::mouseDoubleClickEvent(QMouseEvent *)
{
    emit doubleClicked();
}

void ToolPushButton::paintEvent(QPaintEvent *e)
{
    QPushButton::paintEvent(e);
    // Painted after the base class so that the mark lies on top of the button face.
    if (marked)
        paintCornerMark(this, 0, 0, 0);
}

DrawToolBar::DrawToolBar(ToolWindow *app, QWidget *parent, const char *name, ToolsCtrl *toolsCtrl)
    : QWidget(parent), app(app), toolsCtrl(toolsCtrl)
{
    if (!toolsCtrl)
        throw std::invalid_argument("DrawToolBar needs the tool controller");
    setObjectName(QString::fromLatin1(name));
    setStyleSheet(QString::fromLatin1(toolBarStyleSheet));
    connect(toolsCtrl, &ToolsCtrl::changeToolSig, this, &DrawToolBar::changeTool);
    connect(toolsCtrl, &ToolsCtrl::toolEndedItselfSig, this, &DrawToolBar::toolEndedItselfSlot);
    connect(toolsCtrl, &ToolsCtrl::toolChangedItselfSig, this, &DrawToolBar::toolChangedItselfSlot);
}

void DrawToolBar::addTool(ToolBase *tool, const QString &toolTip, bool marked)
{
    // The size before the append is the position this button and its tool are about to take in
    // their lists.
    auto *button = new ToolPushButton(this, "tButton", buttons.size());
    button->setContentsMargins(0, 0, 0, 0);
    button->setFocusPolicy(Qt::NoFocus);
    // One-shot tools never stay selected, so their buttons hold no checked state.
    button->setCheckable(tool->kind != OneShotTool);
    button->setIcon(QIcon(tool->icon()));
    if (!toolTip.isEmpty())
        button->setToolTip(toolTip);
    buttons.append(button);
    // The button's own clicked connection was made in its constructor, so buttonClicked runs
    // before the tool is asked to activate.
    connect(button, &QAbstractButton::clicked, tool, &ToolBase::activateSlot);
    connect(tool, &ToolBase::activated, this, &DrawToolBar::activateToolNotAlternative);
    connect(button, &ToolPushButton::rightClicked, tool, &ToolBase::activateSlotAlternative);
    connect(tool, &ToolBase::activatedAlternative, this, &DrawToolBar::activateToolAlternative);
    connect(button, &ToolPushButton::doubleClicked, tool, &ToolBase::activateSlotDouble);
    connect(tool, &ToolBase::activatedDouble, this, &DrawToolBar::changeTool);
    if (marked)
        button->setMarked();
    tools.append(tool);
}

void DrawToolBar::layoutButtons()
{
    gridLayout = new QGridLayout(this);
    gridLayout->setMargin(0);
    gridLayout->setSpacing(0);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    for (int k = 0; k < buttons.size(); ++k) {
        // Five to a row: button 7 lands in row 1, column 2. Each starts disabled until
        // setToolEnabled turns it on.
        gridLayout->addWidget(buttons[k], k / 5, k % 5);
        buttons[k]->setEnabled(false);
    }
}

void DrawToolBar::highlight(int i, bool on)
{
    ToolPushButton *b = buttons[i];
    QPalette palette = b->palette();
    if (on) {
        // One saved colour serves the whole bar. Highlighting a button twice in a row would save
        // the highlight itself as the normal colour, hence the index check in buttonClicked.
        normalColor = b->palette().color(b->backgroundRole());
        palette.setBrush(b->backgroundRole(), QBrush(QColor(210, 200, 10), Qt::SolidPattern));
    } else {
        palette.setBrush(b->backgroundRole(), QBrush(normalColor, Qt::SolidPattern));
    }
    b->setPalette(palette);
}

// Expects the clicked button to be toggled already, as Qt does before clicked. With 2 checked and
// a click on 4, button 2 loses its highlight and is toggled off, then 4 becomes checkedIndex and
// is highlighted.
void DrawToolBar::buttonClicked(int i)
{
    if (i < 0 || i >= buttons.size())
        return;
    if (!toolChangeEnabled) {
        // Takes back the toggle Qt has just made, since activateTool will refuse the change as
        // well.
        buttons[i]->toggle();
        return;
    }
    if (tools[i]->kind == OneShotTool)
        return;
    if (checkedIndex != -1) {
        if (i != checkedIndex)
            highlight(checkedIndex, false);
        // For a click on the button already checked, this toggle checks it again, so one button
        // stays down.
        buttons[checkedIndex]->toggle();
    }
    if (i != checkedIndex) {
        checkedIndex = i;
        highlight(i, true);
    }
}

void DrawToolBar::enableToolChange(bool enable)
{
    toolChangeEnabled = enable;
}

void DrawToolBar::activateTool(QObject *sender, bool alternative)
{
    if (!toolChangeEnabled)
        return;
    auto *tool = qobject_cast<ToolBase *>(sender);
    if (!tool)
        return;
    // The layers' canvases are set up once, for the new tool: not for the
    // old tool's end and then again for the new one's start.
    std::optional<KanvoxDoc::CanvasHold> canvases;
    if (tool->kind == OneShotTool) {
        toolsCtrl->hideOutlineIfActive();
    } else {
        if (tool == toolsCtrl->currentTool())
            return;
        // The optional is declared outside this branch so that the hold lasts past setCurrentTool,
        // to the end of the function.
        canvases.emplace(toolsCtrl->doc);
        toolsCtrl->deactivateIfActive();
    }
    if (!tool->isActive())
        toolsCtrl->setCurrentTool(tool, alternative);
}

void DrawToolBar::activateTool(QObject *sender)
{
    activateTool(sender, false);
}

// A name without overloads, so that connect can take its address without a cast.
void DrawToolBar::activateToolNotAlternative(QObject *sender)
{
    activateTool(sender, false);
}

void DrawToolBar::activateToolAlternative(QObject *sender)
{
    activateTool(sender, true);
}

void DrawToolBar::changeTool(QObject *sender)
{
    auto *tool = qobject_cast<ToolBase *>(sender);
    if (!tool || tool->kind == OneShotTool)
        return;
    // Each tool in the bar is offered the mode group, and those that report a switch get their
    // icon fetched anew.
    for (int i = 0; i < tools.size(); ++i)
        if (tools[i]->switchAlternativeMode(tool->modeGroup))
            buttons[i]->setIcon(QIcon(tools[i]->icon()));
    activateTool(tool, false);
}

void DrawToolBar::selectTool(ToolBase *tool, bool on)
{
    if (!toolChangeEnabled || !tool)
        return;
    if (on) {
        if (tool->isActive())
            return;
        toolsCtrl->setCurrentTool(tool, false);
    } else if (tool->isActive()) {
        toolsCtrl->deactivateIfActive();
    }
    for (int i = 0; i < tools.size(); ++i) {
        if (tools[i] != tool)
            continue;
        // Stands in for the toggle of a real click, which buttonClicked counts on. toggle() does
        // not emit clicked, so the tool is not activated a second time.
        buttons[i]->toggle();
        buttonClicked(i);
    }
}

void DrawToolBar::setToolEnabled(QObject *tool, bool enable)
{
    for (int i = 0; i < tools.size(); ++i)
        if (tools[i] == tool) {
            buttons[i]->setEnabled(enable);
            return;
        }
}

// Falls back to the brush when another tool ends by itself; the brush's own end changes nothing
// here.
void DrawToolBar::toolEndedItselfSlot(ToolBase *tool)
{
    ToolBase *brush = app ? app->brushTool() : nullptr;
    if (tool != brush && toolChangeEnabled && brush)
        selectTool(brush, true);
}

void DrawToolBar::toolChangedItselfSlot(ToolBase *tool)
{
    for (int i = 0; i < tools.size(); ++i) {
        if (tools[i] != tool)
            continue;
        buttons[i]->setIcon(QIcon(tool->icon()));
        const QString tip = tool->toolTip();
        if (!tip.isEmpty())
            buttons[i]->setToolTip(tip);
    }
}
