#pragma once
// Demos: a recording of what a network client would receive. While recording, the game
// writes its command messages and world frames as records; on playback it reads them
// back and feeds them to the code that would read them from the network. The game
// decides which records go in and in which order; this is the file format.
//
// A demo file is a plain sequence of records, no header:
//   raw length     variable-length integer; 0 is an empty record and nothing follows
//   stored length  variable-length integer: the zlib stream's length, or 0 when the data
//                  follows uncompressed
//   data           stored length bytes, or raw length bytes when stored length is 0
//
// Files live in "demos" under the per-user folder. Names from outside are confined to
// that folder: a name with a separator, "..", or an absolute path is refused.
//
// Threading: the game thread only.

#include <cstdint>
#include <memory>

#include "engine/common/Str.h"

class qenCvar;
class qenFileHandle;
class qenStatGroup;
class qenStatMemoryCounter;
class qenStatSimpleCounter;

extern qenCvar cvarDemCompress;
extern qenCvar cvarDemRecord;

class qenNetDemo {
 public:
  // The largest record a file may hold; a longer one is damage.
  static constexpr uint64_t MAX_RECORD = 16 * 1024 * 1024;

  qenNetDemo();
  ~qenNetDemo();
  qenNetDemo(const qenNetDemo&) = delete;
  qenNetDemo& operator=(const qenNetDemo&) = delete;

  // Starts a recording named after name with its extension replaced by ".qdem", or
  // "TempDemo" for a null or empty name. A recording in progress is closed first.
  // Failures warn and leave the recorder idle.
  void RecordNewDemo(const char* name);
  // Opens name (unchanged, extension included) in the demos folder for playback.
  void OpenDemo(const char* name);
  // Appends one record while recording; nothing otherwise.
  void WriteRecord(const void* data, uint64_t length);
  // The next record while playing: its length, with out pointing at its bytes (valid
  // until the next call). 0 for an empty record, and at the end of the file, which
  // closes it. A damaged record stops playback with a warning and gives 0.
  uint64_t ReadRecord(const uint8_t*& out);
  // Ends a recording or a playback.
  void StopRecording();
  void StopPlayback();

  bool IsRecording() const { return m_bRecording; }
  bool IsPlaying() const { return m_bPlaying; }
  // Raises a flag without a file (tests of the code that reads the flags; nothing is
  // written or read then), or drops it, closing its file.
  void SetRecordingFlag(bool on);
  void SetPlayingFlag(bool on);
  // The length of the file being recorded so far (0 when idle).
  uint64_t GetRecordedLength() const;

  // The per-user folder joined with "demos".
  static qenStr GetDemoFolder();

  // The statistics group "Network Demo Status" with "Byte Count" and "Frame Count",
  // which the game advances; both are zeroed when a recording or playback starts.
  static qenStatGroup* StatGroup();
  static qenStatMemoryCounter& ByteCount();
  static qenStatSimpleCounter& FrameCount();

 private:
  // A name usable inside the demos folder, else a warning from method.
  static bool CheckName(const char* name, const char* method);
  bool WriteVarint(uint64_t value);
  // One variable-length integer from the file; false at the end or on damage.
  bool ReadVarint(uint64_t& value);
  // Closes playback with the damaged-record warning.
  uint64_t Damaged();
  static void ResetStats();

  std::unique_ptr<qenFileHandle> m_pRead;
  std::unique_ptr<qenFileHandle> m_pWrite;
  bool m_bRecording = false;
  bool m_bPlaying = false;
  std::unique_ptr<uint8_t[]> m_pScratch;
  uint64_t m_scratchCapacity = 0;
  std::unique_ptr<uint8_t[]> m_pReadBuffer;
  uint64_t m_readCapacity = 0;
  uint64_t m_readOffset = 0;
  uint64_t m_readSize = 0;
  qenStr m_playPath;
};
