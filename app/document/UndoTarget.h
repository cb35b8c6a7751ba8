// Makes the layer a record names current while the record is applied, and
// gives the selection back afterwards.
#pragma once

#include "document/KanvoxDoc.h"

#include <cstdint>

inline LayerRepeat repeatOf(const Layer &l)
{
    return {l.pos, l.tilex, l.tiley, l.tileOriginX, l.tileOriginY, l.tileOffx, l.tileOffy};
}

// Gives a floating layer the rectangle and repeat it had. An edge drag
// that stops on the opposite edge leaves a rectangle 0 pixels wide or high
// over the whole image; that rectangle comes back as it was.
inline void restoreRepeat(Layer *layer, const LayerRepeat &r)
{
    if (!layer || layer->type == MainLayer || r.rect.width() < 0 || r.rect.height() < 0)
        return;
    if (layer->tilex != r.tilex || layer->tiley != r.tiley || layer->tileOriginX != r.tileOriginX ||
        layer->tileOriginY != r.tileOriginY)
        layer->setTiles(r.tilex, r.tiley, r.tileOffx, r.tileOffy, r.tileOriginX, r.tileOriginY);
    if (layer->pos == r.rect)
        return;
    if (layer->pos.topLeft() != r.rect.topLeft())
        layer->moveTo(r.rect.left(), r.rect.top());
    layer->pos.setRight(r.rect.right());
    layer->pos.setBottom(r.rect.bottom());
    layer->clearBoundaryCaches();
}

class UndoTarget {
public:
    // valid() is false when no layer of the document has the identity.
    UndoTarget(KanvoxDoc *doc, uint64_t layerId) : m_doc(doc)
    {
        if (!doc)
            return;
        const Layer *cur = doc->currentLayer();
        m_previousId = cur ? cur->id : 0;
        const int index = doc->indexOfLayerId(layerId);
        if (index < 0)
            return;
        m_valid = true;
        doc->currentIndex = index;
    }
    ~UndoTarget()
    {
        if (!m_doc || !m_valid || keepSelection)
            return;
        const int back = m_doc->indexOfLayerId(m_previousId);
        if (back >= 0)
            m_doc->currentIndex = back;
        else if (m_doc->currentIndex >= m_doc->count)
            m_doc->currentIndex = m_doc->count > 0 ? m_doc->count - 1 : 0;
    }
    UndoTarget(const UndoTarget &) = delete;
    UndoTarget &operator=(const UndoTarget &) = delete;

    bool valid() const { return m_valid; }
    bool keepSelection = false; // the apply chose the current layer itself

private:
    KanvoxDoc *m_doc;
    uint64_t m_previousId = 0;
    bool m_valid = false;
};
