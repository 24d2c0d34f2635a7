// The names by which the parts of this system know one another: the host
// application's bundle identifier, the renderer's folders under the user's home and
// the schemas of the JSON documents that cross between host and renderer (those of
// the frame stream's two documents are in frame_stream.h). It needs nothing.
#pragma once

namespace kobal {

// The host application, which the plug-in watches as its parent and in whose
// container the launcher finds the host's side of the data folder.
inline constexpr const char* kHostBundleIdentifier = "palvenworks.palvendeck";
// The renderer's data folder, relative to the user's home folder.
inline constexpr const char* kDataFolder = "Library/Application Support/Norvi/BrisaneAvatar";
// The renderer's bundle identifier, which names its folder in the user's cache folder.
inline constexpr const char* kRendererBundleIdentifier = "local.norvi.brisane-avatar-renderer";

// The host's messages to the renderer, and the report of the isolation probe.
inline constexpr const char* kControlSchema = "norvi.unity.avatar-control.v1";
inline constexpr const char* kEnvelopeSchema = "norvi.avatar.playback-envelope.v1";
inline constexpr const char* kProbeReportSchema = "norvi.brisane.avatar-isolation-probe.v1";

}  // namespace kobal
