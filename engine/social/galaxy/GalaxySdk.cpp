/*
 * Keeps one process-wide state behind one mutex and answers the user, friends, statistics, overlay
 * and listener calls from it. Calls on the user, friends, stats and utils objects take the lock
 * and go through Enter, which records the call and may throw on request; results that arrive later
 * are put on s.queue. ProcessData empties that queue with the lock released, and Dispatch hands
 * each result to the listeners of its type. In simulated mode the user's record also lives in a
 * text file in the registry folder, loaded at sign-in and rewritten whole on changes. Init must
 * come before the interface accessors give anything but null, and SignInGalaxy followed by
 * ProcessData before the statistics calls work. The standin functions change the same state so
 * that a test can steer names, failures and callbacks.
 */
#include "engine/social/galaxy/GalaxySdk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/social/galaxy/GalaxySdkState.h"
#include "engine/social/galaxy/GalaxySdkTest.h"

namespace galaxy::api {

// The first three are called with s.lock already held, so they must not lock it again: std::mutex
// is not recursive.
void ShutdownMatchmaking(detail::state_t& s);
void OpenPeerSockets(detail::state_t& s);
void PollMatchmaking(detail::state_t& s);
IMatchmaking* MatchmakingInstance();
INetworking* NetworkingInstance();

namespace detail {

namespace {

// Callers outside this file can't name this type and catch it as IError. It owns a copy of the
// message, so the pointer from GetMsg lives as long as the exception object.
class error_t final : public IError {
 public:
  error_t(Type type, std::string message) : m_type(type), m_message(std::move(message)) {}
  const char* GetName() const override {
    switch (m_type) {
      case UNAUTHORIZED_ACCESS:
        return "UnauthorizedAccessError";
      case INVALID_ARGUMENT:
        return "InvalidArgumentError";
      case INVALID_STATE:
        return "InvalidStateError";
      // RUNTIME_ERROR and any value without a case of its own share this name.
      default:
        return "RuntimeError";
    }
  }
  const char* GetMsg() const override { return m_message.c_str(); }
  Type GetType() const override { return m_type; }

 private:
  Type m_type;
  std::string m_message;
};

}  // namespace

state_t& State() {
  // Built on first use, so a listener constructed during static initialisation can register before
  // main. State is then complete before that listener's constructor returns, so it is destroyed
  // after the listener and the Unregister in the listener's destructor still finds it.
  static state_t s_state;
  return s_state;
}

void Throw(IError::Type type, const std::string& message) { throw error_t(type, message); }

// Runs with s.lock held, near the start of a call and before it changes anything, so an injected
// failure leaves the rest of the state as it was. The caller's lock_guard releases the lock as the
// exception passes.
void Enter(state_t& s, const std::string& call) {
  // The record serves tests; a long-running program keeps only the latest calls.
  if (s.calls.size() >= 4096) {
    // Dropping half at once keeps the costly erase at the front rare: at 4096 entries the oldest
    // 2048 go, and the new call makes 2049.
    s.calls.erase(s.calls.begin(), s.calls.begin() + 2048);
  }
  s.calls.push_back(call);
  // Arguments are cut off for the lookup, so "SignInGalaxy(online)" and "SignInGalaxy()" both
  // match a failure set for "SignInGalaxy".
  std::string name = call.substr(0, call.find('('));
  auto it = s.throwAt.find(name);
  if (it != s.throwAt.end()) {
    IError::Type type = it->second;
    // Erased before the throw, so the failure happens once and a retry of the same call goes
    // through.
    s.throwAt.erase(it);
    Throw(type, name + ": failure injected by a test");
  }
}

// Must be called without s.lock: it takes the lock itself, and listeners are free to call back
// into the API. It walks a copy of the list, so a listener registered by a callback of this round
// is first called in a later one, and changes to the real list can't upset the loop.
void Dispatch(ListenerType type, const std::function<void(IGalaxyListener*)>& call) {
  state_t& s = State();
  std::vector<IGalaxyListener*> listeners;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    listeners = s.listeners[type];
  }
  for (IGalaxyListener* listener : listeners) {
    {
      // A listener that an earlier callback of this round unregistered is not called.
      std::lock_guard<std::mutex> guard(s.lock);
      const std::vector<IGalaxyListener*>& now = s.listeners[type];
      if (std::find(now.begin(), now.end(), listener) == now.end()) {
        continue;
      }
    }
    call(listener);
  }
}

// Tabs separate fields and newlines separate lines in a record file, so one left inside a name or
// value would split it on the next read. Each becomes a space, which keeps the length: "a\tb" is
// stored as "a b".
std::string CleanField(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c == '\t' || c == '\n' || c == '\r') {
      c = ' ';
    }
  }
  return out;
}

