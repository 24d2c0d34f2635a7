// The sandbox profile the engine player runs under, and its stored copy
// "isolation.sb". The profile denies the network and the two launch-services
// lookups, confines reads to a fixed list of system folders, the read root and the
// renderer's own folders (and each folder on the way down to them, by its exact
// path), and confines writes to the renderer's own folders, apart from writing file
// data on the per-user cache folder and its parent.
#pragma once

#include "platform/open_folder.h"
#include "platform/sandbox_profile.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// The paths without repeats (first place kept), followed by the "/var" alias of every
// entry that is "/private/var" or lies beneath it, each alias once and only when not
// already present.
std::vector<std::string> withVarAliases(const std::vector<std::string>& paths);

// The profile's lists for the given folders: the write list, the read list with the
// folders on the way down to it, and the per-user cache folder's write-data literals,
// each with its "/var" aliases.
platform::sandbox_profile::Lists isolationLists(std::string_view readRoot,
                                                std::string_view dataFolder,
                                                std::string_view hostContainerDataFolder,
                                                std::string_view metalCacheFolder);

// The profile text for the given folders (absolute paths; the Metal cache folder its
// real path). Absent when a path cannot be quoted.
std::optional<std::string> isolationProfile(std::string_view readRoot, std::string_view dataFolder,
                                            std::string_view hostContainerDataFolder,
                                            std::string_view metalCacheFolder);

// Stores `profile` as "isolation.sb" in the open Logs folder, as UTF-8 without a
// byte-order mark or a trailing newline, replacing an earlier copy atomically.
bool storeIsolationProfile(const platform::files::OpenFolder& logsFolder, std::string_view profile);

}  // namespace launcher
