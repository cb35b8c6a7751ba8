/*
 * Shows the current item's icon on a button and lets the user change it: with two items a click
 * toggles between them, from three on it opens a menu. Menu picks, clicks and the setters all go
 * through select, which updates the button and emits the change signals. An item is known by its
 * position in items, which the menu actions hold as well.
 */
#include "widgets/KanvoxIconCombobox.h"

#include <QAction>

#include <algorithm>

#include "widgets/SharedWidgets.h"

void KanvoxIconCombobox_ToolButton::resizeEvent(QResizeEvent* e)
{
    QToolButton::resizeEvent(e);
    emit resized(size());
}

void KanvoxIconCombobox_ToolButton::paintEvent(QPaintEvent* e)
{
    QToolButton::paintEvent(e);
    paintCornerMark(this, 0, 0, 0);
}

KanvoxIconCombobox::KanvoxIconCombobox(QWidget* parent) : QWidget(parent)
{
    button = new MarginAndSpacing<KanvoxIconCombobox_ToolButton, 0, 0, 0, 0, 0, 0>(this);
    menu = new QMenu(this);
    layout = new MarginAndSpacing<QHBoxLayout, 0, 0, 0, 0, 0, 0>(this);
    layout->addWidget(button);

    button->setPopupMode(QToolButton::InstantPopup);
    button->setArrowType(Qt::NoArrow);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator {  image: none;}"));
    menu->setStyleSheet(QStringLiteral(
        "QMenu {  padding-left: 0px;  padding-right: 0px;  margin-left: 0px;  margin-right: 0px;}"
        "QMenu::icon {  margin-left: 2px;}"
        "QMenu::item {  padding-left: 0px;  padding-right: 0px;  margin-left: 0px;  margin-right: -2px;  "
        "padding-top: 1px;  padding-bottom: 1px;  alignment: center;}"
        "QMenu::item::selected {  background-color: red;}"
        "QMenu::indicator {  padding-left: 0px;  padding-right: 0px;  margin-left: 0px;  margin-right: 0px;  "
        "width: 0px;}"));
    menu->setMaximumWidth(button->width());
    connect(button, &KanvoxIconCombobox_ToolButton::resized, this, &KanvoxIconCombobox::buttonResizedSlot);
    connect(button, &QToolButton::clicked, this, &KanvoxIconCombobox::buttonClickedSlot);
}

QAction* KanvoxIconCombobox::addItem(const QIcon& icon, const QString& toolTip, const QVariant& value)
{
    // The first item becomes current without a signal, so listeners connected earlier hear nothing
    // of it.
    if (items.empty()) {
        button->setIcon(icon);
        button->setToolTip(toolTip);
        m_currentIndex = 0;
    }
    const int index = int(items.size());
    items.push_back(Item{icon, toolTip, value});
    auto* action = new QAction(icon, QString(), this);
    action->setToolTip(toolTip);
    menu->addAction(action);
    // The position is captured by value, so it stays right only while items are appended and not
    // reordered.
    connect(action, &QAction::triggered, this, [this, index] { select(index); });
    // The limit follows the largest icon so far: icons of 16x16 and 24x20 allow a 28x24 button.
    const QSize s = maxIconSize();
    button->setMaximumSize(s.width() + 4, s.height() + 4);
    // Up to two items the button has no menu to pop up, so a press ends as a click in
    // buttonClickedSlot.
    if (items.size() > 2)
        button->setMenu(menu);
    return action;
}

void KanvoxIconCombobox::select(int i)
{
    if (i == m_currentIndex || i < 0 || i >= int(items.size()))
        return;
    const Item& item = items[size_t(i)];
    button->setIcon(item.icon);
    button->setToolTip(item.toolTip);
    // Set before the signals, so that slots calling currentData already get the new value.
    m_currentIndex = i;
    emit currentIndexChanged(i);
    emit currentDataChanged(item.value);
}

void KanvoxIconCombobox::setCurrentIndex(int i)
{
    select(i);
}

void KanvoxIconCombobox::selectNext()
{
    // Wraps round: of three items, index 2 is followed by 0.
    if (items.size() >= 2)
        select((m_currentIndex + 1) % int(items.size()));
}

void KanvoxIconCombobox::selectFirst()
{
    if (items.size() >= 2)
        select(0);
}

void KanvoxIconCombobox::setCurrentData(const QVariant& v)
{
    // The first item with an equal value wins; without a match the selection stays.
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].value == v) {
            select(int(i));
            return;
        }
}

QVariant KanvoxIconCombobox::currentData() const
{
    if (m_currentIndex < 0 || m_currentIndex >= int(items.size()))
        return QVariant();
    return items[size_t(m_currentIndex)].value;
}

QSize KanvoxIconCombobox::maxIconSize() const
{
    // Starting at 1 keeps the size non-empty when no icon reports any sizes.
    int w = 1, h = 1;
    for (const Item& item : items)
        for (const QSize& s : item.icon.availableSizes()) {
            w = std::max(w, s.width());
            h = std::max(h, s.height());
        }
    return QSize(w, h);
}

void KanvoxIconCombobox::buttonResizedSlot(QSize s)
{
    // Keeps room for the widest icon: with 24 pixel icons, a 28 pixel button still gets a 34 pixel
    // menu.
    menu->setMaximumWidth(std::max(s.width(), maxIconSize().width() + 10));
}

void KanvoxIconCombobox::buttonClickedSlot()
{
    if (items.size() == 2)
        select(m_currentIndex == 0 ? 1 : 0);
}
