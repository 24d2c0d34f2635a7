/*
 * Builds sample messages as JsonObject values, a fresh one for each call. Values are raw JSON, so
 * strings carry their own escaped quotes while numbers and booleans stand bare. The three messages
 * share one session ID, and the control state and the envelope share a presentation generation, so
 * changing one alone makes them differ.
 */
#include "support/messages.h"

#include <stdexcept>

namespace test {

JsonObject controlState() {
  return JsonObject{{"schema", "\"norvi.unity.avatar-control.v1\""},
                    {"sessionID", "\"5E55-1D\""},
                    {"revision", "\"r7\""},
                    {"sequence", "42"},
                    {"headPose", R"({"yaw":0.25,"pitch":-0.1,"roll":0})"},
                    {"framing", "\"portrait\""},
                    {"zoomRatio", "1.5"},
                    {"reducesMotion", "false"},
                    {"presentationActive", "true"},
                    {"presentationGeneration", "3"},
                    {"blinkRequest", "0"},
                    {"clip", "\"idle\""},
                    {"emotion", "\"neutral\""}};
}

JsonObject controlShutdown() {
  return JsonObject{{"schema", "\"norvi.unity.avatar-control.v1\""},
                    {"sessionID", "\"5E55-1D\""},
                    {"revision", "\"r7\""},
                    {"sequence", "43"},
                    {"command", "\"shutdown\""}};
}

JsonObject envelope() {
  return JsonObject{
      {"schema", "\"norvi.avatar.playback-envelope.v1\""},
      {"sessionID", "\"5E55-1D\""},
      {"sequence", "9"},
      {"presentationGeneration", "3"},
      {"playbackGeneration", "2"},
      {"active", "true"},
      {"level", "0.5"},
      {"hasVisemes", "true"},
      {"visemes", R"({"open":0.2,"wide":0.2,"round":0.2,"closed":0.2,"labiodental":0.2})"},
      {"sourceSampleHostNs", "123456789012"},
      {"sourceClock", "\"mach-continuous-ns-v1\""}};
}

std::string controlStateOfSize(std::size_t size) {
  // Measured with an empty padding member, so that its comma, key and quotes are already counted.
  std::string base = controlState().with("padding", "\"\"").text();
  if (base.size() > size) throw std::logic_error("size below the smallest message");
  // The 2 stands for the quotes of the empty text, which this one replaces. With a base of 300
  // bytes and a size of 310, the padding has 12 characters, 10 of them between the quotes: 300 - 2
  // + 12 = 310.
  std::string padding(size - base.size() + 2, 'p');
  padding.front() = padding.back() = '"';
  return controlState().with("padding", padding).text();
}

}  // namespace test
