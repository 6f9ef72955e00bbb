#include <gtest/gtest.h>

#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "engine/network/NetworkSession.h"
#include "tests/fixtures/NetMessageWriter.h"
#include "tests/network/NetConnectedPair.h"
#include "tests/network/NetSessionSupport.h"
#include "tests/network/NetTestSupport.h"

namespace {

using namespace qenNetTest;
using S = qenNetworkSession;
using qenFixture::frameFragment_t;

bytes_t RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  bytes_t out(n);
  for (uint8_t& b : out) {
    b = static_cast<uint8_t>(rng());
  }
  return out;
}

class NetworkFramesTest : public ConnectedPairTest {
 protected:
  // The host's frame for this frame; sent after its tics.
  void HostFrame(const bytes_t& bytes, double dt = 0.05) {
    frame.Reset();
    frame.WriteBytes(bytes.data(), bytes.size());
    host.session.SetCurrentFrame(&frame);
    host.session.SendAndUpdateStats(dt);
  }
  // A full frame: a node without a baseline gets one at most once a second.
  std::vector<bytes_t> HostFullFrame(const bytes_t& bytes) {
    HostFrame(bytes, 1.5);
    std::vector<bytes_t> fragments = TakeFragments();
    if (fragments.empty()) {
      HostFrame(bytes, 1.5);
      fragments = TakeFragments();
    }
    return fragments;
  }
  // The frame the client's game would read now, or empty.
  bytes_t ClientFrame() {
    if (!client.session.HasDeltaFrame()) {
      return {};
    }
    client.session.ClearFrameReceived();
    const qenBitDeltaBuffer* f = client.session.GetRingFrame(client.session.GetFrameTic());
    return bytes_t(f->GetData(), f->GetData() + f->GetSize());
  }
  // The fragments the host sent to the client, unwrapped, and forgotten by the wire.
  std::vector<bytes_t> TakeFragments() {
    std::vector<bytes_t> out;
    MemoryWire::datagram_t d;
    std::vector<MemoryWire::datagram_t> keep;
    while (wire.Take(clientAddress, d)) {
      const bytes_t m = Unwrap(d.bytes, key);
      if (!m.empty() && (m[0] == 6 || m[0] == 14)) {
        out.push_back(m);
      } else {
        keep.push_back(d);
      }
    }
    for (auto& k : keep) {
      wire.inFlight.push_back(k);
    }
    return out;
  }
  void ClientReceives() { client.session.ReceiveAndUpdate(0.0); }

  qenBitDeltaBuffer frame;
};

TEST_F(NetworkFramesTest, FullFrameThenDeltas) {
  // No baseline: nothing until the full-frame timer reaches a second.
  const bytes_t first = RandomBytes(100, 1);
  HostFrame(first, 0.5);
  EXPECT_TRUE(TakeFragments().empty());
  HostFrame(first, 0.6);
  EXPECT_TRUE(TakeFragments().empty());
  HostFrame(first, 0.05);
  std::vector<bytes_t> fragments = TakeFragments();
  ASSERT_EQ(fragments.size(), 1u);
  // Incompressible 100 bytes: one fragment, last, raw 100, stored 0, frame 3.
  bytes_t expected = {14, 127, 100, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0};
  expected.insert(expected.end(), first.begin(), first.end());
  EXPECT_EQ(fragments[0], expected);
  ToClient(fragments[0]);
  ClientReceives();
  EXPECT_EQ(ClientFrame(), first);
  EXPECT_TRUE(ClientFrame().empty());  // read once

  // The client reports it; the next frame is a delta against it.
  client.session.SendAndUpdateStats(0.05);
  RunFrames(wire, {&host}, 1);
  ASSERT_EQ(host.session.GetNode(1).frameAck, 3u);
  bytes_t second = first;
  second[10] ^= 0x55;
  second.push_back(9);
  HostFrame(second);
  fragments = TakeFragments();
  ASSERT_EQ(fragments.size(), 1u);
  EXPECT_EQ(fragments[0][0], 6);
  EXPECT_LT(fragments[0].size(), 60u);  // mostly zeros: compressed
  ToClient(fragments[0]);
  ClientReceives();
  EXPECT_EQ(ClientFrame(), second);
}

// A frame replaced before it was sent (two host tics in one of its frames) keeps its
// number unsent: the next frame sent carries the number of the tic it was built in, which
// a client's shown clock counts by.
TEST_F(NetworkFramesTest, AFrameReplacedBeforeItWentOutKeepsItsNumber) {
  const bytes_t bytes = RandomBytes(100, 5);
  const std::vector<bytes_t> first = HostFullFrame(bytes);
  ASSERT_EQ(first.size(), 1u);
  // The client takes it as its baseline: from then on every frame goes out.
  ToClient(first[0]);
  ClientReceives();
  client.session.SendAndUpdateStats(0.05);
  RunFrames(wire, {&host}, 1);
  HostFrame(bytes);
  const std::vector<bytes_t> sent = TakeFragments();
  ASSERT_EQ(sent.size(), 1u);
  frame.Reset();
  frame.WriteBytes(bytes.data(), bytes.size());
  host.session.SetCurrentFrame(&frame);
  HostFrame(bytes);
  const std::vector<bytes_t> next = TakeFragments();
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0][7], sent[0][7] + 2);  // the low byte of its frame tic
}

