#pragma once
// The script library as the engine includes it. Debian builds the library inside the
// namespace AngelScript, so every file that includes the library's header must see
// AS_USE_NAMESPACE first: include this header instead of <angelscript.h>.

#ifndef AS_USE_NAMESPACE
#define AS_USE_NAMESPACE
#endif
#include <angelscript.h>
