// A selector that shows only the current entry's icon: two entries toggle
// on a click, three or more open a menu of icons.
#pragma once

#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QToolButton>
#include <QVariant>
#include <QWidget>

#include <vector>

#include "widgets/MarginAndSpacing.h"

class QAction;

// Reports its size changes; paints the corner mark over its face.
class KanvoxIconCombobox_ToolButton : public QToolButton {
    Q_OBJECT
public:
    using QToolButton::QToolButton;

signals:
    void resized(QSize size);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};

class KanvoxIconCombobox : public QWidget {
    Q_OBJECT
public:
    explicit KanvoxIconCombobox(QWidget* parent = nullptr);

    QAction* addItem(const QIcon& icon, const QString& toolTip, const QVariant& value);
    // Outside the entries: nothing.
    void setCurrentIndex(int i);
    void selectNext();
    void selectFirst();
    void setCurrentData(const QVariant& v);
    int currentIndex() const { return m_currentIndex; }
    QVariant currentData() const;
    // Largest width and height the entries' icons offer, at least 1 x 1.
    QSize maxIconSize() const;

signals:
    void currentIndexChanged(int index);
    void currentDataChanged(QVariant value);

private slots:
    void buttonResizedSlot(QSize s);
    void buttonClickedSlot();

private:
    struct Item {
        QIcon icon;
        QString toolTip;
        QVariant value;
    };

    void select(int i);

    MarginAndSpacing<KanvoxIconCombobox_ToolButton, 0, 0, 0, 0, 0, 0>* button;
    QMenu* menu;
    MarginAndSpacing<QHBoxLayout, 0, 0, 0, 0, 0, 0>* layout;
    int m_currentIndex = 0;
    std::vector<Item> items;
};
