// The fill tool's panel: fill to the border, eight-way, whole image and the
// tolerance.
#pragma once

#include "tools/ToolBase.h"

#include <QCheckBox>
#include <QWidget>

class QLabel;
class SpinBoxTrampoline;

class FillToolProp : public PropWidgetWrapper<QWidget> {
    Q_OBJECT
public:
    explicit FillToolProp(const char *name, QWidget *parent = nullptr);

    // None of the panel's signals reports a new tolerance, so the value has to be read here when
    // it is needed.
    int tolerance() const;
    void setTolerance(int v);
    // Greys the box out but keeps its check mark, and emits no toggled.
    void setToBorderEnabled(bool on) { toBorderBox->setEnabled(on); }
    void set8wayEnabled(bool on) { eightWayBox->setEnabled(on); }
    void setWholeImageEnabled(bool on) { wholeImageBox->setEnabled(on); }

    // Created in the constructor with the panel as parent, which deletes them.
    QCheckBox *toBorderBox = nullptr;
    QCheckBox *eightWayBox = nullptr;
    QCheckBox *wholeImageBox = nullptr;
    QLabel *toleranceLabel = nullptr;
    SpinBoxTrampoline *toleranceBox = nullptr;

signals:
    void fillToBorderToggle(bool on);
    void fill8way(bool on);
    void fillWholeImage(bool on);
};
