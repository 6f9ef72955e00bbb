/*
 * Resolves the OpenGL entry points, works out what the current driver can do and offers the result
 * to the engine as the "opengl" adapter. Factory points the RHI globals at three singletons; the
 * context's Init then fills the pointer table, reads the driver's texts, throws below OpenGL 3.2,
 * and derives the capability flags from extension names, pointers and cvars. The function pointers
 * are globals shared by everything here and stay null until Init has run, so the helpers test them
 * before calling. The vendor, version and extension-lookup functions work on plain text and need
 * no context.
 */
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "engine/common/Assert.h"
#include "engine/common/NeverDestroyed.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/EngineServices.h"
#include "engine/framework/base/Exception.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rhi/RHIAdapter.h"
#include "engine/rhi/opengl/GLRHI.h"

// Init folds this value into m_bUniformBuffers, so a later change has no effect on the flag until
// Init runs again.
qenCvar cvarGLUseUniformBuffers("gl_useUniformBuffers", "1", "Enables OpenGL uniform buffers (requires restart)",
                                CVF_BOOL | CVF_ARCHIVE, 0.0f, 1.0f, false);
qenCvar cvarGLUseBindlessTextures("gl_useBindlessTextures", "0",
                                  "Enables OpenGL bindless textures if available (requires restart)",
                                  CVF_BOOL | CVF_ARCHIVE, 0.0f, 1.0f, false);
qenCvar cvarGLForcePipelineSync("gl_forcePipelineSync", "0",
                                "Syncs CPU by stalling until GPU has finished executing commands. Disable to "
                                "improve GPU performance, but may result in input lag.",
                                CVF_BOOL | CVF_ARCHIVE, 0.0f, 1.0f, false);

// ---------------------------------------------------------------------------------------
// The entry-point table.

namespace qenGL {

// The same list expands here into one null pointer per function and in EntryPoints into one table
// row per function, so variables and rows cannot drift apart. Null means "not resolved".
#define QEN_GL_DEFINE(type, name) type name = nullptr;
QEN_GL_FUNCTIONS(QEN_GL_DEFINE)
#undef QEN_GL_DEFINE

const entryPoint_t* EntryPoints(int& count) {
// The variable's own name becomes the lookup text, so it must be spelled exactly like the OpenGL
// function. The cast lets one loop fill pointers of different function types.
#define QEN_GL_ENTRY(type, name) {#name, reinterpret_cast<void**>(&name)},
  // The rows hold the addresses of the pointers, not their values, so the table can be built
  // before anything is resolved and stays valid when Init fills the slots again.
  static const entryPoint_t s_table[] = {QEN_GL_FUNCTIONS(QEN_GL_ENTRY)};
#undef QEN_GL_ENTRY
  count = static_cast<int>(sizeof(s_table) / sizeof(s_table[0]));
  return s_table;
}

namespace {

const char* ErrorName(GLenum error) {
  switch (error) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    // Codes without a case, such as GL_STACK_OVERFLOW, end up here.
    default: return "unknown GL error";
  }
}

}  // namespace

// OpenGL keeps an error until it is read and may hold several, hence the loop: each one is
// reported with the text of the call. An error left over from an earlier call is blamed on this
// one, which is why code that tolerates a failure calls DropErrors afterwards.
void CheckCall(const char* call, const char* file, unsigned line) {
  if (glGetError == nullptr) {
    return;
  }
  // A lost context answers errors forever: a bounded number of reads.
  for (int i = 0; i < 8; i++) {
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR) {
      return;
    }
    char text[512];
    std::snprintf(text, sizeof(text), "%s -> %s", call, ErrorName(error));
    qenAssertionFailed(text, file, line);
  }
}

// Discards pending errors so that the next CheckCall does not report them. The counter is tested
// first, so at most eight reads happen here too.
void DropErrors() {
  if (glGetError == nullptr) {
    return;
  }
  for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; i++) {
  }
}

}  // namespace qenGL

using namespace qenGL;

// ---------------------------------------------------------------------------------------
// Vendor answers.

bool qenRHIContextGL::VendorIsATI(const char* vendor) {
  // A case-sensitive search anywhere in the text: "ATI Technologies Inc." matches.
  return vendor != nullptr && std::strstr(vendor, "ATI Technologies") != nullptr;
}

