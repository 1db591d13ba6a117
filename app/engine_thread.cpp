/*
 * Builds the closure that runs one evaluation on the thread that calls it; with tracing off, its
 * output goes to a stream that discards it.
 */
#include "app/engine_thread.h"

#include <ostream>
#include <streambuf>

#include "engine/evaluation.h"

namespace plenwick {
namespace {

// Takes every character and keeps none.
class DiscardingBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

}  // namespace

EngineRun engine_thread_routine(const Periods& periods, bool trace) {
  return [period = periods.reclassify, trace](ScheduleMap& schedule, std::stop_token stop) {
    DiscardingBuffer nowhere;
    std::ostream untraced(&nowhere);
    EvaluationOptions options;
    options.period = period;
    options.stop = std::move(stop);
    // The stream is a local, so this pointer is valid only until evaluation_run returns.
    if (!trace) options.out = &untraced;
    evaluation_run(schedule, options);
  };
}

}  // namespace plenwick
