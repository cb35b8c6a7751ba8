/*
 * Builds both boxes on the shared key filter and adds the finer Shift step.
 */
#include "widgets/SpinBoxTrampoline.h"

#include "core/UiHooks.h"

SpinBoxTrampoline::SpinBoxTrampoline(QWidget* parent) : SpinBoxTrampolineTemplate<QSpinBox>(parent) {}

DoubleSpinBoxTrampoline::DoubleSpinBoxTrampoline(QWidget* parent)
    : SpinBoxTrampolineTemplate<QDoubleSpinBox>(parent)
{
}

void DoubleSpinBoxTrampoline::stepBy(int steps)
{
    double delta = steps * singleStep();
    if (queryKeyboardModifiers() & Qt::ShiftModifier)
        delta *= shiftFactor;
    // With a step of 0.5, three steps under Shift add 0.15; setValue() keeps the result within the
    // range.
    setValue(value() + delta);
}