bool qenRHIContextGL::VendorIsNVIDIA(const char* vendor) {
  // The whole text must match, in any case: "nvidia corporation" does, "NVIDIA" alone does not.
  return vendor != nullptr && strcasecmp(vendor, "NVIDIA Corporation") == 0;
}

bool qenRHIContextGL::VendorIsIntel(const char* vendor) {
  if (vendor == nullptr) {
    return false;
  }
  for (const char* name : {"INTEL", "Parallels and Intel Inc.", "Intel Open Source Technology Center", "Intel Inc.",
                           "Intel Corporation"}) {
    if (strcasecmp(vendor, name) == 0) {
      return true;
    }
  }
  // The list above compares whole texts in any case; this fallback finds the exact spelling
  // "Intel" inside a longer text.
  return std::strstr(vendor, "Intel") != nullptr;
}

bool qenRHIContextGL::VendorIsMesa(const char* vendor) {
  if (vendor == nullptr) {
    return false;
  }
  return strcasecmp(vendor, "Mesa Project") == 0 || strcasecmp(vendor, "Mesa Project (www.mesa3d.org)") == 0 ||
         std::strstr(vendor, "Mesa") != nullptr;
}

bool qenRHIContextGL::VendorIsNouveauOrVMware(const char* vendor) {
  return vendor != nullptr && (strcasecmp(vendor, "nouveau") == 0 || strcasecmp(vendor, "VMware, Inc.") == 0);
}

bool qenRHIContextGL::ParseVersion(const char* text, int& major, int& minor) {
  major = 0;
  minor = 0;
  // "4.6.0 NVIDIA" gives 4 and 6. A text such as "4" converts one number and has already written
  // major, so both are reset on failure.
  if (text == nullptr || std::sscanf(text, "%d.%d", &major, &minor) != 2) {
    major = 0;
    minor = 0;
    return false;
  }
  return true;
}

