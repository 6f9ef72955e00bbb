/*
 * Turns command text into words and runs the command or cvar that the first word names. Records
 * link themselves into one list as they are constructed. Text passes through Tokenize, which fills
 * the shared argument table g_args and calls back at the end of each command; Cmd_Dispatch then
 * looks the first word up among the commands, and after them among the cvars. Handlers take no
 * parameters and read the table through Cmd_Argv. The table is emptied after each command, so a
 * handler must copy a word it needs later.
 */
#include "engine/framework/interface/Cmd.h"

#include <atomic>
#include <cstring>

#include "engine/common/Assert.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/platform/services/PlatformApp.h"

namespace {

struct cmdList_t {
  qenCmd* head = nullptr;
  qenCmd* tail = nullptr;
};

// Constant-initialised, so records constructed during static initialisation in other source files
// find a ready list, whatever the order of those files.
constinit cmdList_t g_cmds;
constinit qenCmdArgs g_args;

// Until the input actions install their query at start-up, no name is an action.
bool NoAction(const char*) { return false; }
constinit std::atomic<qenActionQueryFn_t> g_actionQuery{&NoAction};

bool IsAllowed(const qenCmdAllowedNames* allowed, const char* name) {
  for (const qenStr& entry : *allowed) {
    if (entry == name) {
      return true;
    }
  }
  return false;
}

// Splits text into commands and words, filling the argument table, and hands each
// finished command to onCommand. Bytes at or past `length` read as the end of the text.
template <class F>
void Tokenize(const char* text, uint64_t length, F&& onCommand) {
  if (text == nullptr) {
    return;
  }
  auto byteAt = [&](uint64_t position) -> char { return position < length ? text[position] : 0; };

  uint64_t position = 0;
  bool bInQuotes = false;
  bool bWordStarted = false;
  int stored = 0;
  int wordLength = 0;

  // Example: say "a;b" c; quit gives one command of three words (say, then a;b, then c) and a
  // second command, quit.
  for (;;) {
    const char c = byteAt(position);
    // A zero byte inside a word only ends the command; anywhere else it ends the text.
    const bool bEndOfText = position >= length || (c == 0 && !bWordStarted);
    // A newline ends the command even inside quotes, and the open quote then drops that command
    // and the rest of the text. A semicolon inside quotes is an ordinary character.
    if (bEndOfText || c == 0 || c == '\n' || (c == ';' && !bInQuotes)) {
      // End of one command. The last command of the text runs too, also when blanks or
      // an empty pair of quotes come before the end.
      if (bInQuotes) {
        qenPlatform::cApp->Warning("Command contains incomplete quote\n");
        return;
      }
      // The callback may enter Tokenize again through Cmd_Execute, as help does. Position and
      // counters are locals, so this loop resumes where it was, and the table is emptied below in
      // either case.
      onCommand();
      for (int i = 0; i < QEN_CMD_MAX_ARGS; i++) {
        g_args.argv[i][0] = 0;
      }
      g_args.argc = 0;
      stored = 0;
      bWordStarted = false;
      if (bEndOfText) {
        return;
      }
      position++;
      continue;
    }
    if (c == ' ' && !bInQuotes) {
      bWordStarted = false;
      position++;
      continue;
    }
    // A quote does not end the word: a"b c"d is the single word ab cd, and an empty pair of quotes
    // adds no word.
    if (c == '"') {
      bInQuotes = !bInQuotes;
      position++;
      continue;
    }
    // A dropped byte does not end the word either, so a tab between two letters joins them, and
    // the carriage return of a CR LF line end vanishes.
    if (static_cast<signed char>(c) < 32) {
      // Control characters and every byte from 128 up are dropped.
      position++;
      continue;
    }

    // stored counts the characters of the whole command, not of one word. Quote marks and blanks
    // outside quotes are not counted.
    if (stored + 1 >= QEN_CMD_MAX_CHARS) {
      qenPlatform::cApp->Warning("Command string is too long (%i limit)\n", QEN_CMD_MAX_CHARS);
      return;
    }
    if (!bWordStarted) {
      // The table's last slot would be filled: refuse the command rather than overrun.
      if (g_args.argc + 1 >= QEN_CMD_MAX_ARGS) {
        qenPlatform::cApp->Warning("Command has too many words (%i limit)\n", QEN_CMD_MAX_ARGS);
        return;
      }
      g_args.argc++;
      bWordStarted = true;
      wordLength = 0;
    }
    char* word = g_args.argv[g_args.argc - 1];
    word[wordLength++] = c;
    word[wordLength] = 0;
    stored++;
    position++;
  }
}

// Reads the table Tokenize has just filled and runs nothing. The line is rebuilt with the cvar's
// registered name, so the spelling in the text does not matter; a seta without a value gives an
// empty pair of quotes.
void CollectSeta(qenArray<qenStr>& out) {
  if (g_args.argc < 1 || qenStr::CompareNoCase(g_args.argv[0], "seta") != 0) {
    return;
  }
  qenCvar* cvar = Cvar_Find(g_args.argv[1]);
  if (cvar == nullptr || (cvar->GetFlags() & CVF_ARCHIVE) == 0 || (cvar->GetFlags() & CVF_PERUSER) != 0) {
    return;
  }
  qenStr line("seta ");
  line += cvar->GetName();
  line += " \"";
  line += g_args.argv[2];
  line += "\"\n";
  out.Append(line);
}

}  // namespace

