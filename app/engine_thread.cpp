#include "app/engine_thread.h"

#include "engine/evaluation.h"

namespace plenwick {

EngineRun engine_thread_routine(const Periods& periods) {
  return [period = periods.reclassify](ScheduleMap& schedule, std::stop_token stop) {
    EvaluationOptions options;
    options.period = period;
    options.stop = std::move(stop);
    evaluation_run(schedule, options);
  };
}

}  // namespace plenwick
