// One machine of the two-process network test: "host <tics> [faults]" or
// "client <port> [faults] [block <seconds>]". Runs the process-wide session at 60 tics a
// second with a recording game, and prints what its game saw:
//   host:   "hostframe <number> <crc> <own>" for every frame handed over, "hostcommand <n>"
//   client: "clientframe <number> <crc> <own>" for every frame read, "clientcommand <n>"
// where <own> is the peer's own clock in tics when it did so (qenTest::ownClock_t: the
// time a busy machine kept it from a processor left out). "block <seconds>" makes the
// client's loop block that long once, after it read the host's second of frames: a
// client whose loop holds itself up, for the test that judges the frames' pace.
// Once its client answered a ping (it is in), the host writes a frame every tic (4 to 40
// KiB, a few percent changing) and a command every fifth tic, then shuts down; the client
// ends when the session does. With "faults"
// every 7th datagram is dropped, every 11th repeated, and every 5th held back behind the
// next one, frame pieces and other datagrams counted apart. "host 0 stay" only hosts: it ends once its one client came and went. Players
// that leave a host are printed as "disconnected <player> <reason>".
//
// With "managed" the session runs over the social layer's managed transport in the
// stand-in SDK's simulated mode (its settings come from the environment, the social log
// goes to QEN_PEER_OUT): "host <tics> managed <clients>" hosts a lobby, prints
// "lobby <id>" once it is in it and starts its tics once that many clients are in;
// "client browse managed" lists the lobbies, prints "browsed <id> <players> <max> <name>"
// and joins the first; "client request managed +connect_lobby <id>" joins through the
// command line. Each client sends a lobby chat line once connected and the host answers
// with one; every chat line that arrives is printed as "chat <name> : <text>".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/common/Delegate.h"
#include "engine/common/HashAlgorithm.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/network/NetBuffer.h"
#include "engine/network/NetFraming.h"
#include "engine/network/NetGameInterface.h"
#include "engine/network/Network.h"
#include "engine/network/NetworkSession.h"
#include "engine/network/udp/bsd/UDPBSDSockets.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/SocialLobby.h"
#include "engine/social/SocialManager.h"
#include "engine/social/SocialSignIn.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestApp.h"

namespace {

constexpr double kTic = 1.0 / 60.0;
// How long a peer waits for the other side (its start, a join, an answer) before it gives
// up, in seconds of its own tics: the tests' limit for a hung process, so a slow start on a
// loaded machine is waited for.
const double kPatience = std::chrono::duration<double>(qenTest::HANG_LIMIT).count();

class PeerGame : public qenNetGameInterface {
 public:
  bool ReadyToConnect(bool) override { return true; }
  bool IsBusy() override { return false; }
  void SetNetworkMessage(const char* a, const char* b) override { std::printf("notice %s / %s\n", a, b); }
  void OnNetworkShutdown() override {}
  bool IsLocalUserActive(unsigned n) override { return n == 0; }
  bool CanAcceptClients() override { return true; }
  bool HasFreePlayerSlots(int count) override { return count <= 8 - m_next; }
  int AllocPlayer(uint64_t) override {
    const int player = m_next++;
    WriteServerInfo();
    return player;
  }
  // What the host's game publishes in its lobby: the players it has (its own and the
  // clients') and can take.
  void WriteServerInfo() {
    if (qen::cSocialLobby != nullptr && qen::cSocialLobby->GetState() == qenSocialLobby::STATE_IN_LOBBY) {
      qen::cSocialLobby->setGameStatus("kPlayers", 1 + m_next);
      qen::cSocialLobby->setGameStatus("kMaxPlayers", 8);
    }
  }
  void PlayerDisconnected(unsigned player, const char* reason) override {
    std::printf("disconnected %u %s\n", player, reason);
  }
  void SendJoinData(int, const qenArray<int>&) override {}
  bool ReadInput(int, qenNetBufferBase&, uint8_t) override { return false; }
  void DoCommand(int, qenNetBufferBase& message) override {
    while (message.BytesLeft() >= 5) {
      const uint8_t id = message.ReadByte();
      const int32_t n = message.ReadLong();
      if (id == 100) {
        std::printf("clientcommand %d\n", n);
      }
    }
  }
  void ReplicateCvar(const char*, const char*) override {}

