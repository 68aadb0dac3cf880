#pragma once
// The quick overview of an experiment: every trace over the fraction of the
// recording (0 to 1), trace i raised by i amplitude units so the loudest level
// lies at the bottom, y ticks labelled with the levels.
#include "platform/figure.h"

class ABRExperiment;

// Reads each trace through get_data (filtered when a filter is set, not
// inverted); its errors reach the caller.
tarnel::plotting::Figure abr_overview_figure(const ABRExperiment& experiment);