// Leaves out untouched when the file can't be opened; otherwise its old content is replaced.
bool ReadWholeFile(const std::string& path, std::string& out) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    return false;
  }
  out.clear();
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
    out.append(buffer, got);
    if (out.size() > (1u << 20)) {  // a registry file is small; anything larger is damaged
      break;
    }
  }
  std::fclose(file);
  return true;
}

// Writes the text to a second file in the same folder and renames it over the target. On POSIX the
// rename is atomic, so another process reading the record finds the old text or the new one, not
// half of each. The process ID in the temporary name keeps two processes from writing to the same
// temporary file.
bool ReplaceFile(const std::string& path, const std::string& text) {
  std::string temporary = path + ".new" + std::to_string(getpid());
  FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) {
    return false;
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose comes first in the expression so that the file is closed even after a short write. Its
  // result counts because buffered bytes may reach the disk only here.
  ok = (std::fclose(file) == 0) && ok;
  if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

std::string UserFilePath(const state_t& s, GalaxyID id) {
  // Relies on the registry path ending in '/', which Init sees to.
  return s.registry + "user_" + std::to_string(id) + ".txt";
}

// Splits text into lines and lines into tab-separated fields: "stat\tkills\t5\n" arrives as
// {"stat", "kills", "5"}. Empty fields are kept, so a presence line with an empty value still has
// three fields. A last line without a newline is delivered too, and empty text gives no call.
void ForEachRecordLine(const std::string& text, const std::function<void(const std::vector<std::string>&)>& line) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string one = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? text.size() : end + 1;
    std::vector<std::string> fields;
    for (size_t from = 0;;) {
      size_t tab = one.find('\t', from);
      fields.push_back(one.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
      if (tab == std::string::npos) {
        break;
      }
      from = tab + 1;
    }
    line(fields);
  }
}

bool ReadUserRecord(const state_t& s, GalaxyID id, userRecord_t& out) {
  std::string text;
  // Cleared before the read, so a missing file yields an empty record along with false. LoadSelf
  // ignores the result and counts on this for a user who has no file yet.
  out = userRecord_t{};
  if (!ReadWholeFile(UserFilePath(s, id), text)) {
    return false;
  }
  ForEachRecordLine(text, [&out](const std::vector<std::string>& f) {
    if (f.size() == 2 && f[0] == "name") {
      out.name = f[1];
    } else if (f.size() == 2 && f[0] == "port") {
      out.port = std::atoi(f[1].c_str());
    } else if (f.size() == 2 && f[0] == "chatport") {
      out.chatPort = std::atoi(f[1].c_str());
    } else if (f.size() == 3 && f[0] == "stat") {
      out.stats[f[1]] = static_cast<int32_t>(std::strtol(f[2].c_str(), nullptr, 10));
    } else if (f.size() == 3 && f[0] == "achievement") {
      out.achievements[f[1]] = static_cast<uint32_t>(std::strtoul(f[2].c_str(), nullptr, 10));
    } else if (f.size() == 3 && f[0] == "presence") {
      out.presence[f[1]] = f[2];
    }
    // Anything else is skipped: a damaged line loses only itself.
  });
  return true;
}

// Writes the lines that ReadUserRecord understands; a new kind of line has to be added in both.
// The whole record is replaced, so what is missing from it disappears from the file.
bool WriteUserRecord(const state_t& s, GalaxyID id, const userRecord_t& record) {
  std::string text = "name\t" + CleanField(record.name) + "\n";
  text += "port\t" + std::to_string(record.port) + "\n";
  text += "chatport\t" + std::to_string(record.chatPort) + "\n";
  for (const auto& [name, value] : record.stats) {
    text += "stat\t" + CleanField(name) + "\t" + std::to_string(value) + "\n";
  }
  for (const auto& [name, time] : record.achievements) {
    text += "achievement\t" + CleanField(name) + "\t" + std::to_string(time) + "\n";
  }
  for (const auto& [key, value] : record.presence) {
    text += "presence\t" + CleanField(key) + "\t" + CleanField(value) + "\n";
  }
  return ReplaceFile(UserFilePath(s, id), text);
}

}  // namespace detail

