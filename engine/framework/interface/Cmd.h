#pragma once
// Console commands and command strings. A command is a named handler without arguments
// that reads the words of the current command from the one global argument table. Static
// commands are records that link themselves at the tail of one list before main (constinit
// null head); Cmd_AddCommand adds one at run time.
//
// A command string is split into commands at ';' and newlines (outside double quotes)
// and each command into words at blanks; each command then runs: a registered command
// first, else a cvar of that name (shown, or set to the first word after it), else the
// warning "Unknown command: %s\n".
//
// Threading: the argument table and the tokeniser are unguarded. Command strings run on
// the main thread, and on the game thread during its tic while the main thread waits for
// it; they never run at the same time.
//
// The last command of a text that ends (zero byte) after blanks or after an empty pair of
// quotes still runs, as it would with a newline after it.

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/common/Str.h"

constexpr int QEN_CMD_MAX_ARGS = 64;
constexpr int QEN_CMD_MAX_ARG_LENGTH = 1024;  // bytes per word, terminator included
constexpr int QEN_CMD_MAX_CHARS = 1024;       // stored characters per command must stay below

using qenCmdHandler_t = void (*)();
// Names a restricted command string may use (exact, case-sensitive); null allows all.
using qenCmdAllowedNames = qenArray<qenStr>;

class qenCmd {
 public:
  // A static record: links itself at the tail of the command list. name is a literal.
  qenCmd(const char* name, qenCmdHandler_t handler);
  qenCmd(const qenCmd&) = delete;
  qenCmd& operator=(const qenCmd&) = delete;

  const char* GetName() const { return m_pszName; }
  qenCmdHandler_t GetHandler() const { return m_handler; }
  // The next command in list order, null after the last.
  qenCmd* GetNext() const { return m_pNext; }
  bool IsAllocated() const { return m_bAllocated; }

 private:
  friend bool Cmd_AddCommand(const char* name, qenCmdHandler_t handler);
  friend void Cmd_RemoveAllocatedCommands();
  qenCmd(const char* name, qenCmdHandler_t handler, bool bAllocated);
  void Link();

  const char* m_pszName;
  qenCmd* m_pNext = nullptr;
  qenCmdHandler_t m_handler;
  bool m_bAllocated;
};

// Declares a static command record named after the command:
//   QEN_COMMAND(listcmds, Cmd_ListCmds_f);
#define QEN_COMMAND(name, handler) static qenCmd qenCmdRecord_##name(#name, handler)

// The argument table of the command that runs now.
struct qenCmdArgs {
  int32_t argc = 0;
  char argv[QEN_CMD_MAX_ARGS][QEN_CMD_MAX_ARG_LENGTH] = {};
  int32_t localUser = 0;
};

// Sets the local user, argc 0 and clears every word: what every caller does before it
// runs a command string.
void Cmd_ClearArgs(int localUser = 0);
// Cmd_ClearArgs(localUser), then Cmd_ExecuteCommandString(text, its length, allowed).
void Cmd_Execute(const char* text, int localUser = 0, const qenCmdAllowedNames* allowed = nullptr);
// Splits the first `length` bytes of text into commands and runs each.
void Cmd_ExecuteCommandString(const char* text, uint64_t length, const qenCmdAllowedNames* allowed = nullptr);
// Runs the command now in the table.
void Cmd_Dispatch(const qenCmdAllowedNames* allowed = nullptr);
// Runs text through the tokeniser without executing anything: every "seta name value"
// whose cvar exists, is archived and is not per-user appends "seta %s \"%s\"\n" to out.
void Cmd_CollectArchivedCvars(const char* text, uint64_t length, qenArray<qenStr>& out);

int Cmd_Argc();
// Word index of the current command; "" past argc. Index 64 and above is asserted and
// gives "".
const char* Cmd_Argv(int index);
// The local user on whose behalf the current command runs.
int Cmd_GetLocalUser();
void Cmd_SetLocalUser(int localUser);
// The whole table (the console and tests look at it).
const qenCmdArgs& Cmd_GetArgs();

// Registers a command at run time; false (with a warning) when a cvar, a command or an
// input action already has the name.
bool Cmd_AddCommand(const char* name, qenCmdHandler_t handler);
// Prints and appends every command whose name begins with the first `length` bytes of
// text; true when any matched.
bool Cmd_CompleteName(const char* text, qenArray<qenStr>& out, uint64_t length);
// The first command of the list (walk on with GetNext).
qenCmd* Cmd_GetFirst();
// The command of that name ignoring case, or null.
qenCmd* Cmd_Find(const char* name);
// Deletes the commands added at run time (process exit and tests).
void Cmd_RemoveAllocatedCommands();

// Answers whether an input action has exactly this name; until the input actions
// install it, none has. Null restores that. Returns the previous query.
using qenActionQueryFn_t = bool (*)(const char* name);
qenActionQueryFn_t Cmd_SetActionQuery(qenActionQueryFn_t query);

// Handlers of the commands defined here.
void Cmd_ListCmds_f();
void Cmd_Help_f();
void Cvar_ListVars_f();
void Cvar_Seta_f();
void Stat_f();
