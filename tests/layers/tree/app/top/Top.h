/*
 * Declares a QObject-based window class, an empty struct in namespace top and a one-value enum.
 */
#pragma once
#include <QObject>
namespace top {
struct TopParts {
};
}
class TopWindow : public QObject {
    Q_OBJECT
};
enum class TopMode { Plain };
