/*
 * Works out the renderer's data, log and session paths under the user's home, and opens one such
 * path as a folder handle. Failures in either step surface as ControlError, with a kind that tells
 * a missing home from a folder that cannot be opened.
 */
#include "receiver/renderer_folders.h"

#include <variant>

#include "kobal/identifiers.h"
#include "platform/paths.h"
#include "platform/user_folders.h"
#include "receiver/control_error.h"

namespace receiver {

RendererFolders rendererFolders() {
  const std::optional<std::string> home = platform::homeFolder();
  if (!home) {
    throw ControlError(ControlErrorKind::noHome, "this user has no entry in the password database");
  }
  // Links are resolved in the home path alone, before the data folder is appended; a link further
  // down stays in the path as it is.
  const std::string data =
      platform::paths::join(platform::paths::resolvingSymlinks(*home), kobal::kDataFolder);
  return {data, platform::paths::join(data, "Renderer/Logs"),
          platform::paths::join(data, "Renderer/Sessions")};
}

platform::files::OpenFolder openRendererFolder(const std::string& path) {
  auto opened = platform::files::OpenFolder::create(path);
  if (auto* failure = std::get_if<std::string>(&opened)) {
    throw ControlError(ControlErrorKind::folder, "cannot open the renderer's folder " + *failure);
  }
  return std::move(std::get<platform::files::OpenFolder>(opened));
}

}  // namespace receiver
