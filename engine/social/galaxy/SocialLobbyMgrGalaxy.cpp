/*
 * Searches for lobbies of the same game version and keeps the results in m_lobbies. refresh checks
 * the sign-in, sets the filters and sends the request; OnLobbyList then makes an entry with a
 * placeholder name for each lobby found and asks for its data, and OnLobbyDataUpdated fills the
 * entry in when that data arrives. m_nState tells how far the search has come, and m_bListChanged
 * is raised when an entry gets its details. Init must run first, since the answers come in through
 * the two listeners it creates.
 */
#include "engine/social/galaxy/SocialLobbyMgrGalaxy.h"

#include <cstdio>
#include <cstdlib>

#include "engine/social/SocialInterfaces.h"
#include "engine/social/SocialManager.h"
#include "engine/social/galaxy/SocialGalaxyError.h"
#include "engine/social/galaxy/SocialLobbyGalaxy.h"

qenSocialLobbyMgrGalaxy g_socialLobbyMgrGalaxy;

namespace {

constexpr uint64_t LOBBY_NAME_BYTES = 255;
constexpr uint32_t DATA_KEY_BYTES = 256;
constexpr uint32_t DATA_VALUE_BYTES = 8192;
constexpr int32_t MAX_PLAYERS = 8;

// A player count from another host's lobby: anything but 0 to 8 shows as 0.
int32_t PlayerCount(const char* text) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  // Text without a leading number leaves end at text and gives 0. "5" gives 5 and "9" gives 0. The
  // range is tested on the long, before the cast could change a large value.
  return (end == text || value < 0 || value > MAX_PLAYERS) ? 0 : static_cast<int32_t>(value);
}

// The name was written by another host, so its length is limited again on this side.
qenStr CutName(const char* name) {
  return qenStr::Format("%.*s", static_cast<int>(GalaxyCutLength(name, LOBBY_NAME_BYTES)), name);
}

}  // namespace

class qenGalaxyLobbyDataListener final : public galaxy::api::SelfRegisteringListener<galaxy::api::ILobbyDataListener> {
 public:
  explicit qenGalaxyLobbyDataListener(qenSocialLobbyMgrGalaxy* browser) : m_pBrowser(browser) {}
  void OnLobbyDataUpdated(galaxy::api::GalaxyID lobbyID, galaxy::api::GalaxyID memberID) override {
    m_pBrowser->OnLobbyDataUpdated(lobbyID, memberID);
  }

 private:
  qenSocialLobbyMgrGalaxy* m_pBrowser;
};

class qenGalaxyLobbyListListener final : public galaxy::api::SelfRegisteringListener<galaxy::api::ILobbyListListener> {
 public:
  explicit qenGalaxyLobbyListListener(qenSocialLobbyMgrGalaxy* browser) : m_pBrowser(browser) {}
  void OnLobbyList(uint32_t count, bool failure) override { m_pBrowser->OnLobbyList(count, failure); }

 private:
  qenSocialLobbyMgrGalaxy* m_pBrowser;
};

qenSocialLobbyMgrGalaxy::qenSocialLobbyMgrGalaxy() = default;
qenSocialLobbyMgrGalaxy::~qenSocialLobbyMgrGalaxy() = default;

void qenSocialLobbyMgrGalaxy::Init() {
  // One GALAXY_TRY covers both listeners, so if either cannot be made the browser is marked as
  // failed.
  bool ok = GALAXY_TRY({
    m_pDataListener = std::make_unique<qenGalaxyLobbyDataListener>(this);
    m_pListListener = std::make_unique<qenGalaxyLobbyListListener>(this);
  });
  if (!ok) {
    m_nState = STATE_FAILED;
  }
}

// Ends the callbacks only; the list and the state stay until Reset.
void qenSocialLobbyMgrGalaxy::Shutdown() {
  m_pListListener.reset();
  m_pDataListener.reset();
}

void qenSocialLobbyMgrGalaxy::Reset() {
  Shutdown();
  m_lobbies.Clear();
  m_nState = STATE_IDLE;
  m_bListChanged = false;
}

// Platform callbacks run inside the social manager's Update, so search results arrive during this
// call.
void qenSocialLobbyMgrGalaxy::Update() {
  if (qen::cSocialManager) {
    qen::cSocialManager->Update();
  }
}

void qenSocialLobbyMgrGalaxy::refresh(bool skip, int32_t gameMode) {
  // A second search would clear the list while the first answer is still on its way.
  if (m_nState == STATE_SEARCHING) {
    return;
  }
  galaxy::api::IUser* user = galaxy::api::User();
  bool signedIn = false;
  if (user) {
    GALAXY_TRY(signedIn = user->SignedIn());
  }
  if (!signedIn) {
    m_nState = STATE_NOT_SIGNED_IN;
    return;
  }
  // With skip set only the sign-in is checked, and a signed-in user's state and list stay as they
  // are.
  if (skip) {
    return;
  }
  galaxy::api::IMatchmaking* matchmaking = galaxy::api::Matchmaking();
  if (!matchmaking) {
    m_nState = STATE_FAILED;
    return;
  }
  SocialLog("Requesting lobby list\n");
  m_nState = STATE_SEARCHING;
  m_lobbies.Clear();
  // The filters apply to the next list request, so they are added before it. Game mode 0 adds no
  // mode filter and finds lobbies of every mode.
  bool ok = GALAXY_TRY({
    if (gameMode != 0) {
      matchmaking->AddRequestLobbyListNumericalFilter("kGamemode", gameMode, galaxy::api::LOBBY_COMPARISON_TYPE_EQUAL);
    }
    matchmaking->AddRequestLobbyListStringFilter("kVersion", qenSocialLobbyVersion(),
                                                 galaxy::api::LOBBY_COMPARISON_TYPE_EQUAL);
    matchmaking->RequestLobbyList(false);
  });
  if (!ok) {
    m_nState = STATE_FAILED;
  }
}

