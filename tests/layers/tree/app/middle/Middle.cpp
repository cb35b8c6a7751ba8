#include "middle/Middle.h"
#include "base/Base.h"
  #  include "top/Top.h"
// #include "top/Top.h" in a comment is not an include
void wire(QObject *a, QObject *b, const QByteArray &name)
{
    QObject::connect(a, SIGNAL(changed()), b, SLOT(update()));
    QMetaObject::invokeMethod(b, "update");
    QMetaObject::invokeMethod(pick(a, b),
                              QByteArrayLiteral("update"), Qt::QueuedConnection);
    QMetaObject::invokeMethod(b, name.constData());
    // Typed calls, and names in comments and texts.
    QMetaObject::invokeMethod(b, [b] { b->deleteLater(); }, Qt::QueuedConnection);
    QObject::connect(a, &QObject::destroyed, b, &QObject::deleteLater);
    // connect(a, SIGNAL(changed()), b, SLOT(update()));
    const char *text = "SLOT(update())";
    auto *side = static_cast<Side *>(nullptr);
}
