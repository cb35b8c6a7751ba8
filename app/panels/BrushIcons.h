// The brush library's icon list: the image browser's icon list over the
// brush folder, with icons of 100 x 100 pixels, brush files only (file kind
// 1), sorted by the sort value 3. The library owns it; the brush panel's
// icon grid shows its list.
#pragma once

#include "document/KanvoxBrushList.h"

#include <memory>

class BrowserWindow;
class IconList;

class BrushIcons : public BrushIconList {
public:
    explicit BrushIcons(BrowserWindow *window);
    ~BrushIcons() override;

    IconList *list() const { return icons.get(); }

    ReaderWriterMutex &mutex() override;
    int count() const override;
    int currentIndex() const override;
    QString itemPath(int index) override;
    bool removeItem(int index) override;
    void loadFolder(const QString &folder, int textHeight, bool first, bool keepSelection,
                    std::function<void()> started) override;
    void onSelectedIconChanged(std::function<void(int)> listener) override;

private:
    std::unique_ptr<IconList> icons;
};
