/*
 * Forks a child whose descriptors, session, signals and limits come from a launch, and talks to it
 * over pipes, sockets, pseudo-terminals or memory files. A negative system call result goes
 * through checked and becomes an exception, while await bounds each poll by a deadline. For a
 * one-shot run, files stand in for the standard descriptors, the child is waited for and the files
 * are then read back. For a dialogue, a test holds one end of a cable and converse writes and
 * reads on it.
 */
#include "harness.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

using clock_type = std::chrono::steady_clock;
constexpr std::chrono::milliseconds patience{30'000};

// The result may also carry POLLHUP or POLLERR, which poll reports unasked, so a caller cannot
// assume that an event it asked for has come.
short await(int number, short events, clock_type::time_point deadline)
{
    // Rounded up, 0.4 ms left becomes 1 and still gets a poll. A negative count must not reach
    // poll, which would wait without limit.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock_type::now());
    pollfd watch = {number, events, 0};
    if (left.count() <= 0 || checked(poll(&watch, 1, static_cast<int>(left.count()))) == 0)
        throw std::runtime_error("the process kept us waiting");
    return watch.revents;
}

cable connect(int ours, int theirs)
{
    checked(fcntl(ours, F_SETFL, O_NONBLOCK));
    return {descriptor(ours), descriptor(theirs)};
}

// An exception must end the forked child, not unwind into its copy of the test.
// NOLINTNEXTLINE(bugprone-exception-escape)
[[noreturn]] void become(launch &setup) noexcept
{
    // Only a session leader can take a controlling terminal, so this precedes TIOCSCTTY.
    checked(setsid());
    if (setup.controlling_terminal >= 0)
        checked(ioctl(setup.controlling_terminal, TIOCSCTTY, 0));

    // By way of high numbers, so that no descriptor is overwritten before it has been copied.
    constexpr int spare = 64;
    // Everything below 64 is closed further down, so an entry for a closed number need only be
    // dropped.
    std::erase_if(setup.descriptors, [](auto entry) { return entry.second == closed; });
    for (auto &[theirs, ours] : setup.descriptors)
        ours = static_cast<int>(checked(fcntl(ours, F_DUPFD, spare)));
    close_range(0, spare - 1, 0);
    for (auto [theirs, ours] : setup.descriptors)
        checked(dup2(ours, theirs));
    closefrom(spare);

    // Ignored signals and the signal mask both survive exec, so whatever the test runner had set
    // is undone here.
    for (int number = 1; number < NSIG; ++number)
        signal(number, std::ranges::count(setup.ignored_signals, number) ? SIG_IGN : SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const rlimit no_core = {};
    setrlimit(RLIMIT_CORE, &no_core);

    std::vector<char *> argv = {setup.name.data()};
    for (std::string &argument : setup.arguments)
        argv.push_back(argument.data());
    // The closing null is not part of argc, hence the size less one below.
    argv.push_back(nullptr);
    if (setup.main)
        _exit(setup.main(static_cast<int>(argv.size()) - 1, argv.data()));

    // A sanitizer's usual status, 1, is also one of the program's.
    const char *environment[] = {"ASAN_OPTIONS=exitcode=99", "UBSAN_OPTIONS=exitcode=99", nullptr};
    // A path without a slash, such as "unshare", is looked up in PATH. The new program sees only
    // the two variables above.
    execvpe(setup.path.c_str(), argv.data(), const_cast<char **>(environment));
    _exit(127);
}

} // namespace

long checked(long result)
{
    if (result < 0)
        throw std::system_error(errno, std::generic_category());
    return result;
}

void descriptor::close()
{
    // The number is forgotten as it is closed. A second close, such as the destructor's, could
    // otherwise hit a descriptor that has since reused it.
    if (number_ != closed)
        ::close(std::exchange(number_, closed));
}

cable pipe_to_child()
{
    int ends[2];
    checked(pipe(ends));
    return connect(ends[1], ends[0]);
}

cable pipe_from_child()
{
    int ends[2];
    checked(pipe(ends));
    return connect(ends[0], ends[1]);
}

cable socket_pair(int type)
{
    int ends[2];
    checked(socketpair(AF_UNIX, type, 0, ends));
    return connect(ends[0], ends[1]);
}

cable pseudo_terminal()
{
    int master;
    int slave;
    checked(openpty(&master, &slave, nullptr, nullptr, nullptr));
    return connect(master, slave);
}

descriptor file_holding(std::string_view text)
{
    const int file = static_cast<int>(checked(memfd_create("file", 0)));
    // pwrite leaves the offset at 0, so the child reads from the start.
    if (!text.empty())
        checked(pwrite(file, text.data(), text.size(), 0));
    return descriptor(file);
}

std::string contents(int file)
{
    // The seek moves an offset that the child's copies share, so this belongs after the child has
    // ended.
    std::string text(checked(lseek(file, 0, SEEK_END)), '\0');
    checked(pread(file, text.data(), text.size(), 0));
    return text;
}

std::string converse(int line, std::string_view input, std::size_t count)
{
    const auto deadline = clock_type::now() + patience;
    std::string output;
    while (!input.empty() || output.size() < count) {
        const int events = (input.empty() ? 0 : POLLOUT) | (output.size() < count ? POLLIN : 0);
        // Writing goes first and may take only part of the input. On a hang-up without POLLOUT the
        // read below finds the end.
        if (await(line, static_cast<short>(events), deadline) & POLLOUT) {
            input.remove_prefix(checked(write(line, input.data(), input.size())));
            continue;
        }
        char data[4096];
        // Bytes beyond the count stay queued for the next call.
        const ssize_t size = read(line, data, std::min(sizeof data, count - output.size()));
        if (size <= 0)
            break;
        output.append(data, size);
    }
    return output;
}

void type(int line, std::string_view input)
{
    converse(line, input, 0);
}

std::string receive(int line, std::size_t count)
{
    return converse(line, "", count);
}

child::child(launch setup)
{
    // Text still buffered at the fork would exist in both processes and could be printed twice.
    fflush(nullptr);
    pid_ = static_cast<pid_t>(checked(fork()));
    if (pid_ == 0)
        become(setup);
}

child::~child()
{
    // After wait the number is 0 and nothing is left to do. A test that leaves early still has its
    // child killed and reaped here.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void child::signal(int number) const
{
    // Valid only before wait, which sets the number to 0, and kill takes 0 as the caller's own
    // process group.
    checked(kill(pid_, number));
}

std::string child::status_field(const std::string &name) const
{
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string word; status >> word;) {
        if (word == name && status >> word)
            return word;
    }
    throw std::runtime_error("the process has no " + name);
}

void child::await_state(char state) const
{
    const auto deadline = clock_type::now() + patience;
    for (char now; (now = status_field("State:")[0]) != state; std::this_thread::yield()) {
        // A zombie never changes state again, so there is no point in waiting for the deadline.
        if (now == 'Z' || clock_type::now() > deadline)
            throw std::runtime_error(std::string("the process stays in state ") + now);
    }
}

long child::peak_memory_kib() const
{
    return std::stol(status_field("VmHWM:"));
}

int child::wait()
{
    // A pidfd becomes readable when the process ends, which gives the wait a deadline that waitpid
    // lacks. If it expires, pid_ is still set and the destructor kills the child.
    await(descriptor(syscall(SYS_pidfd_open, pid_, 0)), POLLIN, clock_type::now() + patience);
    int status;
    checked(waitpid(std::exchange(pid_, 0), &status, 0));
    return WIFSIGNALED(status) ? killed_by(WTERMSIG(status)) : WEXITSTATUS(status);
}

outcome run(launch setup, std::string_view input)
{
    const descriptor files[] = {file_holding(input), file_holding(""), file_holding("")};
    // insert keeps entries that are already there, so a descriptor that the test has mapped, even
    // to closed, wins over the file.
    setup.descriptors.insert({{0, files[0]}, {1, files[1]}, {2, files[2]}});
    const int ending = child(std::move(setup)).wait();
    return {ending, contents(files[1]), contents(files[2])};
}
