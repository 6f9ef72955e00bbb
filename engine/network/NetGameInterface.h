#pragma once
// The game's side of a network session. The network layer knows nothing of the game and
// reaches it only through this interface, which the game implements and hands to
// qenNetwork::Init. Operations are in a fixed order; slots 2 and 7 have no use here.
//
// Nodes handed to the game are always the sender found by its address and unwrapped
// with its own key, never an index read from a message.
//
// Threading: called on the game thread.

#include <cstdint>

#include "engine/common/Array.h"

class qenBitDeltaBuffer;
class qenNetBufferBase;

class qenNetGameInterface {
 public:
  virtual ~qenNetGameInterface() = default;
  // True at the title screen with no change pending; otherwise false, and when asked
  // (with no change pending) the game switches to the title screen.
  virtual bool ReadyToConnect(bool returnToTitle) = 0;
  // True while the game does not run network commands.
  virtual bool IsBusy() = 0;
  virtual void Unused2() {}
  // A two-line notice for the menus' message page.
  virtual void SetNetworkMessage(const char* line1, const char* line2) = 0;
  // Back to one local player and to the title screen.
  virtual void OnNetworkShutdown() = 0;
  virtual bool IsLocalUserActive(unsigned localnum) = 0;
  // True at the title screen or in the play loop with no change pending.
  virtual bool CanAcceptClients() = 0;
  virtual bool Unused7() { return false; }
  virtual bool HasFreePlayerSlots(int count) = 0;
  // Claims a player record; its id or -1.
  virtual int AllocPlayer(uint64_t userId) = 0;
  virtual void PlayerDisconnected(unsigned id, const char* reason) = 0;
  // A new node was accepted: the game sends it its player assignment.
  virtual void SendJoinData(int node, const qenArray<int>& playerIds) = 0;
  // A message whose type byte the network layer does not know, positioned after the
  // type; true when handled.
  virtual bool ReadInput(int node, qenNetBufferBase& message, uint8_t type) = 0;
  // Runs one tic's commands of a node.
  virtual void DoCommand(int node, qenNetBufferBase& message) = 0;
  // A replicated console variable changed on the host.
  virtual void ReplicateCvar(const char* name, const char* value) = 0;
  // Why the game takes no one in now, told to the joining client; null when it may.
  virtual const char* JoinRefusal() { return nullptr; }
  // A client's whole world frame from its host, before it becomes the frame the game reads,
  // a baseline or the frame the client acknowledges; read from position 0, which it is left
  // at. False refuses it (the game says why): the previous frame stands.
  virtual bool AcceptsFrame(qenBitDeltaBuffer& /*frame*/) { return true; }
};