// Records -------------------------------------------------------------------------------------

qenCmd::qenCmd(const char* name, qenCmdHandler_t handler) : qenCmd(name, handler, false) {}

qenCmd::qenCmd(const char* name, qenCmdHandler_t handler, bool bAllocated)
    : m_pszName(name != nullptr ? name : ""), m_handler(handler), m_bAllocated(bAllocated) {
  Link();
}

// Appending at the tail keeps the order of registration, which listcmds shows and which decides
// the record Cmd_Dispatch runs when two names match.
void qenCmd::Link() {
  m_pNext = nullptr;
  if (g_cmds.tail != nullptr) {
    g_cmds.tail->m_pNext = this;
  } else {
    g_cmds.head = this;
  }
  g_cmds.tail = this;
}

qenCmd* Cmd_GetFirst() { return g_cmds.head; }

qenCmd* Cmd_Find(const char* name) {
  for (qenCmd* cmd = g_cmds.head; cmd != nullptr; cmd = cmd->GetNext()) {
    if (qenStr::CompareNoCase(cmd->GetName(), name) == 0) {
      return cmd;
    }
  }
  return nullptr;
}

bool Cmd_AddCommand(const char* name, qenCmdHandler_t handler) {
  QEN_ASSERT(name != nullptr && handler != nullptr);
  if (name == nullptr || handler == nullptr) {
    return false;
  }
  if (Cvar_Find(name) != nullptr) {
    qenPlatform::cApp->Warning("Cmd_AddCommand: %s already defined as a var\n", name);
    return false;
  }
  for (qenCmd* cmd = g_cmds.head; cmd != nullptr; cmd = cmd->GetNext()) {
    if (std::strcmp(cmd->GetName(), name) == 0) {
      qenPlatform::cApp->Warning("Cmd_AddCommand: %s already defined\n", name);
      return false;
    }
  }
  if (g_actionQuery.load()(name)) {
    qenPlatform::cApp->Warning("%s is already added as an action\n", name);
    return false;
  }
  // The constructor links the record, so the list is its owner until Cmd_RemoveAllocatedCommands
  // deletes it.
  new qenCmd(name, handler, true);
  return true;
}

void Cmd_RemoveAllocatedCommands() {
  qenCmd* previous = nullptr;
  qenCmd* cmd = g_cmds.head;
  while (cmd != nullptr) {
    // Read before the delete below, after which cmd must not be touched. previous moves on only
    // past records that stay.
    qenCmd* next = cmd->m_pNext;
    if (cmd->m_bAllocated) {
      (previous != nullptr ? previous->m_pNext : g_cmds.head) = next;
      if (g_cmds.tail == cmd) {
        g_cmds.tail = previous;
      }
      delete cmd;
    } else {
      previous = cmd;
    }
    cmd = next;
  }
}

// Null stands for the built-in NoAction in both directions, so a caller can restore the earlier
// query by passing back what it got.
qenActionQueryFn_t Cmd_SetActionQuery(qenActionQueryFn_t query) {
  qenActionQueryFn_t previous = g_actionQuery.exchange(query != nullptr ? query : &NoAction);
  return previous == &NoAction ? nullptr : previous;
}

// The argument table ---------------------------------------------------------------------------

void Cmd_ClearArgs(int localUser) {
  g_args.localUser = localUser;
  g_args.argc = 0;
  for (int i = 0; i < QEN_CMD_MAX_ARGS; i++) {
    std::memset(g_args.argv[i], 0, QEN_CMD_MAX_ARG_LENGTH);
  }
}

int Cmd_Argc() { return g_args.argc; }

const char* Cmd_Argv(int index) {
  constexpr int N = QEN_CMD_MAX_ARGS;
  QEN_ASSERT(index < N);
  // An index past the last word but inside the table reads an emptied slot, so a handler sees a
  // missing argument as empty text.
  if (index < 0 || index >= N) {
    return "";
  }
  return g_args.argv[index];
}