using detail::Enter;
using detail::state_t;
using detail::Throw;

namespace {

// Parses "<id>:<persona name>"; false when it is malformed.
bool ParseUserSetting(const char* text, GalaxyID& id, std::string& name) {
  const char* colon = std::strchr(text, ':');
  // Both sides of the first colon must be non-empty. Later colons belong to the name: "12:Ann:B"
  // gives ID 12 and name "Ann:B".
  if (!colon || colon == text || colon[1] == 0) {
    return false;
  }
  GalaxyID value = 0;
  for (const char* p = text; p < colon; p++) {
    // Tests for overflow before multiplying. With value 1844674407370955161 the digit 5 passes and
    // gives UINT64_MAX, while for the digit 6 the limit drops to 1844674407370955160 and the text
    // is rejected.
    if (*p < '0' || *p > '9' || value > (UINT64_MAX - static_cast<uint64_t>(*p - '0')) / 10) {
      return false;
    }
    value = value * 10 + static_cast<uint64_t>(*p - '0');
  }
  for (const char* p = colon + 1; *p; p++) {
    // Control characters are refused, which also keeps the record file's tab and newline
    // separators out of the name. The cast matters where char is signed: UTF-8 bytes from 0x80 up
    // would otherwise be negative and be refused as well.
    if (static_cast<unsigned char>(*p) < 0x20) {
      return false;
    }
  }
  id = value;
  name = colon + 1;
  // 0 is the API's value for "no user", so it can't be anyone's ID.
  return id != 0;
}

bool Hidden(const state_t& s, const char* name) { return s.hidden.count(name) != 0; }

// Stats and achievements need a signed-in user.
void RequireSignedIn(const state_t& s, const char* call) {
  if (!s.signedIn) {
    Throw(IError::INVALID_STATE, std::string(call) + ": the user is not signed in");
  }
}

// The caller holds s.lock. The file receives all of s.self, so saving presence also writes the
// statistics and achievements as they stand in memory.
void SaveSelf(state_t& s) {
  if (s.simulated && s.signedIn) {
    detail::WriteUserRecord(s, s.userID, s.self);
  }
}

// Takes over what the registry holds for the user, keeping the port this process uses.
void LoadSelf(state_t& s) {
  detail::userRecord_t stored;
  detail::ReadUserRecord(s, s.userID, stored);
  // The name set at Init wins over the one in the file, so a new name in QEN_SOCIAL_USER takes
  // effect and reaches the file with the next save. Statistics, achievements and presence are
  // replaced by the stored ones.
  std::string name = s.self.name;
  int32_t port = s.self.port;
  int32_t chatPort = s.self.chatPort;
  s.self = stored;
  s.self.name = name;
  s.self.port = port;
  s.self.chatPort = chatPort;
}

void CopyName(const std::string& name, char* buffer, uint32_t length) {
  if (!buffer || length == 0) {
    Throw(IError::INVALID_ARGUMENT, "name copy: no buffer");
  }
  // snprintf cuts a long name and still ends it with a zero: with length 8, "Annabelle" becomes
  // "Annabel".
  std::snprintf(buffer, length, "%s", name.c_str());
}

class user_t final : public IUser {
 public:
  bool SignedIn() override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, "SignedIn()");
    return s.signedIn;
  }
  bool IsLoggedOn() override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, "IsLoggedOn()");
    return s.loggedOn;
  }
  GalaxyID GetGalaxyID() override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, "GetGalaxyID()");
    // 0 until sign-in has completed, although the ID is known from Init on.
    return s.signedIn ? s.userID : 0;
  }
  // Returns before anything has happened: the result, good or bad, comes from the queue at the
  // next ProcessData, so callers must wait for the IAuthListener callback. The argument changes
  // just the recorded text.
  void SignInGalaxy(bool requireOnline) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, requireOnline ? "SignInGalaxy(online)" : "SignInGalaxy()");
    if (!s.simulated) {
      detail::Queue<IAuthListener>(s, AUTH, [](IAuthListener* l) {
        l->OnAuthFailure(FAILURE_REASON_GALAXY_SERVICE_NOT_AVAILABLE);
      });
      return;
    }
    s.queue.push_back([]() {
      state_t& st = detail::State();
      {
        // ProcessData runs this step without the lock, so it takes the lock for the state change
        // and gives it up before Dispatch, which locks again.
        std::lock_guard<std::mutex> inner(st.lock);
        // Set first because SaveSelf does nothing while the user is signed out. SaveSelf comes
        // last so that the file combines the stored record with the ports s.self holds after
        // OpenPeerSockets.
        st.signedIn = true;
        st.loggedOn = st.nextLoggedOn;
        LoadSelf(st);
        OpenPeerSockets(st);
        SaveSelf(st);
      }
      detail::Dispatch(AUTH, [](IGalaxyListener* l) { static_cast<IAuthListener*>(l)->OnAuthSuccess(); });
    });
  }
};

