// What a killed producer leaves in a session directory: its frame stream file (up to
// 50 MB) and, killed in the middle of a report, a temporary document. The producer
// marks each file it creates with its process identifier and launch date, so that a
// later configuration in the same folder can remove the files whose producer is gone
// without ever taking the files of one that still runs, even under a reused process
// identifier.
#pragma once

#include <string>

namespace producer {

// This process's mark, which the producer records on every file it creates (the
// file system may keep none); empty when the process's launch date cannot be read.
std::string producerMark() noexcept;

// Removes from `directory` every frame stream file ("frames-<pid>-<UUID>.bin") and
// temporary document ("status.json.<UUID>.tmp", "stream.json.<UUID>.tmp") whose
// producer no longer runs: its mark names a process that has ended or a process
// identifier now held by a process launched at another time. An unmarked stream file
// goes when no process holds the identifier in its name; an unmarked temporary
// document, or a process whose launch date cannot be read, keeps the file.
void removeLeftovers(const std::string& directory) noexcept;

}  // namespace producer
