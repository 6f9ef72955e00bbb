/*
 * Turns a fatal signal or an uncaught C++ exception into a text log and a binary dump, then ends
 * the process. A static initializer registers CrashGuard, which installs the handlers, runs the
 * program's main body and removes them again. Paths, user name, time offset, probe pipe and
 * unwinder tables are prepared at installation, because the handler must work from static state
 * with system calls and its own formatter. On a crash the signal or terminate handler picks a
 * code, WriteCrashLog claims the single writer slot and fills the log through a shared buffer, and
 * WriteDump follows once the log is closed.
 */
#include "engine/platform/windows/CrashLog.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>

#include "engine/platform/services/PlatformApp.h"

// Everything the handler touches lives in this file as static data: at crash time the
// heap, the locks and the program's own objects can no longer be trusted.

namespace qenCrash {
namespace {

constexpr int PATH_SIZE = 520;
constexpr int OUTPUT_SIZE = 8192;
// Out flushes above this mark before it appends. The fill is then at most 7168 and a piece adds at
// most 1024, which gives exactly OUTPUT_SIZE, with one spare byte for the end mark. Raising this
// or PIECE_SIZE alone would overrun the buffer.
constexpr int OUTPUT_FLUSH_AT = 7168;
constexpr int PIECE_SIZE = 1024;
constexpr int MAX_FRAMES = 256;
constexpr int STACK_QUADWORDS = 3072;
// Size of both the static alternate stack and the ones PrepareThread maps. The handler's frames
// and the unwinder must fit in it, so large buffers belong in crashState_t and not in locals.
constexpr int ALT_STACK_SIZE = 256 * 1024;
constexpr int HANDLED_SIGNALS[] = {SIGSEGV, SIGFPE, SIGILL, SIGBUS, SIGABRT};
constexpr int NUM_HANDLED = sizeof(HANDLED_SIGNALS) / sizeof(HANDLED_SIGNALS[0]);

// Holds the prepared facts and the handler's working buffers. The text defaults let a log be
// written even where a lookup at installation found nothing.
struct crashState_t {
  char programPath[PATH_SIZE] = "Unknown";
  char baseName[PATH_SIZE] = "Unknown";
  char logPath[PATH_SIZE + 16] = "CRASHLOG.TXT";
  char dumpPath[PATH_SIZE * 2 + 16] = "Unknown.dmp";
  char dumpName[PATH_SIZE + 8] = "Unknown.dmp";
  char gameThreadMessage[PATH_SIZE + 160] = "";
  char userName[256] = "Unknown";
  int cpuCount = 1;
  // Added to UTC in WriteTime. It is taken once at installation, so a daylight-saving change
  // during the run does not show in the log's time.
  long utcOffsetSeconds = 0;
  int probePipe[2] = {-1, -1};
  int fd = -1;
  char output[OUTPUT_SIZE + 1];
  int fill = 0;
  char piece[PIECE_SIZE + 1];
  uintptr_t frames[MAX_FRAMES];
  int numFrames = 0;
  // 3072 quadwords are 24 KB, kept here to spare the handler's own stack. WriteStack and WriteDump
  // each fill it again through ReadStack.
  uint64_t stack[STACK_QUADWORDS];
  // Shared by each ForEachLine call, as is readBuffer. A callback must therefore not start another
  // ForEachLine, and a line is valid only until its callback returns.
  char lineBuffer[4096];
  char readBuffer[4096];
};
crashState_t g_state;

// Counts nested installations: only the step from 0 to 1 installs the handlers and only the step
// from 1 to 0 restores the old ones.
std::atomic<int> g_installCount{0};
// Kernel thread id of the thread writing the log, 0 when the slot is free. After a successful log
// it stays taken, since the process is about to end.
std::atomic<long> g_writerThread{0};
// Parallel to HANDLED_SIGNALS: entry i is the action that RemoveHandlers puts back for signal i.
struct sigaction g_previous[NUM_HANDLED];
std::terminate_handler g_previousTerminate = nullptr;
// True only when InstallHandlers set the static alternate stack itself, so that removal leaves a
// stack set by someone else alone.
bool g_ownsAltStack = false;
alignas(16) char g_mainAltStack[ALT_STACK_SIZE];

// Set on entry to WriteCrashLog and not cleared afterwards. A second fault inside the writer, or a
// retry after the log could not be opened, is declined instead of recursing.
thread_local int t_inCrash = 0;
thread_local bool t_gameThread = false;

// ---- a small formatter: %s %c %d %i %u %x %%, flags '0', a width, l and ll ----

int FormatPiece(char* out, int size, const char* format, va_list args) {
  int n = 0;
  auto put = [&](char c) {
    if (n < size - 1) {
      out[n++] = c;
    }
  };
  for (const char* p = format; *p; p++) {
    if (*p != '%') {
      put(*p);
      continue;
    }
    p++;
    bool zero = false;
    if (*p == '0') {
      zero = true;
      p++;
    }
    int width = 0;
    while (*p >= '0' && *p <= '9') {
      width = width * 10 + (*p++ - '0');
    }
    int longs = 0;
    while (*p == 'l') {
      longs++;
      p++;
    }
    char digits[32];
    int count = 0;
    bool negative = false;
    switch (*p) {
      case '%':
        put('%');
        continue;
      case 'c':
        put(static_cast<char>(va_arg(args, int)));
        continue;
      // Text is padded on the left to the width, and the '0' flag has no effect on it. A null
      // pointer prints as "(null)".
      case 's': {
        const char* s = va_arg(args, const char*);
        s = s ? s : "(null)";
        int length = static_cast<int>(std::strlen(s));
        for (int i = length; i < width; i++) {
          put(' ');
        }
        for (int i = 0; i < length; i++) {
          put(s[i]);
        }
        continue;
      }
      case 'd':
      case 'i': {
        long long v = longs ? va_arg(args, long long) : va_arg(args, int);
        // Negating in unsigned arithmetic also works for the smallest value, whose positive
        // counterpart does not fit in the signed type.
        unsigned long long u =
            v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        negative = v < 0;
        // Digits come out lowest first and are printed backwards below. The do-while gives zero
        // its one digit.
        do {
          digits[count++] = static_cast<char>('0' + u % 10);
          u /= 10;
        } while (u);
        break;
      }
      case 'u':
      case 'x': {
        unsigned long long u = longs ? va_arg(args, unsigned long long) : va_arg(args, unsigned int);
        unsigned base = *p == 'x' ? 16 : 10;
        do {
          digits[count++] = "0123456789abcdef"[u % base];
          u /= base;
        } while (u);
        break;
      }
      default:
        // A format that ends inside a conversion: stepping back lets the loop's own increment land
        // on the end mark again rather than pass it. Other unknown conversions print nothing and
        // take no argument.
        if (!*p) {
          p--;
        }
        continue;
    }
    int total = count + (negative ? 1 : 0);
    // The sign goes before zero padding but after space padding: -42 becomes "-0042" with %05d and
    // "  -42" with %5d.
    if (negative && zero) {
      put('-');
    }
    for (int i = total; i < width; i++) {
      put(zero ? '0' : ' ');
    }
    if (negative && !zero) {
      put('-');
    }
    while (count) {
      put(digits[--count]);
    }
  }
  out[n] = '\0';
  return n;
}

__attribute__((format(printf, 3, 4))) int FormatTo(char* out, int size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int length = FormatPiece(out, size, format, args);
  va_end(args);
  return length;
}

// Carries on after partial writes and interrupted calls. Any other error, or a write of nothing,
// drops the rest, so a full disk cannot hold the handler in a loop.
void WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t done = write(fd, data, length);
    if (done < 0 && errno == EINTR) {
      continue;
    }
    if (done <= 0) {
      return;
    }
    data += done;
    length -= static_cast<size_t>(done);
  }
}