class friends_t final : public IFriends {
 public:
  const char* GetPersonaName() override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, "GetPersonaName()");
    // The text is copied into the state because the returned pointer is used after the lock is
    // gone; the next call overwrites it.
    s.personaResult = s.signedIn ? s.self.name : "";
    return s.personaResult.c_str();
  }
  void GetPersonaNameCopy(char* buffer, uint32_t length) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, "GetPersonaNameCopy()");
    CopyName(s.signedIn ? s.self.name : "", buffer, length);
  }
  void GetFriendPersonaNameCopy(GalaxyID id, char* buffer, uint32_t length) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, "GetFriendPersonaNameCopy(" + std::to_string(id) + ")");
    std::string name;
    // The sources are tried in order: the user's own name, a name set through SetFriendName or
    // InjectPersonaChange, then the other user's registry file. If none has it the buffer receives
    // an empty string, not an error.
    if (s.signedIn && id == s.userID) {
      name = s.self.name;
    } else if (auto it = s.friendNames.find(id); it != s.friendNames.end()) {
      name = it->second;
    } else if (s.simulated && id != 0) {
      detail::userRecord_t other;
      if (detail::ReadUserRecord(s, id, other)) {
        name = other.name;
      }
    }
    CopyName(name, buffer, length);
  }
  void SetRichPresence(const char* key, const char* value) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    // Null arguments are recorded as empty text, so the call shows up in the record before it is
    // refused below.
    Enter(s, std::string("SetRichPresence(") + (key ? key : "") + ", " + (value ? value : "") + ")");
    if (!key || !value) {
      Throw(IError::INVALID_ARGUMENT, "SetRichPresence: no key or value");
    }
    if (s.signedIn) {
      // Saved at once, unlike statistics, so other processes can read the new presence without a
      // store call.
      s.self.presence[key] = value;
      SaveSelf(s);
    }
  }
  void ClearRichPresence() override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, "ClearRichPresence()");
    if (s.signedIn) {
      s.self.presence.clear();
      SaveSelf(s);
    }
  }
  void ShowOverlayInviteDialog(const char* connectionString) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, std::string("ShowOverlayInviteDialog(") + (connectionString ? connectionString : "") + ")");
  }
};