 private:
  int m_next = 0;
};

// Whether a datagram of the process's session carries a piece of a world frame.
bool IsFrameFragment(qenNetworkPacket& packet) {
  qenNetworkSession& session = qenNetwork::Session();
  uint32_t keys[qenNetworkSession::MAX_NODES + 1] = {session.GetSessionKey()};
  for (int n = 0; n < qenNetworkSession::MAX_NODES; n++) {
    keys[n + 1] = session.GetNode(n).key;
  }
  for (const uint32_t key : keys) {
    qenNetBuffer in(qenNetBuffer::DATAGRAM_CAPACITY);
    in.WriteBytes(packet.GetData(), static_cast<uint64_t>(packet.GetLength()));
    if (qenNetFraming::UnwrapDatagram(in, key)) {
      return in.GetSize() > 0 && (in.GetData()[0] == 6 || in.GetData()[0] == 14);
    }
  }
  return false;
}

// A socket that loses, repeats and reorders what it sends. Frame pieces and the other
// datagrams are counted apart, so that how many datagrams of one kind go does not decide
// which of the other are lost (a whole frame goes once a second, and a stride over all
// datagrams can meet the same piece of it each time).
class FaultySocket : public qenNetworkSocket {
 public:
  explicit FaultySocket(qenNetworkSocket* inner) : m_inner(inner) {}
  ~FaultySocket() override { delete m_inner; }
  int Bind(qenNetAddress_t address) override { return m_inner->Bind(address); }
  int SendTo(const void* bytes, int length, qenNetAddress_t address) override {
    return m_inner->SendTo(bytes, length, address);
  }
  int SendPacket(qenNetworkPacket* packet) override {
    const int length = packet->GetLength();
    uint64_t& count = IsFrameFragment(*packet) ? m_frameCount : m_count;
    count++;
    if (count % 7 == 0) {
      return length;
    }
    if (count % 5 == 0 && m_held.empty()) {
      m_held.assign(packet->GetData(), packet->GetData() + length);
      m_heldTo = packet->GetAddress();
      return length;
    }
    const int result = m_inner->SendPacket(packet);
    if (count % 11 == 0) {
      m_inner->SendPacket(packet);
    }
    if (!m_held.empty()) {
      m_inner->SendTo(m_held.data(), static_cast<int>(m_held.size()), m_heldTo);
      m_held.clear();
    }
    return result;
  }
  int ReceivePacket(qenNetworkPacket* packet) override { return m_inner->ReceivePacket(packet); }

