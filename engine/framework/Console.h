#pragma once
// The in-game console: the engine's text window. Every printed line goes into its
// 1024-line scroll-back ring; when open (the key left of 1, whatever the layout), the
// user edits an input line, completes names with Tab, walks a 16-command history kept in
// "consoleHistory.txt" in the per-user folder, and runs command strings. When closed it
// can overlay the last lines and a frame-rate counter on the game.
//
// Threading: Print and AddLine may be called from any thread and are not locked (a line
// drawn while being written may show half-written; each slot stays terminated). Input,
// Draw and the history belong to the main thread; Tick runs on the game thread and only
// touches the caret fields.

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/common/Color.h"
#include "engine/common/Str.h"

struct qenInputEvent_t;
class qenFont;

class qenInteractiveTextBufferBase {
 public:
  virtual ~qenInteractiveTextBufferBase() = default;
};

// LINES scroll-back lines, caret BLINK interval, LINE_SIZE bytes per stored line
// (terminator included), INPUT_SIZE the typed-input limit (terminator included).
template <int32_t LINES, int32_t BLINK, int32_t LINE_SIZE, int32_t INPUT_SIZE>
class qenInteractiveTextBuffer : public qenInteractiveTextBufferBase {
 public:
  static constexpr int32_t NUM_LINES = LINES;
  static constexpr int32_t BLINK_INTERVAL = BLINK;
  static constexpr int32_t MAX_LINE_CHARS = LINE_SIZE - 1;
  static constexpr int32_t MAX_INPUT_CHARS = INPUT_SIZE - 1;
  static constexpr int32_t STATE_OPEN = 0;
  static constexpr int32_t STATE_CLOSED = 1;

  qenInteractiveTextBuffer() = default;
  ~qenInteractiveTextBuffer() override = default;

  // Loads the font and fills the shift table.
  virtual void Init();
  // The character each key types with Shift on a US keyboard.
  void InitShiftTable();
  // Empties every line (colours white), the counters and the input line.
  virtual void Clear();
  // Splits at newlines and at MAX_LINE_CHARS characters; any thread.
  virtual void Print(const qenColor_t& color, const char* text);
  // True when the console took the event.
  virtual bool ProcessInput(const qenInputEvent_t& event);
  virtual void Tick();
  virtual void Draw() {}
  virtual void Complete() {}
  virtual void ResetHistoryCursor() {}
  virtual void Reserved() {}
  virtual void AddLine(const qenColor_t& color, const char* text);
  virtual void HandleKey(int32_t key);
  virtual void Execute() {}
  virtual void Paste();

  // Queries (tests and drawing).
  bool IsOpen() const { return m_state == STATE_OPEN; }
  int32_t GetLineCount() const { return m_lineCount; }
  int32_t GetNextLine() const { return m_nextLine; }
  int32_t GetScrollOffset() const { return m_scrollOffset; }
  // The n-th newest line (0: the newest), or null past the line count.
  const char* GetRecentLine(int32_t n) const;
  const qenColor_t* GetRecentLineColor(int32_t n) const;
  const qenStr& GetInputLine() const { return m_input; }
  uint64_t GetCursor() const { return m_cursor; }
  bool IsCaretVisible() const { return m_bCaretVisible; }
  uint8_t GetShifted(uint8_t c) const { return m_shiftTable[c]; }
  qenFont* GetFont() const { return m_pFont; }
  // The fonts go with the renderer at shutdown.
  void DropFont() { m_pFont = nullptr; }

 protected:
  int32_t RingIndexOfRecent(int32_t n) const;
  void InsertAtCursor(const char* text, uint64_t length);

  char m_lines[LINES][LINE_SIZE] = {};
  int32_t m_scrollOffset = 0;
  int32_t m_lineCount = 0;
  int32_t m_nextLine = 0;
  qenColor_t m_lineColors[LINES] = {};
  qenStr m_input;
  uint64_t m_cursor = 0;
  bool m_bShiftHeld = false;
  bool m_bCapsLockOn = false;
  bool m_bIgnoreText = true;
  int32_t m_state = STATE_CLOSED;
  int32_t m_nextBlink = 0;
  bool m_bCaretVisible = true;
  qenFont* m_pFont = nullptr;
  uint8_t m_shiftTable[256] = {};
};

class qenConsole : public qenInteractiveTextBuffer<1024, 350, 512, 512> {
 public:
  using Base = qenInteractiveTextBuffer<1024, 350, 512, 512>;
  static constexpr int32_t HISTORY_SIZE = 16;
  static constexpr const char* HISTORY_FILE = "consoleHistory.txt";

  qenConsole();
  ~qenConsole() override;

  void Init() override;
  void Draw() override;
  void Complete() override;
  void ResetHistoryCursor() override { m_historyCursor = 0; }
  void AddLine(const qenColor_t& color, const char* text) override;
  void HandleKey(int32_t key) override;
  void Execute() override;

  void LoadConsoleHistoryFile();
  void SaveHistoryBufferToFile();
  // The full path of the history file in the per-user folder.
  static qenStr HistoryFilePath();

  // "Qen Engine 3.8 (Tollan)" and "Skarn EX 1.9.10".
  static qenStr EngineVersionLine();
  static qenStr GameVersionLine();

  // The panel: 12 vertices of 24 bytes (x, y, z, u, v floats, RGBA bytes) for a window
  // of width x height, and its 18 indices.
  struct panelVertex_t {
    float x, y, z, u, v;
    uint8_t color[4];
  };
  static void BuildPanelVertices(int32_t width, int32_t height, panelVertex_t (&out)[12]);
  static void BuildPanelIndices(uint16_t (&out)[18]);

  int32_t GetHistoryCount() const { return m_historyCount; }
  int32_t GetHistoryCursor() const { return m_historyCursor; }
  const char* GetHistory(int32_t index) const;
  const qenArray<qenStr>& GetCandidates() const { return m_candidates; }

  // Tests: everything back to the state after construction (closed, empty, no history,
  // no font).
  void ResetForTests();

 private:
  void StepHistory(bool forward);
  void AddHistory();

  int32_t m_historyCount = 0;
  int32_t m_historyCursor = -1;
  char m_history[HISTORY_SIZE][512] = {};
  qenArray<qenStr> m_candidates;
  int32_t m_completionIndex = 0;
  qenStr m_lastCompletion;
};

namespace qen {
extern qenConsole* const cConsole;
}  // namespace qen