void FlushOutput() {
  if (g_state.fd >= 0 && g_state.fill > 0) {
    WriteAll(g_state.fd, g_state.output, static_cast<size_t>(g_state.fill));
  }
  // The fill is reset even without an open file. Text written then is dropped, and the buffer
  // cannot grow past its end.
  g_state.fill = 0;
}

// Formats into the piece buffer first, so the length is known and bounded before anything is
// appended. One call yields at most 1024 characters, and nothing reaches the file until the fill
// passes the flush mark or FlushOutput is called.
__attribute__((format(printf, 1, 2))) void Out(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int length = FormatPiece(g_state.piece, sizeof(g_state.piece), format, args);
  va_end(args);
  if (g_state.fill > OUTPUT_FLUSH_AT) {
    FlushOutput();
  }
  std::memcpy(g_state.output + g_state.fill, g_state.piece, static_cast<size_t>(length));
  g_state.fill += length;
  g_state.output[g_state.fill] = '\0';
}

// Copies memory that may be unreadable: the kernel reports EFAULT through the pipe
// instead of faulting us.
bool SafeRead(uintptr_t address, void* out, size_t length) {
  if (g_state.probePipe[0] < 0) {
    return false;
  }
  char* dest = static_cast<char*>(out);
  while (length > 0) {
    // Each chunk is read back before the next is written, so the pipe never holds more than 4096
    // bytes and the non-blocking write finds room.
    size_t chunk = length < 4096 ? length : 4096;
    // The raw system call: a checked write would inspect the foreign memory itself.
    ssize_t written = syscall(SYS_write, g_state.probePipe[1], address, chunk);
    if (written <= 0) {
      return false;
    }
    ssize_t got = syscall(SYS_read, g_state.probePipe[0], dest, static_cast<size_t>(written));
    // A short read would leave bytes in the pipe and shift later reads, so it counts as failure.
    // The caller must ignore the output buffer after false, as part of it may already be filled.
    if (got != written) {
      return false;
    }
    address += static_cast<size_t>(written);
    dest += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

// Reads a text file line by line with system calls only; the callback returns false to stop.
template <typename F>
void ForEachLine(const char* path, F&& callback) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return;
  }
  int used = 0;
  bool going = true;
  while (going) {
    ssize_t got = read(fd, g_state.readBuffer, sizeof(g_state.readBuffer));
    if (got <= 0) {
      break;
    }
    for (ssize_t i = 0; i < got && going; i++) {
      char c = g_state.readBuffer[i];
      // A line longer than 4095 characters reaches the callback in several pieces. The character
      // that did not fit starts the next piece, while a newline is consumed.
      if (c == '\n' || used == static_cast<int>(sizeof(g_state.lineBuffer)) - 1) {
        g_state.lineBuffer[used] = '\0';
        going = callback(g_state.lineBuffer);
        used = 0;
        if (c == '\n') {
          continue;
        }
      }
      g_state.lineBuffer[used++] = c;
    }
  }
  // Delivers a last line that has no newline, unless the callback has already asked to stop.
  if (going && used > 0) {
    g_state.lineBuffer[used] = '\0';
    callback(g_state.lineBuffer);
  }
  close(fd);
}

// Takes lowercase digits only, as the kernel prints them, and leaves p on the first other
// character: "7f-" gives 127 with p at the '-'. Without any digit the result is 0 and p does not
// move.
uint64_t ParseHex(const char*& p) {
  uint64_t v = 0;
  for (;; p++) {
    char c = *p;
    if (c >= '0' && c <= '9') {
      v = v * 16 + static_cast<uint64_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      v = v * 16 + static_cast<uint64_t>(c - 'a' + 10);
    } else {
      return v;
    }
  }
}

uint64_t ParseDec(const char*& p) {
  uint64_t v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + static_cast<uint64_t>(*p++ - '0');
  }
  return v;
}

// The mapping of /proc/self/maps that holds address: its end and its file's name.
struct mapping_t {
  bool found = false;
  bool readable = false;
  uint64_t end = 0;
  char name[PATH_SIZE] = "";
};