class stats_t final : public IStats {
 public:
  void RequestUserStatsAndAchievements(GalaxyID id) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, "RequestUserStatsAndAchievements()");
    RequireSignedIn(s, "RequestUserStatsAndAchievements");
    // An ID of 0 means the signed-in user; the ID is passed on to the callback.
    GalaxyID user = id ? id : s.userID;
    // -1 stands for no failure, since 0 is itself a valid reason (STATS_FAILURE_REASON_UNDEFINED).
    // It is reset here, so one request fails and the next succeeds.
    if (s.failRetrieve >= 0) {
      auto reason = static_cast<StatsFailureReason>(s.failRetrieve);
      s.failRetrieve = -1;
      detail::Queue<IUserStatsAndAchievementsRetrieveListener>(
          s, USER_STATS_AND_ACHIEVEMENTS_RETRIEVE,
          [user, reason](IUserStatsAndAchievementsRetrieveListener* l) {
            l->OnUserStatsAndAchievementsRetrieveFailure(user, reason);
          });
      return;
    }
    s.queue.push_back([user]() {
      state_t& st = detail::State();
      {
        std::lock_guard<std::mutex> inner(st.lock);
        if (st.simulated && st.signedIn) {
          // Replaces the statistics and achievements in memory by the stored ones, so changes not
          // yet written are gone after this. Request before setting values, or store them first.
          LoadSelf(st);
        }
      }
      detail::Dispatch(USER_STATS_AND_ACHIEVEMENTS_RETRIEVE, [user](IGalaxyListener* l) {
        static_cast<IUserStatsAndAchievementsRetrieveListener*>(l)->OnUserStatsAndAchievementsRetrieveSuccess(user);
      });
    });
  }
  int32_t GetStatInt(const char* name, GalaxyID) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, std::string("GetStatInt(") + Name(name) + ")");
    RequireSignedIn(s, "GetStatInt");
    auto it = s.self.stats.find(name);
    // A statistic the record doesn't hold reads as 0, not as an error.
    return it == s.self.stats.end() ? 0 : it->second;
  }
  void SetStatInt(const char* name, int32_t value) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, std::string("SetStatInt(") + Name(name) + ", " + std::to_string(value) + ")");
    RequireSignedIn(s, "SetStatInt");
    // Changes memory; StoreStatsAndAchievements is the call meant to write it out.
    s.self.stats[name] = value;
  }
  void GetAchievement(const char* name, bool& unlocked, uint32_t& time, GalaxyID) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, std::string("GetAchievement(") + Name(name) + ")");
    RequireSignedIn(s, "GetAchievement");
    auto it = s.self.achievements.find(name);
    unlocked = it != s.self.achievements.end();
    time = unlocked ? it->second : 0;
  }
  void SetAchievement(const char* name) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, std::string("SetAchievement(") + Name(name) + ")");
    RequireSignedIn(s, "SetAchievement");
    // emplace leaves an existing entry alone, so unlocking twice keeps the first time and
    // announces the achievement once. The name waits in unlockedUnstored until a store reports it
    // to the listeners.
    if (s.self.achievements.emplace(name, static_cast<uint32_t>(std::time(nullptr))).second) {
      s.unlockedUnstored.push_back(name);
    }
  }
  void ClearAchievement(const char* name) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, std::string("ClearAchievement(") + Name(name) + ")");
    RequireSignedIn(s, "ClearAchievement");
    s.self.achievements.erase(name);
  }
  // Takes its decisions now and does the work at the next ProcessData. The planned failure and the
  // list of new unlocks are fixed at the call, while the values written are those in s.self when
  // the queued step runs.
  void StoreStatsAndAchievements() override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, "StoreStatsAndAchievements()");
    RequireSignedIn(s, "StoreStatsAndAchievements");
    int fail = s.failStore;
    s.failStore = -1;
    std::vector<std::string> unlocked;
    if (fail < 0) {
      // An unlock made after this call belongs to the next store. With a planned failure the list
      // stays where it is, so a retry still announces those achievements.
      unlocked.swap(s.unlockedUnstored);
    }
    s.queue.push_back([fail, unlocked]() {
      state_t& st = detail::State();
      bool stored = false;
      // The lock covers the file write and ends with this block, before Dispatch takes it again.
      if (fail < 0) {
        std::lock_guard<std::mutex> inner(st.lock);
        stored = !st.simulated || detail::WriteUserRecord(st, st.userID, st.self);
      }
      if (!stored) {
        // A failed file write has no planned reason, so it is reported as undefined; casting the
        // -1 would give a value outside the enum.
        auto reason = static_cast<StatsFailureReason>(fail < 0 ? STATS_FAILURE_REASON_UNDEFINED : fail);
        detail::Dispatch(STATS_AND_ACHIEVEMENTS_STORE, [reason](IGalaxyListener* l) {
          static_cast<IStatsAndAchievementsStoreListener*>(l)->OnUserStatsAndAchievementsStoreFailure(reason);
        });
        return;
      }
      detail::Dispatch(STATS_AND_ACHIEVEMENTS_STORE, [](IGalaxyListener* l) {
        static_cast<IStatsAndAchievementsStoreListener*>(l)->OnUserStatsAndAchievementsStoreSuccess();
      });
      // Unlocks are announced after the store has been reported as successful, in the order they
      // were made. Capturing name by reference works because Dispatch finishes before the loop
      // moves on.
      for (const std::string& name : unlocked) {
        detail::Dispatch(ACHIEVEMENT_CHANGE, [&name](IGalaxyListener* l) {
          static_cast<IAchievementChangeListener*>(l)->OnAchievementUnlocked(name.c_str());
        });
      }
    });
  }
  const char* GetAchievementDisplayName(const char* name) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, std::string("GetAchievementDisplayName(") + Name(name) + ")");
    auto it = s.displayNames.find(name);
    // Without a display name set, the achievement's own name is returned. displayResult holds the
    // text for the caller after the lock is released.
    s.displayResult = it == s.displayNames.end() ? name : it->second;
    return s.displayResult.c_str();
  }

 private:
  // Runs while the text for Enter is being built, so a call with a null or empty name throws
  // INVALID_ARGUMENT without being recorded and without using up a failure set by ThrowAt.
  static const char* Name(const char* name) {
    if (!name || !*name) {
      Throw(IError::INVALID_ARGUMENT, "no statistic or achievement name");
    }
    return name;
  }
};

