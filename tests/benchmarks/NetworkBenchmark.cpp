// Speeds of the network layer's hot paths, printed as figures: the byte buffer's writes
// and reads, the XOR delta over 64 KiB frames, the framing of whole messages, and the
// delta frames of a host with seven clients.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "engine/network/NetBuffer.h"
#include "engine/network/NetFraming.h"
#include "tests/network/NetSessionSupport.h"

namespace {

using clock_t_ = std::chrono::steady_clock;

// Each call reads the clock afresh, so a figure used later has to be stored at once; the clock is
// monotonic, so changes to the wall time don't disturb it.
double Seconds(clock_t_::time_point start) {
  return std::chrono::duration<double>(clock_t_::now() - start).count();
}

// Keeps the optimiser from dropping the work.
volatile uint64_t g_sink = 0;

// Each of eight rounds handles 2^20 values of four bytes, 4 MiB, first all the writes and then all
// the reads. The reads depend on what the last write round left in the buffer.
void BufferWritesAndReads() {
  constexpr int kValues = 1 << 20;
  qenBitDeltaBuffer buffer(1024);
  const auto writeStart = clock_t_::now();
  for (int round = 0; round < 8; round++) {
    buffer.Reset();
    for (int i = 0; i < kValues; i++) {
      buffer.WriteLong(i);
    }
  }
  const double writeSeconds = Seconds(writeStart);
  const auto readStart = clock_t_::now();
  uint64_t sum = 0;
  for (int round = 0; round < 8; round++) {
    // Rewinds without clearing, so every round reads the same values again.
    buffer.SetPosition(0);
    for (int i = 0; i < kValues; i++) {
      sum += static_cast<uint32_t>(buffer.ReadLong());
    }
  }
  g_sink = sum;
  // 8 x 1,048,576 x 4 = 33,554,432 bytes, for the writes and the reads alike.
  const double bytes = 8.0 * kValues * 4;
  std::printf("buffer 32-bit writes: %.1f MB/s\n", bytes / writeSeconds / 1e6);
  std::printf("buffer 32-bit reads:  %.1f MB/s\n", bytes / Seconds(readStart) / 1e6);
}

void XorDelta() {
  constexpr uint64_t kFrame = 64 * 1024;
  constexpr int kRounds = 4000;
  qenBitDeltaBuffer frame(kFrame);
  for (uint64_t i = 0; i < kFrame; i++) {
    // 13 is odd, so the truncated product takes all 256 byte values before it repeats (i = 20
    // gives 260, stored as 4).
    frame.WriteByte(static_cast<uint8_t>(i * 13));
  }
  std::vector<uint8_t> baseline(kFrame, 0x5A);
  qenBitDeltaBuffer delta(kFrame);
  const auto start = clock_t_::now();
  for (int round = 0; round < kRounds; round++) {
    // Changes one baseline byte a round, so no two rounds have the same input. With 4000 rounds
    // the index never wraps, and each byte reached goes from 0x5A to 0x5B.
    baseline[round % kFrame]++;
    delta.XorDelta(frame, baseline.data(), baseline.size(), 2);
  }
  const double seconds = Seconds(start);
  g_sink = delta.GetData()[7];
  std::printf("XOR delta, 64 KiB frames: %.2f GB/s (goal 1 GB/s)\n", kFrame * double(kRounds) / seconds / 1e9);
}

void Framing() {
  qenNetBuffer message(qenNetBuffer::MESSAGE_CAPACITY);
  for (uint64_t i = 0; i < qenNetBuffer::MESSAGE_CAPACITY; i++) {
    // Without the shifted term the bytes would repeat every 256; it moves the pattern on by one
    // every eight bytes (i = 8 gives 56 + 1 = 57).
    message.WriteByte(static_cast<uint8_t>(i * 7 + (i >> 3)));
  }
  qenNetBuffer datagram(qenNetBuffer::DATAGRAM_CAPACITY);
  qenNetBuffer incoming(qenNetBuffer::DATAGRAM_CAPACITY);
  constexpr int kPairs = 100000;
  auto start = clock_t_::now();
  for (int i = 0; i < kPairs; i++) {
    // The second argument changes with each pair, and the unwrap below must get the same value.
    qenNetFraming::WrapDatagram(message, 0x12345678u + static_cast<uint32_t>(i), datagram);
    incoming.Reset();
    incoming.WriteBytes(datagram.GetData(), datagram.GetSize());
    g_sink = qenNetFraming::UnwrapDatagram(incoming, 0x12345678u + static_cast<uint32_t>(i));
  }
  std::printf("wrap + unwrap of 1196-byte messages: %.0f pairs/s (goal 100000)\n", kPairs / Seconds(start));

  // A snapshot-like message: mostly small numbers.
  qenNetBuffer plain(qenNetBuffer::MESSAGE_CAPACITY);
  // A quarter of the capacity, since each value fills four bytes. Values stay in 0 to 39, so three
  // bytes of each are zero.
  for (uint64_t i = 0; i < qenNetBuffer::MESSAGE_CAPACITY / 4; i++) {
    plain.WriteLong(static_cast<int32_t>(i % 40));
  }
  qenNetBuffer work(qenNetBuffer::MESSAGE_CAPACITY);
  constexpr int kRounds = 20000;
  start = clock_t_::now();
  for (int i = 0; i < kRounds; i++) {
    // Compression works in place, so each round starts again from a copy of the plain message; the
    // copying is part of the measured time.
    work.Reset();
    work.WriteBytes(plain.GetData(), plain.GetSize());
    qenNetFraming::CompressMessage(work);
    // Inflating starts with the first byte already passed.
    work.SetPosition(1);
    g_sink = qenNetFraming::DecompressMessage(work);
  }
  std::printf("compress + inflate of 1196-byte messages: %.0f pairs/s\n", kRounds / Seconds(start));
}


// The host's cost of one 64 KiB frame (5% of its bytes changed) sent as deltas to seven
// clients, and one client's cost of assembling it.
void DeltaFrames() {
  // Declared before the machines built on it, so it is destroyed after them.
  qenNetTest::MemoryWire wire;
  wire.keepSent = false;
  qenNetTest::Machine host(wire, 1);
  std::vector<std::unique_ptr<qenNetTest::Machine>> clients;
  host.session.SpawnServer();
  for (uint8_t i = 0; i < 7; i++) {
    clients.push_back(std::make_unique<qenNetTest::Machine>(wire, static_cast<uint8_t>(i + 2)));
    clients.back()->session.ConnectToAddress("10.0.0.1", 5029);
  }
  auto runClients = [&](double dt) {
    for (auto& c : clients) {
      c->session.ReceiveAndUpdate(dt);
      c->session.SendAndUpdateStats(dt);
    }
  };
  for (int i = 0; i < 5; i++) {
    host.session.ReceiveAndUpdate(0.05);
    host.session.SendAndUpdateStats(0.05);
    runClients(0.05);
  }
  constexpr size_t kFrame = 64 * 1024;
  std::vector<uint8_t> world(kFrame);
  uint32_t seed = 1;
  for (uint8_t& b : world) {
    // A fixed seed and wrapping 32-bit arithmetic give the same world on every run. The higher
    // bits are used because this kind of generator's low bits repeat quickly.
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>((seed >> 16) % 32);
  }
  qenBitDeltaBuffer frame(kFrame);
  double hostSeconds = 0.0;
  double hostProcessorSeconds = 0.0;
  double clientSeconds = 0.0;
  int measured = 0;
  for (int round = 0; round < 140; round++) {
    // 65536 / 20 = 3276 picks; a byte may be picked twice or get its old value, so slightly fewer
    // really change.
    for (size_t i = 0; i < kFrame / 20; i++) {
      seed = seed * 1103515245u + 12345u;
      // The index takes bits 8 to 23 and the value bits 24 to 31, so the two share no bits.
      world[(seed >> 8) % kFrame] = static_cast<uint8_t>(seed >> 24);
    }
    frame.Reset();
    frame.WriteBytes(world.data(), world.size());
    // Runs before the timer starts, so the host's figure covers sending alone.
    host.session.ReceiveAndUpdate(0.05);
    host.session.SetCurrentFrame(&frame);
    auto start = clock_t_::now();
    // Processor time counts the whole process, while the wall time also includes waiting.
    const std::clock_t processorStart = std::clock();
    host.session.SendAndUpdateStats(0.05);
    const double sentProcessor = static_cast<double>(std::clock() - processorStart) / CLOCKS_PER_SEC;
    const double sent = Seconds(start);
    start = clock_t_::now();
    clients[0]->session.ReceiveAndUpdate(0.05);
    const double assembled = Seconds(start);
    clients[0]->session.SendAndUpdateStats(0.05);
    // Client 0 has already had its turn; the others run untimed to keep step with the host.
    for (size_t c = 1; c < clients.size(); c++) {
      clients[c]->session.ReceiveAndUpdate(0.05);
      clients[c]->session.SendAndUpdateStats(0.05);
    }
    // Measured once every client holds a baseline, so every send is a delta.
    if (round >= 40) {
      // Rounds 40 to 139 count, so the sums are divided by 100: 0.15 s in total would print as 1.5
      // ms.
      hostSeconds += sent;
      hostProcessorSeconds += sentProcessor;
      clientSeconds += assembled;
      measured++;
    }
  }
  std::printf("64 KiB frame, 5%% changed, to 7 clients: %.3f ms on the host (goal under 2 ms), processor time %.3f ms\n",
              hostSeconds / measured * 1000.0, hostProcessorSeconds / measured * 1000.0);
  std::printf("one client's assembly of that frame: %.3f ms\n", clientSeconds / measured * 1000.0);
}

}  // namespace

// The goals are only printed beside the figures; the exit code is 0 whatever the speeds.
int main() {
  BufferWritesAndReads();
  XorDelta();
  Framing();
  DeltaFrames();
  return 0;
}
