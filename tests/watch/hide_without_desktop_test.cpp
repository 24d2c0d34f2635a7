// Window hiding in a process that provides no desktop: the plug-in still loads and
// the export returns, with nowhere to run its task.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "kobal/desktop_abi.h"
#include "support/plugin_library.h"

namespace kobal::test {
namespace {

TEST(HideWindowWithoutDesktop, ReturnsAndChangesNothing) {
  const PluginLibrary& lib = plugin();
  ASSERT_EQ(::dlsym(RTLD_DEFAULT, KOBAL_DESKTOP_INTERFACE_SYMBOL), nullptr)
      << "this test program must not provide a desktop";
  lib.hideWindow();
  lib.hideWindow();
}

}  // namespace
}  // namespace kobal::test
