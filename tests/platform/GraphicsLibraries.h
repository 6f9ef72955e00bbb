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

inline void PinGraphicsLibraries() {
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* user) -> int {
        const char* name = info->dlpi_name;
        for (const char* part : {"EGL", "GL", "mesa", "dri", "gallium", "LLVM", "glapi"}) {
          if (name && name[0] && std::strstr(name, part)) {
            static_cast<std::vector<std::string>*>(user)->emplace_back(name);
            break;
          }
        }
        return 0;
      },
      &names);
  for (const std::string& name : names) {
    dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
}

}  // namespace qenTest
