// Plays the engine's frame loop around the plug-in: a session on a small texture, and
// frames rendered the way the engine renders them (draw work into the texture, then
// the render event inside the command buffer being recorded, then commit).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gpu_standin/command_buffer.h"
#include "support/mapped_file.h"
#include "support/session_fixture.h"

namespace kobal::test {

class FrameTest : public SessionTest {
 protected:
  static constexpr std::uint32_t kWidth = 3;  // rows of 12 bytes, padded to 256
  static constexpr std::uint32_t kHeight = 2;

  void SetUp() override;
  void TearDown() override;

  // Configures a session in dir_ and activates (sequence, generation).
  void startSession(std::uint64_t sequence = 1, std::uint64_t generation = 1);

  // failed: the command buffer ends in error, domain kErrorDomain and code kErrorCode.
  enum class Completion { normal, held, failed, heldFailed };
  static constexpr const char* kErrorDomain = "test-gpu";
  static constexpr std::int64_t kErrorCode = 7;
  // One engine frame whose texture is filled with `fill`, carrying `submission`
  // (which may be null) as the render event's data.
  gpu_standin::CommandBuffer render(void* submission, std::uint8_t fill,
                                    Completion completion = Completion::normal);
  // A Submission for the applied presentation, rendered at once.
  gpu_standin::CommandBuffer renderCurrent(std::uint8_t fill,
                                           Completion completion = Completion::normal);

  std::uint64_t frameSequence() const;
  // Whether slot `slot` holds a frame whose pixels are all `fill`, padding zero.
  bool slotHolds(std::size_t slot, std::uint8_t fill) const;
  // Writes a "hidden" report with a newer sequence and returns it, to read counters.
  std::unique_ptr<JsonFile> reportNow();

  TempDir dir_;
  gpu_standin::Texture texture_;
  std::unique_ptr<MappedFile> stream_;
  std::uint64_t sequence_ = 0;
  std::uint64_t generation_ = 0;
};

}  // namespace kobal::test
