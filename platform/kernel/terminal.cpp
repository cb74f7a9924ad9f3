// Raw mode, and the way back from it at exit and on every deadly signal that can be caught.

#include "kernel/terminal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Left to themselves, these do not end a process.
constexpr int harmless_signals[] = {SIGCHLD, SIGCONT, SIGSTOP, SIGTSTP,
                                    SIGTTIN, SIGTTOU, SIGURG,  SIGWINCH};

int terminal;
termios original;

void restore()
{
    tcsetattr(terminal, TCSANOW, &original);
}

void restore_and_die(int number, siginfo_t * /*info*/, void * /*context*/)
{
    restore();
    signal(number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(number);
    // Linux spares process 1, such as a container's command. It ends as a shell would report it.
    _exit(128 + number);
}

// Takes the place of an ignored SIGABRT, since abort() ends the process all the same.
void restore_if_aborting(int /*number*/, siginfo_t *info, void * /*context*/)
{
    if (info->si_pid == getpid())
        restore();
}

void catch_signal(int number, void (*handler)(int, siginfo_t *, void *))
{
    struct sigaction action = {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    // Above all SIGTTOU, which would stop a background process halfway through dying.
    sigfillset(&action.sa_mask);
    sigaction(number, &action, nullptr);
}

void restore_on_deadly_signals()
{
    for (int number = 1; number < NSIG; ++number) {
        struct sigaction current = {};
        if (std::ranges::count(harmless_signals, number) || sigaction(number, nullptr, &current))
            continue;
        if (current.sa_handler == SIG_DFL)
            catch_signal(number, restore_and_die);
        else if (number == SIGABRT && current.sa_handler == SIG_IGN)
            catch_signal(number, restore_if_aborting);
    }
}

termios raw_settings(bool controlling)
{
    termios raw = original;
    cfmakeraw(&raw);
    raw.c_cflag = original.c_cflag; // a serial line's speed and framing
    raw.c_iflag &= ~IXOFF;          // or the driver would send Ctrl-S and Ctrl-Q of its own
    if (controlling) {
        raw.c_lflag |= ISIG;
        raw.c_cc[VINTR] = CTRL('C');
        raw.c_cc[VQUIT] = raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    }
    return raw;
}

} // namespace

kern_return_t terminal_make_raw(int descriptor)
{
    if (!isatty(descriptor))
        return 0;
    const bool controlling = tcgetsid(descriptor) == getsid(0);
    // A background job stops here until it is in the foreground. Were it to go on, it would save
    // the settings of the shell's line editor.
    if (controlling)
        tcdrain(descriptor);

    terminal = descriptor;
    if (tcgetattr(terminal, &original) < 0)
        return errno;
    if (atexit(restore) != 0)
        return ENOMEM;
    restore_on_deadly_signals();

    // TCSANOW keeps what was typed ahead.
    const termios raw = raw_settings(controlling);
    return tcsetattr(terminal, TCSANOW, &raw) < 0 ? errno : 0;
}

bool terminal_hung_up(int descriptor)
{
    pollfd watch = {descriptor, 0, 0};
    return poll(&watch, 1, 0) > 0 && (watch.revents & POLLHUP);
}
