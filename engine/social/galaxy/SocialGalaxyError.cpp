/*
 * Helpers for the SDK wrappers' log lines, plus a length function that cuts text without splitting
 * a UTF-8 character.
 */
#include "engine/social/galaxy/SocialGalaxyError.h"

#include <cstring>

const char* GalaxyErrorTypeText(int type) {
  switch (type) {
    case galaxy::api::IError::UNAUTHORIZED_ACCESS:
      return "Unauthorized access";
    case galaxy::api::IError::INVALID_ARGUMENT:
      return "Invalid argument";
    case galaxy::api::IError::INVALID_STATE:
      return "Invalid state";
    case galaxy::api::IError::RUNTIME_ERROR:
      return "Runtime error";
    default:
      return "Unknown";
  }
}

// Splits at forward slashes only; the result points into the argument.
const char* GalaxySourceName(const char* file) {
  const char* slash = std::strrchr(file, '/');
  return slash ? slash + 1 : file;
}

void ReportGalaxyError(const galaxy::api::IError& error, const char* file, int line) {
  SocialLog("GOG Galaxy exception caught at %s:%d (%s): %s\n", GalaxySourceName(file), line, error.GetName(),
            GalaxyErrorTypeText(error.GetType()));
}

// For the bytes 61 C3 A9 and a limit of 2, text[2] is a continuation byte and text[1] a lead byte,
// so the result is 1.
uint64_t GalaxyCutLength(const char* text, uint64_t maxBytes) {
  uint64_t length = std::strlen(text);
  if (length <= maxBytes) {
    return length;
  }
  // The text is longer than maxBytes here, so text[cut] is readable.
  uint64_t cut = maxBytes;
  // Step back over continuation bytes (10xxxxxx) so the cut falls before a lead byte.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
    cut--;
  }
  return cut;
}