// Scans the map from the top and stops at the first range holding the address. The end is
// exclusive: for "1000-3000" the address 0x2fff matches and 0x3000 does not. When nothing matches,
// found stays false and the name empty.
mapping_t FindMapping(uint64_t address) {
  mapping_t result;
  ForEachLine("/proc/self/maps", [&](const char* line) {
    const char* p = line;
    uint64_t start = ParseHex(p);
    if (*p != '-') {
      return true;
    }
    p++;
    uint64_t end = ParseHex(p);
    if (address < start || address >= end) {
      return true;
    }
    result.found = true;
    result.end = end;
    while (*p == ' ') p++;
    result.readable = *p == 'r';
    // The path follows the permissions, offset, device and inode.
    for (int field = 0; field < 4 && *p; field++) {
      while (*p == ' ') p++;
      while (*p && *p != ' ') p++;
    }
    while (*p == ' ') p++;
    // Only the last path component is kept. Names without a slash, such as "[stack]", are taken
    // whole, and an anonymous mapping leaves the name empty. The zeroed array supplies the end
    // mark that strncpy may omit.
    const char* slash = std::strrchr(p, '/');
    const char* name = slash ? slash + 1 : p;
    std::strncpy(result.name, name, sizeof(result.name) - 1);
    return false;
  });
  return result;
}

struct memoryInfo_t {
  uint64_t total = 0, available = 0, swapTotal = 0, swapFree = 0, virtualSize = 0;
};

// Fields that are absent or in unreadable files stay 0, which the divisions and subtractions in
// WriteSystem allow for.
memoryInfo_t ReadMemoryInfo() {
  memoryInfo_t info;
  auto field = [](const char* line, const char* name, uint64_t& out) {
    size_t length = std::strlen(name);
    if (std::strncmp(line, name, length) == 0) {
      const char* p = line + length;
      while (*p == ' ' || *p == '\t') p++;
      // The kernel states these values in kB, so 2048 becomes 2097152 bytes.
      out = ParseDec(p) * 1024;
    }
  };
  ForEachLine("/proc/meminfo", [&](const char* line) {
    field(line, "MemTotal:", info.total);
    field(line, "MemAvailable:", info.available);
    field(line, "SwapTotal:", info.swapTotal);
    field(line, "SwapFree:", info.swapFree);
    return true;
  });
  ForEachLine("/proc/self/status", [&](const char* line) {
    field(line, "VmSize:", info.virtualSize);
    return true;
  });
  return info;
}

// Rounds up: 1 byte counts as 1 MB and 1048577 bytes as 2 MB.
uint64_t Megabytes(uint64_t bytes) { return (bytes + 0xFFFFF) / (1024 * 1024); }

// Days since 1970-01-01 to a civil date.
void CivilFromDays(int64_t days, int& year, int& month, int& day) {
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  int64_t doe = days - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2 ? 1 : 0));
}

#if defined(__x86_64__)
uint64_t Reg(const ucontext_t* uc, int index) { return static_cast<uint64_t>(uc->uc_mcontext.gregs[index]); }
uint64_t InstructionAddress(const ucontext_t* uc) { return uc ? Reg(uc, REG_RIP) : 0; }
uint64_t StackPointer(const ucontext_t* uc) { return uc ? Reg(uc, REG_RSP) : 0; }
#else
// On other processors both addresses are 0. The log then names no module, shows no stack, and
// IsStackOverflow always answers false.
uint64_t InstructionAddress(const ucontext_t*) { return 0; }
uint64_t StackPointer(const ucontext_t*) { return 0; }
#endif

_Unwind_Reason_Code CollectFrame(struct _Unwind_Context* context, void*) {
  if (g_state.numFrames >= MAX_FRAMES) {
    // Any code other than _URC_NO_REASON stops the walk, so a runaway recursion fills the 256
    // entries and no more.
    return _URC_END_OF_STACK;
  }
  g_state.frames[g_state.numFrames++] = _Unwind_GetIP(context);
  return _URC_NO_REASON;
}

// Finds the module by looking up the instruction pointer in the process's mappings. A jump to an
// unmapped address, or code in an anonymous mapping, is reported as "Unknown".
void WriteHeader(uint32_t code, const ucontext_t* uc) {
  uint64_t ip = InstructionAddress(uc);
  mapping_t module = FindMapping(ip);
  const char* moduleName = module.found && module.name[0] ? module.name : "Unknown";
  uint32_t cs = 0;
#if defined(__x86_64__)
  cs = uc ? static_cast<uint32_t>(Reg(uc, REG_CSGSFS) & 0xFFFF) : 0;
#endif
  Out("IMPORTANT!: When submitting a crashlog, DO NOT modify or remove any part of this file.\r\n");
  Out("%s caused %s Exception (0x%08x)\r\nin module %s at %04x:%016llx\r\n\r\n", g_state.baseName,
      ExceptionDescription(code), code, moduleName, cs, static_cast<unsigned long long>(ip));
  Out("Engine version: %i.%i\r\nGame version: %i.%i.%i\r\n\r\n", 3, 8, 1, 9, 10);
}

void WriteTime() {
  char text[64] = "";
  struct timespec now {};
  if (clock_gettime(CLOCK_REALTIME, &now) == 0) {
    int64_t local = static_cast<int64_t>(now.tv_sec) + g_state.utcOffsetSeconds;
    // Rounds towards minus infinity, so the second of the day stays in 0..86399. A local time of
    // -1 gives day -1 and second 86399, where plain division would give day 0 and a negative
    // second.
    int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    int64_t secondsOfDay = local - days * 86400;
    int year = 0, month = 0, day = 0;
    CivilFromDays(days, year, month, day);
    // The date and time pass through the two-second resolution of the old file-time
    // format, which also cannot hold years outside 1980..2107.
    if (year >= 1980 && year <= 2107) {
      // Clears the lowest bit, so 59 is logged as 58. A year out of range leaves the text empty,
      // and the line then has no time.
      int seconds = static_cast<int>(secondsOfDay % 60) & ~1;
      int hours = static_cast<int>(secondsOfDay / 3600);
      int minutes = static_cast<int>(secondsOfDay / 60 % 60);
      FormatTo(text, sizeof(text), "%d/%d/%d %02d:%02d:%02d", month, day, year, hours, minutes, seconds);
    }
  }
  Out("Error occurred at %s.\r\n", text);
}

