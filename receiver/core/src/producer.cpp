#include "receiver/producer.h"

#include <atomic>

namespace receiver {

ProducerWatch::ProducerWatch(const Stream& stream)
    : stream_(stream),
      producer_(
          platform::RunningApplication::withProcessIdentifier(stream.descriptor().producerPID)),
      lastSequence_(stream.header().frameSequence.load(std::memory_order_acquire)),
      lastChange_(Clock::now()) {}

ProducerState ProducerWatch::state(Clock::duration stallLimit) {
  if (stream_.ended()) return ProducerState::ended;
  if (!producer_ || producer_->isTerminated()) return ProducerState::gone;
  const std::uint64_t sequence = stream_.header().frameSequence.load(std::memory_order_acquire);
  const Clock::time_point now = Clock::now();
  if (sequence != lastSequence_) {
    lastSequence_ = sequence;
    lastChange_ = now;
  }
  return now - lastChange_ > stallLimit ? ProducerState::stalled : ProducerState::running;
}

}  // namespace receiver
