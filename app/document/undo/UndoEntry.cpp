/*
 * Names the record kinds and ties a record's file to the life of its entry: once the last pointer
 * to the entry goes, the destructor discards the file its payload names.
 */
#include "document/undo/UndoEntry.h"

#include "document/UndoFiles.h"
#include "document/undo/ImageDataUnit.h"
#include "document/undo/InsRemUnit.h"
#include "document/undo/LayerDataUnit.h"

#include <cstdio>

namespace {

// A kind listed here also needs its payload type among the casts in the destructor, or its file
// stays behind.
bool ownsFile(UnRedoKind k)
{
    return k == ImageData || k == LayerData || k == MergeLayerData || k == FreeTransformData || k == InsRemData;
}

} // namespace

const char *unRedoKindName(int32_t kind)
{
    // Indexed by the kind's number, so the order must follow UnRedoKind: 14 gives
    // FreeTransformData, while -1 and 15 give null.
    static const char *const names[] = {"ImageData",      "LayerData",       "TransformData",  "ColorData",
                                        "ImageDataGroup", "LayerNum",        "TileData",       "InsRemData",
                                        "MergeLayerData", "SpecificData",    "LayerFilterData", "ColorProtected",
                                        "ColorTransparent", "Multistep",     "FreeTransformData"};
    return kind >= 0 && kind <= FreeTransformData ? names[kind] : nullptr;
}

std::ostream &operator<<(std::ostream &os, UnRedoKind kind)
{
    if (const char *n = unRedoKindName(kind))
        return os << n;
    return os << "<invalid UnRedoKind with value " << int32_t(kind) << ">";
}

UnRedoEntry::~UnRedoEntry()
{
    if (!ownsFile(kind))
        return;
    // The payload can still be read here, as members are destroyed after the destructor's body.
    QString name;
    if (auto *d = as<UnRedoImageData>())
        name = d->fileName;
    else if (auto *l = as<LayerUndoData>())
        name = l->fileName;
    else if (auto *r = as<InsRemUndoData>())
        name = r->fileName;
    // A rewrite of the file in the background is stopped first.
    if (!name.isEmpty())
        discardUndoRecordFile(localPath(name));
}
