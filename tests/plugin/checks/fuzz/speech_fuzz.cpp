/*
 * Runs the checks of fuzz::validate on KobalFramesValidSpeech, once per fuzzer input.
 */
#include "KobalFrames.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::validate(&KobalFramesValidSpeech, data, size);
  return 0;
}
