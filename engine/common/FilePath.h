#pragma once
// qenFilePath takes a path apart into volume, directories, file name and extension and
// puts it together again with a chosen separator. It understands drive letters
// ('C:\dir'), UNC server names ('\\server\share') and volume GUID paths
// ('\\?\Volume{...}\'). Both '\' and '/' separate; nothing touches the file system.
//
// Directory components are the pieces between separators (runs of separators count
// once); a relative directory part of a single component ('saves' in 'saves\x.sav') is
// kept as one directory.
//
// A path belongs to one thread at a time.

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/common/Str.h"

class qenFilePath {
 public:
  // ToString flags.
  static constexpr uint32_t WITH_VOLUME = 1;             // start with the volume text
  static constexpr uint32_t WITH_TRAILING_SEPARATOR = 2; // a separator after the last directory
  static constexpr uint32_t BACKSLASH = 4;               // '\' even when SLASH is set
  static constexpr uint32_t SLASH = 8;                   // '/' as separator (else '\')

  static constexpr uint32_t DIRECTORY_GRANULARITY = 64;

  qenFilePath();
  explicit qenFilePath(const qenStr& path);
  qenFilePath(const qenStr& directory, const qenStr& fileName);
  ~qenFilePath();

  qenFilePath(const qenFilePath&) = default;
  qenFilePath& operator=(const qenFilePath&) = default;

  // Takes a whole path apart.
  void Set(const qenStr& path);
  // Joins a directory and a bare file name (the name must hold no volume or directory;
  // asserted).
  void Set(const qenStr& directory, const qenStr& fileName);

  // The volume and directories as text (never the name). Flags are the constants above.
  qenStr ToString(uint32_t flags) const;
  // Name, followed by "." and the extension when the path has an extension dot.
  qenStr GetFileName() const;
  // ToString(WITH_VOLUME | WITH_TRAILING_SEPARATOR) followed by GetFileName.
  qenStr GetFullPath() const;
  void Clear();

  const qenStr& GetVolume() const { return m_volume; }
  const qenStr& GetName() const { return m_name; }
  const qenStr& GetExtension() const { return m_extension; }
  const qenArray<qenStr>& GetDirectories() const { return m_directories; }
  bool HasExtension() const { return m_bHasExtension; }
  bool IsRelative() const { return m_bRelative; }

  // "" for an empty volume, "C:" for a drive letter, "\\?\Volume{...}" for a volume GUID,
  // otherwise "\\server".
  static qenStr VolumeToString(const qenStr& volume);

  // Text helpers of the path code; only '\' and '/' are separators.
  // At least 49 bytes, beginning with "\\?\Volume{" and with '\' at index 48.
  static bool IsVolumeGUIDPath(const qenStr& text);
  // Bytes 0 and 1 are separators and byte 2 is not (the text must be 3 bytes or longer;
  // asserted).
  static bool IsUNCPath(const qenStr& text);
  // Splits off a drive letter, UNC server or volume GUID name; rest is the remaining text
  // (the whole text when there is no volume).
  static void SplitVolume(const qenStr& text, qenStr& volume, qenStr& rest);
  // Volume, directory part, name, extension and whether a dot starts an extension.
  static void SplitPath(const qenStr& text, qenStr& volume, qenStr& directory, qenStr& name, qenStr& extension,
                        bool& hasExtension);

 private:
  void SetDirectories(const qenStr& directoryPart);

  qenStr m_volume;
  qenStr m_name;
  qenStr m_extension;
  qenArray<qenStr> m_directories{DIRECTORY_GRANULARITY};
  bool m_bHasExtension = false;
  bool m_bRelative = true;
};
