#pragma once
// A network session at the edge of this machine: what the game asks it to send is kept
// with the command message's bytes at that moment (the route, the node), disconnects and
// the end of the session are kept as lines, the node table is the test's, and a world
// frame the test puts in arrives as the session's received frame. Nothing reaches a wire.
// The demo is this machine's own store, not the wire: a demo command is kept and also goes
// to the process-wide session's demo store, as the program's session keeps it. Stood in
// with qenNetwork::SetGameSession for the life of the recorder.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/common/Array.h"
#include "engine/network/NetBuffer.h"
#include "engine/network/NetGameSession.h"
#include "engine/network/Network.h"
#include "engine/network/NetworkSession.h"

namespace qenGameTest {

// One thing the game handed on: the route ("command", "node", "demo", "datagram",
// "datagram uncompressed"), the node (-1 when none) and the message's bytes.
struct sessionSent_t {
  std::string route;
  int node;
  std::vector<uint8_t> bytes;
  bool operator==(const sessionSent_t&) const = default;
};

struct sessionRecord_t {
  std::vector<sessionSent_t> sent;
  std::vector<std::string> calls;  // "disconnect <node> <reason>", "shutdown"
  bool connected[8] = {};
  qenArray<int> players[8];
  int serverNode = 0;
  std::vector<qenBitDeltaBuffer*> handedFrames;  // the host's frames, in order
  qenBitDeltaBuffer* arriving = nullptr;          // the frame the next tic receives
  uint32_t reads = 0;                             // the session's reads of the wire
  int64_t readTime = 0;                           // when the last began (0: unknown)
};

class NetSessionRecorder final : public qenNetGameSession {
 public:
  explicit NetSessionRecorder(sessionRecord_t& record) : m_record(record) {
    m_previous = qenNetwork::SetGameSession(this);
  }
  // Into a record of its own.
  NetSessionRecorder() : m_record(m_own) { m_previous = qenNetwork::SetGameSession(this); }
  ~NetSessionRecorder() override { qenNetwork::SetGameSession(m_previous); }
  NetSessionRecorder(const NetSessionRecorder&) = delete;
  NetSessionRecorder& operator=(const NetSessionRecorder&) = delete;

  sessionRecord_t& Record() { return m_record; }
  // What was handed on since the last look, as "<route> <command id>" ("-" when empty).
  std::vector<std::string> TakeSent() {
    std::vector<std::string> out;
    for (const sessionSent_t& message : m_record.sent) {
      out.push_back(message.route + " " + (message.bytes.empty() ? "-" : std::to_string(message.bytes[0])));
    }
    m_record.sent.clear();
    return out;
  }
  // The frame arrives with the next tic's read, as the host's frame of that tic (by
  // default the one after the last that arrived).
  void Arrive(qenBitDeltaBuffer* frame) { Arrive(frame, m_arrivingTic + 1); }
  void Arrive(qenBitDeltaBuffer* frame, uint32_t hostTic) {
    m_record.arriving = frame;
    m_arrivingTic = hostTic;
  }

  bool IsNodeConnected(int n) const override { return n >= 0 && n < 8 && m_record.connected[n]; }
  const qenArray<int>& GetNodePlayers(int n) const override {
    static const qenArray<int> s_none;
    return n >= 0 && n < 8 ? m_record.players[n] : s_none;
  }
  uint32_t GetServerNode() const override { return static_cast<uint32_t>(m_record.serverNode); }
  uint32_t GetReadCount() const override { return m_record.reads; }
  int64_t GetReadTime() const override { return m_record.readTime; }

  void SendCommand() override { Sent("command", -1, Command()); }
  void AddCommandToNode(int node) override { Sent("node", node, Command()); }
  void AppendDemoCommand() override {
    Sent("demo", -1, Command());
    qenNetwork::Session().AppendDemoCommand();
  }
  void SendToNode(int node, qenNetBuffer& message, bool allowCompression) override {
    Sent(allowCompression ? "datagram" : "datagram uncompressed", node, message);
  }
  void DisconnectNodeByIndex(int n, const char* reason) override {
    m_record.calls.push_back("disconnect " + std::to_string(n) + " " + reason);
  }
  void Shutdown(bool) override { m_record.calls.push_back("shutdown"); }

  void SetCurrentFrame(qenBitDeltaBuffer* frame) override { m_record.handedFrames.push_back(frame); }
  bool HasDeltaFrame() const override { return m_record.arriving != nullptr; }
  void ClearFrameReceived() override {
    m_received = std::exchange(m_record.arriving, nullptr);
    m_frameTic = m_arrivingTic;
  }
  uint32_t GetFrameTic() const override { return m_frameTic; }
  qenBitDeltaBuffer* GetRingFrame(uint32_t) override { return m_received; }

 private:
  static const qenNetBufferBase& Command() { return qenNetwork::Session().CommandMessage(); }
  void Sent(const char* route, int node, const qenNetBufferBase& message) {
    m_record.sent.push_back(
        {route, node, std::vector<uint8_t>(message.GetData(), message.GetData() + message.GetSize())});
  }

  sessionRecord_t m_own;
  sessionRecord_t& m_record;
  qenNetGameSession* m_previous = nullptr;
  qenBitDeltaBuffer* m_received = nullptr;
  uint32_t m_arrivingTic = 0, m_frameTic = 0;
};

}  // namespace qenGameTest
