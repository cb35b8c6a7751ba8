/*
 * Schedules the window's own deletion for when a parent of the same type is destroyed.
 */
#include "top/Top.h"
#include "middle/Middle.h"
#include "base/Base.h"
#include "gone/Gone.h"
#include "side/Side.h"
void TopWindow::start()
{
    auto *w = qobject_cast<TopWindow *>(parent());
    connect(w, SIGNAL(destroyed()), this, SLOT(deleteLater()));
}
