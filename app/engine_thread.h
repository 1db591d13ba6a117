// The engine thread's routine: the evaluation run of a freshly loaded
// schedule, then its re-classification loop, until asked to stop.
#pragma once

#include "app/activation.h"
#include "app/periods.h"

namespace plenwick {

// `trace`: the run's trace and report lines go to standard output; without
// it they go nowhere.
EngineRun engine_thread_routine(const Periods& periods, bool trace = true);

}  // namespace plenwick
