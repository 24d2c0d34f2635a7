#include "producer/session.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "kobal/frame_stream.h"
#include "platform/fault_guard.h"
#include "platform/file_creator.h"
#include "platform/file_space.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/sequence_wait.h"
#include "platform/unique_fd.h"
#include "platform/utf8.h"
#include "platform/uuid.h"
#include "producer/globals.h"
#include "producer/leftovers.h"
#include "producer/status.h"

namespace producer {
namespace {

bool isSessionDirectory(const std::string& path) {
  struct stat info {};
  // lstat: a symbolic link, even to a good folder, is not a directory here.
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
         (info.st_mode & 0777) == 0700;
}

bool takeTexture(Writer& writer) {
  const auto description = writer.texture->describe();
  const bool sizeOK = description.width >= 1 && description.width <= kobal::stream::kMaxDimension &&
                      description.height >= 1 && description.height <= kobal::stream::kMaxDimension;
  if (description.textureType != platform::gpu::kTextureType2D || description.sampleCount != 1 ||
      !sizeOK) {
    return false;
  }
  if (description.pixelFormat == platform::gpu::kPixelBGRA8sRGB) {
    writer.pixelOrder = kobal::stream::kPixelOrderBGRA;
  } else if (description.pixelFormat == platform::gpu::kPixelRGBA8sRGB) {
    writer.pixelOrder = kobal::stream::kPixelOrderRGBA;
  } else {
    return false;
  }
  const auto shape = kobal::stream::geometry(description.width, description.height);
  writer.width = shape.width;
  writer.height = shape.height;
  writer.stride = shape.stride;
  writer.frameBytes = shape.frameBytes;
  writer.mappingLength = shape.fileBytes;
  return true;
}

bool makeStagingBuffers(Writer& writer) {
  for (auto& staging : writer.stagingBuffers) {
    staging.buffer = writer.texture->newSharedBuffer(writer.frameBytes);
    if (!staging.buffer) return false;
    std::memset(staging.buffer->contents(), 0, static_cast<std::size_t>(writer.frameBytes));
  }
  return true;
}

bool createStreamFile(Writer& writer) {
  char name[96];
  std::snprintf(name, sizeof name, "frames-%d-%s.bin", static_cast<int>(::getpid()),
                platform::newUUID().c_str());
  const std::string path = platform::paths::join(writer.directory, name);
  const platform::UniqueFd descriptor(
      ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!descriptor) return false;
  // Named only once it is ours, so that the teardown never removes a file it did
  // not create.
  writer.streamFile = name;
  if (!writer.producerMark.empty()) {
    platform::files::recordCreator(descriptor.get(), writer.producerMark);
  }
  // Every block is taken now: a page that the file system could not give later, when
  // a frame is written through the mapping, would kill the process with SIGBUS.
  void* mapping = MAP_FAILED;
  if (platform::files::reserveSpace(descriptor.get(), writer.mappingLength) == 0) {
    mapping = ::mmap(nullptr, static_cast<std::size_t>(writer.mappingLength),
                     PROT_READ | PROT_WRITE, MAP_SHARED, descriptor.get(), 0);
  }
  if (mapping == MAP_FAILED) return false;
  writer.mapping = mapping;
  // Any process that may write the folder can cut the file: a write into pages beyond
  // its end then lands in zeros instead of killing the process with SIGBUS.
  writer.mappingGuard =
      platform::fault_guard::enroll(mapping, static_cast<std::size_t>(writer.mappingLength),
                                    platform::fault_guard::Access::readWrite);
  if (writer.mappingGuard < 0) return false;
  platform::files::prefaultForWriting(mapping, static_cast<std::size_t>(writer.mappingLength));
  return true;
}

void writeHeaderConstants(const Writer& writer) {
  kobal::stream::Header* header = writer.header();
  std::memcpy(header->magic, kobal::stream::kMagic, sizeof header->magic);
  header->version = kobal::stream::kVersion;
  header->width = writer.width;
  header->height = writer.height;
  header->stride = writer.stride;
  header->pixelOrder = writer.pixelOrder;
  header->flipY = writer.flipY;
  header->producerPID = static_cast<std::int32_t>(::getpid());
  header->slots = kobal::stream::kSlots;
  header->frameBytes = writer.frameBytes;
}

platform::json::ObjectWriter descriptorDocument(const Writer& writer) {
  platform::json::ObjectWriter document;
  document.addString("schema", kobal::stream::kDescriptorSchema)
      .addString("file", writer.streamFile)
      .addInt32("producerPID", static_cast<std::int32_t>(::getpid()))
      .addUInt32("width", writer.width)
      .addUInt32("height", writer.height)
      .addUInt32("stride", writer.stride)
      .addUInt32("pixelOrder", writer.pixelOrder)
      .addBool("flipY", writer.flipY != 0)
      .addUInt32("slots", kobal::stream::kSlots);
  return document;
}

// The "starting" report, then the descriptor. Both are written out before either is
// moved into place, so that a refusal for want of space or rights leaves the folder's
// documents as they were. Should the descriptor's rename fail once the report is in
// place, the report stays: the folder never loses a report it held. Needs `lock`.
bool publishDocuments(Writer& writer) {
  PendingDocument report(writer, kobal::stream::kStatusName,
                         statusReport(writer, kStateStarting, ""));
  if (!report.prepared()) return false;
  PendingDocument descriptor(writer, kobal::stream::kDescriptorName, descriptorDocument(writer));
  return descriptor.prepared() && report.moveIntoPlace() && descriptor.moveIntoPlace();
}

void markEnded(Writer& writer) {
  writer.stopping = true;
  writer.presentationActive = false;
  writer.header()->ended.store(1, std::memory_order_release);
  platform::wakeSequenceWaiters(writer.header()->frameSequence);
}

}  // namespace

void pluginLoad(void* registry) {
  std::shared_ptr<platform::gpu::Device> replaced;
  std::lock_guard guard(lock);
  replaced = std::exchange(metal, platform::gpu::openDevice(registry));
  // The GPU that served an earlier load ends its threads once `lock` is released:
  // they run handlers, which take it.
}

void pluginUnload() {
  stop();
  std::shared_ptr<platform::gpu::Device> unloaded;
  {
    std::lock_guard guard(lock);
    if (queuedSubmissions != 0 || gpuCallbacks != 0) {
      char line[128];
      std::snprintf(line, sizeof line,
                    "KobalFrames: unload before frame drain (%zu queued, %zu GPU callbacks)",
                    queuedSubmissions, gpuCallbacks);
      platform::logLine(line);
    }
    unloaded = std::exchange(metal, nullptr);
  }
  // No code of the module may run once the engine has unloaded it.
  if (unloaded) unloaded->shutDown();
}

bool configure(const char* directory, void* texture, const char* sessionID, const char* buildID,
               std::int32_t flipY) {
  if (directory == nullptr || texture == nullptr || sessionID == nullptr || buildID == nullptr) {
    return false;
  }
  // Until it becomes `current`, this is the Writer's only reference: every failure
  // below tears down what was built so far.
  std::shared_ptr<platform::gpu::Device> gpu;
  {
    std::lock_guard guard(lock);
    gpu = metal;
  }
  if (!gpu) return false;
  auto writer = std::make_shared<Writer>();
  // Null for a handle the GPU does not know or cannot copy frames out of.
  writer->texture = gpu->retainTexture(texture);
  writer->directory = directory;
  writer->sessionID = sessionID;
  writer->buildID = buildID;
  if (!platform::isValidUTF8(writer->directory) || !platform::isValidUTF8(writer->sessionID) ||
      !platform::isValidUTF8(writer->buildID) || writer->sessionID.empty() ||
      writer->buildID.empty()) {
    return false;
  }
  if (!isSessionDirectory(writer->directory) || !writer->texture || !takeTexture(*writer)) {
    return false;
  }
  writer->flipY = flipY != 0 ? 1 : 0;
  // Before the new file takes its space: a killed producer's file may hold it.
  removeLeftovers(writer->directory);
  writer->producerMark = producerMark();
  if (!makeStagingBuffers(*writer) || !createStreamFile(*writer)) return false;
  writeHeaderConstants(*writer);
  if (platform::fault_guard::lost(writer->mappingGuard)) return false;  // cut already

  std::shared_ptr<Writer> replaced;
  {
    std::lock_guard guard(lock);
    if (!publishDocuments(*writer)) return false;
    if (current) markEnded(*current);
    replaced = std::exchange(current, writer);
  }
  return true;
}

void setPresentation(std::uint64_t controlSequence, std::uint64_t presentationGeneration,
                     std::int32_t active) {
  std::lock_guard guard(lock);
  if (!current || current->stopping || controlSequence <= current->appliedControlSequence) {
    return;
  }
  Writer& writer = *current;
  writer.appliedControlSequence = controlSequence;
  writer.presentationGeneration = presentationGeneration;
  writer.presentationActive = active != 0;
  writer.firstFrameSequenceForControl = 0;
  if (!writer.presentationActive) status(writer, kStateHidden, "");
}

void stop() {
  std::lock_guard guard(lock);
  if (!current) return;
  markEnded(*current);
  status(*current, kStateStopping, "");
  current.reset();
}

bool isIdle() {
  std::lock_guard guard(lock);
  return queuedSubmissions == 0 && gpuCallbacks == 0;
}

}  // namespace producer
