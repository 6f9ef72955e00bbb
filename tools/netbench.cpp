// Speeds of the network layer's hot paths, printed as figures: the byte buffer's writes
// and reads, and the XOR delta over 64 KiB frames.
#include <chrono>
#include <cstdio>
#include <vector>

#include "engine/network/NetBuffer.h"

namespace {

using clock_t_ = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time cannot distort a measurement.
double Seconds(clock_t_::time_point start) {
  return std::chrono::duration<double>(clock_t_::now() - start).count();
}

// Keeps the optimiser from dropping the work.
volatile uint64_t g_sink = 0;

// Each round handles 1,048,576 values of 4 bytes, so 8 rounds move 33,554,432 bytes each way.
// Writing starts over each round, and reading rewinds to the start of the last round's data.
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
    buffer.SetPosition(0);
    for (int i = 0; i < kValues; i++) {
      // The cast stops sign extension; the total of about 4.4e12 needs the 64-bit sum.
      sum += static_cast<uint32_t>(buffer.ReadLong());
    }
  }
  g_sink = sum;
  const double bytes = 8.0 * kValues * 4;
  std::printf("buffer 32-bit writes: %.1f MB/s\n", bytes / writeSeconds / 1e6);
  std::printf("buffer 32-bit reads:  %.1f MB/s\n", bytes / Seconds(readStart) / 1e6);
}

void XorDelta() {
  constexpr uint64_t kFrame = 64 * 1024;
  constexpr int kRounds = 4000;
  qenBitDeltaBuffer frame(kFrame);
  for (uint64_t i = 0; i < kFrame; i++) {
    // The cast keeps the low byte, so the pattern wraps: i = 20 gives 260, stored as 4.
    frame.WriteByte(static_cast<uint8_t>(i * 13));
  }
  std::vector<uint8_t> baseline(kFrame, 0x5A);
  qenBitDeltaBuffer delta(kFrame);
  const auto start = clock_t_::now();
  for (int round = 0; round < kRounds; round++) {
    // One byte changes per round, so no two calls get the same input. 4000 rounds stay within the
    // 65,536 bytes.
    baseline[round % kFrame]++;
    delta.XorDelta(frame, baseline.data(), baseline.size(), 2);
  }
  const double seconds = Seconds(start);
  g_sink = delta.GetData()[7];
  // 65,536 bytes times 4000 rounds are 262,144,000; done in 0.1 s, that prints 2.62 GB/s.
  std::printf("XOR delta, 64 KiB frames: %.2f GB/s (goal 1 GB/s)\n", kFrame * double(kRounds) / seconds / 1e9);
}

}  // namespace

int main() {
  BufferWritesAndReads();
  XorDelta();
  return 0;
}