class utils_t final : public IUtils {
 public:
  OverlayState GetOverlayState() override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, "GetOverlayState()");
    return s.overlay;
  }
  bool IsOverlayVisible() override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, "IsOverlayVisible()");
    return s.overlayVisible;
  }
};

// Doesn't go through Enter: SelfRegisteringListener unregisters in its destructor, where an
// injected exception would end the program. A listener registered twice is called twice in a
// round, and one Unregister removes both entries.
class registrar_t final : public IListenerRegistrar {
 public:
  void Register(ListenerType type, IGalaxyListener* listener) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (type >= 0 && type < LISTENER_TYPE_END && listener) {
      s.listeners[type].push_back(listener);
    }
  }
  void Unregister(ListenerType type, IGalaxyListener* listener) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (type >= 0 && type < LISTENER_TYPE_END) {
      auto& list = s.listeners[type];
      list.erase(std::remove(list.begin(), list.end(), listener), list.end());
    }
  }
};

// These objects hold no data; what they work on is in State(), so one of each serves the whole
// process.
user_t g_user;
friends_t g_friends;
stats_t g_stats;
utils_t g_utils;
registrar_t g_registrar;

template <class T>
T* Accessor(T* object, const char* name) {
  state_t& s = detail::State();
  std::lock_guard<std::mutex> guard(s.lock);
  // The name must match the text given to HideInterface exactly. Callers have to check for null on
  // every use, since Shutdown or HideInterface can turn a working interface off.
  return s.initialised && !Hidden(s, name) ? object : nullptr;
}

// The caller holds s.lock. Callbacks still in the queue are dropped, but registered listeners
// stay, so they go on working after another Init. ShutdownMatchmaking comes first, while the
// user's ID, record and sign-in flag are still in place.
void ShutdownLocked(state_t& s) {
  ShutdownMatchmaking(s);
  s.initialised = false;
  s.signedIn = false;
  s.loggedOn = false;
  s.clientID.clear();
  s.clientSecret.clear();
  s.queue.clear();
  s.self = detail::userRecord_t{};
  s.unlockedUnstored.clear();
}

}  // namespace

void Init(const InitOptions& options) {
  state_t& s = detail::State();
  std::lock_guard<std::mutex> guard(s.lock);
  Enter(s, "Init()");
  if (s.initialised) {
    Throw(IError::INVALID_STATE, "Init: already initialised");
  }
  // Unset, empty and "offline" all mean offline. The settings are read into locals and checked
  // before the state is changed, so an Init that throws on a bad setting can be repeated after
  // correcting it.
  const char* mode = std::getenv("QEN_SOCIAL_MODE");
  bool simulated = false;
  if (mode && std::strcmp(mode, "simulated") == 0) {
    simulated = true;
  } else if (mode && *mode && std::strcmp(mode, "offline") != 0) {
    Throw(IError::INVALID_ARGUMENT, "Init: QEN_SOCIAL_MODE must be \"offline\" or \"simulated\"");
  }
  std::string registry;
  GalaxyID id = 0;
  std::string name;
  if (simulated) {
    const char* folder = std::getenv("QEN_SOCIAL_REGISTRY");
    struct stat info {};
    // The folder is not created here; it must exist, and a plain file of that name is refused.
    if (!folder || !*folder || stat(folder, &info) != 0 || !S_ISDIR(info.st_mode)) {
      Throw(IError::INVALID_ARGUMENT, "Init: QEN_SOCIAL_REGISTRY must name an existing folder");
    }
    registry = folder;
    // UserFilePath appends the file name directly: "/tmp/reg" becomes "/tmp/reg/", giving
    // "/tmp/reg/user_12.txt" for user 12.
    if (registry.back() != '/') {
      registry += '/';
    }
    const char* user = std::getenv("QEN_SOCIAL_USER");
    if (!user || !ParseUserSetting(user, id, name)) {
      Throw(IError::INVALID_ARGUMENT, "Init: QEN_SOCIAL_USER must be \"<id>:<persona name>\" with a non-zero id");
    }
  }
  s.simulated = simulated;
  s.registry = registry;
  s.userID = id;
  s.self = detail::userRecord_t{};
  s.self.name = name;
  // A null option becomes empty text, because a std::string can't be assigned from a null pointer.
  s.clientID = options.clientID ? options.clientID : "";
  s.clientSecret = options.clientSecret ? options.clientSecret : "";
  s.overlay = simulated ? OVERLAY_STATE_INITIALIZED : OVERLAY_STATE_NOT_SUPPORTED;
  s.overlayVisible = false;
  s.initialised = true;
  OverlayState overlay = s.overlay;
  detail::Queue<IOverlayInitializationStateChangeListener>(
      s, OVERLAY_INITIALIZATION_STATE_CHANGE,
      [overlay](IOverlayInitializationStateChangeListener* l) { l->OnOverlayStateChanged(overlay); });
}

