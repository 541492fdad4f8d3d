#include "engine/foundation/log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>

namespace CV50 {

namespace {

constexpr char kWrapBanner[] = "\n\n\n\n ****************** LOG WRAP AROUND ******************\n\n\n\n";

// Path, write offset and the file itself are shared by every writer: one lock
// keeps a line, its offset and a wrap together. A leaf lock, so a plain mutex:
// TMutex itself writes to the log.
std::mutex gLogLock;
TString gLogPath;  // empty while logging is off
int32_t gWriteOffset = 0;
// Held open with a lock for the whole run, so that a second copy of the game
// in the same folder finds the log taken and writes its own beside it.
int gHeldLog = -1;
constexpr int kMaxLogCopies = 9;

// The 24-character ctime text ("Wed Jun 30 21:49:08 1993") of the local time,
// built by hand so the names do not depend on the locale.
TString TimeText() {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return TString("??? ??? ?? ??:??:?? ????");
    char text[64];
    std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays[(local.tm_wday % 7 + 7) % 7],
                  kMonths[(local.tm_mon % 12 + 12) % 12], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  local.tm_year + 1900);
    return TString(text);
}

}  // namespace

void SetLogFolder(const char* folder) {
    std::lock_guard<std::mutex> hold(gLogLock);
    if (gHeldLog >= 0) ::close(gHeldLog);
    gHeldLog = -1;
    if (folder == nullptr || folder[0] == 0) {
        gLogPath = TString();
        return;
    }
    struct stat info {};
    if (::stat(folder, &info) != 0) ::mkdir(folder, 0755);
    // "logfile.txt", or for a copy started while others run "logfile-2.txt" and on.
    for (int copy = 1; copy <= kMaxLogCopies; ++copy) {
        gLogPath = TString(folder) + (copy == 1 ? TString("/logfile.txt") : FormatArgs("/logfile-%d.txt", copy));
        const int fd = ::open(gLogPath.CStr(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) break;  // the folder takes no file: the writes fail quietly as before
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            gHeldLog = fd;
            break;
        }
        ::close(fd);
    }
    if (gHeldLog >= 0) {
        // The previous run's log goes; one that cannot be emptied is overwritten from its start.
        const int emptied = ::ftruncate(gHeldLog, 0);
        static_cast<void>(emptied);
    }
    gWriteOffset = 0;
}

void DebugLog(const TString& message) {
    std::lock_guard<std::mutex> hold(gLogLock);
    if (gLogPath.IsEmpty()) return;
    std::FILE* file = std::fopen(gLogPath.CStr(), "r+");
    if (file == nullptr) file = std::fopen(gLogPath.CStr(), "w");
    if (file == nullptr) return;

    TString line = FormatArgs("%s: ", TimeText().CStr());
    line += message;
    line += TString("\n");

    if (gWriteOffset <= kLogWrapLimit) {
        std::fseek(file, gWriteOffset, SEEK_SET);
    } else {
        std::fseek(file, kLogWrapOffset, SEEK_SET);
        gWriteOffset = kLogWrapOffset;
        std::fwrite(kWrapBanner, 1, sizeof kWrapBanner - 1, file);
    }
    std::fwrite(line.CStr(), 1, static_cast<size_t>(line.ByteLength()), file);
    long after = std::ftell(file);
    if (after >= 0) gWriteOffset = static_cast<int32_t>(after);
    std::fflush(file);
    std::fclose(file);
}

}  // namespace CV50
