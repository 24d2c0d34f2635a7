/*
 * Judges a producer by its stream's header, its process and its reports. state() asks about the
 * end first, so a stream seen as ended stays so after its process exits. Stalls are timed from
 * changes that earlier calls noticed.
 */
#include "receiver/producer.h"

#include <atomic>

namespace receiver {

ProducerWatch::ProducerWatch(const Stream& stream)
    : stream_(stream),
      producer_(
          platform::RunningApplication::withProcessIdentifier(stream.descriptor().producerPID)),
      reports_(stream.directory().duplicate()),
      lastSequence_(stream.header().frameSequence.load(std::memory_order_acquire)),
      lastChange_(Clock::now()) {
  // Takes in the report already there, so that the first state() does not count it as new.
  reports_.poll();
}

bool ProducerWatch::gone() const { return !producer_ || producer_->isTerminated(); }

std::string ProducerWatch::reportedState() const {
  return reports_.latest() ? reports_.latest()->state : std::string();
}

std::string ProducerWatch::reportedError() const {
  return reports_.latest() ? reports_.latest()->errorCode : std::string();
}

ProducerState ProducerWatch::state(Clock::duration stallLimit) {
  if (stream_.ended()) return ProducerState::ended;
  if (gone()) return ProducerState::gone;
  const Clock::time_point now = Clock::now();
  const std::uint64_t sequence = stream_.header().frameSequence.load(std::memory_order_acquire);
  // poll() stands first so that it always runs here; after the `||`, a new frame would skip it and
  // leave an old "hidden" in force.
  if (reports_.poll() || sequence != lastSequence_) {
    lastSequence_ = sequence;
    lastChange_ = now;
  }
  const std::string state = reportedState();
  if (state == "failed") return ProducerState::failed;
  // Silent by choice: hidden or stopping, or not yet shown. A report of "starting"
  // after frames is one the producer had no time to replace with "active".
  const bool presenting = sequence != 0 && state != "hidden" && state != "stopping";
  return presenting && now - lastChange_ > stallLimit ? ProducerState::stalled
                                                      : ProducerState::running;
}

}  // namespace receiver
