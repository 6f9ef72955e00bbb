#pragma once
// Registry reads from a small store of our own. The local machine's keys live in one
// text file, by default "/etc/skarnex/registry.ini" (the environment variable
// QEN_REGISTRY_FILE names another). It holds sections of values:
//
//   [64\Software\LunarG\VulkanSDK]     ; a key in the 64-bit view
//   VK_SDK_PATHs=/opt/vulkan/1.3
//   [Software\LunarG\VulkanSDK]        ; the same key in the default view
//   VK_SDK_PATHs=/usr
//
// Key paths use '\' (a '/' is read as '\'); key and value names match ignoring case,
// as the operating system's registry does. The value is the rest of the line after the
// first '='. Lines starting with ';' or '#' are comments. The file is read on every
// call, so changes show at once; values set in memory (tests, tools) are looked at
// first.

#include "engine/common/Str.h"

enum class qenRegistryView { VIEW_64, VIEW_DEFAULT };

// Looks up "Software\<company>\<product>" in the 64-bit view, then the default view;
// puts the first non-empty value into out and answers true, false when neither has one.
bool ReadRegistryString(const char* company, const char* product, const char* valueName, qenStr& out);

namespace qenRegistry {
// The store file; null or "" restores the default.
void SetStoreFile(const char* path);
qenStr GetStoreFile();
// Values held in memory, looked at before the file. keyPath as in the file ("Software\\A\\B").
void SetValue(qenRegistryView view, const char* keyPath, const char* valueName, const char* value);
void ClearValues();
// One view's value: true and out set when present.
bool QueryValue(qenRegistryView view, const char* keyPath, const char* valueName, qenStr& out);
}  // namespace qenRegistry
