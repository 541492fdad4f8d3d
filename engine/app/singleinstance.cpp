#include "engine/app/singleinstance.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/foundation/log.h"

namespace CV50 {

namespace {

std::atomic<bool> gRaiseRequested{false};
int gLockFd = -1;
std::string gLockPath;
TInstanceResult gResult = TInstanceResult::kError;
pid_t gOtherPid = 0;
bool gTried = false;

void OnRaiseSignal(int) { gRaiseRequested.store(true, std::memory_order_relaxed); }

bool UsableFolder(const char* folder) {
    if (folder == nullptr || folder[0] != '/') return false;
    struct stat st {};
    return stat(folder, &st) == 0 && S_ISDIR(st.st_mode) && access(folder, W_OK | X_OK) == 0;
}

bool IsOwnLockFile(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 07777) == 0600;
}

}  // namespace

TString InstanceLockName(const TString& programPath) {
    std::string name;
    for (char c : programPath.View()) {
        if (c == '/' || c == ':' || c == '\\') continue;
        name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    constexpr size_t kMaxBase = 180;
    if (name.size() > kMaxBase) {
        uint64_t hash = 1469598103934665603ull;  // FNV-1a over the whole name
        for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
        char tail[24];
        std::snprintf(tail, sizeof tail, "%016llx", static_cast<unsigned long long>(hash));
        name = name.substr(name.size() - (kMaxBase - 17)) + "-" + tail;
    }
    name += "_MUTEX";
    return TString::FromBytes(name);
}

TString InstanceLockPath(const TString& programPath) {
    const TString name = InstanceLockName(programPath);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (UsableFolder(runtime)) {
        std::string path(runtime);
        if (path.back() != '/') path.push_back('/');
        return TString::FromBytes(path + std::string(name.View()));
    }
    std::error_code ec;
    std::string temp = std::filesystem::temp_directory_path(ec).string();
    if (ec || temp.empty()) temp = "/tmp";
    if (temp.back() != '/') temp.push_back('/');
    return TString::FromBytes(temp + std::to_string(static_cast<unsigned long>(getuid())) + "_" +
                              std::string(name.View()));
}

TInstanceResult AcquireSingleInstance(const TString& lockPath, pid_t* otherPid) {
    if (gTried) {
        if (otherPid != nullptr) *otherPid = gOtherPid;
        return gResult;
    }
    gTried = true;
    // The raise handler comes before the pid can be read: a second start that
    // signals before it existed would end this process (SIGUSR1's default).
    struct sigaction action {};
    action.sa_handler = &OnRaiseSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &action, nullptr);
    gLockPath.assign(lockPath.View());
    // O_NOFOLLOW: in a shared temp folder another user's symlink must not redirect us.
    int fd = open(gLockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        fchmod(fd, 0600);  // whatever the umask took away
    } else if (errno == EEXIST) {
        fd = open(gLockPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) {
        DebugLog(FormatArgs("Single instance: cannot open lock file %s", lockPath));
        gResult = TInstanceResult::kError;
        return gResult;
    }
    // In a shared temp folder anyone may have made the file and written a pid
    // into it: only a file of this user's own, readable by nobody else, is the
    // lock, else a second start would signal whatever process has that pid.
    if (!IsOwnLockFile(fd)) {
        close(fd);
        DebugLog(FormatArgs("Single instance: lock file %s is not this user's own with mode 0600; running without it",
                            lockPath));
        gResult = TInstanceResult::kError;
        return gResult;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        char text[32] = {};
        ssize_t n = pread(fd, text, sizeof text - 1, 0);
        close(fd);
        gOtherPid = n > 0 ? static_cast<pid_t>(std::atol(text)) : 0;
        if (otherPid != nullptr) *otherPid = gOtherPid;
        gResult = TInstanceResult::kOther;
        return gResult;
    }
    char text[32];
    int len = std::snprintf(text, sizeof text, "%ld\n", static_cast<long>(getpid()));
    if (ftruncate(fd, 0) != 0 || pwrite(fd, text, static_cast<size_t>(len), 0) != len) {
        DebugLog(FormatArgs("Single instance: cannot write lock file %s", lockPath));
    }
    gLockFd = fd;
    gResult = TInstanceResult::kFirst;
    return gResult;
}

bool AskOtherInstanceToRaise(pid_t otherPid) {
    if (otherPid <= 0 || otherPid == getpid()) return false;
    return kill(otherPid, SIGUSR1) == 0;
}

bool TakeRaiseRequest() { return gRaiseRequested.exchange(false, std::memory_order_relaxed); }

void ReleaseSingleInstance() {
    // The file stays: removing it would let a starter that already opened it
    // lock a name nobody else can find.
    if (gLockFd >= 0) {
        close(gLockFd);
        gLockFd = -1;
    }
    gTried = false;
    gResult = TInstanceResult::kError;
    gOtherPid = 0;
}

}  // namespace CV50