void ProcessData() {
  state_t& s = detail::State();
  std::vector<std::function<void()>> due;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, "ProcessData()");
    PollMatchmaking(s);
    // Taking the whole queue in one swap lets the callbacks run without the lock and call the API
    // freely. What they queue meanwhile waits for the next ProcessData, so a callback that starts
    // a new request can't keep this loop going for ever.
    due.swap(s.queue);
  }
  for (const std::function<void()>& callback : due) {
    callback();
  }
}

void Shutdown() {
  state_t& s = detail::State();
  std::lock_guard<std::mutex> guard(s.lock);
  Enter(s, "Shutdown()");
  // Without a successful Init this does nothing, so calling it twice does no harm.
  if (s.initialised) {
    ShutdownLocked(s);
  }
}

IUser* User() { return Accessor<IUser>(&g_user, "User"); }
IFriends* Friends() { return Accessor<IFriends>(&g_friends, "Friends"); }
IStats* Stats() { return Accessor<IStats>(&g_stats, "Stats"); }
IUtils* Utils() { return Accessor<IUtils>(&g_utils, "Utils"); }
// MatchmakingInstance runs before Accessor takes the lock, as its result is an argument; the same
// holds for NetworkingInstance below.
IMatchmaking* Matchmaking() { return Accessor<IMatchmaking>(MatchmakingInstance(), "Matchmaking"); }
INetworking* Networking() { return Accessor<INetworking>(NetworkingInstance(), "Networking"); }
IListenerRegistrar* ListenerRegistrar() { return &g_registrar; }

