/*
 * Casts pointers and references between the window, middle and base types in several spellings,
 * next to a plain numeric cast and a cast that stands only inside a string.
 */
#include "base/Lower.h"
void look(QObject *o, Base *b)
{
    auto *w = dynamic_cast<TopWindow *>(o);
    const auto &m = static_cast<const mid::Middle &>(*b);
    auto *t = qobject_cast< ::TopWindow *>(o);
    auto *p = reinterpret_cast<top::TopParts *>(o);
    auto *kept = static_cast<TopWindow *>(o); // layering: as the window hands it over
    auto *own = static_cast<Base *>(b);
    const int n = static_cast<int>(1.5);
    const char *text = "dynamic_cast<TopWindow *>(o)";
    auto *q = qobject_cast<QWidget *>(o);
}
