/*
 * Formats each line once, writes it to a log file opened on demand, and passes the same text to
 * the application's warning output. The descriptor and path share one record behind a mutex. A
 * descriptor of -1 means no file is open, which makes the next line try the candidate folders
 * again.
 */
#include "engine/social/SocialLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/platform/services/PlatformApp.h"

namespace {

constexpr const char* LOG_NAME = "qenGalaxy.log";

struct socialLog_t {
  std::mutex lock;
  int fd = -1;
  qenStr path;
};

socialLog_t& Log() {
  static socialLog_t s_log;
  return s_log;
}

// Opens one candidate: never through a symbolic link, only a plain file with one name,
// readable and writable by the user alone. -1 when the candidate is refused.
int OpenCandidate(const qenStr& path) {
  // Non-blocking mode keeps the open from hanging if the name belongs to a pipe with no reader.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    return -1;
  }
  struct stat info {};
  // The tests query the open descriptor, not the path, so they describe the very file that will be
  // written. Truncation comes last, so a file refused by an earlier test keeps its contents.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 || info.st_uid != geteuid() ||
      fchmod(fd, 0600) != 0 || ftruncate(fd, 0) != 0) {
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// The log's name in the folder, one separator between them.
qenStr InFolder(const char* folder) { return JoinPath(folder, LOG_NAME); }

void OpenLog(socialLog_t& log) {
  // Three slots suffice: the output folder and two environment variables.
  qenStr candidates[3];
  int count = 0;
  qenStr output = qenPlatform::cApp->GetOutputPath();
  if (!output.IsEmpty()) {
    candidates[count++] = InFolder(output.c_str());
  }
  for (const char* variable : {"TMPDIR", "TEMP"}) {
    const char* folder = std::getenv(variable);
    if (folder && *folder) {
      candidates[count++] = InFolder(folder);
    }
  }
  for (int i = 0; i < count; i++) {
    log.fd = OpenCandidate(candidates[i]);
    if (log.fd >= 0) {
      log.path = candidates[i];
      return;
    }
  }
}

}  // namespace

void SocialLog(const char* format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  qenStr::VSNPrintf(text, sizeof(text), format, args);
  va_end(args);
  {
    socialLog_t& log = Log();
    std::lock_guard<std::mutex> guard(log.lock);
    if (log.fd < 0) {
      OpenLog(log);
    }
    if (log.fd >= 0) {
      size_t length = std::strlen(text);
      // A write may take only part of the text: if 60 of 100 bytes go out, the next pass sends the
      // remaining 40. An error abandons the rest of the line in the file only.
      for (size_t done = 0; done < length;) {
        ssize_t wrote = write(log.fd, text + done, length - done);
        if (wrote <= 0) {
          break;
        }
        done += static_cast<size_t>(wrote);
      }
    }
  }
  // Runs after the lock is released, so output that logs again would not wait on its own thread's
  // mutex.
  qenPlatform::cApp->Warning("%s", text);
}

void SocialLogReset() {
  socialLog_t& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  if (log.fd >= 0) {
    close(log.fd);
  }
  log.fd = -1;
  // Reopening truncates the file, so lines written before the reset are lost if the same path is
  // chosen.
  log.path = "";
}

qenStr SocialLogPath() {
  socialLog_t& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  return log.path;
}
