/*
 * Builds the documents and images the layer dialog tests start from, and the message texts their
 * widgets show. Making a document loads the texts first, then connects the undo recorder, and only
 * then creates the main layer, so undo may already hold an entry when the constructor returns.
 */
#include "LayerOpsFixture.h"

#include "core/MessageCatalog.h"
#include "testsupport.h"

#include <gtest/gtest.h>

namespace layerops {

void loadMessages()
{
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    // Static like the flag, so the directory stays until the program ends. Message 36 is written
    // as #36 with M36 on the next line, which lets a test tell from a label which message it
    // shows.
    static testsupport::TempDir dir;
    const std::string path = dir.file("test.msg");
    std::string text;
    for (int n : {3, 36, 40, 50, 86, 93, 167, 190, 604, 610, 626, 627, 640, 643, 647, 650, 651, 652, 653, 657, 666,
                  669, 670, 688, 730, 741, 771, 772, 789, 793, 810, 811})
        text += "#" + std::to_string(n) + "\nM" + std::to_string(n) + "\n";
    testsupport::writeFile(path, text);
    MessageCatalog::loadFile(QString::fromStdString(path));
}

KanvoxImage indexedImage(int w, int h, int colour)
{
    KanvoxImage img;
    EXPECT_TRUE(img.create(w, h, 8));
    img.setNumColors(16);
    for (int i = 0; i < 16; ++i)
        img.setColor(i, qRgb(i * 16, i * 16, i * 16));
    img.fill(uint32_t(colour));
    return img;
}

KanvoxImage rgbImage(int w, int h)
{
    KanvoxImage img;
    EXPECT_TRUE(img.create(w, h, 24));
    img.fill(0xff8040);
    return img;
}

Doc::Doc(int w, int h, int depth)
{
    loadMessages();
    QObject::connect(&doc, &KanvoxDoc::putUndoStackSig, &context,
                     [this](Layer *l, LayerChangeType t, std::shared_ptr<LayerChangeParams>) {
                         undo.emplace_back(l, int(t));
                     });
    if (depth == 8)
        EXPECT_TRUE(doc.createNewLayer(indexedImage(w, h), nullptr, 0, 0));
    else
        EXPECT_TRUE(doc.createNewLayer(rgbImage(w, h), nullptr, 0, 0));
}

Layer *Doc::add(int x, int y, int w, int h)
{
    EXPECT_TRUE(doc.createNewLayer(indexedImage(w, h), nullptr, x, y));
    return doc.currentLayer();
}

} // namespace layerops
