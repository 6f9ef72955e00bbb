#pragma once
// SDL unloads the OpenGL driver libraries when their last window goes; memory the driver
// keeps for the process then shows up as leaks from an unknown module, which no
// suppression can name. Pinning the loaded driver libraries keeps their names, so the
// leak suppressions for them apply.

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

namespace qenTest {

// With `everything`, every loaded library is pinned: the drivers also open helper
// libraries of their own (xcb, drm ...) with a context and may close them with it.
inline void PinGraphicsLibraries(bool everything = false) {
  struct found_t {
    bool everything;
    std::vector<std::string> names;
  } found{everything, {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* user) -> int {
        found_t& f = *static_cast<found_t*>(user);
        const char* name = info->dlpi_name;
        if (!name || !name[0]) {
          return 0;
        }
        for (const char* part : {"EGL", "GL", "mesa", "dri", "gallium", "LLVM", "glapi", "vulkan_lvp"}) {
          if (f.everything || std::strstr(name, part)) {
            f.names.emplace_back(name);
            break;
          }
        }
        return 0;
      },
      &found);
  for (const std::string& name : found.names) {
    dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
}

// Loads and pins one driver library before anything uses it: for a test whose call loads
// and unloads the driver within itself (a start that fails half-way), leaving no moment
// to pin it afterwards. A library the machine lacks is passed over.
inline void PinLibraryAhead(const char* name) { dlopen(name, RTLD_NOW | RTLD_NODELETE); }

}  // namespace qenTest