// A frame whose datagram comes after a newer frame's (reordered, late or repeated) is
// never the client's frame again: its world does not step back.
TEST_F(NetworkFramesTest, AFrameOlderThanTheNewestTakenIsNotTakenAgain) {
  const bytes_t first = RandomBytes(100, 3), second = RandomBytes(100, 4);
  const std::vector<bytes_t> early = HostFullFrame(first);
  const std::vector<bytes_t> late = HostFullFrame(second);
  ASSERT_EQ(early.size(), 1u);
  ASSERT_EQ(late.size(), 1u);
  ToClient(late[0]);
  ClientReceives();
  EXPECT_EQ(ClientFrame(), second);
  for (const bytes_t& again : {early[0], late[0]}) {
    ToClient(again);
    ClientReceives();
    EXPECT_TRUE(ClientFrame().empty());
  }
  EXPECT_EQ(client.session.GetFrameTic(), 0u + late[0][7]);  // the low byte of its frame tic
}

// A frame the game refuses is dropped where it is assembled: the game never reads it, the
// client does not acknowledge it, so the host's next frame is a delta against the last
// frame the client took, which the client rebuilds.
TEST_F(NetworkFramesTest, AFrameTheGameRefusesIsNeitherReadNorABaselineNorAcknowledged) {
  const bytes_t first = RandomBytes(100, 5);
  const std::vector<bytes_t> full = HostFullFrame(first);
  ASSERT_EQ(full.size(), 1u);
  ToClient(full[0]);
  ClientReceives();
  ASSERT_EQ(ClientFrame(), first);
  const uint32_t taken = client.session.GetFrameTic();
  client.session.SendAndUpdateStats(0.05);
  RunFrames(wire, {&host}, 1);
  ASSERT_EQ(host.session.GetNode(1).frameAck, taken);

  bytes_t refused = first;
  refused[20] ^= 0x0F;
  client.game.refusedFrame = refused;
  HostFrame(refused);
  std::vector<bytes_t> fragments = TakeFragments();
  ASSERT_EQ(fragments.size(), 1u);
  ASSERT_EQ(fragments[0][0], 6);
  ToClient(fragments[0]);
  ClientReceives();
  ASSERT_EQ(client.game.offeredFrames.size(), 2u);
  EXPECT_EQ(client.game.offeredFrames[1], refused);  // whole, from its first byte
  EXPECT_TRUE(ClientFrame().empty());
  EXPECT_EQ(client.session.GetFrameTic(), taken);
  EXPECT_EQ(client.session.GetRingFrame(taken + 1), nullptr);
  client.session.SendAndUpdateStats(0.05);
  RunFrames(wire, {&host}, 1);
  EXPECT_EQ(host.session.GetNode(1).frameAck, taken);

  bytes_t next = first;
  next[30] ^= 0x33;
  HostFrame(next);
  fragments = TakeFragments();
  ASSERT_EQ(fragments.size(), 1u);
  EXPECT_EQ(fragments[0][0], 6);
  ToClient(fragments[0]);
  ClientReceives();
  EXPECT_EQ(ClientFrame(), next);
}

TEST_F(NetworkFramesTest, FragmentsOfALargeFrame) {
  const bytes_t big = RandomBytes(2500, 2);
  std::vector<bytes_t> fragments = HostFullFrame(big);
  ASSERT_EQ(fragments.size(), 3u);
  EXPECT_EQ(fragments[0][1], 0);
  EXPECT_EQ(fragments[1][1], 1);
  EXPECT_EQ(fragments[2][1], 129);
  // Payloads: 1182 minus the two length fields (2 + 1), 1182, the rest.
  EXPECT_EQ(fragments[0].size(), 2u + 3u + 12u + 1179u);
  EXPECT_EQ(fragments[1].size(), 2u + 12u + 1182u);
  EXPECT_EQ(fragments[2].size(), 2u + 12u + (2500u - 1179u - 1182u));
  // Arriving 2, 0, 1: the frame is whole when 1 comes.
  ToClient(fragments[2]);
  ToClient(fragments[0]);
  ClientReceives();
  EXPECT_FALSE(client.session.HasDeltaFrame());
  ToClient(fragments[1]);
  ClientReceives();
  EXPECT_EQ(ClientFrame(), big);

  // Fragments of a newer frame discard what was collected of an older one.
  const std::vector<bytes_t> older = HostFullFrame(RandomBytes(2500, 3));
  const std::vector<bytes_t> newer = HostFullFrame(RandomBytes(2500, 4));
  ASSERT_EQ(older.size(), 3u);
  ASSERT_EQ(newer.size(), 3u);
  ToClient(older[0]);
  ToClient(older[1]);
  ToClient(newer[0]);
  ClientReceives();
  EXPECT_FALSE(client.session.HasDeltaFrame());
  ToClient(newer[1]);
  ToClient(newer[2]);
  ClientReceives();
  EXPECT_EQ(ClientFrame(), RandomBytes(2500, 4));
  // The older frame's last fragment completes nothing.
  ToClient(older[2]);
  ClientReceives();
  EXPECT_FALSE(client.session.HasDeltaFrame());

  // Too big for 127 fragments.
  EXPECT_EQ(HostFullFrame(RandomBytes(127 * 1182 + 10, 5)).size(), 127u);
  EXPECT_TRUE(WasPrinted("Delta frame is too big to send to node 1! 150124 bytes\n"));
}

