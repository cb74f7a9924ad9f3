// quenlow: opens the kernel's console, greets, and answers every word typed there with one line.
// It needs no server: its privileged ports can be handed to it by name on the command line.

#include <argp.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "kernel/device.h"
#include "library/devstream.h"
#include "library/fatal.h"
#include "library/privileged_ports.h"

// A macro, because scanf takes a width only as text. A longer word is answered in pieces.
#define WORD_MAX 99
#define QUOTE(text) #text
#define WORD_FORMAT(width) "%" QUOTE(width) "s"

mach_port_t kernel_task;

namespace {

constexpr int failed_reads_max = 3;

// Negative, so that no option has a one-letter form.
enum { host_priv_key = -1, device_master_key = -2, kernel_task_key = -3 };

constexpr argp_option startup_options[] = {
    {"host-priv-port", host_priv_key, "PORT", 0, nullptr, 0},
    {"device-master-port", device_master_key, "PORT", 0, nullptr, 0},
    {"kernel-task", kernel_task_key, "PORT", 0, nullptr, 0},
    {},
};

error_t parse_startup_opt(int key, char *arg, argp_state * /*state*/)
{
    switch (key) {
    case host_priv_key:
        _hurd_host_priv = atoi(arg);
        return 0;
    case device_master_key:
        _hurd_device_master = atoi(arg);
        return 0;
    case kernel_task_key:
        kernel_task = atoi(arg);
        return 0;
    default:
        return ARGP_ERR_UNKNOWN;
    }
}

constexpr argp startup_argp = {
    startup_options, parse_startup_opt, nullptr, nullptr, nullptr, nullptr, nullptr,
};

} // namespace

int main(int argc, char **argv)
{
    mach_port_t device_master;
    mach_port_t console;
    MUST(argp_parse(&startup_argp, argc, argv, 0, nullptr, nullptr));
    MUST(get_privileged_ports(nullptr, &device_master));
    MUST(device_open(device_master, device_mode_read | device_mode_write, "console", &console));

    // stderr changes last: a stream that cannot be opened is reported on the old one.
    stdin = mach_open_devstream(console, "r");
    MUST(stdin ? 0 : errno);
    stdout = mach_open_devstream(console, "w");
    MUST(stdout ? 0 : errno);
    stderr = stdout;

    puts("Well hello friends!");
    fflush(stdout);

    char word[WORD_MAX + 1];
    int failed_reads = 0;
    while (!feof(stdin)) {
        clearerr(stdin);
        word[WORD_MAX] = ' '; // only a word that fills the buffer puts its NUL here
        if (scanf(WORD_FORMAT(WORD_MAX), word) == 1) {
            failed_reads = 0;
            // With the buffer full, scanf has not waited for the byte after the word.
            if (word[WORD_MAX] == '\0')
                ungetc(getchar(), stdin);
            printf("Read: %s\n", word);
            fflush(stdout);
        } else if (ferror(stdin) && ++failed_reads == failed_reads_max) {
            MUST(errno);
        }
    }
    return ferror(stdout) ? EXIT_FAILURE : EXIT_SUCCESS;
}
