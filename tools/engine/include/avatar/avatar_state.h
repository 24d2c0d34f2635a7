// What the avatar looks like at one moment. AvatarState is what the host's messages
// set; Motion is what the animation adds at a given time; Pose is the two combined
// into the numbers the renderer draws, so that one Pose always gives one image.
#pragma once

#include <cstdint>
#include <string>

namespace avatar {

// Viseme weights of a playback envelope, each 0 to 1.
struct Visemes {
  double open = 0;
  double wide = 0;
  double round = 0;
  double closed = 0;
  double labiodental = 0;
};

struct AvatarState {
  // Head pose in degrees; drawn within +-60 (yaw) and +-45 (pitch, roll).
  double yaw = 0;
  double pitch = 0;
  double roll = 0;
  double zoomRatio = 1;
  std::string framing = "portrait";
  std::string clip = "idle";
  std::string emotion = "neutral";
  bool reducesMotion = false;
  bool skyEvening = false;
  // Speech playback: level 0 to 1, weights when the envelope carries them.
  double speechLevel = 0;
  bool hasVisemes = false;
  Visemes visemes;
};

struct Motion {
  double leftEyeOpen = 1;  // 0 closed, 1 open
  double rightEyeOpen = 1;
  double bob = 0;       // vertical offset in head heights
  double extraYaw = 0;  // degrees
  double extraPitch = 0;
  double extraRoll = 0;
  double squash = 0;  // 0 to 1
};

struct Rgb {
  std::uint8_t r, g, b;
};

struct Pose {
  double yaw, pitch, roll;  // radians, clamped
  double scale;             // head size relative to the default
  double bob;
  double squash;
  double leftEyeOpen, rightEyeOpen;
  double mouthOpen;   // 0 to 1
  double mouthWidth;  // relative to the resting width
  double mouthRound;  // 0 to 1
  double browTilt;    // -1 (sad) to 1 (angry)
  bool smile;
  Rgb skyTop, skyBottom;
  Rgb skin, hair, shirt, blush;
};

Pose makePose(const AvatarState& state, const Motion& motion);

// The colour that an emotion word stands for; words without one of their own get a
// colour derived from their text.
Rgb emotionColour(const std::string& emotion);

}  // namespace avatar
