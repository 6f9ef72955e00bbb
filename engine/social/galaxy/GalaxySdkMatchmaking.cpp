// Lobbies and peer-to-peer packets of the stand-in SDK. In simulated mode each lobby is a
// file "lobby_<id>.txt" in the registry folder (type, owner, size, members with their
// data, lobby data), changed under an exclusive lock of "lobby_<id>.lock" and replaced
// whole, so processes on this machine share lobbies. Peer-to-peer packets travel as UDP
// datagrams on 127.0.0.1 carrying {8-byte sender id (little-endian), payload}; lobby
// messages use a second socket, {8-byte sender id, 8-byte lobby id, text}. Each user's
// two ports are kept in its user file.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include "engine/social/galaxy/GalaxySdkState.h"
#include "engine/social/galaxy/GalaxySdkTest.h"

namespace galaxy::api {

using detail::Enter;
using detail::state_t;
using detail::Throw;

namespace {

// Upper bound on lobby size, applied when a lobby is created and again when its file is read, so
// an edited file can't raise it.
constexpr uint32_t MAX_LOBBY_MEMBERS = 8;
// Larger than the 65507 bytes an IPv4 UDP datagram can carry, so a receive into a buffer of this
// size never cuts one short.
constexpr size_t MAX_DATAGRAM_BYTES = 65536;
// Received lobby messages held for GetLobbyMessage; when a 65th arrives, the one with the lowest
// id goes.
constexpr size_t KEEP_MESSAGES = 64;

// In-memory form of one lobby file. It is read afresh for each query or change and never cached,
// because another process may have changed the file since. New members go to the back, so the list
// is in joining order, which decides member indexes and who inherits ownership.
struct lobbyRecord_t {
  int type = LOBBY_TYPE_PUBLIC;
  GalaxyID owner = 0;
  uint32_t maxMembers = MAX_LOBBY_MEMBERS;
  bool joinable = true;
  std::vector<GalaxyID> members;
  // WriteLobby saves only the entries of users in the members list, so data of anyone else
  // disappears at the next write.
  std::map<GalaxyID, std::map<std::string, std::string>> memberData;
  // Sorted by key, which gives GetLobbyDataByIndex a repeatable order between two reads of an
  // unchanged lobby.
  std::map<std::string, std::string> data;
};

// A received lobby message. The callback carries only its id and length; the text waits here until
// GetLobbyMessage asks for it.
struct message_t {
  GalaxyID lobby = 0;
  GalaxyID sender = 0;
  std::string text;
};

// Matchmaking and networking state of this process, shared by both interface objects. Their
// methods and the test seams touch it while holding the lock of state_t, since it has no lock of
// its own.
struct matchmaking_t {
  int p2pSocket = -1;
  int chatSocket = -1;
  std::map<GalaxyID, std::pair<int32_t, int32_t>> ports;  // user -> (p2p, chat)
  std::vector<std::pair<std::string, std::string>> stringFilters;
  std::vector<std::pair<std::string, int32_t>> numericFilters;
  // Replaced when the queued search runs, not when it is requested, so the indexes belong to the
  // latest finished search.
  std::vector<GalaxyID> list;  // the last lobby list
  std::map<uint32_t, message_t> messages;
  // Ids only grow, so the first map entry is the oldest message. Shutdown doesn't reset the
  // counter, which keeps ids from before a shutdown from matching new messages.
  uint32_t nextMessageID = 1;
  // Backs the pointer returned by GetLobbyData, which holds good only until the next GetLobbyData
  // call.
  std::string dataResult;
  // Test seams.
  bool forceCreated = false;
  // This and the forced result are read only while forceCreated is set, so any value, zero
  // included, can be forced.
  GalaxyID forcedLobby = 0;
  int forcedCreateResult = 0;
  // Negative means nothing is forced; JoinLobby uses a value of zero or more once and sets this
  // back to -1.
  int forcedEnterResult = -1;
  bool failList = false;
};

matchmaking_t& M() {
  static matchmaking_t s_matchmaking;
  return s_matchmaking;
}

// Adds no separator, so the registry path must already end in one. Id 42 with ".lock" gives the
// registry path followed by "lobby_42.lock".
std::string LobbyPath(const state_t& s, GalaxyID id, const char* extension) {
  return s.registry + "lobby_" + std::to_string(id) + extension;
}

// Answers 0, used here as "no id", when the text has no leading number or the number overflows.
// Text after the digits is ignored: "12x" gives 12.
GalaxyID ParseID(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  return (errno != 0 || end == text.c_str()) ? 0 : static_cast<GalaxyID>(value);
}

// Resets the record first, so nothing of an earlier lobby survives in it. True means the file
// could be read, not that it was complete: unrecognised lines are skipped and fields without a
// line keep their defaults. It takes no lock, so a caller that means to write back must go through
// ModifyLobby.
bool ReadLobby(const state_t& s, GalaxyID id, lobbyRecord_t& out) {
  std::string text;
  out = lobbyRecord_t{};
  if (id == 0 || !detail::ReadWholeFile(LobbyPath(s, id, ".txt"), text)) {
    return false;
  }
  detail::ForEachRecordLine(text, [&out](const std::vector<std::string>& f) {
    if (f.size() == 2 && f[0] == "type") {
      out.type = std::atoi(f[1].c_str());
    } else if (f.size() == 2 && f[0] == "owner") {
      out.owner = ParseID(f[1]);
    } else if (f.size() == 2 && f[0] == "max") {
      // A negative number becomes a huge unsigned one before the cap: "-1" turns into 4294967295
      // and ends as 8.
      out.maxMembers = std::min<uint32_t>(static_cast<uint32_t>(std::atoi(f[1].c_str())), MAX_LOBBY_MEMBERS);
    } else if (f.size() == 2 && f[0] == "joinable") {
      out.joinable = f[1] == "1";
    } else if (f.size() == 2 && f[0] == "member" && out.members.size() < MAX_LOBBY_MEMBERS) {
      // Lines whose id parses to 0 are dropped, and the size test above ignores members after the
      // eighth.
      if (GalaxyID member = ParseID(f[1])) {
        out.members.push_back(member);
      }
    } else if (f.size() == 4 && f[0] == "mdata") {
      out.memberData[ParseID(f[1])][f[2]] = f[3];
    } else if (f.size() == 3 && f[0] == "data") {
      out.data[f[1]] = f[2];
    }
  });
  return true;
}

// Writes the format ReadLobby parses, one tab-separated record per line. Keys and values go
// through CleanField because a raw tab or newline in them would change the field count or start a
// new record.
bool WriteLobby(const state_t& s, GalaxyID id, const lobbyRecord_t& lobby) {
  std::string text = "type\t" + std::to_string(lobby.type) + "\n";
  text += "owner\t" + std::to_string(lobby.owner) + "\n";
  text += "max\t" + std::to_string(lobby.maxMembers) + "\n";
  text += std::string("joinable\t") + (lobby.joinable ? "1" : "0") + "\n";
  for (GalaxyID member : lobby.members) {
    text += "member\t" + std::to_string(member) + "\n";
    auto it = lobby.memberData.find(member);
    if (it != lobby.memberData.end()) {
      for (const auto& [key, value] : it->second) {
        text += "mdata\t" + std::to_string(member) + "\t" + detail::CleanField(key) + "\t" +
                detail::CleanField(value) + "\n";
      }
    }
  }
  for (const auto& [key, value] : lobby.data) {
    text += "data\t" + detail::CleanField(key) + "\t" + detail::CleanField(value) + "\n";
  }
  return detail::ReplaceFile(LobbyPath(s, id, ".txt"), text);
}

// Changes a lobby under the registry-wide lock of that lobby; false when it does not
// exist or `change` refuses (answers false).
template <class F>
bool ModifyLobby(const state_t& s, GalaxyID id, F change) {
  // The lock is on a file of its own because the .txt is replaced or removed while it is held. A
  // lock on the .txt would stay with the old file, and another process could lock the new one at
  // the same time.
  int lock = open(LobbyPath(s, id, ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) {
    return false;
  }
  // Waits until any other holder is done, so the read, change and write below form one step for
  // all processes using the registry.
  flock(lock, LOCK_EX);
  lobbyRecord_t lobby;
  // The read happens under the lock, so `change` sees the last written state. It is not called at
  // all when the lobby can't be read; results its caller preset then stand.
  bool ok = ReadLobby(s, id, lobby) && change(lobby);
  if (ok) {
    // A lobby lives only as long as it has members: when the last one leaves, its file is deleted.
    // The .lock file stays, since removing it could leave two processes holding locks on different
    // files.
    ok = lobby.members.empty() ? (std::remove(LobbyPath(s, id, ".txt").c_str()) == 0) : WriteLobby(s, id, lobby);
  }
  flock(lock, LOCK_UN);
  close(lock);
  return ok;
}

// Sign-in is tested first, so a signed-out user gets that error in either mode. Calls that only
// read a lobby don't use this check; they answer from the registry file or report nothing found.
void RequireSimulatedUser(const state_t& s, const char* call) {
  if (!s.signedIn) {
    Throw(IError::INVALID_STATE, std::string(call) + ": the user is not signed in");
  }
  if (!s.simulated) {
    Throw(IError::INVALID_STATE, std::string(call) + ": no lobbies without the simulated registry");
  }
}

// Building a std::string from a null pointer is undefined, so null becomes empty text here, both
// for the call descriptions and for values being set.
const char* Text(const char* text) { return text ? text : ""; }

// Returns a non-blocking socket bound to loopback and stores its port, or returns -1 and leaves
// `port` as it was.
int OpenLoopbackSocket(int32_t& port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return -1;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, so several processes can run side by side;
  // getsockname then tells which one it was.
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

// A user's two ports from its user file, cached.
std::pair<int32_t, int32_t> PortsOf(const state_t& s, GalaxyID id) {
  matchmaking_t& m = M();
  auto it = m.ports.find(id);
  if (it != m.ports.end()) {
    return it->second;
  }
  detail::userRecord_t user;
  // A user without a usable port is not cached, so the file is read again on the next send and the
  // user is found once it has one. The {0, 0} answer makes SendLoopback refuse. The chat port
  // isn't tested here because SendLoopback checks the range anyway.
  if (!detail::ReadUserRecord(s, id, user) || user.port <= 0 || user.port > 65535) {
    return {0, 0};
  }
  std::pair<int32_t, int32_t> ports{user.port, user.chatPort};
  m.ports[id] = ports;
  return ports;
}

// True means the system accepted the whole datagram, not that the peer received it. Ports outside
// 1 to 65535 are refused before the cast to 16 bits could turn them into another port.
bool SendLoopback(int fd, int32_t port, const std::string& datagram) {
  if (fd < 0 || port <= 0 || port > 65535) {
    return false;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof(address)) ==
         static_cast<ssize_t>(datagram.size());
}

// Lowest byte first, whatever the byte order of the machine: 0x0102 is appended as 02 01 and six
// zero bytes. ReadID reverses it.
void AppendID(std::string& out, GalaxyID id) {
  for (int i = 0; i < 8; i++) {
    out.push_back(static_cast<char>((id >> (8 * i)) & 0xFF));
  }
}

GalaxyID ReadID(const uint8_t* bytes) {
  GalaxyID id = 0;
  for (int i = 0; i < 8; i++) {
    // The cast must come before the shift: a uint8_t is promoted to int, and shifting that by 32
    // or more is undefined.
    id |= static_cast<GalaxyID>(bytes[i]) << (8 * i);
  }
  return id;
}

// Size of the datagram waiting on the socket, dropping any too short to carry a sender;
// -1 when none waits.
ssize_t PeekDatagram(int fd, size_t header) {
  for (;;) {
    uint8_t probe[1];
    // MSG_PEEK leaves the datagram queued, and MSG_TRUNC makes recv return its full length
    // although the probe holds a single byte.
    ssize_t size = recv(fd, probe, sizeof(probe), MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (size < 0) {
      return -1;
    }
    if (static_cast<size_t>(size) >= header) {
      return size;
    }
    // Receiving takes the whole datagram off the queue even with a one-byte buffer, so the loop
    // moves on to the next. An empty datagram has size 0 and is dropped here too.
    recv(fd, probe, sizeof(probe), MSG_DONTWAIT);  // a damaged datagram: dropped
  }
}

// Each public method takes the state lock, reports the call through Enter and then does its work;
// the private helpers rely on that lock being held. Queries read the lobby file directly, changes
// to an existing lobby go through ModifyLobby, and outcomes with a listener are queued for later
// delivery.
class matchmakingImpl_t final : public IMatchmaking {
 public:
  // Makes the user both owner and first member. The outcome arrives through OnLobbyCreated and, on
  // success, a following OnLobbyEntered, so the creator needs no JoinLobby.
  void CreateLobby(LobbyType type, uint32_t maxMembers, bool joinable, LobbyTopologyType topology) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, "CreateLobby(" + std::to_string(type) + ", " + std::to_string(maxMembers) + ", " +
                 std::to_string(joinable) + ", " + std::to_string(topology) + ")");
    RequireSimulatedUser(s, "CreateLobby");
    matchmaking_t& m = M();
    // A forced outcome is used once. No lobby file is made and no entered callback follows, even
    // when the forced result is success.
    if (m.forceCreated) {
      m.forceCreated = false;
      GalaxyID forcedID = m.forcedLobby;
      auto forcedResult = static_cast<LobbyCreateResult>(m.forcedCreateResult);
      detail::Queue<ILobbyCreatedListener>(
          s, LOBBY_CREATED, [forcedID, forcedResult](ILobbyCreatedListener* l) { l->OnLobbyCreated(forcedID, forcedResult); });
      return;
    }
    lobbyRecord_t lobby;
    lobby.type = type;
    lobby.owner = s.userID;
    // A request for 0 members becomes 1 and one for 20 becomes 8, so the creator always fits.
    lobby.maxMembers = std::clamp<uint32_t>(maxMembers, 1, MAX_LOBBY_MEMBERS);
    lobby.joinable = joinable;
    lobby.members.push_back(s.userID);
    // A new id that no lobby of the registry holds: the file is made exclusively.
    std::random_device random;
    GalaxyID id = 0;
    for (int attempt = 0; attempt < 16 && id == 0; attempt++) {
      // The shift binds tighter than the xor: one random number is moved up 20 bits, mixed with a
      // second and cut to 48 bits.
      GalaxyID candidate = (static_cast<GalaxyID>(random()) << 20 ^ random()) & 0xFFFFFFFFFFFFull;
      // Bit 48 is always set, so a candidate can't be 0, the value that means no lobby.
      candidate |= 0x1000000000000ull;
      // O_EXCL makes the open fail if the file exists, so two processes can't claim the same id.
      // The empty file holds the place until WriteLobby replaces it; after 16 failed attempts the
      // id stays 0.
      int fd = open(LobbyPath(s, candidate, ".txt").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) {
        close(fd);
        id = candidate;
      }
    }
    LobbyCreateResult result = LOBBY_CREATE_RESULT_ERROR;
    if (id != 0 && WriteLobby(s, id, lobby)) {
      result = LOBBY_CREATE_RESULT_SUCCESS;
    } else {
      // Listeners get lobby 0 with the error, even when a file was claimed but couldn't be
      // written.
      id = 0;
    }
    detail::Queue<ILobbyCreatedListener>(s, LOBBY_CREATED,
                                         [id, result](ILobbyCreatedListener* l) { l->OnLobbyCreated(id, result); });
    // Queued after the created callback, so the game learns the new id before it hears that it
    // entered.
    if (result == LOBBY_CREATE_RESULT_SUCCESS) {
      detail::Queue<ILobbyEnteredListener>(
          s, LOBBY_ENTERED, [id](ILobbyEnteredListener* l) { l->OnLobbyEntered(id, LOBBY_ENTER_RESULT_SUCCESS); });
    }
  }

  void JoinLobby(GalaxyID lobbyID) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, "JoinLobby(" + std::to_string(lobbyID) + ")");
    RequireSimulatedUser(s, "JoinLobby");
    // This default is what the listener gets when ModifyLobby can't read the lobby, because the
    // lambda that would change it never runs.
    LobbyEnterResult result = LOBBY_ENTER_RESULT_LOBBY_DOES_NOT_EXIST;
    GalaxyID self = s.userID;
    if (M().forcedEnterResult >= 0) {
      result = static_cast<LobbyEnterResult>(M().forcedEnterResult);
      M().forcedEnterResult = -1;
      detail::Queue<ILobbyEnteredListener>(
          s, LOBBY_ENTERED, [lobbyID, result](ILobbyEnteredListener* l) { l->OnLobbyEntered(lobbyID, result); });
      return;
    }
    ModifyLobby(s, lobbyID, [&](lobbyRecord_t& lobby) {
      // Joining twice counts as success and doesn't add the user a second time.
      if (std::find(lobby.members.begin(), lobby.members.end(), self) != lobby.members.end()) {
        result = LOBBY_ENTER_RESULT_SUCCESS;
        return false;  // already in: nothing to write
      }
      if (!lobby.joinable || lobby.members.size() >= lobby.maxMembers) {
        // A closed lobby reports a plain error even if it is also full; "full" is reported only
        // for a joinable one, such as 4 members with a maximum of 4.
        result = lobby.joinable ? LOBBY_ENTER_RESULT_LOBBY_IS_FULL : LOBBY_ENTER_RESULT_ERROR;
        return false;
      }
      lobby.members.push_back(self);
      result = LOBBY_ENTER_RESULT_SUCCESS;
      return true;
    });
    detail::Queue<ILobbyEnteredListener>(s, LOBBY_ENTERED,
                                         [lobbyID, result](ILobbyEnteredListener* l) { l->OnLobbyEntered(lobbyID, result); });
  }

