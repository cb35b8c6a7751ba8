// The image-operation dialogs a main window builds and wires, in one
// include.
#pragma once

#include "dialogs/ColNumDlg.h"
#include "dialogs/ColorRemapDialog.h"
#include "dialogs/DialogContour.h"
#include "dialogs/GuessWeaveDialog.h"
#include "dialogs/HistogramDlg.h"
#include "dialogs/MultiplePasteDlg.h"
#include "dialogs/ReduceColorDlg.h"
#include "dialogs/RepeatLayerOneDirectionDlg.h"