namespace standin {

// Brings the state back to its starting point between tests, whether or not Init was called.
// Registered listeners are kept, and files in the registry folder are not touched.
void Reset() {
  state_t& s = detail::State();
  std::lock_guard<std::mutex> guard(s.lock);
  ShutdownLocked(s);
  s.simulated = false;
  s.registry.clear();
  s.userID = 0;
  s.nextLoggedOn = true;
  s.overlay = OVERLAY_STATE_UNDEFINED;
  s.overlayVisible = false;
  s.friendNames.clear();
  s.displayNames.clear();
  s.calls.clear();
  s.throwAt.clear();
  s.hidden.clear();
  s.failStore = -1;
  s.failRetrieve = -1;
}

std::vector<std::string> Calls() {
  state_t& s = detail::State();
  std::lock_guard<std::mutex> guard(s.lock);
  // Returns a copy, so the caller can read it while other threads add calls.
  return s.calls;
}

void ClearCalls() {
  state_t& s = detail::State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.calls.clear();
}

// Give the bare name, such as "GetStatInt", without brackets. Setting the same call again before
// it happens replaces the type; it doesn't add a second failure.
void ThrowAt(const char* call, IError::Type type) {
  state_t& s = detail::State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.throwAt[call] = type;
}

void HideInterface(const char* name) {
  state_t& s = detail::State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.hidden.insert(name);
}

void SetLoggedOn(bool loggedOn) {
  state_t& s = detail::State();
  std::lock_guard<std::mutex> guard(s.lock);
  // Read when a sign-in completes, so a user who is already signed in is not affected.
  s.nextLoggedOn = loggedOn;
}

void SetFriendName(GalaxyID userID, const char* name) {
  state_t& s = detail::State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.friendNames[userID] = name;
}

void InjectPersonaChange(GalaxyID userID, const char* name, uint32_t changeBits) {
  state_t& s = detail::State();
  std::lock_guard<std::mutex> guard(s.lock);
  // The name changes at once and the callback follows at the next ProcessData, so a listener that
  // asks for the name then gets the new one. For another user the name goes to friendNames, which
  // comes before the registry file in GetFriendPersonaNameCopy.
  if (userID == s.userID && s.signedIn) {
    s.self.name = name;
  } else {
    s.friendNames[userID] = name;
  }
  detail::Queue<IPersonaDataChangedListener>(s, PERSONA_DATA_CHANGED, [userID, changeBits](IPersonaDataChangedListener* l) {
    l->OnPersonaDataChanged(userID, changeBits);
  });
}

void InjectAuthLost() {
  state_t& s = detail::State();
  std::lock_guard<std::mutex> guard(s.lock);
  // Sends the callback alone; SignedIn and IsLoggedOn answer as before.
  detail::Queue<IAuthListener>(s, AUTH, [](IAuthListener* l) { l->OnAuthLost(); });
}

void InjectAuthFailure(AuthFailureReason reason) {
  state_t& s = detail::State();
  std::lock_guard<std::mutex> guard(s.lock);
  detail::Queue<IAuthListener>(s, AUTH, [reason](IAuthListener* l) { l->OnAuthFailure(reason); });
}

void InjectOverlay(OverlayState state, bool visible) {
  state_t& s = detail::State();
  std::lock_guard<std::mutex> guard(s.lock);
  // GetOverlayState and IsOverlayVisible give the new values at once, ahead of the callbacks. Both
  // callbacks are queued even if just one value has changed.
  s.overlay = state;
  s.overlayVisible = visible;
  detail::Queue<IOverlayInitializationStateChangeListener>(
      s, OVERLAY_INITIALIZATION_STATE_CHANGE,
      [state](IOverlayInitializationStateChangeListener* l) { l->OnOverlayStateChanged(state); });
  detail::Queue<IOverlayVisibilityChangeListener>(
      s, OVERLAY_VISIBILITY_CHANGE, [visible](IOverlayVisibilityChangeListener* l) { l->OnOverlayVisibilityChanged(visible); });
}

void FailNextStore(StatsFailureReason reason) {
  state_t& s = detail::State();
  std::lock_guard<std::mutex> guard(s.lock);
  // Used up by the next StoreStatsAndAchievements that gets past its sign-in check; a call that
  // throws before that leaves it set.
  s.failStore = reason;
}

void FailNextRetrieve(StatsFailureReason reason) {
  state_t& s = detail::State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.failRetrieve = reason;
}

void SetAchievementDisplayName(const char* name, const char* displayName) {
  state_t& s = detail::State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.displayNames[name] = displayName;
}

void InjectJoinRequest(GalaxyID from, const char* connectionString) {
  state_t& s = detail::State();
  std::lock_guard<std::mutex> guard(s.lock);
  // Copied because the callback runs later, when the caller's text may be gone. The listener
  // receives a pointer into this copy and must copy the text itself to keep it.
  std::string text = connectionString ? connectionString : "";
  detail::Queue<IGameJoinRequestedListener>(s, GAME_JOIN_REQUESTED, [from, text](IGameJoinRequestedListener* l) {
    l->OnGameJoinRequested(from, text.c_str());
  });
}

// Differs from InjectJoinRequest in the listener it reaches: this one reports an invitation the
// user has not answered yet.
void InjectInvitation(GalaxyID from, const char* connectionString) {
  state_t& s = detail::State();
  std::lock_guard<std::mutex> guard(s.lock);
  std::string text = connectionString ? connectionString : "";
  detail::Queue<IGameInvitationReceivedListener>(s, GAME_INVITATION_RECEIVED,
                                                 [from, text](IGameInvitationReceivedListener* l) {
                                                   l->OnGameInvitationReceived(from, text.c_str());
                                                 });
}

}  // namespace standin

}  // namespace galaxy::api
