// Steps of the histogram processing driver that are reached from outside its entry point.
#ifndef TARNEK_RANGING_HIST_PROCESS_H
#define TARNEK_RANGING_HIST_PROCESS_H

#include "tarnek/tarnek_records.h"

namespace tarnek::ranging {

// Presets the crosstalk monitor entry from the merged histogram; only six of its fields are written.
void preset_xtalk_monitor(const TARNEK_histogram_bin_data &working, TARNEK_range_data &monitor);

// True when an entry lies within every crosstalk-monitor limit of the configuration.
bool qualifies_as_xtalk_monitor(const TARNEK_post_process_config &config, const TARNEK_range_data &entry);

// Copies every qualifying entry over the monitor in index order, so the last one stays.
void select_xtalk_monitor(const TARNEK_post_process_config &config, TARNEK_range_results &results);

}  // namespace tarnek::ranging

#endif