TEST_F(NetworkFramesTest, FrameWaitsForTheCommandsBeforeIt) {
  client.autoProcess = false;
  HostFrame(RandomBytes(50, 6), 1.5);  // no baseline yet: only the timer moves
  host.session.CommandMessage().Reset();
  host.session.CommandMessage().WriteByte(77);
  host.session.SendCommand();
  HostFrame(RandomBytes(50, 6), 0.05);  // closes tic 1, then the frame names it
  RunFrames(wire, {&client}, 1);
  EXPECT_FALSE(client.session.HasDeltaFrame());
  client.session.ProcessNodeCommands();
  ASSERT_EQ(client.game.commands.size(), 1u);
  EXPECT_EQ(ClientFrame(), RandomBytes(50, 6));
}

TEST_F(NetworkFramesTest, DamagedAndHostileFragments) {
  // A frame the client holds, as a baseline.
  const bytes_t base = RandomBytes(40, 7);
  frameFragment_t good;
  good.rawLength = base.size();
  good.payload = base;
  ToClient(qenFixture::FrameFragment(good));
  ClientReceives();
  ASSERT_EQ(ClientFrame(), base);

  frameFragment_t stored = good;
  stored.frameTic = 2;
  stored.storedLength = 10;
  stored.payload = bytes_t(10, 1);  // no zlib stream
  frameFragment_t sumShort = good;
  sumShort.frameTic = 2;
  sumShort.rawLength = 50;
  frameFragment_t tooLong = good;
  tooLong.frameTic = 2;
  tooLong.fragment = 0;
  tooLong.storedLength = 150115;
  tooLong.rawLength = 200000;
  frameFragment_t rawTooLong = tooLong;
  rawTooLong.storedLength = 10;
  rawTooLong.rawLength = 4 * 1024 * 1024 + 1;
  frameFragment_t badIndex = good;
  badIndex.first = false;
  badIndex.fragment = 254;
  frameFragment_t unheldBase = good;
  unheldBase.kind = 6;
  unheldBase.frameTic = 2;
  unheldBase.baselineTic = 9;
  frameFragment_t noPayload = good;
  noPayload.frameTic = 2;
  noPayload.payload.clear();
  bytes_t deflated;
  {
    bytes_t plain(30, 3);
    uLongf length = compressBound(plain.size());
    deflated.resize(length);
    compress(deflated.data(), &length, plain.data(), plain.size());
    deflated.resize(length);
  }
  frameFragment_t wrongInflated = good;
  wrongInflated.frameTic = 2;
  wrongInflated.rawLength = 40;  // inflates to 30
  wrongInflated.storedLength = deflated.size();
  wrongInflated.payload = deflated;

  const struct {
    const char* name;
    frameFragment_t fragment;
    const char* line;
  } rows[] = {
      {"not a zlib stream", stored, "qenNetwork::ReadDeltaFragment: damaged frame 2\n"},
      {"payload short of the raw length", sumShort, "qenNetwork::ReadDeltaFragment: damaged frame 2\n"},
      {"inflates to another length", wrongInflated, "qenNetwork::ReadDeltaFragment: damaged frame 2\n"},
      {"stored length above 127 fragments", tooLong, "qenNetwork::ReadDeltaFragment: frame 2 too long (200000, 150115)\n"},
      {"raw length above 4 MiB", rawTooLong, "qenNetwork::ReadDeltaFragment: frame 2 too long (4194305, 10)\n"},
      {"fragment byte 254", badIndex, "qenNetwork::ReadDeltaFragment: fragment 127 of frame 1 out of range\n"},
      {"delta against a frame not held", unheldBase, ""},
      {"no payload", noPayload, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Printed().clear();
    ToClient(qenFixture::FrameFragment(row.fragment));
    ClientReceives();
    if (row.line[0] != '\0') {
      EXPECT_TRUE(WasPrinted(row.line));
    }
    EXPECT_EQ(client.session.GetState(), S::STATE_CONNECTED);
    EXPECT_FALSE(client.session.HasDeltaFrame());
    // The baseline stays, and stays reported.
    EXPECT_EQ(client.session.GetFrameTic(), 1u);
    ASSERT_NE(client.session.GetRingFrame(1), nullptr);
  }
  // A fragment cut inside its three tics is a malformed message: the session ends.
  ToClient({14, 127, 1, 0, 0, 0, 0, 2, 0, 0});
  ClientReceives();
  EXPECT_EQ(client.session.GetState(), S::STATE_OFFLINE);
}

}  // namespace
