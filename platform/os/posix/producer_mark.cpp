/*
 * Names a process by its PID and launch date, so that a later process that was given the same PID
 * is not taken for it. The mark is written as the two texts with a blank between them, parsed back
 * from that form, and then checked against the process now running under the PID.
 */
#include "platform/producer_mark.h"

#include <unistd.h>

#include <charconv>

namespace platform {

std::string producerMarkOfThisProcess() noexcept {
  try {
    const auto self =
        RunningApplication::withProcessIdentifier(static_cast<std::int32_t>(::getpid()));
    const auto launchDate = self ? self->launchDate() : std::nullopt;
    if (!launchDate) return {};
    return std::to_string(self->processIdentifier()) + " " + launchDate->text();
  } catch (...) {
    return {};  // out of memory: the files stay unmarked
  }
}

std::optional<std::int32_t> parseProcessIdentifier(std::string_view text) {
  std::int32_t pid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  // The whole text must be a positive number: "12x", "-5" and "0" are all refused.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || pid <= 0) {
    return std::nullopt;
  }
  return pid;
}

std::optional<MarkedProducer> parseProducerMark(std::string_view mark) {
  const std::size_t space = mark.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto pid = parseProcessIdentifier(mark.substr(0, space));
  auto launchDate = LaunchDate::fromText(mark.substr(space + 1));
  if (!pid || !launchDate) return std::nullopt;
  return MarkedProducer{*pid, std::move(launchDate)};
}

bool producerRuns(const MarkedProducer& producer) {
  const auto application = RunningApplication::withProcessIdentifier(producer.pid);
  if (!application || application->isTerminated()) return false;
  if (!producer.launchDate) return true;
  const auto launchDate = application->launchDate();
  // A launch date that cannot be read counts as a match, so in doubt the producer is taken to be
  // running.
  return !launchDate || launchDate->isEqualTo(*producer.launchDate);
}

}  // namespace platform
