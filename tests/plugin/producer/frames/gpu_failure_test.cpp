// GPU failures: logged, dropped, counted while the frame still matches, reported as
// "failed" from the third in a row, and ended by the next publication.
#include <string>

#include "frame_fixture.h"
#include "support/stderr_capture.h"

namespace test {
namespace {

std::size_t occurrences(const std::string& text, const std::string& line) {
  std::size_t count = 0;
  // The search resumes one character after each match, so overlapping matches would count
  // separately.
  for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
    ++count;
  }
  return count;
}

TEST_P(EitherGpuFrameTest, FailureRunIsReportedFromTheThirdAndEndedByASuccess) {
  startSession();
  StderrCapture log;
  struct Step {
    Completion completion;
    const char* state;
    const char* errorCode;
    std::uint64_t consecutiveFailures, dropped, completed;
  };
  // Each row is one frame and the report found after it. The first two failures write nothing, so
  // the file still shows the "starting" report with zero counters; the third brings all three into
  // view at once. The success clears the run but leaves the four drops.
  const Step steps[] = {
      {Completion::failed, "starting", "", 0, 0, 0},  // no report for two failures
      {Completion::failed, "starting", "", 0, 0, 0},
      {Completion::failed, "failed", "graphics-unavailable", 3, 3, 0},
      {Completion::failed, "failed", "graphics-unavailable", 4, 4, 0},  // again
      {Completion::normal, "active", "", 0, 4, 1},  // first frame of the presentation
  };
  for (const auto& step : steps) {
    renderCurrent(1, step.completion);
    drain();
    JsonFile status(dir_.file("status.json"));
    EXPECT_EQ(status.string("state"), step.state);
    EXPECT_EQ(status.string("errorCode"), step.errorCode);
    EXPECT_EQ(status.unsignedValue("consecutiveGPUFailures"), step.consecutiveFailures);
    EXPECT_EQ(status.unsignedValue("droppedFrames"), step.dropped);
    EXPECT_EQ(status.unsignedValue("completedFrames"), step.completed);
  }
  // Every failure is logged, including the two that no report showed.
  EXPECT_EQ(occurrences(log.text(), gpu_->failureLogLine()), 4u);
  EXPECT_EQ(frameSequence(), 2u);
}

TEST_P(EitherGpuFrameTest, FailureOfAFrameThatNoLongerMatchesIsOnlyDropped) {
  startSession();
  renderCurrent(1, Completion::failed);
  drain();
  auto held = renderCurrent(1, Completion::heldFailed);
  // The held frame was submitted for the previous sequence, so when its failure arrives it no
  // longer matches: it adds to the drops but not to the run.
  plugin_.setPresentation(++sequence_, generation_, 1);
  held->releaseCompletion();
  drain();
  // The run of 1 comes from the first frame and outlasts both presentation changes, since only a
  // publication ends it.
  auto report = reportNow();
  EXPECT_EQ(report->unsignedValue("droppedFrames"), 2u);
  EXPECT_EQ(report->unsignedValue("consecutiveGPUFailures"), 1u)
      << "only the failure that still matched counts";
}

}  // namespace
}  // namespace test