 private:
  qenNetworkSocket* m_inner;
  uint64_t m_count = 0;
  uint64_t m_frameCount = 0;
  std::vector<uint8_t> m_held;
  qenNetAddress_t m_heldTo = 0;
};

class FaultyUDP : public qenNetworkUDP {
 public:
  qenNetworkPacket* CreateSizedPacket(int size) override { return NetworkUDP->CreateSizedPacket(size); }
  void DestroyPacket(qenNetworkPacket*& packet) override { NetworkUDP->DestroyPacket(packet); }
  qenNetworkSocket* OpenSocket(uint16_t port) override { return OpenClientSocket(port); }
  void CloseSocket(qenNetworkSocket*& socket) override {
    delete socket;
    socket = nullptr;
  }
  qenNetworkSocket* OpenClientSocket(uint16_t port) override {
    qenNetworkSocket* inner = NetworkUDP->OpenClientSocket(port);
    return inner != nullptr ? new FaultySocket(inner) : nullptr;
  }
  bool ResolveAddress(qenNetAddress_t& out, const char* host, uint16_t port) override {
    return NetworkUDP->ResolveAddress(out, host, port);
  }
  qenNetworkPacket* CreatePacket() override { return NetworkUDP->CreatePacket(); }
  void Shutdown(qenNetworkPacket* packet, qenNetworkSocket* socket) override {
    delete socket;
    delete packet;
  }
};

// Frame number k of the host: the same bytes for the same k on every run. A regular
// pattern with 3% of its bytes drawn anew each frame, so about 6% differ between frames.
void WriteFrame(qenBitDeltaBuffer& frame, std::vector<uint8_t>& world, uint32_t k) {
  std::mt19937 rng(k * 7919u + 1u);
  const size_t size = 4096 + (static_cast<size_t>(k) * 211) % (40 * 1024 - 4096);
  world.resize(size);
  for (size_t i = 0; i < size; i++) {
    world[i] = static_cast<uint8_t>(i % 64);
  }
  for (size_t i = 0; i < size * 3 / 100; i++) {
    world[rng() % size] = static_cast<uint8_t>(rng());
  }
  frame.Reset();
  frame.WriteBytes(world.data(), size);
}

class ChatLog {
 public:
  void OnChat(qenStr& name, qenStr& text) {
    std::printf("chat %s : %s\n", name.c_str(), text.c_str());
    lines++;
  }
  int lines = 0;
};

bool HasArg(int argc, char** argv, const char* word) {
  for (int i = 3; i < argc; i++) {
    if (std::strcmp(argv[i], word) == 0) {
      return true;
    }
  }
  return false;
}

// The end of a turn of the peer's loop: a tic of its own, shown to the test, and the wait
// for the next one.
void Sleep(std::chrono::steady_clock::time_point& next) {
  qenTest::childSide::Tic();
  next += std::chrono::microseconds(16667);
  std::this_thread::sleep_until(next);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: qen_net_peer host <tics> [faults] | host 0 stay | client <port> [faults] [block <seconds>]\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const bool host = std::strcmp(argv[1], "host") == 0;
  const bool faults = HasArg(argc, argv, "faults");
  const bool managed = HasArg(argc, argv, "managed");
  FaultyUDP faulty;
  PeerGame game;
  qenTest::ThrowingApp app;
  ChatLog chat;
  // Ends the platform before the application it logs through goes away.
  struct socialEnd_t {
    ChatLog* chat = nullptr;
    ~socialEnd_t() {
      if (chat != nullptr) {
        qenNetwork::Session().Shutdown(true);
        qen::cSocialManager->Shutdown();
        RemoveDelegate(SocialEvents(), "OnLobbyChatMsg", chat);
        qenPlatform::ResetApp();
      }
    }
  } socialEnd;
  qenNetworkSession& session = qenNetwork::Session();
  if (faults) {
    session.SetAddressTransport(&faulty);
  }
  char* none = nullptr;
  if (managed && !host) {
    session.SetCommandLine(argc, argv);
  } else {
    session.SetCommandLine(0, &none);
  }
  session.SetArchiveKeySource([] { return qenStr(); });
  const qenTest::ownClock_t own;
  auto next = std::chrono::steady_clock::now();
  // Seconds of the peer's own tics.
  auto elapsed = [] { return static_cast<double>(qenTest::childSide::Tics()) * kTic; };
  // One turn of the main loop: the platform's callbacks arrive.
  auto pump = [&] {
    if (managed) {
      qen::cSocialManager->Update();
    }
  };
  if (managed) {
    qenPlatform::cApp = &app;
    const char* out = std::getenv("QEN_PEER_OUT");
    app.SetOutputPath(out != nullptr ? out : ".");
    AddDelegate(SocialEvents(), qenMakeDelegate(&chat, &ChatLog::OnChat, "OnLobbyChatMsg"));
    socialEnd.chat = &chat;
    if (!InitSocialInterfaces(argc, argv)) {
      std::printf("the social layer did not start\n");
      return 1;
    }
    qenStr refusal;
    while (!qen::cSocialSignIn->IsSignedIn(refusal)) {
      if (elapsed() > kPatience) {
        std::printf("not signed in: %s\n", refusal.c_str());
        return 1;
      }
      pump();
      Sleep(next);
    }
  }
  session.Init(&game);

  if (host && HasArg(argc, argv, "stay")) {
    Cmd_Execute("spawnipserver");
    bool joined = false;
    while (elapsed() < kPatience) {
      session.ReceiveAndUpdate(kTic);
      session.ProcessNodeCommands();
      if (session.IsNodeConnected(1)) {
        if (!joined) {
          std::printf("joined\n");
        }
        joined = true;
      } else if (joined) {
        break;
      }
      session.SendAndUpdateStats(kTic);
      Sleep(next);
    }
    const bool left = joined && !session.IsNodeConnected(1);
    Cmd_Execute("netshutdown");
    std::printf("end\n");
    return left ? 0 : 1;
  }

  if (host) {
    const int tics = std::atoi(argv[2]);
    const int clients = managed && argc > 4 ? std::atoi(argv[4]) : 1;
    if (managed) {
      session.SpawnManagedServer(0);
      while (qen::cSocialLobby->GetState() != qenSocialLobby::STATE_IN_LOBBY) {
        if (qen::cSocialLobby->HasFailed() || elapsed() > kPatience) {
          std::printf("no lobby: %s\n", qen::cSocialLobby->GetErrorText().c_str());
          return 1;
        }
        pump();
        Sleep(next);
      }
      game.WriteServerInfo();
      std::printf("lobby %llu\n", static_cast<unsigned long long>(qen::cSocialLobby->GetLobbyID()));
    } else {
      Cmd_Execute("spawnipserver");
    }
    // A client is in once it answered a ping, which it does only once its own side took the
    // connection: the play starts then, so a client whose first reads a loaded machine holds
    // up still sees it.
    auto allConnected = [&] {
      for (int n = 1; n <= clients; n++) {
        if (!session.IsNodeConnected(n) || session.GetNode(n).firstSample) {
          return false;
        }
      }
      return true;
    };
    qenBitDeltaBuffer frame;
    std::vector<uint8_t> world;
    int played = 0;
    int command = 0;
    bool answered = false;
    while (played < tics && elapsed() < kPatience) {
      pump();
      session.ReceiveAndUpdate(kTic);
      session.ProcessNodeCommands();
      if (managed && !answered && chat.lines >= clients) {
        answered = true;
        qen::cSocialLobby->SendLobbyMessage("chat from host", 14);
      }
      if (played > 0 || allConnected()) {
        played++;
        if (played % 5 == 0) {
          qenNetBuffer& message = session.CommandMessage();
          message.Reset();
          message.WriteByte(100);
          message.WriteLong(++command);
          session.SendCommand();
          std::printf("hostcommand %d\n", command);
        }
        const uint32_t number = session.GetFrameTic() == 0 ? 1 : session.GetFrameTic();
        WriteFrame(frame, world, number);
        std::printf("hostframe %u %08x %.2f\n", number, CRC32_Update(frame.GetData(), frame.GetSize(), 0),
                    own.Tics());
        session.SetCurrentFrame(&frame);
      }
      session.SendAndUpdateStats(kTic);
      Sleep(next);
    }
    // Every command acknowledged before the end, so none is lost to the shutdown; a client
    // that leaves ends the wait.
    const double until = elapsed() + kPatience;
    auto unacknowledged = [&] {
      for (int n = 1; n <= clients; n++) {
        if (session.IsNodeConnected(n) && session.GetNode(n).acknowledgedTic < session.GetNode(n).currentTic - 1) {
          return true;
        }
      }
      return false;
    };
    while (unacknowledged() && elapsed() < until) {
      pump();
      session.ReceiveAndUpdate(kTic);
      session.SendAndUpdateStats(kTic);
      Sleep(next);
    }
    Cmd_Execute("netshutdown");
    std::printf("end\n");
    return played == tics ? 0 : 1;
  }

  if (!managed) {
    Cmd_Execute((std::string("connectip 127.0.0.1 ") + argv[2]).c_str());
  } else if (std::strcmp(argv[2], "browse") == 0) {
    qenSocialLobbyMgr* browser = qen::cSocialLobbyMgr;
    browser->refresh(false, 0);
    // Records show their lobby's name and counts once its data arrived.
    while (browser->GetState() != qenSocialLobbyMgr::STATE_LISTED || browser->GetNumLobbies() == 0 ||
           browser->GetLobby(0).m_nMaxPlayers == 0) {
      if (elapsed() > kPatience) {
        std::printf("no lobby listed (browser state %d)\n", browser->GetState());
        return 1;
      }
      if (browser->GetState() == qenSocialLobbyMgr::STATE_LISTED && browser->GetNumLobbies() == 0) {
        browser->refresh(false, 0);
      }
      pump();
      Sleep(next);
    }
    const qenSocialLobbyInfo& info = browser->GetLobby(0);
    std::printf("browsed %llu %d %d %s\n", static_cast<unsigned long long>(info.m_nLobbyID), info.m_nPlayers,
                info.m_nMaxPlayers, info.m_name.c_str());
    session.ConnectToLobby(qenSharedPtr<qenNetConnectInfo>(info.m_pConnectInfo));
  }
  bool started = !managed;
  bool connected = false;
  bool chatted = false;
  double block = 0.0;
  for (int i = 3; i + 1 < argc; i++) {
    block = std::strcmp(argv[i], "block") == 0 ? std::atof(argv[i + 1]) : block;
  }
  while (elapsed() < kPatience) {
    pump();
    session.ReceiveAndUpdate(kTic);
    session.CheckStartupConnect();
    if (session.GetState() == qenNetworkSession::STATE_CONNECTED) {
      connected = true;
      if (managed && !chatted) {
        chatted = true;
        const std::string line = std::string("chat from ") + qen::cSocialLobby->GetLocalUserName().c_str();
        qen::cSocialLobby->SendLobbyMessage(line.c_str(), static_cast<uint32_t>(line.size()));
      }
    } else if (session.GetState() != qenNetworkSession::STATE_OFFLINE) {
      started = true;
    } else if (connected || started) {
      break;
    }
    if (connected && session.GetState() != qenNetworkSession::STATE_CONNECTED) {
      break;
    }
    session.ProcessNodeCommands();
    if (session.HasDeltaFrame()) {
      session.ClearFrameReceived();
      const qenBitDeltaBuffer* frame = session.GetRingFrame(session.GetFrameTic());
      std::printf("clientframe %u %08x %.2f\n", session.GetFrameTic(),
                  CRC32_Update(frame->GetData(), frame->GetSize(), 0), own.Tics());
      if (block > 0.0 && session.GetFrameTic() >= 60) {
        std::this_thread::sleep_for(std::chrono::duration<double>(block));
        block = 0.0;
      }
    }
    session.SendAndUpdateStats(kTic);
    Sleep(next);
  }
  std::printf("end\n");
  return connected ? 0 : 1;
}
