/* GPU objects as the plug-in sees them: a C contract shared by the plug-in, the
 * engine (whose GPU provides the objects) and any other program, so that each can be
 * built on its own.
 *
 * Every object is a pointer to a struct whose first member is a pointer to a constant
 * table of functions, its class; each function takes the object itself first.
 * Objects are reference counted: retain adds one reference, release drops one and
 * destroys the object at zero, both thread-safe. An object returned by a function
 * marked "new" belongs to the caller with one reference; every other returned object
 * is borrowed.
 *
 * A provider may append entries of its own after the ones listed here; a user of this
 * header relies only on these. Numbers (texture types, pixel formats, statuses) are
 * those of Metal. */
#ifndef KOBAL_GPU_ABI_H
#define KOBAL_GPU_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KobalGpuTexture KobalGpuTexture;
typedef struct KobalGpuDevice KobalGpuDevice;
typedef struct KobalGpuBuffer KobalGpuBuffer;
typedef struct KobalGpuCommandBuffer KobalGpuCommandBuffer;
typedef struct KobalGpuBlitEncoder KobalGpuBlitEncoder;

enum {
  KOBAL_GPU_TEXTURE_TYPE_2D = 2,
  KOBAL_GPU_PIXEL_RGBA8_UNORM = 70,
  KOBAL_GPU_PIXEL_RGBA8_SRGB = 71,
  KOBAL_GPU_PIXEL_BGRA8_UNORM = 80,
  KOBAL_GPU_PIXEL_BGRA8_SRGB = 81
};

enum {
  KOBAL_GPU_STATUS_NOT_ENQUEUED = 0,
  KOBAL_GPU_STATUS_ENQUEUED = 1,
  KOBAL_GPU_STATUS_COMMITTED = 2,
  KOBAL_GPU_STATUS_SCHEDULED = 3,
  KOBAL_GPU_STATUS_COMPLETED = 4,
  KOBAL_GPU_STATUS_ERROR = 5
};

typedef struct KobalGpuTextureClass {
  void (*retain)(KobalGpuTexture*);
  void (*release)(KobalGpuTexture*);
  uint32_t (*textureType)(KobalGpuTexture*);
  uint32_t (*sampleCount)(KobalGpuTexture*);
  uint32_t (*width)(KobalGpuTexture*);
  uint32_t (*height)(KobalGpuTexture*);
  uint32_t (*pixelFormat)(KobalGpuTexture*);
  KobalGpuDevice* (*device)(KobalGpuTexture*); /* borrowed */
} KobalGpuTextureClass;

typedef struct KobalGpuDeviceClass {
  /* new; null when the buffer cannot be made; options 0 = shared storage; the
   * contents' initial bytes are unspecified */
  KobalGpuBuffer* (*newBuffer)(KobalGpuDevice*, uint64_t length, uint64_t options);
} KobalGpuDeviceClass;

typedef struct KobalGpuBufferClass {
  void (*retain)(KobalGpuBuffer*);
  void (*release)(KobalGpuBuffer*);
  void* (*contents)(KobalGpuBuffer*); /* valid while the buffer lives */
  uint64_t (*length)(KobalGpuBuffer*);
} KobalGpuBufferClass;

typedef void (*KobalGpuCompletedHandler)(void* context, KobalGpuCommandBuffer*);
typedef void (*KobalGpuDisposeHandler)(void* context);

typedef struct KobalGpuCommandBufferClass {
  void (*retain)(KobalGpuCommandBuffer*);
  void (*release)(KobalGpuCommandBuffer*);
  /* borrowed, valid until its endEncoding; null when no encoder can be made, also
   * while another encoder is open on this command buffer */
  KobalGpuBlitEncoder* (*blitCommandEncoder)(KobalGpuCommandBuffer*);
  /* handler runs exactly once after the command buffer has finished, on a thread the
   * GPU owns, never inside this call; then dispose(context) runs exactly once on that
   * thread. A command buffer destroyed without finishing calls only dispose. */
  void (*addCompletedHandler)(KobalGpuCommandBuffer*, KobalGpuCompletedHandler handler,
                              void* context, KobalGpuDisposeHandler dispose);
  uint32_t (*status)(KobalGpuCommandBuffer*);
  const char* (*errorDomain)(KobalGpuCommandBuffer*); /* null when there is no error */
  int64_t (*errorCode)(KobalGpuCommandBuffer*);       /* 0 when there is no error */
} KobalGpuCommandBufferClass;

typedef struct KobalGpuBlitEncoderClass {
  /* Records the copy; it executes later, in order with the command buffer's other
   * work, and writes only width * 4 bytes of each row, never the row padding. */
  void (*copyFromTexture)(KobalGpuBlitEncoder*, KobalGpuTexture* source, uint32_t slice,
                          uint32_t level, uint32_t originX, uint32_t originY, uint32_t originZ,
                          uint32_t width, uint32_t height, uint32_t depth,
                          KobalGpuBuffer* destination, uint64_t destinationOffset,
                          uint64_t bytesPerRow, uint64_t bytesPerImage);
  void (*endEncoding)(KobalGpuBlitEncoder*);
} KobalGpuBlitEncoderClass;

/* clang-format off */
struct KobalGpuTexture { const KobalGpuTextureClass* isa; };
struct KobalGpuDevice { const KobalGpuDeviceClass* isa; };
struct KobalGpuBuffer { const KobalGpuBufferClass* isa; };
struct KobalGpuCommandBuffer { const KobalGpuCommandBufferClass* isa; };
struct KobalGpuBlitEncoder { const KobalGpuBlitEncoderClass* isa; };
/* clang-format on */

#ifdef __cplusplus
}
#endif

#endif