  // The left callback is queued whether or not the user was in the lobby, so a caller waiting for
  // it always gets an answer.
  void LeaveLobby(GalaxyID lobbyID) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, "LeaveLobby(" + std::to_string(lobbyID) + ")");
    RequireSimulatedUser(s, "LeaveLobby");
    GalaxyID self = s.userID;
    ModifyLobby(s, lobbyID, [&](lobbyRecord_t& lobby) {
      auto it = std::find(lobby.members.begin(), lobby.members.end(), self);
      if (it == lobby.members.end()) {
        return false;
      }
      lobby.members.erase(it);
      lobby.memberData.erase(self);
      if (lobby.owner == self) {
        // Ownership passes to the member who has been in longest. With members 10, 20, 30 and
        // owner 10 leaving, 20 takes over. With nobody left the owner is 0 and ModifyLobby deletes
        // the file.
        lobby.owner = lobby.members.empty() ? 0 : lobby.members.front();
      }
      return true;
    });
    detail::Queue<ILobbyLeftListener>(s, LOBBY_LEFT, [lobbyID](ILobbyLeftListener* l) { l->OnLobbyLeft(lobbyID, false); });
  }

  bool SetLobbyType(GalaxyID lobbyID, LobbyType type) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, "SetLobbyType(" + std::to_string(lobbyID) + ", " + std::to_string(type) + ")");
    RequireSimulatedUser(s, "SetLobbyType");
    GalaxyID self = s.userID;
    return ModifyLobby(s, lobbyID, [&](lobbyRecord_t& lobby) {
      // This changes only the copy in memory. If the user isn't the owner, the lambda answers
      // false and the copy is discarded unwritten.
      lobby.type = type;
      return lobby.owner == self;
    });
  }

  void AddRequestLobbyListStringFilter(const char* key, const char* value, LobbyComparisonType comparison) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, std::string("AddRequestLobbyListStringFilter(") + Text(key) + ", " + Text(value) + ", " +
                 std::to_string(comparison) + ")");
    // The search tests equality only, so other comparisons are refused here, before anything is
    // stored; filters added earlier stay in place.
    if (comparison != LOBBY_COMPARISON_TYPE_EQUAL || !key || !value) {
      Throw(IError::INVALID_ARGUMENT, "AddRequestLobbyListStringFilter: only \"equal\" with a key and a value");
    }
    // Filters pile up until the next RequestLobbyList, which takes them all.
    M().stringFilters.emplace_back(key, value);
  }

  void AddRequestLobbyListNumericalFilter(const char* key, int32_t value, LobbyComparisonType comparison) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, std::string("AddRequestLobbyListNumericalFilter(") + Text(key) + ", " + std::to_string(value) + ", " +
                 std::to_string(comparison) + ")");
    if (comparison != LOBBY_COMPARISON_TYPE_EQUAL || !key) {
      Throw(IError::INVALID_ARGUMENT, "AddRequestLobbyListNumericalFilter: only \"equal\" with a key");
    }
    M().numericFilters.emplace_back(key, value);
  }

  // Works in two stages: the filters are taken now, while the folder is searched when the queued
  // job runs, so the list shows the lobbies as they are at delivery.
  void RequestLobbyList(bool allowFullLobbies) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, std::string("RequestLobbyList(") + (allowFullLobbies ? "full" : "") + ")");
    RequireSimulatedUser(s, "RequestLobbyList");
    matchmaking_t& m = M();
    auto strings = std::move(m.stringFilters);
    auto numbers = std::move(m.numericFilters);
    // A moved-from vector has unspecified contents, so it is cleared explicitly. This happens
    // before the forced failure, which therefore uses up the filters as well.
    m.stringFilters.clear();
    m.numericFilters.clear();
    if (m.failList) {
      m.failList = false;
      detail::Queue<ILobbyListListener>(s, LOBBY_LIST, [](ILobbyListListener* l) { l->OnLobbyList(0, true); });
      return;
    }
    // Pushed straight onto the queue because the count isn't known until the search has run. The
    // filters are captured by value, as the locals are gone by then.
    s.queue.push_back([strings, numbers, allowFullLobbies]() {
      state_t& st = detail::State();
      uint32_t count = 0;
      {
        // Held for the search only and released before Dispatch. A listener will typically call
        // GetLobbyByIndex, which takes the same non-recursive mutex and would deadlock if it were
        // still held.
        std::lock_guard<std::mutex> inner(st.lock);
        std::vector<GalaxyID> found;
        if (DIR* folder = opendir(st.registry.c_str())) {
          while (dirent* entry = readdir(folder)) {
            std::string name = entry->d_name;
            // The shortest valid name has 11 characters: 6 for "lobby_", one digit and 4 for
            // ".txt". The ending also rules out the .lock files.
            if (name.rfind("lobby_", 0) != 0 || name.size() < 11 || name.substr(name.size() - 4) != ".txt") {
              continue;
            }
            // Removes the 6 leading and 4 trailing characters: "lobby_42.txt" has 12, so 2 are
            // taken from position 6, giving "42".
            GalaxyID id = ParseID(name.substr(6, name.size() - 10));
            lobbyRecord_t lobby;
            // A file just claimed by CreateLobby but not yet filled has no members and is skipped.
            if (!ReadLobby(st, id, lobby) || lobby.members.empty()) {
              continue;
            }
            bool listed = (lobby.type == LOBBY_TYPE_PUBLIC || lobby.type == LOBBY_TYPE_INVISIBLE_TO_FRIENDS) &&
                          lobby.joinable && (allowFullLobbies || lobby.members.size() < lobby.maxMembers);
            // All filters must match, and a lobby lacking the key fails. The loop only ever turns
            // `listed` off.
            for (const auto& [key, value] : strings) {
              auto it = lobby.data.find(key);
              listed = listed && it != lobby.data.end() && it->second == value;
            }
            for (const auto& [key, value] : numbers) {
              auto it = lobby.data.find(key);
              // Empty text is refused first, because strtol would read it as 0 and match a filter
              // for 0.
              listed = listed && it != lobby.data.end() && !it->second.empty() &&
                       std::strtol(it->second.c_str(), nullptr, 10) == value;
            }
            if (listed) {
              found.push_back(id);
            }
          }
          closedir(folder);
        }
        // readdir gives no particular order; sorting by id makes the indexes repeatable for the
        // same set of lobbies.
        std::sort(found.begin(), found.end());
        M().list = found;
        count = static_cast<uint32_t>(found.size());
      }
      detail::Dispatch(LOBBY_LIST, [count](IGalaxyListener* l) { static_cast<ILobbyListListener*>(l)->OnLobbyList(count, false); });
    });
  }

  // Valid indexes run from 0 to one below the count given to OnLobbyList; before the first search,
  // any index throws.
  GalaxyID GetLobbyByIndex(uint32_t index) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, "GetLobbyByIndex(" + std::to_string(index) + ")");
    if (index >= M().list.size()) {
      Throw(IError::INVALID_ARGUMENT, "GetLobbyByIndex: no lobby at that index");
    }
    return M().list[index];
  }

  // Nothing needs fetching, since the getters read the lobby file themselves. Only the callback is
  // queued, without testing that the lobby exists.
  void RequestLobbyData(GalaxyID lobbyID) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, "RequestLobbyData(" + std::to_string(lobbyID) + ")");
    RequireSimulatedUser(s, "RequestLobbyData");
    detail::Queue<ILobbyDataListener>(s, LOBBY_DATA, [lobbyID](ILobbyDataListener* l) { l->OnLobbyDataUpdated(lobbyID, 0); });
  }

  const char* GetLobbyData(GalaxyID lobbyID, const char* key) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, "GetLobbyData(" + std::to_string(lobbyID) + ", " + Text(key) + ")");
    M().dataResult = Lookup(s, lobbyID, key);
    return M().dataResult.c_str();
  }

  // Unlike the pointer from GetLobbyData, the caller's copy isn't affected by later calls.
  void GetLobbyDataCopy(GalaxyID lobbyID, const char* key, char* buffer, uint32_t bufferLength) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, "GetLobbyDataCopy(" + std::to_string(lobbyID) + ", " + Text(key) + ")");
    Copy(Lookup(s, lobbyID, key), buffer, bufferLength);
  }

  bool SetLobbyData(GalaxyID lobbyID, const char* key, const char* value) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, "SetLobbyData(" + std::to_string(lobbyID) + ", " + Text(key) + ", " + Text(value) + ")");
    RequireSimulatedUser(s, "SetLobbyData");
    if (!key || !*key) {
      Throw(IError::INVALID_ARGUMENT, "SetLobbyData: no key");
    }
    GalaxyID self = s.userID;
    std::string k = key, v = Text(value);
    bool ok = ModifyLobby(s, lobbyID, [&](lobbyRecord_t& lobby) {
      if (lobby.owner != self) {
        return false;
      }
      // An empty or null value removes the key, so it also drops out of the count and the indexes.
      if (v.empty()) {
        lobby.data.erase(k);
      } else {
        lobby.data[k] = v;
      }
      return true;
    });
    // The callback is queued in this process only; other processes see the change when they next
    // read the lobby.
    if (ok) {
      detail::Queue<ILobbyDataListener>(s, LOBBY_DATA, [lobbyID](ILobbyDataListener* l) { l->OnLobbyDataUpdated(lobbyID, 0); });
    }
    return ok;
  }

  // 0 stands both for a lobby without data and for one that can't be read.
  uint32_t GetLobbyDataCount(GalaxyID lobbyID) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, "GetLobbyDataCount(" + std::to_string(lobbyID) + ")");
    lobbyRecord_t lobby;
    return ReadLobby(s, lobbyID, lobby) ? static_cast<uint32_t>(lobby.data.size()) : 0;
  }

  bool GetLobbyDataByIndex(GalaxyID lobbyID, uint32_t index, char* key, uint32_t keyLength, char* value,
                           uint32_t valueLength) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, "GetLobbyDataByIndex(" + std::to_string(lobbyID) + ", " + std::to_string(index) + ")");
    lobbyRecord_t lobby;
    if (!ReadLobby(s, lobbyID, lobby) || index >= lobby.data.size()) {
      return false;
    }
    // The index follows key order and the file is read anew on each call, so adding or removing a
    // key between calls can shift the entries after it.
    auto it = std::next(lobby.data.begin(), index);
    Copy(it->first, key, keyLength);
    Copy(it->second, value, valueLength);
    return true;
  }

  uint32_t GetNumLobbyMembers(GalaxyID lobbyID) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, "GetNumLobbyMembers(" + std::to_string(lobbyID) + ")");
    lobbyRecord_t lobby;
    return ReadLobby(s, lobbyID, lobby) ? static_cast<uint32_t>(lobby.members.size()) : 0;
  }

  uint32_t GetMaxNumLobbyMembers(GalaxyID lobbyID) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, "GetMaxNumLobbyMembers(" + std::to_string(lobbyID) + ")");
    lobbyRecord_t lobby;
    return ReadLobby(s, lobbyID, lobby) ? lobby.maxMembers : 0;
  }

  // Throws for a missing lobby as well as for a bad index, where the counting calls answer 0.
  GalaxyID GetLobbyMemberByIndex(GalaxyID lobbyID, uint32_t index) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, "GetLobbyMemberByIndex(" + std::to_string(lobbyID) + ", " + std::to_string(index) + ")");
    lobbyRecord_t lobby;
    if (!ReadLobby(s, lobbyID, lobby) || index >= lobby.members.size()) {
      Throw(IError::INVALID_ARGUMENT, "GetLobbyMemberByIndex: no member at that index");
    }
    return lobby.members[index];
  }

  void GetLobbyMemberDataCopy(GalaxyID lobbyID, GalaxyID memberID, const char* key, char* buffer,
                              uint32_t bufferLength) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, "GetLobbyMemberDataCopy(" + std::to_string(lobbyID) + ", " + std::to_string(memberID) + ", " + Text(key) +
                 ")");
    lobbyRecord_t lobby;
    // Stays empty when the lobby, the member or the key isn't found, and the caller's buffer then
    // receives an empty string.
    std::string value;
    if (key && ReadLobby(s, lobbyID, lobby)) {
      auto member = lobby.memberData.find(memberID);
      if (member != lobby.memberData.end()) {
        auto it = member->second.find(key);
        value = it == member->second.end() ? "" : it->second;
      }
    }
    Copy(value, buffer, bufferLength);
  }

  void SetLobbyMemberData(GalaxyID lobbyID, const char* key, const char* value) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, "SetLobbyMemberData(" + std::to_string(lobbyID) + ", " + Text(key) + ", " + Text(value) + ")");
    RequireSimulatedUser(s, "SetLobbyMemberData");
    if (!key || !*key) {
      Throw(IError::INVALID_ARGUMENT, "SetLobbyMemberData: no key");
    }
    GalaxyID self = s.userID;
    std::string k = key, v = Text(value);
    bool ok = ModifyLobby(s, lobbyID, [&](lobbyRecord_t& lobby) {
      if (std::find(lobby.members.begin(), lobby.members.end(), self) == lobby.members.end()) {
        return false;
      }
      // Members can change only their own data. An empty value is stored as it is, whereas
      // SetLobbyData would remove the key.
      lobby.memberData[self][k] = v;
      return true;
    });
    // The interface returns nothing here, so any refusal by ModifyLobby, a missing lobby included,
    // is reported by throwing.
    if (!ok) {
      Throw(IError::INVALID_STATE, "SetLobbyMemberData: not a member of that lobby");
    }
  }

  GalaxyID GetLobbyOwner(GalaxyID lobbyID) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, "GetLobbyOwner(" + std::to_string(lobbyID) + ")");
    lobbyRecord_t lobby;
    return ReadLobby(s, lobbyID, lobby) ? lobby.owner : 0;
  }

  // Only members may send, with 1 to 4096 bytes of text. True means these checks passed, not that
  // anyone received the message.
  bool SendLobbyMessage(GalaxyID lobbyID, const void* data, uint32_t dataSize) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, "SendLobbyMessage(" + std::to_string(lobbyID) + ", " + std::to_string(dataSize) + ")");
    RequireSimulatedUser(s, "SendLobbyMessage");
    lobbyRecord_t lobby;
    if (!data || dataSize == 0 || dataSize > 4096 || !ReadLobby(s, lobbyID, lobby) ||
        std::find(lobby.members.begin(), lobby.members.end(), s.userID) == lobby.members.end()) {
      return false;
    }
    std::string datagram;
    AppendID(datagram, s.userID);
    // PollMatchmaking depends on this order: sender at byte 0, lobby at byte 8, text from byte 16.
    AppendID(datagram, lobbyID);
    datagram.append(static_cast<const char*>(data), dataSize);
    // Every member gets it, the sender included.
    for (GalaxyID member : lobby.members) {
      // The result is ignored so that one unreachable member doesn't keep the message from the
      // rest; a member without known ports is simply passed over.
      SendLoopback(M().chatSocket, PortsOf(s, member).second, datagram);
    }
    return true;
  }

  // Returns the number of bytes copied and adds no terminator, so the caller must go by the
  // length. The message stays stored and can be read again until newer ones push it out.
  uint32_t GetLobbyMessage(GalaxyID lobbyID, uint32_t messageID, GalaxyID& senderID, char* buffer,
                           uint32_t bufferLength) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, "GetLobbyMessage(" + std::to_string(lobbyID) + ", " + std::to_string(messageID) + ")");
    auto it = M().messages.find(messageID);
    if (it == M().messages.end() || it->second.lobby != lobbyID || !buffer || bufferLength == 0) {
      senderID = 0;
      return 0;
    }
    senderID = it->second.sender;
    uint32_t length = std::min<uint32_t>(static_cast<uint32_t>(it->second.text.size()), bufferLength);
    std::memcpy(buffer, it->second.text.data(), length);
    return length;
  }

 private:
  // Answers empty text for a null key, an unreadable lobby or a missing key alike. It must not
  // take the state lock, which its callers already hold.
  static std::string Lookup(const state_t& s, GalaxyID lobbyID, const char* key) {
    lobbyRecord_t lobby;
    if (!key || !ReadLobby(s, lobbyID, lobby)) {
      return std::string();
    }
    auto it = lobby.data.find(key);
    return it == lobby.data.end() ? std::string() : it->second;
  }
  static void Copy(const std::string& text, char* buffer, uint32_t length) {
    if (!buffer || length == 0) {
      Throw(IError::INVALID_ARGUMENT, "copy: no buffer");
    }
    // Cuts the text to fit and always ends it with a zero: "lobby" in a buffer of 4 becomes "lob".
    std::snprintf(buffer, length, "%s", text.c_str());
  }
};

