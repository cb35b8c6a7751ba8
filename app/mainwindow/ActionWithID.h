// A menu item that carries the id of the command it runs.
#pragma once

#include <QAction>
#include <QIcon>

class ActionWithID : public QAction {
public:
    ActionWithID(const QIcon& icon, const QString& text, int id, QObject* parent)
        : QAction(icon, text, parent), id(id)
    {
    }
    ActionWithID(const QString& text, int id, QObject* parent) : QAction(text, parent), id(id) {}

    const int id;
};
