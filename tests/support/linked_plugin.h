// The plug-in's code linked into the test program itself instead of loaded from the
// built module, its exports bound in the same table. A test of the producer's
// internals can then set them, such as the producer's clock (producer/clock.h). A
// program that uses it compiles linked_plugin.cpp and links kobal_plugin_objects.
#pragma once

#include "support/plugin_library.h"

namespace test {

const PluginLibrary& linkedPlugin();

}  // namespace test
