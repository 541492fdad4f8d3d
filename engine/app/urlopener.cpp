/*
 * Checks a web address, picks the program to open it and starts that program as a child process.
 * OpenUrlInHost drives the rest: it refuses a bad address first, chooses the desktop opener or the
 * host program, and then calls the installed spawner. That spawner is a global pointer, with null
 * meaning SpawnUrlOpener.
 */
#include "engine/app/urlopener.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <thread>

#include "engine/foundation/log.h"

extern char** environ;

namespace CV50 {

bool IsOpenableUrl(const TString& url) {
    std::string_view text = url.View();
    auto startsWithNoCase = [text](std::string_view prefix) {
        if (text.size() <= prefix.size()) return false;
        for (size_t i = 0; i < prefix.size(); ++i) {
            // Just the text is lowered, so the prefixes passed in must be lower case. The cast
            // keeps bytes above 127 valid for tolower.
            if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
        }
        return true;
    };
    if (!startsWithNoCase("http://") && !startsWithNoCase("https://")) return false;
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7f) return false;
    }
    return true;
}

TString HostProgramFromCommandLine(const TString& commandLine) {
    std::string_view line = commandLine.View();
    size_t at = line.find("-host=");
    if (at == std::string_view::npos) return TString("");
    // Skips the six characters of the switch: "-host=/bin/view -x" gives "/bin/view".
    std::string_view rest = line.substr(at + 6);
    size_t end = 0;
    while (end < rest.size() && end < 259 && !std::isspace(static_cast<unsigned char>(rest[end]))) ++end;
    return TString::FromBytes(rest.substr(0, end));
}

bool SpawnUrlOpener(const TString& program, const TString& url) {
    if (program.IsEmpty()) return false;
    // argv needs writable strings, and both copies live until the spawn call has returned.
    std::string prog(program.View());
    std::string arg(url.View());
    char* argv[] = {prog.data(), arg.data(), nullptr};
    pid_t pid = 0;
    const int rc = program.View().find('/') == std::string_view::npos
                       ? posix_spawnp(&pid, prog.c_str(), nullptr, nullptr, argv, environ)
                       : posix_spawn(&pid, prog.c_str(), nullptr, nullptr, argv, environ);
    if (rc != 0) return false;
    // Reap the opener when it ends so that no zombie stays behind.
    std::thread([pid] {
        // pid is captured by value because this thread can outlive the function.
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

static TUrlSpawner gUrlSpawner = nullptr;

TUrlSpawner SetUrlSpawner(TUrlSpawner spawner) {
    TUrlSpawner previous = gUrlSpawner;
    gUrlSpawner = spawner;
    return previous;
}

bool OpenUrlInHost(const TString& url, bool embedded, const TString& commandLine) {
    if (!IsOpenableUrl(url)) {
        DebugLog(FormatArgs("OpenUrl refused (not an http or https address): %s", url));
        return false;
    }
    TString program(kDesktopUrlOpener);
    if (embedded) {
        TString host = HostProgramFromCommandLine(commandLine);
        if (host.NotEmpty()) program = host;
    }
    TUrlSpawner spawn = gUrlSpawner != nullptr ? gUrlSpawner : &SpawnUrlOpener;
    if (!spawn(program, url)) {
        DebugLog(FormatArgs("could not start %s for %s", program, url));
        return false;
    }
    return true;
}

}  // namespace CV50