void WriteSystem() {
  Out("%s, run by %s.\r\n", g_state.programPath, g_state.userName);
  struct utsname name {};
  if (uname(&name) == 0) {
    const char* p = name.release;
    unsigned numbers[3] = {0, 0, 0};
    // Reads up to three numbers from the kernel release and stops where no dot follows: "6.2-rc1"
    // gives 6, 2, 0.
    for (int i = 0; i < 3; i++) {
      numbers[i] = static_cast<unsigned>(ParseDec(p));
      if (*p != '.') {
        break;
      }
      p++;
    }
    Out("Operating system: %u.%u.%u\r\n", numbers[0], numbers[1], numbers[2]);
  } else {
    Out("Operating system unknown\r\n");
  }
#if defined(__x86_64__)
  const int processorType = 8664;
#else
  const int processorType = 0;
#endif
  Out("%d processor%s, type %d.\r\n", g_state.cpuCount, g_state.cpuCount >= 2 ? "s" : "", processorType);

  memoryInfo_t memory = ReadMemoryInfo();
  // The whole user half of the 47-bit address space.
  const uint64_t addressSpace = 1ull << 47;
  // The comparison keeps the unsigned subtraction from wrapping when the available figure is
  // missing or larger than the total.
  uint64_t used = memory.total > memory.available ? memory.total - memory.available : 0;
  int load = memory.total ? static_cast<int>(used * 100 / memory.total) : 0;
  uint64_t addressFree = addressSpace > memory.virtualSize ? addressSpace - memory.virtualSize : 0;
  Out("%d%% memory in use.\r\n", load);
  Out("%llu MB physical memory.\r\n", static_cast<unsigned long long>(Megabytes(memory.total)));
  Out("%llu MB physical memory free.\r\n", static_cast<unsigned long long>(Megabytes(memory.available)));
  Out("%llu MB page file.\r\n", static_cast<unsigned long long>(Megabytes(memory.swapTotal)));
  Out("%llu MB paging file free.\r\n", static_cast<unsigned long long>(Megabytes(memory.swapFree)));
  Out("%llu MB user address space.\r\n", static_cast<unsigned long long>(Megabytes(addressSpace)));
  Out("%llu MB user address space free.\r\n", static_cast<unsigned long long>(Megabytes(addressFree)));
}

// Prints one fixed layout in every case. Without a context the registers stay zero, so the section
// keeps its shape.
void WriteContext(const ucontext_t* uc) {
  auto q = [](uint64_t v) { return static_cast<unsigned long long>(v); };
  uint64_t r[NGREG] = {};
  uint32_t mxcsr = 0;
  uint32_t flags = 0;
#if defined(__x86_64__)
  if (uc) {
    for (int i = 0; i < NGREG; i++) {
      r[i] = Reg(uc, i);
    }
    mxcsr = uc->uc_mcontext.fpregs ? uc->uc_mcontext.fpregs->mxcsr : 0;
    flags = static_cast<uint32_t>(uc->uc_flags);
  }
  // The kernel packs four 16-bit selectors into this one register slot, CS lowest and SS highest:
  // 0x002b000000000033 gives CS 0x33 and SS 0x2b.
  uint32_t cs = static_cast<uint32_t>(r[REG_CSGSFS] & 0xFFFF);
  uint32_t ss = static_cast<uint32_t>((r[REG_CSGSFS] >> 48) & 0xFFFF);
  Out("\r\nContext:\r\n");
  Out("SegCs:        0x%08x SegSs: 0x%08x\r\n", cs, ss);
  Out("ContextFlags: 0x%08x MxCsr: 0x%08x EFlags: 0x%08x\r\n", flags, mxcsr,
      static_cast<uint32_t>(r[REG_EFL]));
  Out("Rax: 0x%016llx Rcx: 0x%016llx Rdx: 0x%016llx\r\n", q(r[REG_RAX]), q(r[REG_RCX]), q(r[REG_RDX]));
  Out("Rbx: 0x%016llx Rsp: 0x%016llx Rbp: 0x%016llx\r\n", q(r[REG_RBX]), q(r[REG_RSP]), q(r[REG_RBP]));
  Out("Rsi: 0x%016llx Rdi: 0x%016llx R8:  0x%016llx\r\n", q(r[REG_RSI]), q(r[REG_RDI]), q(r[REG_R8]));
  Out("R9:  0x%016llx R10: 0x%016llx R11: 0x%016llx\r\n", q(r[REG_R9]), q(r[REG_R10]), q(r[REG_R11]));
  Out("R12: 0x%016llx R13: 0x%016llx R14: 0x%016llx\r\n", q(r[REG_R12]), q(r[REG_R13]), q(r[REG_R14]));
  Out("R15: 0x%016llx Rip: 0x%016llx\r\n", q(r[REG_R15]), q(r[REG_RIP]));
#else
  (void)uc;
  Out("\r\nContext:\r\n");
  Out("SegCs:        0x%08x SegSs: 0x%08x\r\n", 0u, 0u);
  Out("ContextFlags: 0x%08x MxCsr: 0x%08x EFlags: 0x%08x\r\n", flags, mxcsr, 0u);
#endif
  // Debug and branch-record registers are not visible to a user process: zero.
  Out("Dr0: 0x%016llx Dr1: 0x%016llx Dr2: 0x%016llx\r\n", q(0), q(0), q(0));
  Out("Dr3: 0x%016llx Dr6: 0x%016llx Dr7: 0x%016llx\r\n", q(0), q(0), q(0));
  Out("DebugControl:         0x%016llx LastBranchToRip:    0x%016llx\r\n", q(0), q(0));
  Out("LastBranchFromRip:    0x%016llx LastExceptionToRip: 0x%016llx\r\n", q(0), q(0));
  Out("LastExceptionFromRip: 0x%016llx\r\n", q(0));
}

