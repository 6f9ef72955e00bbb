/*
 * Splits path text into volume, directory list, name and extension, and joins them again. Both Set
 * overloads pass the text through SplitPath, which first has SplitVolume take off the volume, and
 * then give the directory part to SetDirectories, which also decides whether the path is relative.
 * ToString and GetFullPath rebuild text from those members, so separators come out uniform in the
 * directory part. A volume is stored bare, such as "C" or "server", and VolumeToString puts its
 * punctuation back.
 */
#include "engine/common/FilePath.h"

#include "engine/common/Assert.h"

namespace {

constexpr const char* VOLUME_GUID_PREFIX = "\\\\?\\Volume{";
constexpr const char* LONG_PATH_PREFIX = "\\\\?\\";
// Index of the separator after the closing brace: 11 bytes of prefix, 36 of GUID and the brace
// fill indexes 0 to 47.
constexpr uint64_t VOLUME_GUID_SEPARATOR = 48;

inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

int64_t FindFirst(const qenStr& text, char c) {
  const char* s = text.c_str();
  for (uint64_t i = 0; i < text.Length(); i++) {
    if (s[i] == c) {
      return int64_t(i);
    }
  }
  return -1;
}

int64_t FindFirstSeparator(const qenStr& text) {
  const char* s = text.c_str();
  for (uint64_t i = 0; i < text.Length(); i++) {
    if (IsSeparator(s[i])) {
      return int64_t(i);
    }
  }
  return -1;
}

}  // namespace

// --- Text helpers --------------------------------------------------------------------------

bool qenFilePath::IsVolumeGUIDPath(const qenStr& text) {
  if (text.Length() < VOLUME_GUID_SEPARATOR + 1) {
    return false;
  }
  const qenStr prefix(VOLUME_GUID_PREFIX);
  for (uint64_t i = 0; i < prefix.Length(); i++) {
    if (text[i] != prefix[i]) {
      return false;
    }
  }
  return text[VOLUME_GUID_SEPARATOR] == '\\';
}

// Reads three bytes without checking the length, so callers test it first.
bool qenFilePath::IsUNCPath(const qenStr& text) {
  return IsSeparator(text[0]) && IsSeparator(text[1]) && !IsSeparator(text[2]);
}

