#pragma once
// Inside of the stand-in SDK, shared by its source files: the one state record, its
// lock, the callback queue and the registry files. Nothing outside the stand-in
// includes this.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/social/galaxy/GalaxySdk.h"

namespace galaxy::api::detail {

// A user's file in the registry: "<key>\t<value>..." lines.
struct userRecord_t {
  std::string name;
  int32_t port = 0;      // peer-to-peer port on 127.0.0.1, 0 when none
  int32_t chatPort = 0;  // lobby-message port on 127.0.0.1, 0 when none
  std::map<std::string, int32_t> stats;
  std::map<std::string, uint32_t> achievements;  // unlocked ones with their time
  std::map<std::string, std::string> presence;
};

struct state_t {
  std::mutex lock;
  bool initialised = false;
  bool simulated = false;
  // Settings of the product; held for the session, never written anywhere.
  std::string clientID;
  std::string clientSecret;
  std::string registry;  // folder, ending in '/'
  GalaxyID userID = 0;

  bool signedIn = false;
  bool loggedOn = false;
  bool nextLoggedOn = true;
  OverlayState overlay = OVERLAY_STATE_UNDEFINED;
  bool overlayVisible = false;

  userRecord_t self;                          // the signed-in user's record
  std::vector<std::string> unlockedUnstored;  // set since the last store
  std::map<GalaxyID, std::string> friendNames;
  std::map<std::string, std::string> displayNames;
  std::string personaResult;  // GetPersonaName's answer
  std::string displayResult;  // GetAchievementDisplayName's answer

  std::vector<std::function<void()>> queue;  // callbacks for the next ProcessData
  std::vector<IGalaxyListener*> listeners[LISTENER_TYPE_END];

  // Test seams.
  std::vector<std::string> calls;
  std::map<std::string, IError::Type> throwAt;
  std::set<std::string> hidden;
  int failStore = -1;
  int failRetrieve = -1;
};

state_t& State();

// Records the call and throws when a test asked for it. Called with the lock held.
void Enter(state_t& s, const std::string& call);
[[noreturn]] void Throw(IError::Type type, const std::string& message);

// Queues a callback for every listener of the type that is registered when it runs.
template <class Listener>
void Queue(state_t& s, ListenerType type, std::function<void(Listener*)> call);

// Calls `call` for each listener of the type still registered; without the lock.
void Dispatch(ListenerType type, const std::function<void(IGalaxyListener*)>& call);

template <class Listener>
void Queue(state_t& s, ListenerType type, std::function<void(Listener*)> call) {
  s.queue.push_back([type, call]() {
    Dispatch(type, [&call](IGalaxyListener* listener) { call(static_cast<Listener*>(listener)); });
  });
}

// Registry files. Reading a missing or damaged file gives what could be read; writing
// replaces the file whole (a new file renamed over the old one). Both with the lock held.
std::string UserFilePath(const state_t& s, GalaxyID id);
bool ReadUserRecord(const state_t& s, GalaxyID id, userRecord_t& out);
bool WriteUserRecord(const state_t& s, GalaxyID id, const userRecord_t& record);
bool ReplaceFile(const std::string& path, const std::string& text);
bool ReadWholeFile(const std::string& path, std::string& out);
// Calls `line` with the tab-separated fields of each line of a registry file's text.
void ForEachRecordLine(const std::string& text, const std::function<void(const std::vector<std::string>&)>& line);
// A value written into a registry line: tabs and line breaks become blanks.
std::string CleanField(const std::string& text);

}  // namespace galaxy::api::detail
