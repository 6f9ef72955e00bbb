#pragma once
// The OpenGL entry-point table of the back end and the call checker. Only the files of
// engine/rhi/opengl include this header: nothing else names a GL type.
//
// The pointers live in namespace qenGL under the entry points' own names and are null
// until qenRHIContextGL::Init resolves them through the platform's proc-address call.
// Every call goes through GL(...): in debug builds it reads glGetError afterwards and
// reports a failed call through the assertion handler with the call's text.
//
// Threading: main thread only (the thread that owns the OpenGL context).

#include <GL/glcorearb.h>

#include "engine/rhi/opengl/GLFunctionList.h"

// Extension enumerants the core header leaves out.
#ifndef GL_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#endif
#ifndef GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT 0x84FF
#endif
#ifndef GL_MAX_TEXTURE_UNITS
#define GL_MAX_TEXTURE_UNITS 0x84E2
#endif
#ifndef GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX
#define GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX 0x9047
#define GL_GPU_MEMORY_INFO_TOTAL_AVAILABLE_MEMORY_NVX 0x9048
#define GL_GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX 0x9049
#endif
#ifndef GL_TEXTURE_FREE_MEMORY_ATI
#define GL_TEXTURE_FREE_MEMORY_ATI 0x87FC
#endif
#ifndef GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT1_EXT 0x83F1
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif

namespace qenGL {

#define QEN_GL_DECLARE(type, name) extern type name;
QEN_GL_FUNCTIONS(QEN_GL_DECLARE)
#undef QEN_GL_DECLARE

// The names of the table in resolve order, and their slots.
struct entryPoint_t {
  const char* name;
  void** slot;
};
const entryPoint_t* EntryPoints(int& count);

// Reads every pending error; in debug builds a pending error fails an assertion that
// names the call. Called by GL(...) only.
void CheckCall(const char* call, const char* file, unsigned line);
// Reads and drops pending errors (after calls a driver may refuse by design).
void DropErrors();

}  // namespace qenGL

#ifndef NDEBUG
#define GL(call)                                    \
  do {                                              \
    call;                                           \
    qenGL::CheckCall(#call, __FILE__, __LINE__);    \
  } while (0)
#else
#define GL(call) \
  do {           \
    call;        \
  } while (0)
#endif
