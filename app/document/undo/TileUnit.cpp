/*
 * Records the main layer's tiling and gives it back. A step first describes the present tiling on
 * the opposite stack, then restores the recorded one and refreshes. describe and restore work on
 * bare TileUndoData, so another record can carry a tiling too.
 */
#include "document/undo/TileUnit.h"

#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "document/Layer.h"

#include <algorithm>

void TileUnit::record(KanvoxUnRedo &store, UnRedoStack stack)
{
    auto e = std::make_shared<UnRedoEntry>(TileData);
    auto d = std::make_unique<TileUndoData>();
    // Without a main layer the payload keeps its defaults: tiling off and a repeat of 1 by 1.
    describe(store.doc ? store.doc->mainLayer : nullptr, *d);
    e->payload = std::move(d);
    store.pushEntry(e, stack);
}

void TileUnit::describe(const Layer *main, TileUndoData &d)
{
    if (!main)
        return;
    // The settings are kept while tiling is off too: turning it on again
    // after an undo shows the same tiles.
    d.useTiles = main->useTiles;
    main->getTileConfig(d.tilex, d.tiley, d.tileOffx, d.tileOffy);
    // The flags lie flat, three to a tile: those of tile 2 are at 6, 7 and 8.
    for (const Tile &t : main->tileList) {
        d.tileColors.push_back(t.visible);
        d.tileColors.push_back(t.mirrorHor);
        d.tileColors.push_back(t.mirrorVert);
    }
}

void TileUnit::restore(KanvoxUnRedo &store, const TileUndoData &d)
{
    Layer *main = store.doc ? store.doc->mainLayer : nullptr;
    UndoDocumentOps *ops = store.ops;
    if (!ops)
        return;
    auto same = [](Fraction a, Fraction b) { return a.numerator == b.numerator && a.denominator == b.denominator; };
    if (d.useTiles || (main && (main->tilex != d.tilex || main->tiley != d.tiley ||
                                !same(main->tileOffx, d.tileOffx) || !same(main->tileOffy, d.tileOffy))))
        ops->setMainLayerTiling(d.tilex, d.tiley, d.tileOffx, d.tileOffy);
    // Comes after the repeat is set, so a record with tiling off also ends with it off.
    if (!d.useTiles)
        ops->setMainLayerTilesEnabled(false);
    if (main) {
        // Runs last, on the tile list as the calls above left it. The shorter side decides: 4
        // tiles and 6 flag bytes give flags to the first 2 tiles.
        const size_t n = std::min(main->tileList.size(), d.tileColors.size() / 3);
        for (size_t i = 0; i < n; ++i) {
            main->tileList[i].visible = d.tileColors[3 * i];
            main->tileList[i].mirrorHor = d.tileColors[3 * i + 1];
            main->tileList[i].mirrorVert = d.tileColors[3 * i + 2];
        }
    }
}

void TileUnit::apply(KanvoxUnRedo &store, const UnRedoEntry &entry)
{
    const auto *d = entry.as<TileUndoData>();
    if (!d || !store.doc || !store.ops)
        return;
    restore(store, *d);
    store.doc->refreshLayer();
}

bool TileUnit::step(KanvoxUnRedo &store, const UnRedoEntryPtr &r, bool undoing) const
{
    record(store, undoing ? Redo : Undo);
    apply(store, *r);
    return true;
}