void WriteCodeBytes(uint64_t ip) {
  Out("\r\nBytes at CS:IP:\r\n");
  for (int i = 0; i < 16; i++) {
    unsigned char byte = 0;
    if (SafeRead(ip + static_cast<uint64_t>(i), &byte, 1)) {
      Out("%02x ", byte);
    } else {
      Out("?? ");
    }
  }
}

// Collects the whole walk first and then prints from the frame whose address equals the crash
// address, which hides the handler's own frames. If no frame matches, only the crash address is
// printed, since there is no telling where the handler's frames end. A zero address ends the list.
void WriteBacktrace(uint64_t ip) {
  Out("\r\n\r\nBacktrace:\r\n");
  g_state.numFrames = 0;
  _Unwind_Backtrace(CollectFrame, nullptr);
  // The walk starts inside this writer; the crash's own frame begins at its address.
  int first = -1;
  for (int i = 0; i < g_state.numFrames; i++) {
    if (g_state.frames[i] == ip) {
      first = i;
      break;
    }
  }
  if (first < 0) {
    Out("%016llx\r\n", static_cast<unsigned long long>(ip));
    first = g_state.numFrames;
  }
  for (int i = first; i < g_state.numFrames && g_state.frames[i] != 0; i++) {
    Out("%016llx\r\n", static_cast<unsigned long long>(g_state.frames[i]));
  }
  Out("\r\n");
}

// The quadwords from the stack pointer up to the stack's base, at most 3072 of them.
int ReadStack(uint64_t sp, bool& readable) {
  readable = false;
  mapping_t stack = FindMapping(sp);
  if (!stack.found) {
    return 0;
  }
  // The mapping grows downwards, so its end is the stack's base. With 4096 bytes between the
  // pointer and the end, 512 quadwords are read.
  uint64_t count = (stack.end - sp) / 8;
  if (count > STACK_QUADWORDS) {
    count = STACK_QUADWORDS;
  }
  // All or nothing: one unreadable page makes the whole stack count as unreadable and the result
  // 0.
  readable = SafeRead(sp, g_state.stack, count * 8);
  return readable ? static_cast<int>(count) : 0;
}

void WriteStack(uint64_t sp) {
  Out("\r\nStack:\r\n");
  bool readable = false;
  int count = ReadStack(sp, readable);
  if (!readable) {
    Out("Could not access stack.\r\n");
    return;
  }
  // Four quadwords, 32 bytes, per line, so the printed address rises by 0x20. The last line may
  // hold fewer.
  for (int line = 0; line < count; line += 4) {
    int inLine = count - line < 4 ? count - line : 4;
    Out("0x%016llx: ", static_cast<unsigned long long>(sp + static_cast<uint64_t>(line) * 8));
    for (int i = 0; i < inLine; i++) {
      Out("%016llx ", static_cast<unsigned long long>(g_state.stack[line + i]));
    }
    for (int i = inLine; i < 4; i++) {
      Out("         ");
    }
    char chars[33];
    int n = 0;
    for (int i = 0; i < inLine; i++) {
      uint64_t v = g_state.stack[line + i];
      for (int b = 0; b < 8; b++) {
        // Lowest byte first, which is memory order on a little-endian processor: 0x4241 shows as
        // "AB......". Four quadwords give 32 characters, and the 33rd place is the end mark.
        unsigned char c = static_cast<unsigned char>(v >> (8 * b));
        chars[n++] = c >= 32 && c <= 126 ? static_cast<char>(c) : '.';
      }
    }
    chars[n] = '\0';
    Out("%s\r\n", chars);
  }
  Out("\r\n");
}

// Stores the lowest byte first whatever the processor's own order: 0x12345678 becomes 78 56 34 12.
void PutU32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void PutU64(unsigned char* p, uint64_t v) {
  for (int i = 0; i < 8; i++) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Sixteen bytes: the type at 0, four zero bytes, and the size at 8. WriteDump relies on that
// offset when it patches a size later.
void WriteStreamHeader(int fd, uint32_t type, uint64_t size) {
  unsigned char header[16] = {};
  PutU32(header, type);
  PutU64(header + 8, size);
  WriteAll(fd, reinterpret_cast<const char*>(header), sizeof(header));
}

// File layout: a 48-byte header, an 8-byte block with the stream count, then three streams, each
// behind its own 16-byte header: registers, stack and memory map. A change in the number of
// streams must also change the count. If the file cannot be created the dump is skipped and the
// log stands alone.
void WriteDump(uint32_t code, const siginfo_t* info, const ucontext_t* uc) {
  int fd = open(g_state.dumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    return;
  }
  // Offsets: mark 0, a constant 1 at 8, exception code 12, instruction address 16, fault address
  // 24, signal 32, signal code 36, thread id 40, process id 44.
  unsigned char header[48] = {};
  std::memcpy(header, "QENDUMP1", 8);
  PutU32(header + 8, 1);
  PutU32(header + 12, code);
  PutU64(header + 16, InstructionAddress(uc));
  PutU64(header + 24, info ? reinterpret_cast<uint64_t>(info->si_addr) : 0);
  PutU32(header + 32, info ? static_cast<uint32_t>(info->si_signo) : 0);
  PutU32(header + 36, info ? static_cast<uint32_t>(info->si_code) : 0);
  PutU32(header + 40, static_cast<uint32_t>(syscall(SYS_gettid)));
  PutU32(header + 44, static_cast<uint32_t>(getpid()));
  unsigned char counts[8] = {};
  PutU32(counts, 3);
  WriteAll(fd, reinterpret_cast<const char*>(header), sizeof(header));
  WriteAll(fd, reinterpret_cast<const char*>(counts), sizeof(counts));

  // Always 184 bytes, so the stream's size does not depend on the context. Registers that cannot
  // be had stay zero.
  unsigned char registers[23 * 8] = {};
#if defined(__x86_64__)
  for (int i = 0; uc && i < 23 && i < NGREG; i++) {
    PutU64(registers + i * 8, Reg(uc, i));
  }
#endif
  WriteStreamHeader(fd, 1, sizeof(registers));
  WriteAll(fd, reinterpret_cast<const char*>(registers), sizeof(registers));

  uint64_t sp = StackPointer(uc);
  bool readable = false;
  int count = ReadStack(sp, readable);
  // The 8 extra bytes are the start address ahead of the quadwords. An unreadable stack still
  // gives a stream of size 8.
  WriteStreamHeader(fd, 2, 8 + static_cast<uint64_t>(count) * 8);
  unsigned char start[8];
  PutU64(start, sp);
  WriteAll(fd, reinterpret_cast<const char*>(start), 8);
  WriteAll(fd, reinterpret_cast<const char*>(g_state.stack), static_cast<size_t>(count) * 8);

  // The module list's length is known only once it is copied: patch it afterwards.
  off_t sizeAt = lseek(fd, 0, SEEK_CUR);
  WriteStreamHeader(fd, 3, 0);
  uint64_t mapsLength = 0;
  int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps >= 0) {
    ssize_t got;
    while ((got = read(maps, g_state.readBuffer, sizeof(g_state.readBuffer))) > 0) {
      WriteAll(fd, g_state.readBuffer, static_cast<size_t>(got));
      mapsLength += static_cast<uint64_t>(got);
    }
    close(maps);
  }
  if (sizeAt >= 0) {
    unsigned char size[8];
    PutU64(size, mapsLength);
    // pwrite leaves the file position alone. The 8 is the size field's place inside the stream
    // header that starts at sizeAt.
    pwrite(fd, size, 8, sizeAt + 8);
  }
  close(fd);
}

