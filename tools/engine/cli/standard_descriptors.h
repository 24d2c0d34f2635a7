// Standard input, output and error, open before anything else opens a descriptor. A
// player started with one of them closed would otherwise hand that number to the
// next descriptor it opens: its wake pipe as standard input, so that it never sees
// the end of its input, or a stream file as standard error, which the log would
// then write into.
#pragma once

namespace engine {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. False when one
// cannot be opened.
bool openStandardDescriptors() noexcept;

}  // namespace engine
