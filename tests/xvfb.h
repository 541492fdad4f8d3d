#pragma once
// An Xvfb server for tests that need a real X display: it picks a free display
// itself and names it on a pipe once it accepts clients; stopped at the end.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace CV50::test {

class TXvfb {
public:
    // The screen as Xvfb takes it, "WxHxD".
    explicit TXvfb(std::string screen) : screen_(std::move(screen)) {}
    TXvfb(const TXvfb&) = delete;
    TXvfb& operator=(const TXvfb&) = delete;
    ~TXvfb() { Stop(); }

    // False when Xvfb is missing or names no display within 30 seconds (generous:
    // a busy machine can take seconds to start a server).
    bool Start() {
        if (access("/usr/bin/Xvfb", X_OK) != 0) return false;
        // -displayfd: no race with another server starting or ending on a guessed number.
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            // The server goes with the test, even when the test dies.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            // -noreset: without it the server resets when its last client leaves, and
            // a connection made meanwhile fails.
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-screen", "0", screen_.c_str(),
                  "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c = 0;
        for (int i = 0; i < 600 && number.find('\n') == std::string::npos; ++i) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                if (read(fds[0], &c, 1) != 1) break;
                number += c;
            }
        }
        close(fds[0]);
        if (number.empty() || number.find('\n') == std::string::npos) {
            Stop();
            return false;
        }
        display_ = ":" + number.substr(0, number.find('\n'));
        return true;
    }
    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    const std::string& Name() const { return display_; }

private:
    std::string screen_;
    pid_t pid_ = -1;
    std::string display_;
};

// SDL pointed at a display server (DISPLAY and the x11 video driver) for a
// while; the two variables as they were come back with Restore or at the end.
class TX11Environment {
public:
    TX11Environment() = default;
    TX11Environment(const TX11Environment&) = delete;
    TX11Environment& operator=(const TX11Environment&) = delete;
    ~TX11Environment() { Restore(); }

    void Use(const std::string& display) {
        if (!saved_) {
            for (Saved& s : variables_) {
                const char* value = getenv(s.name);
                s.set = value != nullptr;
                s.value = s.set ? value : "";
            }
            saved_ = true;
        }
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
    }
    void Restore() {
        if (!saved_) return;
        for (const Saved& s : variables_) {
            if (s.set)
                setenv(s.name, s.value.c_str(), 1);
            else
                unsetenv(s.name);
        }
        saved_ = false;
    }

private:
    struct Saved {
        const char* name;
        bool set = false;
        std::string value;
    };
    Saved variables_[2] = {{"DISPLAY", false, ""}, {"SDL_VIDEODRIVER", false, ""}};
    bool saved_ = false;
};

}  // namespace CV50::test