// 1 when the log was written, 0 when this thread is already writing one or the log
// cannot be created.
int WriteCrashLog(uint32_t code, const siginfo_t* info, const ucontext_t* uc) {
  if (t_inCrash) {
    return 0;
  }
  t_inCrash = 1;
  // One writer at a time: a second crashing thread waits for the first, which ends
  // the process.
  long self = static_cast<long>(syscall(SYS_gettid));
  long expected = 0;
  if (!g_writerThread.compare_exchange_strong(expected, self)) {
    for (;;) {
      struct timespec wait {
        1, 0
      };
      nanosleep(&wait, nullptr);
    }
  }

  // O_SYNC makes each flush reach the disk before the write returns, so a log cut short by a
  // further failure keeps what was flushed. An earlier log is overwritten.
  g_state.fd = open(g_state.logPath, O_WRONLY | O_CREAT | O_TRUNC | O_SYNC | O_CLOEXEC, 0644);
  if (g_state.fd < 0) {
    g_writerThread = 0;
    return 0;
  }
  lseek(g_state.fd, 0, SEEK_END);
  g_state.fill = 0;

  uint64_t ip = InstructionAddress(uc);
  WriteHeader(code, uc);
  WriteTime();
  WriteSystem();
  if (code == CODE_ACCESS_VIOLATION && info) {
    bool written = false;
#if defined(__x86_64__)
    // Bit 1 of the page-fault error code: the access was a write.
    written = uc && (Reg(uc, REG_ERR) & 2) != 0;
#endif
    Out("Access violation at %016llx. The memory could not be %s.\r\n",
        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(info->si_addr)),
        written ? "written" : "read");
  }
  WriteContext(uc);
  WriteCodeBytes(ip);
  WriteBacktrace(ip);
  WriteStack(StackPointer(uc));
  Out("\r\n===== [end of %s] =====\r\n", "CRASHLOG.TXT");
  // The remaining text must go out before the descriptor is closed, as FlushOutput discards it
  // when fd is -1.
  FlushOutput();
  close(g_state.fd);
  g_state.fd = -1;

  // Comes last, so that trouble while dumping cannot cost the finished log.
  WriteDump(code, info, uc);
  return 1;
}

// A fault just beside the stack pointer on memory that cannot be read (the gap or guard
// page below a stack) is the stack running out.
bool IsStackOverflow(const siginfo_t* info, const ucontext_t* uc) {
  uint64_t sp = StackPointer(uc);
  uint64_t address = reinterpret_cast<uint64_t>(info->si_addr);
  uint64_t distance = address > sp ? address - sp : sp - address;
  // The fault may lie on either side of the pointer, up to 64 KB away, since a large frame can
  // touch memory well below it. A stack pointer of 0 means no context is known.
  if (sp == 0 || distance > 65536) {
    return false;
  }
  mapping_t mapping = FindMapping(address);
  return !mapping.found || !mapping.readable;
}

// Maps a signal and its si_code to the codes ExceptionDescription can word. The stack test comes
// first because an exhausted stack also arrives as SIGSEGV. It needs a positive si_code, which
// marks a fault raised by the kernel; a SIGSEGV sent by a process becomes an access violation.
uint32_t CodeForSignal(int sig, const siginfo_t* info, const ucontext_t* uc) {
  int c = info ? info->si_code : 0;
  if (sig == SIGSEGV && info && c > 0 && IsStackOverflow(info, uc)) {
    return CODE_STACK_OVERFLOW;
  }
  switch (sig) {
    case SIGFPE:
      switch (c) {
        case FPE_INTDIV:
          return CODE_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF:
          return CODE_INT_OVERFLOW;
        case FPE_FLTDIV:
          return 0xC000008Eu;
        case FPE_FLTOVF:
          return 0xC0000091u;
        case FPE_FLTUND:
          return 0xC0000093u;
        case FPE_FLTRES:
          return 0xC000008Fu;
        case FPE_FLTINV:
          return 0xC0000090u;
        case FPE_FLTSUB:
          return 0xC000008Cu;
        default:
          return CODE_INT_DIVIDE_BY_ZERO;
      }
    case SIGILL:
      return c == ILL_PRVOPC || c == ILL_PRVREG ? CODE_PRIVILEGED_INSTRUCTION : CODE_ILLEGAL_INSTRUCTION;
    case SIGBUS:
      return c == BUS_ADRALN ? CODE_MISALIGNMENT : CODE_IN_PAGE_ERROR;
    case SIGABRT:
      return CODE_ABORT;
    default:
      return CODE_ACCESS_VIOLATION;
  }
}