void qenRHIContextGL::BuildExtensionList(qenArray<qenStr>& out) {
  out.Clear();
  out.SetGranularity(64);
  // A core profile no longer answers GL_EXTENSIONS through glGetString, so the indexed query is
  // preferred. If the count query fails, count stays 0 and the list is empty.
  if (glGetStringi != nullptr && glGetIntegerv != nullptr) {
    GLint count = 0;
    GL(glGetIntegerv(GL_NUM_EXTENSIONS, &count));
    for (GLint i = 0; i < count; i++) {
      const GLubyte* name = nullptr;
      GL(name = glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
      out.Append(qenStr(name != nullptr ? reinterpret_cast<const char*>(name) : ""));
    }
    return;
  }
  if (glGetString == nullptr) {
    return;
  }
  // Older drivers: one text, names separated by blanks.
  const GLubyte* all = glGetString(GL_EXTENSIONS);
  // A context that refuses this query returns null and raises an error; the error is dropped and
  // the null becomes an empty text, which yields no names.
  DropErrors();
  const char* p = all != nullptr ? reinterpret_cast<const char*>(all) : "";
  while (*p != '\0') {
    while (*p == ' ') {
      p++;
    }
    const char* start = p;
    while (*p != '\0' && *p != ' ') {
      p++;
    }
    // Runs of blanks and a trailing blank add no empty names: "GL_A  GL_B " gives two entries,
    // because after the last blank p equals start.
    if (p > start) {
      qenStr name;
      name.Concat(start, static_cast<uint64_t>(p - start));
      out.Append(name);
    }
  }
}

// Compares whole names, since one extension's name can be the beginning of another's:
// GL_EXT_texture must not match GL_EXT_texture3D. The name must not be null.
bool qenRHIContextGL::HasExtension(const qenArray<qenStr>& list, const char* name) {
  for (const qenStr& entry : list) {
    if (std::strcmp(entry.c_str(), name) == 0) {
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------
// Init.

namespace {

// Gives 0 when the pointer is missing or the query fails, because a failed query leaves value
// untouched. Errors pending from earlier calls are discarded as well.
GLint ReadInteger(GLenum name) {
  GLint value = 0;
  if (glGetIntegerv != nullptr) {
    glGetIntegerv(name, &value);
    // A core context refuses some of the old limits; they read as 0.
    DropErrors();
  }
  return value;
}

// Turns a missing function or a null answer into an empty text, so Init can parse and print the
// result without further tests.
const char* GLText(GLenum name) {
  const GLubyte* text = glGetString != nullptr ? glGetString(name) : nullptr;
  return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

}  // namespace

void qenRHIContextGL::Init() {
  // Set to true only as Init's last step, so the flag stays false if the version check throws.
  m_bInitialised = false;
  m_bContextDestroyed = false;
  qenPlatformApp* app = qenPlatform::cApp;

  // Every entry point through the context's proc-address lookup: on this platform it
  // answers the OpenGL 1.1 set as well, so no library of our own is opened.
  int count = 0;
  const entryPoint_t* table = EntryPoints(count);
  for (int i = 0; i < count; i++) {
    *table[i].slot = app->GLGetProcAddress(table[i].name);
  }
  // Relies on the list's order: the first QEN_GL_NUM_CORE11_FUNCTIONS rows are reported here, the
  // rest after the driver's texts are read. A missing function only warns; the check further down
  // decides what is fatal.
  for (int i = 0; i < QEN_GL_NUM_CORE11_FUNCTIONS && i < count; i++) {
    if (*table[i].slot == nullptr) {
      app->Warning("qenRHIContextGL::Init: %s not found\n", table[i].name);
    }
  }

  // These reads must follow the lookup loop, because GLText goes through glGetString.
  m_szVendor = GLText(GL_VENDOR);
  m_szRenderer = GLText(GL_RENDERER);
  m_szVersion = GLText(GL_VERSION);
  int major = 0;
  int minor = 0;
  // The result can be ignored: an unreadable version leaves 0.0, which fails the check below.
  ParseVersion(m_szVersion.c_str(), major, minor);

  for (int i = QEN_GL_NUM_CORE11_FUNCTIONS; i < count; i++) {
    if (*table[i].slot == nullptr) {
      app->Warning("qenRHIContextGL::Init: %s not found\n", table[i].name);
    }
  }

  // 3.2 and 4.0 pass; 3.1 and 2.1 do not.
  const bool bVersionOK = major > 3 || (major == 3 && minor >= 2);
  if (glDisableVertexAttribArray == nullptr || glEnableVertexAttribArray == nullptr ||
      glBindAttribLocation == nullptr || glBindBuffer == nullptr || glBufferSubData == nullptr ||
      glBindBufferBase == nullptr || glUniformBlockBinding == nullptr || glGetUniformBlockIndex == nullptr ||
      !bVersionOK) {
    throw qenException(
        "OpenGL 3.2 is required. Missing vertex attribute array and/or uniform buffer support.\nPlease upgrade your "
        "video driver to the manufacturer's latest version.\n");
  }

  m_maxTextureSize = ReadInteger(GL_MAX_TEXTURE_SIZE);
  m_maxLimitA = ReadInteger(GL_MAX_TEXTURE_UNITS);
  m_maxLimitB = ReadInteger(GL_MAX_COLOR_ATTACHMENTS);
  app->Printf("GL_VENDOR: %s\n", m_szVendor.c_str());
  app->Printf("GL_RENDERER: %s\n", m_szRenderer.c_str());
  app->Printf("GL_VERSION: %s\n", m_szVersion.c_str());
  app->Printf("GL_MAX_TEXTURE_SIZE: %i\n", m_maxTextureSize);
  app->Printf("GL_MAX_TEXTURE_UNITS_ARB: %i\n", m_maxLimitA);
  app->Printf("GL_MAX_COLOR_ATTACHMENTS: %i\n", m_maxLimitB);
  app->Printf("GL_MAX_UNIFORM_BUFFER_BINDINGS: %i\n", ReadInteger(GL_MAX_UNIFORM_BUFFER_BINDINGS));
  app->Printf("GL_MAX_UNIFORM_BLOCK_SIZE: %i\n", ReadInteger(GL_MAX_UNIFORM_BLOCK_SIZE));
  app->Printf("GL_MAX_VERTEX_UNIFORM_BLOCKS: %i\n", ReadInteger(GL_MAX_VERTEX_UNIFORM_BLOCKS));
  app->Printf("GL_MAX_FRAGMENT_UNIFORM_BLOCKS: %i\n", ReadInteger(GL_MAX_FRAGMENT_UNIFORM_BLOCKS));
  app->Printf("GL_MAX_GEOMETRY_UNIFORM_BLOCKS: %i\n", ReadInteger(GL_MAX_GEOMETRY_UNIFORM_BLOCKS));
  app->Printf("GL_MAX_SAMPLES: %i\n", ReadInteger(GL_MAX_SAMPLES));
  app->Printf("GL_MAX_TEXTURE_BUFFER_SIZE: %i\n", ReadInteger(GL_MAX_TEXTURE_BUFFER_SIZE));
  app->Printf("GL_MAX_ARRAY_TEXTURE_LAYERS: %i\n", ReadInteger(GL_MAX_ARRAY_TEXTURE_LAYERS));

  qenArray<qenStr> extensions;
  BuildExtensionList(extensions);
  m_bVertexArrayObjects = true;

  // Both query flags rest on these eight pointers alone; no extension name is consulted.
  const bool bQueries = glGenQueries != nullptr && glDeleteQueries != nullptr && glIsQuery != nullptr &&
                        glBeginQuery != nullptr && glEndQuery != nullptr && glGetQueryiv != nullptr &&
                        glGetQueryObjectiv != nullptr && glGetQueryObjectuiv != nullptr;
  m_bOcclusionQueries = bQueries;
  m_bTimerQueries = bQueries;
  m_bNVXMemoryInfo = HasExtension(extensions, "GL_NVX_gpu_memory_info");
  m_bATIMemoryInfo = HasExtension(extensions, "GL_ATI_meminfo");
  // The GPU-association probe is a WGL interface; without it the flag stays clear.

  m_bAnisotropicFiltering = HasExtension(extensions, "GL_EXT_texture_filter_anisotropic");
  // Stays 0 when the extension is absent.
  m_maxAnisotropy = 0.0f;
  if (m_bAnisotropicFiltering && glGetFloatv != nullptr) {
    GL(glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &m_maxAnisotropy));
  }

  // Uniform buffers are core since OpenGL 3.1, so support is assumed after the version check. The
  // following steps can only take it away: a compatibility profile without the extension, a first
  // start on another vendor's driver, or the cvar.
  m_bUniformBuffers = true;
  if ((ReadInteger(GL_CONTEXT_PROFILE_MASK) & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) != 0) {
    m_bUniformBuffers = HasExtension(extensions, "GL_ARB_uniform_buffer_object");
  }
  // First start on a driver other than NVIDIA's: emulate them, and keep that choice.
  if (!qen::EngineServices().configFileExists("qenengine.cfg") && !VendorIsNVIDIA(m_szVendor.c_str())) {
    cvarGLUseUniformBuffers.Set("0");
    m_bUniformBuffers = false;
  }
  if (!cvarGLUseUniformBuffers.GetBool()) {
    m_bUniformBuffers = false;
  }

  // Either sign is enough, as a driver may supply the function as part of a later core version.
  m_bBaseInstance = HasExtension(extensions, "GL_ARB_base_instance") || glDrawElementsInstancedBaseInstance != nullptr;
  // Needs the extension, all six entry points and the cvar; since the cvar defaults to "0", this
  // is off unless requested.
  m_bBindlessTextures = HasExtension(extensions, "GL_NV_bindless_texture") && glGetTextureHandleNV != nullptr &&
                        glGetTextureSamplerHandleNV != nullptr && glMakeTextureHandleResidentNV != nullptr &&
                        glUniformHandleui64NV != nullptr && glMakeTextureHandleNonResidentNV != nullptr &&
                        glProgramUniformHandleui64NV != nullptr && cvarGLUseBindlessTextures.GetBool();
  m_bBlitFramebuffer = glBlitFramebuffer != nullptr;

  // These lines print the flags as decided above, not the raw extension list: uniform buffers show
  // 0 when the cvar turned them off.
  app->Printf("GL_ARB_timer_query = %i\n", m_bTimerQueries ? 1 : 0);
  app->Printf("GL_ARB_uniform_buffer_object = %i\n", m_bUniformBuffers ? 1 : 0);
  app->Printf("GL_ARB_occlusion_query = %i\n", m_bOcclusionQueries ? 1 : 0);
  app->Printf("GL_NVX_gpu_memory_info = %i\n", m_bNVXMemoryInfo ? 1 : 0);
  app->Printf("GL_ATI_meminfo = %i\n", m_bATIMemoryInfo ? 1 : 0);
  app->Printf("GL_ARB_base_instance = %i\n", m_bBaseInstance ? 1 : 0);
  app->Printf("GL_NV_bindless_texture = %i\n", m_bBindlessTextures ? 1 : 0);

  ExecDefaultGPUConfig();

  app->Printf("OpenGL Initialized\n");
  const char* title = app->GetWindowTitle();
  qenStr newTitle(title != nullptr ? title : "");
  newTitle += " (OpenGL)";
  app->SetWindowTitle(newTitle.c_str());

  m_bInitialised = true;
}

// Both extensions report kilobytes, so values are scaled to bytes. The cast comes before the
// multiplication: 8388608 KB becomes 8589934592, which would not fit in 32 bits. With neither
// extension the counts stay as value-initialised.
uint64_t qenRHIContextGL::GetVideoMemoryInfo(rhiVideoMemoryInfo_t& out) {
  out = rhiVideoMemoryInfo_t{};
  if (m_bNVXMemoryInfo) {
    out.dedicated = static_cast<uint64_t>(ReadInteger(GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX)) * 1024u;
    out.total = static_cast<uint64_t>(ReadInteger(GL_GPU_MEMORY_INFO_TOTAL_AVAILABLE_MEMORY_NVX)) * 1024u;
    out.available = static_cast<uint64_t>(ReadInteger(GL_GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX)) * 1024u;
  } else if (m_bATIMemoryInfo && glGetIntegerv != nullptr) {
    // This query writes four integers, so ReadInteger, with room for one, cannot serve. The first
    // is the pool's total free memory; dedicated is not filled on this path.
    GLint values[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_TEXTURE_FREE_MEMORY_ATI, values);
    DropErrors();
    out.available = static_cast<uint64_t>(values[0]) * 1024u;
  }
  return out.dedicated;
}

// ---------------------------------------------------------------------------------------
// Console command, singletons and the adapter.

namespace {

void ListOpenGLExtensions_f() {
  // Queried afresh, because Init's list is a local that is gone once it returns.
  qenArray<qenStr> extensions;
  qenRHIContextGL::BuildExtensionList(extensions);
  qenPlatformApp* app = qenPlatform::cApp;
  app->ColorPrintf(COLOR_GREEN, "Supported OpenGL extensions:\n");
  app->ColorPrintf(COLOR_GREEN, "------------------------------------------------------\n");
  for (const qenStr& name : extensions) {
    app->ColorPrintf(COLOR_CYAN, "%s\n", name.c_str());
  }
}

}  // namespace

QEN_COMMAND(listopenglextensions, ListOpenGLExtensions_f);

namespace qenRHIOpenGL {

// Never destroyed: at exit the OpenGL context is gone and its objects with it.
qenRHIContextGL& Context() {
  // Built on the first call, so the order of static initialisation across files does not matter.
  // The address then stays the same, which lets Factory store it in a global.
  static qenNeverDestroyed<qenRHIContextGL> s_context;
  return s_context.object;
}

qenRHIShaderManagerGL& Shaders() {
  static qenNeverDestroyed<qenRHIShaderManagerGL> s_shaders;
  return s_shaders.object;
}

qenRHIStateGL& State() {
  static qenNeverDestroyed<qenRHIStateGL> s_state;
  return s_state.object;
}

// Calling this again stores the same addresses. It does not run the context's Init, which needs a
// current context.
void Factory() {
  qenRHI::cCtx = &Context();
  qenRHI::cShaders = &Shaders();
  qenRHI::cState = &State();
}

}  // namespace qenRHIOpenGL

// Passes the function rather than the objects, so the singletons need not exist during static
// initialisation.
static qenRHIAdapter s_openGLAdapter(qenRHIOpenGL::Factory, "opengl");