// Packets stay in the socket's own queue until they are read, so no copy is kept here. The two
// receiving methods answer for channel 0 only.
class networkingImpl_t final : public INetworking {
 public:
  bool SendP2PPacket(GalaxyID galaxyID, const void* data, uint32_t dataSize, P2PSendType sendType,
                     uint8_t channel) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, "SendP2PPacket(" + std::to_string(galaxyID) + ", " + std::to_string(dataSize) + ", " +
                 std::to_string(sendType) + ", " + std::to_string(channel) + ")");
    RequireSimulatedUser(s, "SendP2PPacket");
    // Allows up to 65472 bytes, which with the 8-byte sender makes 65480 and stays under the UDP
    // limit. A size of 0 is allowed and sends the sender id alone.
    if (!data || dataSize > MAX_DATAGRAM_BYTES - 64 || galaxyID == 0) {
      return false;
    }
    std::string datagram;
    AppendID(datagram, s.userID);
    datagram.append(static_cast<const char*>(data), dataSize);
    if (SendLoopback(M().p2pSocket, PortsOf(s, galaxyID).first, datagram)) {
      return true;
    }
    M().ports.erase(galaxyID);  // the peer may have moved: read its file again next time
    return false;
  }

  bool IsP2PPacketAvailable(uint32_t* outMessageSize, uint8_t channel) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, "IsP2PPacketAvailable(" + std::to_string(channel) + ")");
    if (!s.signedIn || M().p2pSocket < 0 || channel != 0) {
      return false;
    }
    // Leaves the packet queued for ReadP2PPacket. The size reported below excludes the header, so
    // a 20-byte datagram counts as 12.
    ssize_t size = PeekDatagram(M().p2pSocket, 8);
    if (size < 0) {
      return false;
    }
    if (outMessageSize) {
      *outMessageSize = static_cast<uint32_t>(size - 8);
    }
    return true;
  }

  bool ReadP2PPacket(void* dest, uint32_t destSize, uint32_t* outBytesRead, GalaxyID& outGalaxyID,
                     uint8_t channel) override {
    state_t& s = detail::State();
    std::lock_guard<std::mutex> guard(s.lock);
    Enter(s, "ReadP2PPacket(" + std::to_string(destSize) + ", " + std::to_string(channel) + ")");
    // The peek also throws away datagrams without a full sender id, so the receive below meets one
    // that has it.
    if (!s.signedIn || M().p2pSocket < 0 || channel != 0 || PeekDatagram(M().p2pSocket, 8) < 0) {
      return false;
    }
    std::vector<uint8_t> datagram(MAX_DATAGRAM_BYTES);
    ssize_t size = recv(M().p2pSocket, datagram.data(), datagram.size(), MSG_DONTWAIT);
    if (size < 8) {
      return false;
    }
    // A destination that is too small gets the beginning and the rest is lost, since the datagram
    // has already left the queue. Asking IsP2PPacketAvailable first tells the size needed.
    uint32_t length = std::min<uint32_t>(static_cast<uint32_t>(size - 8), destSize);
    if (dest && length) {
      std::memcpy(dest, datagram.data() + 8, length);
    }
    if (outBytesRead) {
      *outBytesRead = length;
    }
    outGalaxyID = ReadID(datagram.data());
    return true;
  }
};