void EndProcess() {
  const char* message = IsGameThread() ? g_state.gameThreadMessage : MainThreadMessage();
  WriteAll(STDERR_FILENO, message, std::strlen(message));
  // Ends at once with status 3, without exit handlers or static destructors, which could hang or
  // fault again on damaged state.
  _exit(3);
}

void SignalHandler(int sig, siginfo_t* info, void* context) {
  int savedErrno = errno;
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
  if (WriteCrashLog(CodeForSignal(sig, info, uc), info, uc) == 1) {
    EndProcess();
  }
  // Declined: the operating system's default action ends the process. A fault repeats
  // when the handler returns; a sent signal is raised again.
  signal(sig, SIG_DFL);
  // The signal is blocked while its handler runs, so a raised one stays pending and takes the
  // default action on return.
  if (!info || info->si_code <= 0 || sig == SIGABRT) {
    raise(sig);
  }
  errno = savedErrno;
}

// Reached when an exception goes uncaught or std::terminate is called directly; the current
// exception tells the two apart. There is no signal context here, so it captures its own registers
// and hands over a blank siginfo with only the signal number set.
[[noreturn]] void TerminateHandler() {
  ucontext_t context;
  getcontext(&context);
  uint32_t code = std::current_exception() ? CODE_CPP_EXCEPTION : CODE_ABORT;
  siginfo_t info;
  std::memset(&info, 0, sizeof(info));
  info.si_signo = SIGABRT;
  if (WriteCrashLog(code, &info, &context) == 1) {
    EndProcess();
  }
  // With the default action restored, std::abort ends the process directly instead of entering
  // SignalHandler for a second attempt.
  signal(SIGABRT, SIG_DFL);
  std::abort();
}

// At most size - 1 characters and the end mark: a longer text is cut, as the fixed
// buffers of the crash state need.
void CopyText(char* out, size_t size, const char* text) {
  const size_t length = strnlen(text, size - 1);
  std::memcpy(out, text, length);
  out[length] = '\0';
}

}  // namespace

// Each text carries its article because the header puts it into a sentence: "run caused an Access
// Violation Exception". It returns literals and never null, so the handler can call it.
const char* ExceptionDescription(uint32_t code) {
  switch (code) {
    case 0x40010005u:
      return "a Ctrl+C";
    case 0x40010008u:
      return "a Ctrl+Brk";
    case 0x80000002u:
      return "a Data Type Misalignment";
    case 0x80000003u:
      return "a Breakpoint";
    case 0xC0000005u:
      return "an Access Violation";
    case 0xC0000006u:
      return "an In-Page Error";
    case 0xC0000017u:
      return "a No Memory";
    case 0xC000001Du:
      return "an Illegal Instruction";
    case 0xC0000025u:
      return "a Non-continuable Exception";
    case 0xC0000026u:
      return "an Invalid Disposition";
    case 0xC000008Cu:
      return "an Array Bounds Exceeded";
    case 0xC000008Du:
      return "a Float Denormal Operand";
    case 0xC000008Eu:
      return "a Float Divide by Zero";
    case 0xC000008Fu:
      return "a Float Inexact Result";
    case 0xC0000090u:
      return "a Float Invalid Operation";
    case 0xC0000091u:
      return "a Float Overflow";
    case 0xC0000092u:
      return "a Float Stack Check";
    case 0xC0000093u:
      return "a Float Underflow";
    case 0xC0000094u:
      return "an Integer Divide by Zero";
    case 0xC0000095u:
      return "an Integer Overflow";
    case 0xC0000096u:
      return "a Privileged Instruction";
    case 0xC00000FDu:
      return "a Stack Overflow";
    case 0xC0000142u:
      return "a DLL Initialization Failure";
    case 0xE06D7363u:
      return "a Microsoft C++";
    default:
      return "an Unknown";
  }
}

const char* MainThreadMessage() { return "Exception caught in main: see CRASHLOG.TXT for info\n"; }

// Points into the crash state, so the text changes when RefreshPaths runs again.
const char* GameThreadMessage() { return g_state.gameThreadMessage; }

void SetGameThread(bool isGameThread) { t_gameThread = isGameThread; }

// Asks about the calling thread. The name buffer has 17 bytes because the kernel writes at most
// 16, end mark included.
bool IsGameThread() {
  if (t_gameThread) {
    return true;
  }
  // The thread layer names the game thread; that name is enough without the flag.
  char name[17] = {};
  return prctl(PR_GET_NAME, name, 0, 0, 0) == 0 && std::strcmp(name, "game_thread") == 0;
}