// Rewrites GUID and UNC forms into the drive form "name:\rest", so that a single cut at the first
// colon serves all three. "\\server\share\x" becomes "server:\share\x", giving volume "server" and
// rest "\share\x". The inserted backslash keeps the rest rooted, since the original separator was
// overwritten by the colon.
void qenFilePath::SplitVolume(const qenStr& text, qenStr& volume, qenStr& rest) {
  qenStr work(text);
  bool driveSplit = false;
  if (IsVolumeGUIDPath(work)) {
    work[VOLUME_GUID_SEPARATOR] = ':';
    work.Insert("\\", int64_t(VOLUME_GUID_SEPARATOR) + 1);
    // Drops the leading "\\?\" last, because the two edits above use indexes counted with it in
    // place.
    work.Erase(0, 4);
    driveSplit = true;
  } else if (work.Length() > 3 && IsUNCPath(work)) {
    work.Erase(0, 2);
    const int64_t separator = FindFirstSeparator(work);
    if (separator >= 0) {
      work[uint64_t(separator)] = ':';
      work.Insert("\\", separator + 1);
    }
    driveSplit = true;
  } else {
    const int64_t colon = FindFirst(work, ':');
    const char first = work.IsEmpty() ? 0 : work[0];
    // A colon counts as a drive mark only directly after one ASCII letter, so "1:\x" stays whole
    // and gets no volume.
    driveSplit = colon == 1 && ((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'));
  }
  if (driveSplit) {
    const int64_t colon = FindFirst(work, ':');
    if (colon > 0) {
      volume = work.Left(colon);
      rest = work.Substr(colon + 1);
      return;
    }
  }
  volume = "";
  rest = work;
}

void qenFilePath::SplitPath(const qenStr& text, qenStr& volume, qenStr& directory, qenStr& name, qenStr& extension,
                            bool& hasExtension) {
  qenStr rest;
  SplitVolume(text, volume, rest);
  const char* s = rest.c_str();
  int64_t lastDot = -1;
  int64_t lastSeparator = -1;
  for (uint64_t i = 0; i < rest.Length(); i++) {
    if (s[i] == '.') {
      lastDot = int64_t(i);
    } else if (IsSeparator(s[i])) {
      lastSeparator = int64_t(i);
    }
  }
  // The last dot starts an extension only inside the file name and not as its first byte:
  // "b.tar.gz" gives "b.tar" and "gz", while ".profile", "a\.cfg" and "a.b\c" have none. Testing
  // lastDot > 0 first also keeps the index below from going negative.
  hasExtension = lastDot > 0 && !IsSeparator(s[lastDot - 1]) && lastSeparator < lastDot;
  if (lastSeparator < 0) {
    directory = "";
  } else if (lastSeparator == 0) {
    // Keeps the lone separator of "\x.txt"; an empty directory part would make the path relative.
    directory = rest.Left(1);
  } else {
    directory = rest.Left(lastSeparator);
  }
  const int64_t nameStart = lastSeparator + 1;
  const int64_t nameEnd = hasExtension ? lastDot : int64_t(rest.Length());
  name = rest.Substr(nameStart, nameEnd - nameStart);
  extension = hasExtension ? rest.Substr(lastDot + 1) : qenStr();
}

qenStr qenFilePath::VolumeToString(const qenStr& volume) {
  if (volume.IsEmpty()) {
    return qenStr();
  }
  if (volume.Length() == 1) {
    return volume + ":";
  }
  // SplitVolume removed the prefix and the closing separator, so both are put back for the test: 4
  // + 44 + 1 bytes reach the required 49.
  if (IsVolumeGUIDPath(qenStr(LONG_PATH_PREFIX) + volume + "\\")) {
    return qenStr(LONG_PATH_PREFIX) + volume;
  }
  return qenStr("\\\\") + volume;
}

// --- qenFilePath ---------------------------------------------------------------------------

qenFilePath::qenFilePath() = default;

qenFilePath::qenFilePath(const qenStr& path) { Set(path); }

qenFilePath::qenFilePath(const qenStr& directory, const qenStr& fileName) { Set(directory, fileName); }

qenFilePath::~qenFilePath() = default;

void qenFilePath::Clear() {
  m_directories.Clear();
  m_volume = "";
  m_name = "";
  m_extension = "";
  m_bHasExtension = false;
  m_bRelative = true;
}

void qenFilePath::SetDirectories(const qenStr& directoryPart) {
  m_directories.Clear();
  if (directoryPart.IsEmpty()) {
    m_bRelative = true;
    return;
  }
  qenStr volume;
  qenStr rest;
  SplitVolume(directoryPart, volume, rest);
  if (!volume.IsEmpty()) {
    m_bRelative = false;
    m_volume = volume;
  }
  if (!rest.IsEmpty()) {
    m_bRelative = !IsSeparator(rest[0]);
    rest.Split(m_directories, "\\/");
    // Text such as "\" also yields no components, but it means the root and must not become a
    // directory.
    if (m_directories.IsEmpty() && FindFirstSeparator(rest) < 0) {
      // A single component without any separator ('saves' in 'saves\x.sav') is still a
      // directory; a split alone would drop it.
      m_directories.Append(rest);
    }
  }
}

void qenFilePath::Set(const qenStr& path) {
  qenStr volume, directory, name, extension;
  bool hasExtension = false;
  SplitPath(path, volume, directory, name, extension, hasExtension);
  // With the volume gone, a doubled separator would look like a server name: "C:\\temp\a\x.txt"
  // leaves "\\temp\a", and SetDirectories would take "temp" as a volume. One separator is removed
  // to prevent that.
  if (directory.Length() > 3 && IsUNCPath(directory)) {
    directory.Erase(0, 1);
  }
  SetDirectories(directory);
  // Assigned after SetDirectories, which may store a volume of its own.
  m_volume = volume;
  m_extension = extension;
  m_name = name;
  m_bHasExtension = hasExtension;
}

void qenFilePath::Set(const qenStr& directory, const qenStr& fileName) {
  qenStr folder(directory);
  // The closing separator makes SplitPath treat the last component as a directory; otherwise
  // "C:\data.v1" would be split into name "data" and extension "v1". An empty folder is left
  // alone, as a separator would turn it into the root.
  if (!folder.IsEmpty() && !IsSeparator(folder[folder.Length() - 1])) {
    folder += "\\";
  }
  qenStr voltmp, pathtmp, nametmp, exttmp;
  bool hasExtension = false;
  SplitPath(fileName, voltmp, pathtmp, nametmp, exttmp, hasExtension);
  QEN_ASSERT(voltmp.IsEmpty() && pathtmp.IsEmpty());
  // Saved now because the second SplitPath reuses both temporaries.
  const qenStr fileNamePart = nametmp;
  const qenStr fileExtension = exttmp;

  qenStr volume, folderPart;
  bool folderHasExtension = false;
  SplitPath(folder, volume, folderPart, nametmp, exttmp, folderHasExtension);
  QEN_ASSERT(nametmp.IsEmpty() && exttmp.IsEmpty());
  if (folderPart.Length() > 3 && IsUNCPath(folderPart)) {
    folderPart.Erase(0, 1);
  }
  SetDirectories(folderPart);
  m_volume = volume;
  m_name = fileNamePart;
  m_extension = fileExtension;
  m_bHasExtension = hasExtension;
}

qenStr qenFilePath::ToString(uint32_t flags) const {
  qenStr out;
  if (flags & WITH_VOLUME) {
    out = VolumeToString(m_volume);
  }
  const char* separator = ((flags & SLASH) && !(flags & BACKSLASH)) ? "/" : "\\";
  // This one separator marks a rooted path, so a root without directories gives "C:\" and not a
  // doubled separator, even with the trailing flag. A relative path without directories adds
  // nothing, which leaves a bare file name bare.
  if (!m_bRelative) {
    out += separator;
  }
  const uint32_t count = m_directories.Length();
  for (uint32_t i = 0; i < count; i++) {
    out += m_directories[i];
    if (i + 1 < count || (flags & WITH_TRAILING_SEPARATOR)) {
      out += separator;
    }
  }
  return out;
}

qenStr qenFilePath::GetFileName() const {
  // Tests the flag and not the extension text, so "file." with its empty extension keeps the dot.
  if (m_bHasExtension) {
    return m_name + "." + m_extension;
  }
  return m_name;
}

qenStr qenFilePath::GetFullPath() const { return ToString(WITH_VOLUME | WITH_TRAILING_SEPARATOR) + GetFileName(); }