matchmakingImpl_t g_matchmaking;
networkingImpl_t g_networking;

// Setting -1 makes a second call harmless; otherwise it could close a descriptor number the system
// had since given to something else.
void CloseSocket(int& fd) {
  if (fd >= 0) {
    close(fd);
  }
  fd = -1;
}

}  // namespace

// Can be called again, as the old sockets are closed first. The ports are zeroed beforehand so
// that a failed open leaves 0 rather than a stale number. Peers look the ports up in the user
// file, so the new values must be saved there before packets can arrive.
void OpenPeerSockets(state_t& s) {
  matchmaking_t& m = M();
  CloseSocket(m.p2pSocket);
  CloseSocket(m.chatSocket);
  s.self.port = 0;
  s.self.chatPort = 0;
  m.p2pSocket = OpenLoopbackSocket(s.self.port);
  m.chatSocket = OpenLoopbackSocket(s.self.chatPort);
}

// Turns lobby messages that arrived into callbacks of this ProcessData.
void PollMatchmaking(state_t& s) {
  matchmaking_t& m = M();
  if (!s.signedIn || m.chatSocket < 0) {
    return;
  }
  std::vector<uint8_t> datagram(MAX_DATAGRAM_BYTES);
  for (;;) {
    // Drains the socket: the loop ends when recv has nothing more and returns a negative size.
    ssize_t size = recv(m.chatSocket, datagram.data(), datagram.size(), MSG_DONTWAIT);
    if (size < 0) {
      return;
    }
    if (size <= 16) {
      continue;  // no text: dropped
    }
    // The fields are lobby, then sender, the reverse of the datagram, hence the read at offset 8
    // before the one at 0.
    message_t message{ReadID(datagram.data() + 8), ReadID(datagram.data()),
                      std::string(reinterpret_cast<const char*>(datagram.data() + 16), static_cast<size_t>(size - 16))};
    uint32_t id = m.nextMessageID++;
    // Copied out before the message is moved into the map, because the callback needs them and a
    // moved-from text no longer has a reliable size.
    GalaxyID lobby = message.lobby, sender = message.sender;
    uint32_t length = static_cast<uint32_t>(message.text.size());
    m.messages[id] = std::move(message);
    // Removes the lowest ids first: with 1 to 65 stored, 1 goes. GetLobbyMessage answers 0 for a
    // removed id.
    while (m.messages.size() > KEEP_MESSAGES) {
      m.messages.erase(m.messages.begin());
    }
    detail::Queue<ILobbyMessageListener>(s, LOBBY_MESSAGE, [lobby, sender, id, length](ILobbyMessageListener* l) {
      l->OnLobbyMessageReceived(lobby, sender, id, length);
    });
  }
}