// Works out the names while the program is healthy, since it uses the heap and library formatting.
// For /opt/game/run.bin with no output folder the base name is "run", the log
// /opt/game/CRASHLOG.TXT and the dump /opt/game/run.dmp. A changed output folder takes effect only
// when this runs again.
void RefreshPaths() {
  char exe[PATH_SIZE] = {};
  // readlink adds no end mark, so room is left to set one.
  ssize_t length = readlink("/proc/self/exe", exe, PATH_SIZE - 2);
  if (length > 0) {
    exe[length] = '\0';
    CopyText(g_state.programPath, sizeof(g_state.programPath), exe);
  } else {
    CopyText(g_state.programPath, sizeof(g_state.programPath), "Unknown");
  }
  const char* slash = std::strrchr(g_state.programPath, '/');
  const char* fileName = slash ? slash + 1 : g_state.programPath;
  CopyText(g_state.baseName, sizeof(g_state.baseName), fileName);
  if (char* dot = std::strrchr(g_state.baseName, '.')) {
    *dot = '\0';
  }

  qenStr folder = qenPlatform::cApp ? qenPlatform::cApp->GetOutputPath() : qenStr();
  char dir[PATH_SIZE];
  if (folder.IsEmpty()) {
    // The program's folder.
    size_t dirLength = slash ? static_cast<size_t>(slash - g_state.programPath + 1) : 0;
    std::memcpy(dir, g_state.programPath, dirLength);
    dir[dirLength] = '\0';
  } else {
    CopyText(dir, sizeof(dir), folder.c_str());
    for (char* p = dir; *p; p++) {
      if (*p == '\\') *p = '/';
    }
    size_t n = std::strlen(dir);
    // The separator is added only where it and the end mark still fit.
    if (n > 0 && dir[n - 1] != '/' && n + 1 < sizeof(dir)) {
      dir[n] = '/';
      dir[n + 1] = '\0';
    }
  }
  std::snprintf(g_state.dumpName, sizeof(g_state.dumpName), "%s.dmp", g_state.baseName);
  std::snprintf(g_state.logPath, sizeof(g_state.logPath), "%sCRASHLOG.TXT", dir);
  std::snprintf(g_state.dumpPath, sizeof(g_state.dumpPath), "%s%s", dir, g_state.dumpName);
  std::snprintf(g_state.gameThreadMessage, sizeof(g_state.gameThreadMessage),
                "Game thread crashed, exiting. See CRASHLOG.TXT/%s for information.\n", g_state.dumpName);
}

namespace {

// Gathers what cannot be asked for at crash time: the user database, time zone and processor count
// go through library calls that may lock or allocate.
void PrepareState() {
  RefreshPaths();
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[1024];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found && found->pw_name) {
    CopyText(g_state.userName, 255, found->pw_name);
  } else {
    CopyText(g_state.userName, sizeof(g_state.userName), "Unknown");
  }
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  g_state.cpuCount = cpus > 0 ? static_cast<int>(cpus) : 1;
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  g_state.utcOffsetSeconds = local.tm_gmtoff;
  // The pipe is made once and kept over later installations. Non-blocking ends make a read from an
  // empty pipe fail rather than hang the handler.
  if (g_state.probePipe[0] < 0 && pipe2(g_state.probePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_state.probePipe[0] = g_state.probePipe[1] = -1;
  }
  // The unwinder loads its tables on first use; do that now, not inside the handler.
  g_state.numFrames = 0;
  _Unwind_Backtrace(CollectFrame, nullptr);
  g_state.numFrames = 0;
}

// Frees a thread's alternate stack when the thread ends. It is disabled before it is unmapped, so
// the kernel never holds a pointer to released memory.
struct threadAltStack_t {
  void* memory = nullptr;
  ~threadAltStack_t() {
    if (memory) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      sigaltstack(&off, nullptr);
      munmap(memory, ALT_STACK_SIZE);
    }
  }
};
thread_local threadAltStack_t t_altStack;

bool HasAltStack() {
  stack_t current{};
  return sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE);
}

}  // namespace

// Gives the calling thread its own alternate signal stack. Alternate stacks are per thread, and
// without one an exhausted stack leaves no room for the handler to run. A stack already in place
// is kept, and on failure the thread goes on without one.
void PrepareThread() {
  if (HasAltStack()) {
    return;
  }
  void* memory = mmap(nullptr, ALT_STACK_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    return;
  }
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = ALT_STACK_SIZE;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(memory, ALT_STACK_SIZE);
    return;
  }
  t_altStack.memory = memory;
}

// Later calls only refresh the paths and add to the count, so each call needs its own
// RemoveHandlers. The state is prepared before any signal is redirected, so that a crash in
// between does not meet a half-filled state.
void InstallHandlers() {
  if (g_installCount.fetch_add(1) != 0) {
    RefreshPaths();
    return;
  }
  PrepareState();
  g_ownsAltStack = false;
  if (!HasAltStack()) {
    stack_t stack{};
    stack.ss_sp = g_mainAltStack;
    stack.ss_size = sizeof(g_mainAltStack);
    g_ownsAltStack = sigaltstack(&stack, nullptr) == 0;
  }
  struct sigaction action {};
  action.sa_sigaction = SignalHandler;
  // SA_ONSTACK moves the handler to the alternate stack where the thread has one. The mask stays
  // empty, so a different handled signal can still interrupt the writer, and t_inCrash then
  // declines it.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < NUM_HANDLED; i++) {
    sigaction(HANDLED_SIGNALS[i], &action, &g_previous[i]);
  }
  g_previousTerminate = std::set_terminate(TerminateHandler);
}

// A call without a matching installation does nothing. sigaltstack acts on the calling thread, so
// the last removal belongs on the thread that made the first installation.
void RemoveHandlers() {
  int count = g_installCount.load();
  if (count == 0 || g_installCount.fetch_sub(1) != 1) {
    return;
  }
  for (int i = 0; i < NUM_HANDLED; i++) {
    sigaction(HANDLED_SIGNALS[i], &g_previous[i], nullptr);
  }
  std::set_terminate(g_previousTerminate);
  if (g_ownsAltStack) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    g_ownsAltStack = false;
  }
}

bool HandlersInstalled() { return g_installCount.load() > 0; }

// If the body leaves by an exception, RemoveHandlers is not reached, so the handlers are still in
// place when the exception goes uncaught.
int CrashGuard(qenMainBody_t body, int argc, char** argv) {
  InstallHandlers();
  int result = body(argc, argv);
  RemoveHandlers();
  return result;
}

namespace {
// The program's main routine runs inside the guard from the start.
[[maybe_unused]] const bool g_guardRegistered = (qenPlatform::SetCrashGuard(CrashGuard), true);
}  // namespace

}  // namespace qenCrash
