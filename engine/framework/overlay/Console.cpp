/*
 * Keeps printed text in a ring of coloured lines, edits a command line with history and Tab
 * completion, and draws both over the frame. Text arrives through ConsoleSink and Print, which
 * cuts it into lines for AddLine; input arrives through ProcessInput, which opens and closes the
 * console and hands keys to HandleKey, Execute or Complete. The text buffer template holds the
 * ring, the input line, the cursor and the scroll offset, and qenConsole adds history, completion,
 * the history file and drawing on top of that shared state. Lines may be added before Init, which
 * loads the font and the saved history. Draw runs later, from a render command at the end of a
 * frame.
 */
#include "engine/framework/Console.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/common/Delegate.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/interface/EngineServices.h"
#include "engine/framework/base/Version.h"
#include "engine/platform/ConfigFile.h"
#include "engine/platform/services/File.h"
#include "engine/platform/Input.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/windows/ConsoleWindows.h"
#include "engine/rendering/Font.h"
#include "engine/rendering/RenderUtils.h"
#include "engine/rendering/TextureManager.h"
#include "engine/rhi/RHI.h"

namespace {

constexpr qenColor_t kInputEchoColor{192, 192, 192, 255};
constexpr qenColor_t kEngineLineColor{255, 0, 0, 255};
constexpr qenColor_t kGameLineColor{255, 255, 0, 255};
constexpr qenColor_t kWhite{255, 255, 255, 255};
// Share of the window height the open panel covers. BuildPanelVertices and Draw both derive the
// panel's lower edge from it, so the text stays aligned with the quads.
constexpr float kPanelFraction = 0.68f;

// Writers of the ring meet here; the drawing thread reads without it (every slot keeps
// its terminator, so a line being rewritten is at worst drawn half-written).
std::mutex& RingMutex() {
  // Made on first use, so a line printed while other static objects are still being constructed
  // finds a working mutex.
  static std::mutex mutex;
  return mutex;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The text buffer.

template <int32_t L, int32_t B, int32_t S, int32_t I>
void qenInteractiveTextBuffer<L, B, S, I>::Init() {
  m_pFont = qenFont::FindOrLoadTrueTypeFont("fonts/FreeUniversal-Regular.ttf", 16.0f, true);
  InitShiftTable();
}

// Maps an unshifted key to its shifted character for HandleKey, for example '1' to '!' and 'a' to
// 'A'. A key without a pair maps to a space.
template <int32_t L, int32_t B, int32_t S, int32_t I>
void qenInteractiveTextBuffer<L, B, S, I>::InitShiftTable() {
  std::memset(m_shiftTable, ' ', sizeof(m_shiftTable));
  static constexpr uint8_t kPairs[][2] = {
      {'1', '!'}, {'2', '@'}, {'3', '#'}, {'4', '$'},  {'5', '%'}, {'6', '^'}, {'7', '&'},
      {'8', '*'}, {'9', '('}, {'0', ')'}, {'-', '_'},  {'=', '+'}, {'[', '{'}, {']', '}'},
      {'\\', '|'}, {';', ':'}, {'\'', '"'}, {',', '<'}, {'.', '>'}, {'/', '?'}, {'`', '~'},
  };
  for (const auto& pair : kPairs) {
    m_shiftTable[pair[0]] = pair[1];
  }
  for (int c = 'a'; c <= 'z'; ++c) {
    m_shiftTable[c] = static_cast<uint8_t>(c - 'a' + 'A');
  }
}

// Empties the ring and the input line under the ring's lock. An empty first character is enough to
// blank a slot. The command history is left alone.
template <int32_t L, int32_t B, int32_t S, int32_t I>
void qenInteractiveTextBuffer<L, B, S, I>::Clear() {
  std::lock_guard<std::mutex> lock(RingMutex());
  for (int32_t i = 0; i < L; ++i) {
    m_lines[i][0] = '\0';
    m_lineColors[i] = kWhite;
  }
  m_lineCount = 0;
  m_nextLine = 0;
  m_scrollOffset = 0;
  m_cursor = 0;
  m_input = "";
}

// Cuts the text at newlines and at MAX_LINE_CHARS and adds each piece as its own line. "a\n\nb"
// gives "a", an empty line and "b", while "a\n" gives just "a". Empty text adds one empty line and
// null adds none.
template <int32_t L, int32_t B, int32_t S, int32_t I>
void qenInteractiveTextBuffer<L, B, S, I>::Print(const qenColor_t& color, const char* text) {
  if (text == nullptr) {
    return;
  }
  char piece[S];
  const char* p = text;
  if (*p == '\0') {
    AddLine(color, "");
    return;
  }
  while (*p != '\0') {
    int32_t length = 0;
    // The terminator is written at piece[length], so MAX_LINE_CHARS has to stay below S.
    while (p[length] != '\0' && p[length] != '\n' && length < MAX_LINE_CHARS) {
      piece[length] = p[length];
      ++length;
    }
    piece[length] = '\0';
    AddLine(color, piece);
    p += length;
    // The newline that ended a piece is skipped with it. One that directly follows a full-length
    // piece therefore adds no empty line.
    if (*p == '\n') {
      ++p;
    }
  }
}

// Stores one line in the next slot, overwriting the oldest once the ring is full. Text beyond
// MAX_LINE_CHARS is cut off, and null is stored as an empty line.
template <int32_t L, int32_t B, int32_t S, int32_t I>
void qenInteractiveTextBuffer<L, B, S, I>::AddLine(const qenColor_t& color, const char* text) {
  std::lock_guard<std::mutex> lock(RingMutex());
  // Lowering the count before the increment below makes it settle at L: with 1024 lines held it
  // goes to 1023 and back to 1024.
  if (m_lineCount > L - 1) {
    m_lineCount = L - 1;
  }
  // The wrap happens at the next add, so between calls m_nextLine may equal L. Code that turns it
  // into an index has to allow for that.
  if (m_nextLine > L - 1) {
    m_nextLine = 0;
  }
  char* slot = m_lines[m_nextLine];
  const size_t length = text ? strnlen(text, MAX_LINE_CHARS) : 0;
  if (length > 0) {
    std::memcpy(slot, text, length);
  }
  slot[length] = '\0';
  m_lineColors[m_nextLine] = color;
  ++m_lineCount;
  ++m_nextLine;
}

// Turns "n lines back" into a slot, with 0 as the newest. The remainder of a negative number is
// negative in C++, hence the added L: with L = 1024, m_nextLine = 3 and n = 5 the steps are -3,
// 1021, 1021.
template <int32_t L, int32_t B, int32_t S, int32_t I>
int32_t qenInteractiveTextBuffer<L, B, S, I>::RingIndexOfRecent(int32_t n) const {
  return (((m_nextLine - 1 - n) % L) + L) % L;
}

// Returns null outside 0 to m_lineCount - 1. The pointer leads into the ring itself, so its text
// changes when the slot is reused.
template <int32_t L, int32_t B, int32_t S, int32_t I>
const char* qenInteractiveTextBuffer<L, B, S, I>::GetRecentLine(int32_t n) const {
  if (n < 0 || n >= m_lineCount) {
    return nullptr;
  }
  return m_lines[RingIndexOfRecent(n)];
}

template <int32_t L, int32_t B, int32_t S, int32_t I>
const qenColor_t* qenInteractiveTextBuffer<L, B, S, I>::GetRecentLineColor(int32_t n) const {
  if (n < 0 || n >= m_lineCount) {
    return nullptr;
  }
  return &m_lineColors[RingIndexOfRecent(n)];
}

// Splices text in at the cursor without moving the cursor; the callers advance it themselves. The
// length is passed separately, so a single character needs no terminator. The new line is built
// aside because the tail is still read from m_input.
template <int32_t L, int32_t B, int32_t S, int32_t I>
void qenInteractiveTextBuffer<L, B, S, I>::InsertAtCursor(const char* text, uint64_t length) {
  m_cursor = std::min<uint64_t>(m_cursor, m_input.Length());
  qenStr line = m_input.Left(static_cast<int64_t>(m_cursor));
  line.Concat(text, length);
  line += m_input.c_str() + m_cursor;
  m_input = line;
}

// Returns true when the console has used the event up. For key events data[0] is the key used for
// editing and data[1] is what the open and close key is compared with; for text events data[0] is
// the character.
template <int32_t L, int32_t B, int32_t S, int32_t I>
bool qenInteractiveTextBuffer<L, B, S, I>::ProcessInput(const qenInputEvent_t& event) {
  qenPlatformInput* input = qenPlatform::cInput;
  if (event.type < 0) {
    return false;
  }
  if (event.type == IE_MOUSE_DOWN) {
    if (m_state != STATE_OPEN) {
      return false;
    }
    if (event.data[0] == qenMouseButton::WHEEL_UP) {
      // The offset counts lines back from the newest and stays between 0 and m_lineCount.
      if (m_scrollOffset < m_lineCount) {
        ++m_scrollOffset;
      }
      return true;
    }
    if (event.data[0] == qenMouseButton::WHEEL_DOWN) {
      if (m_scrollOffset > 0) {
        --m_scrollOffset;
      }
      return true;
    }
    return false;
  }
  if (event.type != IE_KEY_DOWN && event.type != IE_KEY_REPEAT && event.type != IE_KEY_UP &&
      event.type != IE_TEXT) {
    return false;
  }
  m_bCapsLockOn = input->IsCapsLockOn();
  // A text event carries a character instead of a key, so the shift state is taken from key events
  // alone.
  if (event.type != IE_TEXT) {
    m_bShiftHeld = input->IsShiftDown(event.data[0]);
  }
  if (m_state != STATE_OPEN) {
    // The press that opens the console can also produce a text event for the same key. This flag
    // makes that text be ignored until a key is released, so the opening character does not land
    // in the input line.
    m_bIgnoreText = true;
    if (event.type == IE_KEY_DOWN && event.data[1] == qenKey::GRAVE) {
      input->StartTextInput();
      m_state = STATE_OPEN;
      ResetHistoryCursor();
      return true;
    }
    return false;
  }
  switch (event.type) {
    case IE_KEY_DOWN:
    case IE_KEY_REPEAT:
      if (event.data[1] == qenKey::GRAVE) {
        input->StopTextInput();
        m_state = STATE_CLOSED;
      } else if (event.data[0] == qenKey::TAB) {
        Complete();
      } else if (event.data[0] == qenKey::ENTER) {
        Execute();
      } else {
        HandleKey(event.data[0]);
      }
      return true;
    // A release ends the ignoring of text but is reported as unused, even with the console open.
    case IE_KEY_UP:
      m_bIgnoreText = false;
      return false;
    default:  // IE_TEXT
      if (m_cursor + 1 < static_cast<uint64_t>(I) && !input->IsCtrlDown(event.data[0]) && !m_bIgnoreText) {
        const int32_t codePoint = event.data[0];
        // Characters above 126 are swallowed: they count as handled, so they go no further, but
        // are not inserted.
        if (codePoint > 126) {
          return true;
        }
        const char c = static_cast<char>(codePoint);
        InsertAtCursor(&c, 1);
        ++m_cursor;
        return true;
      }
      return false;
  }
}

// Edits the line, scrolls, or inserts a typed character. The cursor is clamped first because the
// line may have become shorter since the last key, and the splices below index the string with it.
template <int32_t L, int32_t B, int32_t S, int32_t I>
void qenInteractiveTextBuffer<L, B, S, I>::HandleKey(int32_t key) {
  qenPlatformInput* input = qenPlatform::cInput;
  const uint64_t length = m_input.Length();
  m_cursor = std::min(m_cursor, length);
  switch (key) {
    case qenKey::BACKSPACE:
      if (length > 0 && m_cursor > 0) {
        --m_cursor;
        // With "abcd" and the cursor at 3, the cursor drops to 2, "ab" is kept and the tail from
        // 3, "d", is appended, giving "abd".
        m_input = m_input.Left(static_cast<int64_t>(m_cursor)) + qenStr(m_input.c_str() + m_cursor + 1);
      }
      return;
    case qenKey::HOME:
      m_cursor = 0;
      return;
    case qenKey::END:
      m_cursor = length;
      return;
    case qenKey::RIGHT:
      m_cursor = std::min(m_cursor + 1, length);
      return;
    case qenKey::LEFT:
      if (m_cursor > 0) {
        --m_cursor;
      }
      return;
    case qenKey::DELETE:
      if (m_cursor < length) {
        // The same splice with the cursor left in place: "abcd" at 1 becomes "acd".
        m_input = m_input.Left(static_cast<int64_t>(m_cursor)) + qenStr(m_input.c_str() + m_cursor + 1);
      }
      return;
    case qenKey::PAGE_UP:
      if (m_scrollOffset < m_lineCount) {
        ++m_scrollOffset;
      }
      return;
    case qenKey::PAGE_DOWN:
      if (m_scrollOffset > 0) {
        --m_scrollOffset;
      }
      return;
    default:
      break;
  }
  // Tested before the text-event return below, so that pasting works whichever way the platform
  // delivers characters.
  if (key == 'v' && input->IsCtrlDown(key)) {
    Paste();
    m_cursor = m_input.Length();
    return;
  }
  // Where the platform sends text events, ProcessInput inserts the character from those; inserting
  // here too would type it twice.
  if (input->UsesTextInputEvents()) {
    return;
  }
  // Control and special keys are turned away here, which also keeps the index into m_shiftTable
  // between 32 and 122.
  if (m_cursor + 1 > static_cast<uint64_t>(MAX_INPUT_CHARS) || key < 32 || key > 122) {
    return;
  }
  // Caps Lock counts for letters only, and shift reverses it. With Caps Lock on, 'a' gives 'A',
  // shift and 'a' give 'a', and '1' stays '1' unless shift is held.
  const bool capital = m_bCapsLockOn && key >= 'a' && key <= 'z';
  if (capital != m_bShiftHeld) {
    key = m_shiftTable[key];
  }
  const char c = static_cast<char>(key);
  InsertAtCursor(&c, 1);
  ++m_cursor;
}

// Inserts the clipboard text at the cursor, then puts the cursor at the end of the whole line,
// even if the text went into the middle. A null clipboard changes nothing.
template <int32_t L, int32_t B, int32_t S, int32_t I>
void qenInteractiveTextBuffer<L, B, S, I>::Paste() {
  const char* text = qenPlatform::cApp->GetClipboardText();
  if (text == nullptr) {
    return;
  }
  InsertAtCursor(text, std::strlen(text));
  m_cursor = m_input.Length();
}

// Blinks the caret while the console is open, with time counted as 20 per engine tic. With B =
// 350, a flip at tic 100 sets the next limit to 2350, which is first passed at tic 118 (2360).
template <int32_t L, int32_t B, int32_t S, int32_t I>
void qenInteractiveTextBuffer<L, B, S, I>::Tick() {
  if (m_state == STATE_CLOSED) {
    return;
  }
  const int32_t now = 20 * qen::EngineTicCount();
  if (now > m_nextBlink) {
    m_bCaretVisible = !m_bCaretVisible;
    m_nextBlink = now + B;
  }
}

// The member functions are defined in this source file, so other files can link only to the sizes
// instantiated here: 1024 lines, a blink interval of 350, 512 characters per line piece and 512
// for input. A buffer of another size needs its own instantiation.
template class qenInteractiveTextBuffer<1024, 350, 512, 512>;

// ---------------------------------------------------------------------------------------
// The console.

namespace {

void ConsoleSink(const qenColor_t& color, const char* text) { qen::cConsole->Print(color, text); }

qenConsole g_console;

void Console_Clear_f() { qen::cConsole->Clear(); }
qenCmd g_clearCmd("clear", Console_Clear_f);

}  // namespace

// The address of a static object is a constant, so this pointer is set before any constructor runs
// and ConsoleSink can rely on it from the first printed line.
qenConsole* const qen::cConsole = &g_console;

qenConsole::qenConsole() {
  // The buffer exists from the start: lines printed before Init are kept.
  qenPlatform::SetConsoleSink(ConsoleSink);
}

qenConsole::~qenConsole() = default;

// Loading the history uses m_input as its work buffer, so whatever stood in the input line before
// this call is lost.
void qenConsole::Init() {
  qenPlatform::SetConsoleSink(ConsoleSink);
  Base::Init();
  LoadConsoleHistoryFile();
}

// Stores the line, then copies it with a time stamp to the platform's console window if one is
// active. The ring's lock is already released by then, so a slow write there does not hold up
// other printing threads.
void qenConsole::AddLine(const qenColor_t& color, const char* text) {
  Base::AddLine(color, text);
  qenPlatformConsole* osConsole = qenPlatform::cPlatformConsole;
  if (osConsole != nullptr && osConsole->IsActive()) {
    qenLocalTime_t now;
    qenPlatform::cApp->GetLocalTime(now);
    // Months count from 0 and years from 1900, so month 0 prints as 01 and year 100 as 2000.
    qenStr line = qenStr::Format("[%02i/%02i/%i %02i:%02i:%02i] ", now.month + 1, now.dayOfMonth, now.year + 1900,
                                 now.hours, now.minutes, now.seconds);
    line += text ? text : "";
    line += "\n";
    osConsole->Write(line.c_str(), line.Length());
  }
}

void qenConsole::HandleKey(int32_t key) {
  if (key == qenKey::DOWN) {
    StepHistory(true);
  } else if (key == qenKey::UP) {
    StepHistory(false);
  } else {
    Base::HandleKey(key);
  }
}

// Moves through the history in a circle and puts the entry in the input line. Entries run from
// oldest to newest: with three entries and the cursor at 0, going back gives 2, 1, 0 and then 2
// again.
void qenConsole::StepHistory(bool forward) {
  if (forward) {
    if (++m_historyCursor >= m_historyCount) {
      m_historyCursor = 0;
    }
  } else if (--m_historyCursor < 0) {
    m_historyCursor = m_historyCount < 2 ? 0 : m_historyCount - 1;
  }
  m_cursor = 0;
  m_scrollOffset = 0;
  m_input = m_history[std::clamp(m_historyCursor, 0, HISTORY_SIZE - 1)];
  m_cursor = m_input.Length();
}

// Appends the current input line to the history, cut to MAX_LINE_CHARS. When the history is full,
// the entries move down one place and the oldest drops out; the ranges overlap, hence memmove.
// Repeated commands are stored again.
void qenConsole::AddHistory() {
  if (m_historyCount >= HISTORY_SIZE) {
    std::memmove(m_history[0], m_history[1], sizeof(m_history[0]) * (HISTORY_SIZE - 1));
    m_historyCount = HISTORY_SIZE - 1;
  }
  char* slot = m_history[m_historyCount];
  const size_t length = std::min<size_t>(m_input.Length(), MAX_LINE_CHARS);
  std::memcpy(slot, m_input.c_str(), length);
  slot[length] = '\0';
  ++m_historyCount;
}

const char* qenConsole::GetHistory(int32_t index) const {
  if (index < 0 || index >= m_historyCount) {
    return nullptr;
  }
  return m_history[index];
}

// Echoes, runs and then records the input line. The echo comes first so that it stands above the
// command's own output. An empty line does nothing.
void qenConsole::Execute() {
  if (m_input.Length() == 0) {
    return;
  }
  AddLine(kInputEchoColor, m_input.c_str());
  // Copied first: the command may print, and printing never touches the input line, but
  // a command such as clear empties it.
  const qenStr line = m_input;
  Cmd_ClearArgs(0);
  Cmd_SetLocalUser(0);
  Cmd_ExecuteCommandString(line.c_str(), line.Length());
  // AddHistory reads m_input, so the line is put back in case the command emptied it.
  m_input = line;
  AddHistory();
  m_input = "";
  m_cursor = 0;
  m_scrollOffset = 0;
  // From 0, one step back wraps to the newest entry, so the Up key starts with the command just
  // run.
  m_historyCursor = 0;
}

// The first Tab gathers candidates and shows the first; while the line still equals the last
// completion, further Tabs cycle through them. With three candidates the indices go 0, 1, 2, 0.
// Editing the line makes it differ and starts a new search.
void qenConsole::Complete() {
  if (m_input == m_lastCompletion) {
    // A search without matches remembers the typed text as its completion, so a second Tab arrives
    // here. Returning also avoids a remainder by zero.
    if (m_candidates.Length() == 0) {
      return;
    }
    m_completionIndex = (m_completionIndex + 1) % static_cast<int32_t>(m_candidates.Length());
    m_input = m_candidates[static_cast<uint32_t>(m_completionIndex)];
    m_cursor = m_input.Length();
    m_lastCompletion = m_input;
    return;
  }
  m_candidates.Clear();
  m_completionIndex = 0;
  const qenStr line = m_input;
  Cvar_CompleteName(line.c_str(), m_candidates);
  if (line.Length() > 0) {
    Cmd_CompleteName(line.c_str(), m_candidates, line.Length());
  }
  if (m_candidates.Length() > 0) {
    m_input = m_candidates[0];
    m_cursor = m_input.Length();
  }
  m_lastCompletion = m_input;
}

qenStr qenConsole::HistoryFilePath() {
  return qenPlatform::UserFolderPath(HISTORY_FILE);
}

// Rebuilds the history by collecting each line in m_input and calling AddHistory, so a file with
// more than HISTORY_SIZE entries leaves the newest ones. A file that cannot be read gives a
// warning and the history stays as it was.
void qenConsole::LoadConsoleHistoryFile() {
  const qenStr path = HistoryFilePath();
  char* data = nullptr;
  const int64_t size = qenPlatform::cFile->ReadFile(path.c_str(), &data);
  if (size < 0 || data == nullptr) {
    std::free(data);
    qenPlatform::cApp->Warning("qenConsole::LoadConsoleHistoryFile: Unable to load %s\n", path.c_str());
    return;
  }
  m_input = "";
  for (int64_t i = 0; i <= size; ++i) {
    // One extra newline past the end stores a last line that has no line ending. The empty line
    // between '\r' and '\n' is skipped by the length test below.
    const char c = i < size ? data[i] : '\n';
    if (c == '\n' || c == '\r' || c == 127) {
      if (m_input.Length() > 0) {
        AddHistory();
        m_input = "";
      }
    } else {
      m_input.Concat(&c, 1);
    }
  }
  std::free(data);
  m_cursor = 0;
}

// Writes the entries oldest first, the order in which LoadConsoleHistoryFile adds them back. The
// engine's shutdown calls this before the platform services go.
void qenConsole::SaveHistoryBufferToFile() {
  const qenStr path = HistoryFilePath();
  qenFileHandle* file = qenPlatform::cFile->OpenFileWrite(path.c_str());
  if (file == nullptr) {
    qenPlatform::cApp->Warning("qenConsole::SaveHistoryBufferToFile: Unable to save %s\n", path.c_str());
    return;
  }
  for (int32_t i = 0; i < m_historyCount; ++i) {
    if (m_history[i][0] != '\0') {
      file->Printf("%s\r\n", m_history[i]);
    }
  }
  delete file;
}

qenStr qenConsole::EngineVersionLine() {
  return qenStr::Format("%s %i.%i (%s)", "Qen Engine", 3, 8, "Tollan");
}

qenStr qenConsole::GameVersionLine() {
  return qenStr::Format("%s %i.%i.%i", QEN_GAME_NAME, QEN_GAME_VERSION_MAJOR, QEN_GAME_VERSION_MINOR,
                        QEN_GAME_VERSION_PATCH);
}

// Two triangles for each of three quads, sharing the diagonal: the second quad gives 4, 5, 6 and
// 6, 5, 7. This relies on the corner order in BuildPanelVertices: top left, top right, bottom
// left, bottom right.
void qenConsole::BuildPanelIndices(uint16_t (&out)[18]) {
  for (uint16_t q = 0; q < 3; ++q) {
    const uint16_t b = static_cast<uint16_t>(4 * q);
    const uint16_t quad[6] = {b, static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 2),
                              static_cast<uint16_t>(b + 2), static_cast<uint16_t>(b + 1),
                              static_cast<uint16_t>(b + 3)};
    std::memcpy(&out[6 * q], quad, sizeof(quad));
  }
}

// Builds the translucent background and two red lines, one above the input row and one along the
// lower edge. For a height of 1000 the background spans 0 to 684 and the lines start at 663 and
// 684. The background is first, so the lines are drawn over it.
void qenConsole::BuildPanelVertices(int32_t width, int32_t height, panelVertex_t (&out)[12]) {
  const float w = static_cast<float>(width);
  const float p = kPanelFraction * static_cast<float>(height);
  const float rects[3][2] = {{0.0f, p + 4.0f}, {p - 17.0f, p - 16.0f}, {p + 4.0f, p + 5.0f}};
  const uint8_t colors[3][4] = {{16, 8, 4, 192}, {255, 0, 0, 255}, {255, 0, 0, 255}};
  for (int q = 0; q < 3; ++q) {
    const float y0 = rects[q][0];
    const float y1 = rects[q][1];
    const float corners[4][4] = {{0.0f, y0, 0.0f, 0.0f}, {w, y0, 1.0f, 0.0f}, {0.0f, y1, 0.0f, 1.0f},
                                 {w, y1, 1.0f, 1.0f}};
    for (int c = 0; c < 4; ++c) {
      panelVertex_t& v = out[4 * q + c];
      v.x = corners[c][0];
      v.y = corners[c][1];
      v.z = 0.0f;
      v.u = corners[c][2];
      v.v = corners[c][3];
      std::memcpy(v.color, colors[q], 4);
    }
  }
}

namespace {
// The panel's buffers, made for the window's size at a draw; they go with the back end's
// objects (a video restart, shutdown) and are made again for a new size.
struct qenConsolePanel {
  // Clearing the references makes the next Draw with an open console build new buffers.
  void Drop() {
    vertices = nullptr;
    indices = nullptr;
  }
  void DropFont() { qen::cConsole->DropFont(); }
  qenRefCountPtr<qenRHIBuffer> vertices;
  qenRefCountPtr<qenRHIBuffer> indices;
  int32_t width = 0;
  int32_t height = 0;
};
qenConsolePanel g_panel;
// The variable exists for its initialiser, which subscribes the panel to the engine's events at
// program start. g_panel is static too, so the delegates' pointer to it stays valid while the
// program runs.
[[maybe_unused]] const bool g_panelDropsWithRHI = [] {
  AddDelegate(EngineEvents(), qenMakeDelegate(&g_panel, &qenConsolePanel::Drop, "OnRHIRelease"));
  AddDelegate(EngineEvents(), qenMakeDelegate(&g_panel, &qenConsolePanel::DropFont, "OnShutdown"));
  return true;
}();
}  // namespace

// Draws the frame rate even when the console is closed. The always-show setting brings the stored
// lines without the panel, version text or input row; those need an open console.
void qenConsole::Draw() {
  const float w = static_cast<float>(qenPlatform::cApp->GetWindowWidth());
  const float h = static_cast<float>(qenPlatform::cApp->GetWindowHeight());
  if (qenRHI::cState != nullptr) {
    qenRenderUtils::SetOverlayState(w, h);
    qenRHI::cState->SetScissor(false);
  }
  qenFont* font = m_pFont;
  const float scale = font ? font->GetScale() : 1.0f;
  if (font != nullptr && cvarConShowFps.GetBool()) {
    font->DrawString(qenStr::Format("fps: %i", qen::EngineFramesPerSecond()), w - 72.0f, 28.0f, 1.0f,
                     false, kWhite);
  }
  if (!IsOpen() && !cvarConAlwaysShowConsole.GetBool()) {
    return;
  }
  const float panel = kPanelFraction * h;
  const float lineHeight = font ? font->LineHeight(scale) : 0.0f;
  if (IsOpen()) {
    if (qenRHI::IsInitialised() && qenRHI::cState != nullptr) {
      // The buffers are kept between frames and rebuilt when the window size changes. If either is
      // missing, the next draw tries again.
      if (!g_panel.vertices || !g_panel.indices || g_panel.width != static_cast<int32_t>(w) ||
          g_panel.height != static_cast<int32_t>(h)) {
        panelVertex_t data[12];
        uint16_t indexData[18];
        g_panel.width = static_cast<int32_t>(w);
        g_panel.height = static_cast<int32_t>(h);
        BuildPanelVertices(g_panel.width, g_panel.height, data);
        BuildPanelIndices(indexData);
        g_panel.vertices = qenRHI::cState->CreateVertexBuffer(data, 12, sizeof(panelVertex_t), RBOU_STATIC);
        g_panel.indices = qenRHI::cState->CreateIndexBuffer(indexData, 18, sizeof(uint16_t), RBOU_STATIC);
      }
      if (g_panel.vertices && g_panel.indices) {
        // The offsets follow panelVertex_t: three position floats take 12 bytes, two texture
        // floats bring it to 20, and the colour bytes start there.
        static constexpr rhiVertexAttribute_t kAttributes[3] = {
            {0, RVA_FLOAT3, 0, 0, 0, 0}, {1, RVA_FLOAT2, 12, 0, 0, 0}, {2, RVA_UBYTE4_NORM, 20, 0, 0, 0}};
        // Two thirds of the window in one colour.
        qenRenderUtils::BindPlainColor();
        // The panel's quads wind the other way once the 2D projection flips y: drawn with
        // culling off, or the overlay's back-face culling would drop them all.
        qenRHI::cState->SetCull(false);
        qenRHI::cState->DrawIndexedGeometry(RPT_TRIANGLES, g_panel.vertices.Get(), g_panel.indices.Get(), kAttributes, 3, 18, 0);
        qenRHI::cState->SetCull(true);
        if (qenRHI::cShaders != nullptr) {
          qenRHI::cShaders->BindDefaultShader();
        }
      }
    }
  }
  // The console's strings go out as one text draw from here to the end.
  struct textBatchScope_t {
    // Opened after the panel is drawn, so the text lies on top of it. The destructor closes the
    // batch on the early return below as well.
    textBatchScope_t() { qenFont::BeginTextBatch(); }
    ~textBatchScope_t() { qenFont::EndTextBatch(); }
  } textBatch;
  if (IsOpen()) {
    if (font != nullptr) {
      float width = 0.0f;
      float height = 0.0f;
      const qenStr engineLine = EngineVersionLine();
      font->MeasureString(width, height, engineLine.c_str(), scale, ~0ull);
      font->DrawString(engineLine.c_str(), w - width - 8.0f, panel - 57.0f, 1.0f, false, kEngineLineColor);
      const qenStr gameLine = GameVersionLine();
      font->MeasureString(width, height, gameLine.c_str(), scale, ~0ull);
      font->DrawString(gameLine.c_str(), w - width - 8.0f, panel - 40.0f, 1.0f, false, kGameLineColor);
      const float inputY = panel - lineHeight + 3.0f;
      font->DrawString("> ", 0.0f, inputY, 1.0f, false, kWhite);
      if (m_bCaretVisible) {
        float caretX = 16.0f;
        if (m_cursor > 0) {
          // Measures just the characters before the cursor; the starting 16 matches the x at which
          // the input line is drawn.
          font->MeasureString(width, height, m_input.c_str(), scale, m_cursor);
          caretX += width;
        }
        font->DrawString("_", caretX, inputY, 1.0f, false, kWhite);
      }
      font->DrawString(m_input.c_str(), 16.0f, inputY, 1.0f, false, kWhite);
    }
  }
  if (font == nullptr || m_lineCount <= 0) {
    return;
  }
  // The slot of the newest visible line, as RingIndexOfRecent gives it for the scroll offset. From
  // here the loop goes back in time and up the screen until the lines or the space run out.
  int32_t index = ((m_nextLine - 1 - m_scrollOffset) % NUM_LINES + NUM_LINES) % NUM_LINES;
  float y = panel - 2.0f * lineHeight;
  for (int32_t remaining = m_lineCount - m_scrollOffset; remaining > 0 && y >= 0.0f; --remaining) {
    if (m_lines[index][0] != '\0') {
      font->DrawString(m_lines[index], 0.0f, y + 3.0f, 1.0f, false, m_lineColors[index]);
    }
    // In a full ring m_lineCount equals the ring size, so slot 0 is followed by the last slot.
    // Before that, slot 0 holds the oldest line and the loop ends there.
    index = index == 0 ? m_lineCount - 1 : index - 1;
    y -= 0.75f * lineHeight;
  }
}

// Puts input, ring, history and completion back to a starting state; the font and the sink stay.
// With the history cursor at -1, the first step forward lands on entry 0.
void qenConsole::ResetForTests() {
  Clear();
  m_state = STATE_CLOSED;
  m_bIgnoreText = true;
  m_bShiftHeld = false;
  m_bCapsLockOn = false;
  m_nextBlink = 0;
  m_bCaretVisible = true;
  m_historyCount = 0;
  m_historyCursor = -1;
  std::memset(m_history, 0, sizeof(m_history));
  m_candidates.Clear();
  m_completionIndex = 0;
  m_lastCompletion = "";
}
