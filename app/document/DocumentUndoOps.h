// The layer operations undo replays, run on a document without recording.
#pragma once

#include "document/UndoHost.h"

class KanvoxDoc;

// Puts the undo interface on top of one document. It keeps no state of its own besides the
// pointer, so the result of a call depends on the document's current and main layer at that time.
class DocumentUndoOps : public UndoDocumentOps {
public:
    explicit DocumentUndoOps(KanvoxDoc *doc) : m_doc(doc) {}

    void mirrorY() override;
    void mirrorX() override;
    void mirrorDiagonal(int variant, int bgNum, QRgb bgCol) override;
    void rotateQuarter(int direction) override;
    void explode() override;
    void unexplode() override;
    void fillBorderFromSelection(int sides) override;
    bool restoreMainLayer(Layer *layer) override;
    void selectionToMainLayer() override;
    void colorOp(int code) override;
    void applyLayerFilter(int what, int fgCol, int bgCol, int penX, int penY, int value) override;
    void mergeCurrentLayerIntoMain(int transparencyMode) override;
    void setMainLayerTilesEnabled(bool on) override;
    void setMainLayerTiling(int32_t tx, int32_t ty, Fraction offx, Fraction offy) override;
    void insertRemove(bool columns, int pos, int num, bool insert, const uint8_t *data) override;
    void resizeMainCanvas(int width, int height) override;

private:
    // Borrowed: it is not deleted here, and the methods use it without a null test, so the
    // document must exist for as long as calls are made.
    KanvoxDoc *m_doc;
};
