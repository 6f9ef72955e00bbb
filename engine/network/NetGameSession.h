#pragma once
// What the game asks of the network session while it plays: the node table, the sends
// (the current command message to every peer or to one node, to the demo, a message as
// its own datagram), the world frames, disconnecting a node and ending the session. The
// process-wide session (qenNetworkSession) is the one implementation the program runs;
// the game reaches it through qenNetwork::GameSession(), where a test may stand in a
// session of its own: this machine's edge to the wire.
//
// The command that SendCommand, AddCommandToNode and AppendDemoCommand hand on is the one
// in the process-wide session's command message (qenNetworkSession::CommandMessage),
// which the game writes.
//
// Threading: the game thread only.

#include <cstdint>

#include "engine/common/Array.h"

class qenBitDeltaBuffer;
class qenNetBuffer;

class qenNetGameSession {
 public:
  virtual ~qenNetGameSession() = default;

  virtual bool IsNodeConnected(int n) const = 0;
  // The node's player ids; empty for a node outside the table.
  virtual const qenArray<int>& GetNodePlayers(int n) const = 0;
  virtual uint32_t GetServerNode() const = 0;
  // The reads of the wire so far, each taking in every datagram that has come (one a frame
  // that runs tics, before them). A wait for a peer's datagram counts these: a frame may run
  // many tics back to back after one read, and none of them could have brought it.
  virtual uint32_t GetReadCount() const = 0;
  // When the last read began, on the engine's microsecond clock (0: unknown). A host that
  // stood still between its reads heard nothing meanwhile that its socket could not keep.
  virtual int64_t GetReadTime() const = 0;

  // The current command message: a client to its server, the host to every node.
  virtual void SendCommand() = 0;
  virtual void AddCommandToNode(int node) = 0;
  virtual void AppendDemoCommand() = 0;
  // A message sent at once as its own datagram.
  virtual void SendToNode(int node, qenNetBuffer& message, bool allowCompression) = 0;
  virtual void DisconnectNodeByIndex(int n, const char* reason) = 0;
  // Quiet suppresses the log line and the game's return to the title.
  virtual void Shutdown(bool quiet) = 0;

  // World frames. Host: the buffer of a written snapshot, sent after the frame's tics.
  // Client: when HasDeltaFrame, the game clears the received flag and reads
  // GetRingFrame(GetFrameTic()) from position 0.
  virtual void SetCurrentFrame(qenBitDeltaBuffer* frame) = 0;
  virtual bool HasDeltaFrame() const = 0;
  virtual void ClearFrameReceived() = 0;
  virtual uint32_t GetFrameTic() const = 0;
  virtual qenBitDeltaBuffer* GetRingFrame(uint32_t tic) = 0;
};
