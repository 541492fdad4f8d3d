#pragma once
// The built game program run as a child process, as a person starts it: its
// path beside this test program's folder, extra environment entries before the
// inherited ones, its standard error optionally into a file, and its end
// waited for within a bound (killed past it).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace CV50 {

// The hvgame the build made beside this test program; empty when unknown.
inline std::filesystem::path GameProgram() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return self.parent_path().parent_path() / "game" / "hvgame";
}

// Starts the program; its pid, or 0 when it could not be started.
inline pid_t StartProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& extraEnv, const std::filesystem::path& stderrFile = {}) {
    std::vector<std::string> env(extraEnv);
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    std::vector<char*> envp, argv;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string prog = program.string();
    argv.push_back(prog.data());
    std::vector<std::string> argCopy(args);
    for (std::string& a : argCopy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!stderrFile.empty())
        posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, prog.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : 0;
}

constexpr int kProgramTimedOut = -1000;
constexpr int kProgramNotStarted = -2000;
// A program ended by a signal: kProgramSignalled - the signal's number.
constexpr int kProgramSignalled = -3000;

// The program's exit code once it ends within timeoutMs; kProgramTimedOut
// (and the program killed) when it does not.
inline int WaitForProgram(pid_t pid, int timeoutMs) {
    if (pid <= 0) return kProgramNotStarted;
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : kProgramSignalled - WTERMSIG(status);
        usleep(10 * 1000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return kProgramTimedOut;
}

// True while the program runs (it has not ended and been waited for).
inline bool ProgramRunning(pid_t pid) { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

// Runs the program to its end; the exit code, or kProgramTimedOut.
inline int RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& extraEnv, int timeoutMs) {
    return WaitForProgram(StartProgram(program, args, extraEnv), timeoutMs);
}

}  // namespace CV50
