/*
 * Turns the text of "stream.json" into a Descriptor or throws a ReaderError at the first thing
 * wrong. The checks go from the outside in: a JSON object, its schema, the members one by one, and
 * last the ranges and the geometry. A returned Descriptor has passed them all, but nothing has
 * been opened yet or compared with the file it names.
 */
#include "receiver/descriptor.h"

#include <optional>

#include "kobal/frame_stream.h"
#include "platform/json_reader.h"
#include "receiver/error.h"

namespace receiver {
namespace {

using platform::json::Value;

[[noreturn]] void fail(ErrorKind kind, const std::string& what) {
  throw ReaderError(kind, "stream.json: " + what);
}

std::uint32_t unsignedMember(const Value& object, const char* key) {
  const std::optional<std::uint32_t> value = object.find(key).asInteger<std::uint32_t>();
  if (!value) {
    fail(ErrorKind::descriptorInvalid,
         std::string("\"") + key + "\" is not an unsigned 32-bit integer");
  }
  return *value;
}

}  // namespace

// The length 2 keeps the NUL in the searched set; a plain "/\0" literal would end at the slash. A
// name with a NUL inside must fail, because openFile passes c_str() on and the system would open
// only the part before it.
bool isBareFileName(std::string_view name) noexcept {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

Descriptor parseDescriptor(std::string_view text) {
  const platform::json::Document document(text);
  const Value root = document.root();
  if (!root.isObject()) fail(ErrorKind::descriptorInvalid, "not a JSON object");
  // Checked before the other members, so that a document of another schema is reported as that and
  // not as one with a bad member.
  if (!root.find("schema").equals(kobal::stream::kDescriptorSchema)) {
    fail(ErrorKind::descriptorSchema,
         std::string("\"schema\" is not \"") + kobal::stream::kDescriptorSchema + "\"");
  }

  Descriptor d;
  std::optional<std::string> file = root.find("file").asString();
  if (!file) fail(ErrorKind::descriptorInvalid, "\"file\" is not a string");
  // The host opens what the descriptor names: only an entry of the session directory
  // itself, never a path that leads elsewhere.
  if (!isBareFileName(*file)) {
    fail(ErrorKind::descriptorFile, "\"file\" is not a bare file name");
  }
  d.file = std::move(*file);

  const std::optional<std::int32_t> pid = root.find("producerPID").asInteger<std::int32_t>();
  if (!pid) {
    fail(ErrorKind::descriptorInvalid, "\"producerPID\" is not a signed 32-bit integer");
  }
  d.producerPID = *pid;
  d.width = unsignedMember(root, "width");
  d.height = unsignedMember(root, "height");
  d.stride = unsignedMember(root, "stride");
  d.pixelOrder = unsignedMember(root, "pixelOrder");
  d.slots = unsignedMember(root, "slots");
  const std::optional<bool> flipY = root.find("flipY").asBoolean();
  if (!flipY) fail(ErrorKind::descriptorInvalid, "\"flipY\" is not a boolean");
  d.flipY = *flipY;

  if (d.width < 1 || d.width > kobal::stream::kMaxDimension || d.height < 1 ||
      d.height > kobal::stream::kMaxDimension) {
    fail(ErrorKind::descriptorGeometry, "width and height must be from 1 to 2048");
  }
  // Comes after the range check, so geometry() is only given dimensions from 1 to 2048. The stride
  // is a function of the width here, not a free choice of the producer.
  if (d.stride != kobal::stream::geometry(d.width, d.height).stride) {
    fail(ErrorKind::descriptorGeometry, "\"stride\" does not match the width");
  }
  if (d.pixelOrder != kobal::stream::kPixelOrderBGRA &&
      d.pixelOrder != kobal::stream::kPixelOrderRGBA) {
    fail(ErrorKind::descriptorGeometry, "\"pixelOrder\" is neither 1 nor 2");
  }
  if (d.slots != kobal::stream::kSlots) fail(ErrorKind::descriptorGeometry, "\"slots\" is not 3");
  return d;
}

}  // namespace receiver
