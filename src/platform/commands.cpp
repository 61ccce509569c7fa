#include "platform/commands.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "utils/file.h"
#include "utils/lifetime.h"
#include "utils/text.h"

namespace morva::platform {
namespace {

using utils::Descriptor;

/// More than this of a program's output is read and thrown away.
constexpr std::size_t maxOutputBytes = 16 << 20;

/// The longest that a stop request, or the end of a program whose children hold its pipes, goes unnoticed.
constexpr int pollMillis = 20;

struct Pipe {
    Descriptor ReadEnd;
    Descriptor WriteEnd;
};

Result<Pipe> makePipe() {
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) return FailErrno("pipe");
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    return Pipe{Descriptor(ends[0]), Descriptor(ends[1])};
}

/// A file in memory instead of a pipe, so that feeding the program can never block.
Result<utils::File> makeInput(std::string_view content) {
    Descriptor memory(::memfd_create("input", MFD_CLOEXEC));
    if (!memory) return FailErrno("memfd_create");
    utils::File input(std::move(memory), "input");
    TRY(input.Write(content));
    ::lseek(input.Fd(), 0, SEEK_SET);
    return input;
}

std::vector<std::string> environmentWith(std::vector<std::string> entries) {
    for (char** inherited = environ; *inherited; ++inherited) {
        const std::string prefix = std::string(utils::Cut(*inherited, "=").Before) + '=';
        const auto replaces = [&](const std::string& entry) { return entry.starts_with(prefix); };
        if (std::ranges::none_of(entries, replaces)) entries.emplace_back(*inherited);
    }
    return entries;
}

Result<pid_t> spawn(const Command& command, const std::array<int, 3>& streams) {
    const auto holdsNul = [](const std::string& word) { return word.find('\0') != std::string::npos; };
    if (command.Args.empty() || std::ranges::any_of(command.Args, holdsNul)) return Fail("exec: invalid argument");

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    const utils::OnExit release([&] {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    });
    for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_adddup2(&actions, streams[fd], fd);
    // Libraries open descriptors that are not close-on-exec; a daemon must not inherit a listening socket.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    // The service blocks and ignores signals that its children need. Their own group lets us kill theirs too.
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> args = command.Args;
    std::vector<std::string> env = environmentWith(command.Env);
    pid_t pid = 0;
    const int error =
        ::posix_spawnp(&pid, args[0].c_str(), &actions, &attributes, ExecList(args).data(), ExecList(env).data());
    if (error != 0) return FailSystem({error, std::generic_category()}, "exec", utils::Quote(args[0]));
    return pid;
}

/// Collects one output of a running program.
class Collector {
public:
    Collector(Descriptor pipe, std::string& text, std::function<void(std::string_view)> onLine = {})
        : pipe(std::move(pipe)), text(text), onLine(std::move(onLine)) {}

    pollfd Watch() const { return {pipe.Get(), POLLIN, 0}; }
    bool Ended() const { return !pipe; }

    /// One read takes all that a pipe can hold.
    void Read() {
        if (!pipe) return;
        std::array<char, 64 * 1024> buffer;
        const ssize_t count = TEMP_FAILURE_RETRY(::read(pipe.Get(), buffer.data(), buffer.size()));
        if (count == 0) pipe = {};
        if (count > 0 && text.size() < maxOutputBytes) text.append(buffer.data(), count);
        while (onLine) {
            const utils::Halves line = utils::Cut(std::string_view(text).substr(reported), "\n");
            if (!line.Found) break;
            reported += line.Before.size() + 1;
            onLine(line.Before);
        }
    }

private:
    Descriptor pipe;
    std::string& text;
    std::function<void(std::string_view)> onLine;
    std::size_t reported = 0;
};

Result<> runToEnd(const Command& command, const Clock& clock, const std::stop_token& stop, CommandResult& result) {
    const utils::File input = TRY(makeInput(command.Input));
    Pipe outPipe = TRY(makePipe());
    Pipe errPipe = TRY(makePipe());
    const int errorStream = (command.Combined ? outPipe : errPipe).WriteEnd.Get();
    const pid_t pid = TRY(spawn(command, {input.Fd(), outPipe.WriteEnd.Get(), errorStream}));
    outPipe.WriteEnd = {};
    errPipe.WriteEnd = {};

    bool reaped = false;
    const utils::OnExit killIfRunning([&] {
        if (reaped) return;
        ::kill(-pid, SIGKILL);
        TEMP_FAILURE_RETRY(::waitpid(pid, nullptr, 0));
    });

    Collector out(std::move(outPipe.ReadEnd), result.Out, command.OnLine);
    Collector err(std::move(errPipe.ReadEnd), result.Err);
    const Time deadline = clock.Now() + command.Timeout;
    int status = 0;
    while (!reaped) {
        if (stop.stop_requested()) return Fail(Error{"signal: killed", make_error_code(std::errc::operation_canceled)});
        if (clock.Now() >= deadline) return Fail(Error{"signal: killed", make_error_code(std::errc::timed_out)});
        std::array watched{out.Watch(), err.Watch()};
        ::poll(watched.data(), watched.size(), out.Ended() && err.Ended() ? 1 : pollMillis);
        // Reaping before reading: what the program wrote before it ended is then never missed.
        reaped = ::waitpid(pid, &status, WNOHANG) == pid;
        out.Read();
        err.Read();
    }

    if (WIFSIGNALED(status)) return Fail("signal: {}", utils::ToLower(::strsignal(WTERMSIG(status))));
    result.ExitCode = WEXITSTATUS(status);
    if (result.ExitCode != 0) return Fail("exit status {}", result.ExitCode);
    return {};
}

}  // namespace

Result<std::string> Commands::Output(std::vector<std::string> args, const std::stop_token& stop) {
    CommandResult result = Run({.Args = std::move(args)}, stop);
    TRY(result.Status);
    return std::move(result.Out);
}

CommandResult SystemCommands::Run(const Command& command, const std::stop_token& stop) {
    CommandResult result{.ExitCode = -1};
    result.Status = runToEnd(command, clock, stop, result);
    return result;
}

bool SystemCommands::Has(const std::string& program) const {
    const std::string path = Environment("PATH");
    return std::ranges::any_of(utils::Split(path, ":"), [&](std::string_view folder) {
        return ::access((Path(folder) / program).c_str(), X_OK) == 0;
    });
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::vector<char*> ExecList(std::vector<std::string>& texts) {
    std::vector<char*> list;
    for (std::string& text : texts) list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

}  // namespace morva::platform
