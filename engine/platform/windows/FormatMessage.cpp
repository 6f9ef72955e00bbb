/*
 * Turns a result code into a line of English text by scanning a constant table, with a hexadecimal
 * fallback for codes the table lacks. Nothing is kept between calls.
 */
#include "engine/platform/windows/FormatMessage.h"

#include <cstdio>
#include <cstring>

namespace {

struct messageText_t {
  uint32_t code;
  const char* text;
};

const messageText_t kMessages[] = {
    {0x00000000u, "The operation completed successfully."},
    {0x00000001u, "The operation is not finished yet."},
    {0x80004001u, "Not implemented."},
    {0x80004002u, "No such interface supported."},
    {0x80004005u, "Unspecified error."},
    {0x8007000Eu, "Not enough memory resources are available to complete this operation."},
    {0x80070057u, "The parameter is incorrect."},
    {0x887A0001u, "The application made a call that is invalid."},
    {0x887A0002u, "The object was not found."},
    {0x887A0004u, "Direct3D 11 hardware device not available"},
    {0x887A0005u, "The graphics device has been removed."},
    {0x887A0006u, "The graphics device stopped responding."},
    {0x887A0007u, "The graphics device was reset."},
    {0x887A0020u, "The graphics driver met an internal error."},
};

}  // namespace

uint32_t FormatMessageA(uint32_t flags, const void* /*source*/, uint32_t messageId, uint32_t /*languageId*/,
                        char* buffer, uint32_t size, va_list* /*arguments*/) {
  // On this exit the buffer is left untouched, so a caller has to check for 0 before reading it.
  if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || buffer == nullptr || size == 0) {
    return 0;
  }
  for (const messageText_t& message : kMessages) {
    if (message.code == messageId) {
      // snprintf returns the length before cutting, so the count is taken from the buffer instead:
      // with size 8, "Not implemented." becomes "Not imp" and 7 is returned.
      std::snprintf(buffer, size, "%s", message.text);
      return static_cast<uint32_t>(std::strlen(buffer));
    }
  }
  // An unlisted code still succeeds: 0x80070005 gives 24 characters.
  std::snprintf(buffer, size, "Unknown error 0x%08X", messageId);
  return static_cast<uint32_t>(std::strlen(buffer));
}
