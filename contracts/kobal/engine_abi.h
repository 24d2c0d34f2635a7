/* The engine's side of the plug-in boundary: the interface registry handed to
 * UnityPluginLoad, the identifier of the engine graphics interface and that
 * interface's entries. Shared by the plug-in and by the engine that loads it. */
#ifndef KOBAL_ENGINE_ABI_H
#define KOBAL_ENGINE_ABI_H

#include <stdint.h>

#include "kobal/gpu_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The registry's first entry looks an interface up by the address of its 16-byte
 * identifier; null when the engine has no such interface. Entries after it are the
 * engine's own. */
typedef struct KobalEngineRegistry {
  void* (*getInterface)(const void* identifier);
} KobalEngineRegistry;

/* The engine graphics interface identifier: 0x992C8EAEA95811E5 then
 * 0x9A62C4B5B9876117, each stored little-endian. */
/* clang-format off */
#define KOBAL_ENGINE_GRAPHICS_ID_BYTES                                               \
  {0xE5, 0x11, 0x58, 0xA9, 0xAE, 0x8E, 0x2C, 0x99,                                   \
   0x17, 0x61, 0x87, 0xB9, 0xB5, 0xC4, 0x62, 0x9A}
/* clang-format on */

typedef struct KobalEngineGraphics {
  void* (*bundle)(void);
  KobalGpuDevice* (*device)(void);
  /* borrowed; null when the engine is not recording */
  KobalGpuCommandBuffer* (*currentCommandBuffer)(void);
  void* (*currentCommandEncoder)(void);
  void (*endCurrentCommandEncoder)(void);
} KobalEngineGraphics;

/* The render event that the engine runs on its render thread. */
typedef void (*KobalRenderEventFunc)(int eventID, void* data);

#ifdef __cplusplus
}
#endif

#endif