// Drops what this process remembers, unused test settings included, so the next session starts
// without old filters, ports or messages. Lobby files in the registry are not touched.
void ShutdownMatchmaking(state_t& s) {
  (void)s;
  matchmaking_t& m = M();
  CloseSocket(m.p2pSocket);
  CloseSocket(m.chatSocket);
  m.ports.clear();
  m.stringFilters.clear();
  m.numericFilters.clear();
  m.list.clear();
  m.messages.clear();
  m.forceCreated = false;
  m.forcedEnterResult = -1;
  m.failList = false;
}

namespace standin {

// Applies to the next CreateLobby only; both values go to the listener unchanged.
void SetNextLobbyCreated(GalaxyID lobbyID, LobbyCreateResult result) {
  std::lock_guard<std::mutex> guard(detail::State().lock);
  M().forceCreated = true;
  M().forcedLobby = lobbyID;
  M().forcedCreateResult = result;
}

// Applies to the next JoinLobby only, which then leaves the lobby file alone whatever the result
// says.
void SetNextLobbyEnterResult(LobbyEnterResult result) {
  std::lock_guard<std::mutex> guard(detail::State().lock);
  M().forcedEnterResult = result;
}

// The next RequestLobbyList skips the search and reports 0 lobbies with the failure flag set.
void FailNextLobbyList() {
  std::lock_guard<std::mutex> guard(detail::State().lock);
  M().failList = true;
}

// Answers 0 when OpenPeerSockets could not open the packet socket.
int PeerPort() {
  std::lock_guard<std::mutex> guard(detail::State().lock);
  return detail::State().self.port;
}

}  // namespace standin

// Both functions hand out the same static objects on every call, so callers must not delete them.
IMatchmaking* MatchmakingInstance() { return &g_matchmaking; }
INetworking* NetworkingInstance() { return &g_networking; }

}  // namespace galaxy::api
