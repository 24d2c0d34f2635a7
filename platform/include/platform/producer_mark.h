// The mark a producer records on every file it creates (file_creator.h), "<pid>
// <launch date>", and the one rule by which anyone who finds such a file (the plug-in
// sweeping its session directory, the host sweeping old sessions) judges whether the
// process that made it is still there, even under a reused process identifier.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/running_application.h"

namespace platform {

struct MarkedProducer {
  std::int32_t pid = 0;
  std::optional<LaunchDate> launchDate;  // absent: not known (an unmarked file)
};

// This process's mark; empty when its launch date cannot be read.
std::string producerMarkOfThisProcess() noexcept;

// The producer a mark names; absent for any other text.
std::optional<MarkedProducer> parseProducerMark(std::string_view mark);

// A process identifier as a file's name or document gives it: a positive decimal
// number and nothing else.
std::optional<std::int32_t> parseProcessIdentifier(std::string_view text);

// Whether the producer still runs: a process with its identifier runs (a zombie does
// not), and, when its launch date is known, was launched at that very date. A process
// whose launch date cannot be read counts as running.
bool producerRuns(const MarkedProducer& producer);

}  // namespace platform
