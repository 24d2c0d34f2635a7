// The built KobalFrames module, loaded with dlopen and bound by name the way the
// engine binds it. One instance per test process.
#pragma once

#include <cstdint>
#include <string>

#include "KobalFrames.h"

namespace kobal::test {

struct PluginLibrary {
  decltype(&UnityPluginLoad) load;
  decltype(&UnityPluginUnload) unload;
  decltype(&KobalFramesConfigure) configure;
  decltype(&KobalFramesSetPresentation) setPresentation;
  decltype(&KobalFramesStop) stop;
  decltype(&KobalFramesIsIdle) isIdle;
  decltype(&KobalFramesCreateSubmission) createSubmission;
  decltype(&KobalFramesGetRenderEvent) getRenderEvent;
  decltype(&KobalFramesWatchParent) watchParent;
  decltype(&KobalFramesParentAlive) parentAlive;
  decltype(&KobalFramesHideWindow) hideWindow;
  decltype(&KobalFramesValidControl) validControl;
  decltype(&KobalFramesValidSpeech) validSpeech;
  decltype(&KobalFramesHostTimeNs) hostTimeNs;
  decltype(&KobalFramesIsolationProbe) isolationProbe;

  void* handle;
  std::string path;
};

// Loads the module on first use (the test fails fatally if it cannot be loaded or
// lacks an export) and returns it.
const PluginLibrary& plugin();

}  // namespace kobal::test