void qenSocialLobbyMgrGalaxy::OnLobbyList(uint32_t count, bool failure) {
  m_lobbies.Clear();
  // Set for a failed search too, which then shows as an empty list and leaves refresh free to
  // start again.
  m_nState = STATE_LISTED;
  if (failure) {
    return;
  }
  SocialLog("Requesting data for %u retrieved lobbies\n", count);
  galaxy::api::IMatchmaking* matchmaking = galaxy::api::Matchmaking();
  if (!matchmaking) {
    return;
  }
  // A failure part-way ends the loop but keeps the entries made so far. Each entry is added before
  // its data is requested, because OnLobbyDataUpdated finds it by ID.
  GALAXY_TRY({
    for (uint32_t i = 0; i < count; i++) {
      uint64_t id = matchmaking->GetLobbyByIndex(i);
      qenSocialLobbyInfo& info = m_lobbies.AppendNew();
      info.m_nLobbyID = id;
      info.m_pConnectInfo = qenSocialMakeLobbyTarget(id);
      info.m_pLobbyData = qenSharedPtr<qenDict>(new qenDict);
      char name[64];
      std::snprintf(name, sizeof(name), "Lobby %llu", static_cast<unsigned long long>(id));
      info.m_name = name;
      matchmaking->RequestLobbyData(id);
      SocialLog("LobbyListListener: Requesting data for %s\n", name);
    }
  });
}

void qenSocialLobbyMgrGalaxy::OnLobbyDataUpdated(uint64_t lobbyID, uint64_t memberID) {
  (void)memberID;
  // Comes before the search through the list, since the current lobby need not be in it.
  g_socialLobbyGalaxy.OnLobbyDataUpdated(lobbyID);
  if (lobbyID == 0) {
    return;
  }
  SocialLog("Received data update for lobby %llu\n", static_cast<unsigned long long>(lobbyID));
  galaxy::api::IMatchmaking* matchmaking = galaxy::api::Matchmaking();
  qenSocialLobbyInfo* info = nullptr;
  for (uint32_t i = 0; i < m_lobbies.Length(); i++) {
    if (m_lobbies[i].m_nLobbyID == lobbyID) {
      info = &m_lobbies[i];
    }
  }
  if (!matchmaking || !info) {
    return;
  }
  // Everything is read into locals before the entry is changed, so a failed read leaves the entry
  // as it was.
  GALAXY_TRY({
    qenStr name = matchmaking->GetLobbyData(lobbyID, "name");
    qenStr players = matchmaking->GetLobbyData(lobbyID, "kPlayers");
    qenStr maxPlayers = matchmaking->GetLobbyData(lobbyID, "kMaxPlayers");
    qenStr version = matchmaking->GetLobbyData(lobbyID, "kVersion");
    qenSharedPtr<qenDict> data(new qenDict);
    uint32_t count = matchmaking->GetLobbyDataCount(lobbyID);
    std::unique_ptr<char[]> key(new char[DATA_KEY_BYTES]);
    std::unique_ptr<char[]> value(new char[DATA_VALUE_BYTES]);
    for (uint32_t i = 0; i < count; i++) {
      key[0] = 0;
      value[0] = 0;
      bool got = false;
      // Has its own GALAXY_TRY so that one unreadable pair is skipped; without it the outer one
      // would give up the whole update.
      GALAXY_TRY(got = matchmaking->GetLobbyDataByIndex(lobbyID, i, key.get(), DATA_KEY_BYTES, value.get(),
                                                        DATA_VALUE_BYTES));
      if (got) {
        key[DATA_KEY_BYTES - 1] = 0;
        value[DATA_VALUE_BYTES - 1] = 0;
        data->Add(key.get(), value.get());
      }
    }
    info->m_pLobbyData = data;
    if (!name.IsEmpty()) {
      // A lobby without a name keeps its "Lobby <id>" placeholder.
      info->m_name = CutName(name.c_str());
    }
    info->m_nPlayers = PlayerCount(players.c_str());
    info->m_nMaxPlayers = PlayerCount(maxPlayers.c_str());
    info->m_version = version;
    SocialLog("Name for lobby %llu is now '%s'\n", static_cast<unsigned long long>(lobbyID), info->m_name.c_str());
    m_bListChanged = true;
  });
}

// Asks the platform for the member counts instead of using the entry's stored numbers, giving for
// example "3 / 8". A bad index or a failed call gives an empty text.
qenStr qenSocialLobbyMgrGalaxy::getPlayerCount(uint32_t index) {
  qenStr text;
  galaxy::api::IMatchmaking* matchmaking = galaxy::api::Matchmaking();
  if (index >= m_lobbies.Length() || !matchmaking) {
    return text;
  }
  uint64_t id = m_lobbies[index].m_nLobbyID;
  GALAXY_TRY({
    uint32_t members = matchmaking->GetNumLobbyMembers(id);
    uint32_t maxMembers = matchmaking->GetMaxNumLobbyMembers(id);
    text = qenStr::Format("%u / %u", members, maxMembers);
  });
  return text;
}