int Cmd_GetLocalUser() { return g_args.localUser; }
void Cmd_SetLocalUser(int localUser) { g_args.localUser = localUser; }
const qenCmdArgs& Cmd_GetArgs() { return g_args; }

// Running command strings -------------------------------------------------------------------------

void Cmd_Execute(const char* text, int localUser, const qenCmdAllowedNames* allowed) {
  Cmd_ClearArgs(localUser);
  Cmd_ExecuteCommandString(text, text != nullptr ? std::strlen(text) : 0, allowed);
}

// Takes a length, so the text needs no terminator. Unlike Cmd_Execute it does not clear the table
// first and keeps the current local user.
void Cmd_ExecuteCommandString(const char* text, uint64_t length, const qenCmdAllowedNames* allowed) {
  Tokenize(text, length, [allowed] { Cmd_Dispatch(allowed); });
}

void Cmd_CollectArchivedCvars(const char* text, uint64_t length, qenArray<qenStr>& out) {
  Cmd_ClearArgs(0);
  Tokenize(text, length, [&out] { CollectSeta(out); });
}

void Cmd_Dispatch(const qenCmdAllowedNames* allowed) {
  if (g_args.argc == 0) {
    return;
  }
  const char* word0 = g_args.argv[0];
  for (qenCmd* cmd = g_cmds.head; cmd != nullptr; cmd = cmd->GetNext()) {
    if (qenStr::CompareNoCase(cmd->GetName(), word0) != 0) {
      continue;
    }
    // Without a list everything may run. With one, a refused command ends here silently and is not
    // tried as a cvar.
    if (allowed != nullptr) {
      // seta is judged by the cvar it sets.
      const bool bSeta = qenStr::CompareNoCase(cmd->GetName(), "seta") == 0 && g_args.argc >= 2;
      if (!IsAllowed(allowed, bSeta ? g_args.argv[1] : cmd->GetName())) {
        return;
      }
    }
    if (cmd->GetHandler() != nullptr) {
      cmd->GetHandler()();
    }
    return;
  }

  // Reached only when no command matched, so a command hides a cvar of the same name. The name
  // alone prints the value, and the allowed list restricts only setting it.
  if (qenCvar* cvar = Cvar_Find(word0)) {
    if (g_args.argc == 1) {
      qenPlatform::cApp->Printf("%s: %s (%s) - %s\n", cvar->GetName(), cvar->GetString(0), cvar->GetDefault(),
                                cvar->GetDescription());
    } else if (allowed == nullptr || IsAllowed(allowed, cvar->GetName())) {
      Cvar_Set(cvar->GetName(), g_args.argv[1], g_args.localUser);
    }
    return;
  }

  if (word0[0] != 0 && allowed == nullptr) {
    qenPlatform::cApp->Warning("Unknown command: %s\n", word0);
  }
}

bool Cmd_CompleteName(const char* text, qenArray<qenStr>& out, uint64_t length) {
  if (text == nullptr) {
    text = "";
  }
  bool bAny = false;
  for (qenCmd* cmd = g_cmds.head; cmd != nullptr; cmd = cmd->GetNext()) {
    // A case-sensitive prefix test: length 0 matches every command. With a length beyond the end
    // of text the terminator is compared too, and only the exact name matches.
    if (std::strncmp(cmd->GetName(), text, length) != 0) {
      continue;
    }
    if (!bAny) {
      qenPlatform::cApp->ColorPrintf(COLOR_CYAN, "\nCommands:\n");
      bAny = true;
    }
    qenPlatform::cApp->ColorPrintf(COLOR_GREEN, "%s\n", cmd->GetName());
    out.Append(qenStr(cmd->GetName()));
  }
  return bAny;
}

// Commands -----------------------------------------------------------------------------------------

void Cmd_ListCmds_f() {
  qenPlatform::cApp->ColorPrintf(COLOR_GREEN, "Available commands:\n");
  int count = 0;
  for (qenCmd* cmd = g_cmds.head; cmd != nullptr; cmd = cmd->GetNext()) {
    qenPlatform::cApp->ColorPrintf(COLOR_CYAN, "%s\n", cmd->GetName());
    count++;
  }
  qenPlatform::cApp->ColorPrintf(COLOR_GREEN, "%i commands\n", count);
}

void Cmd_Help_f() {
  Cmd_Execute("listcmds", 0);
  qenPlatform::cApp->Printf("\n");
  Cmd_Execute("listvars", 0);
}

QEN_COMMAND(listcmds, Cmd_ListCmds_f);
QEN_COMMAND(help, Cmd_Help_f);
