// The wording of the fatal report, and a text for every error code.

#include "library/fatal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unistd.h>

#include "kernel/result.h"

namespace {

const char *error_text(error_t error)
{
    switch (error) {
    // The kernel's own codes are no errno values, so strerror() has no text for them.
    case send_invalid_destination:
        return "(ipc/send) invalid destination port";
    case kern_invalid_name:
        return "(os/kern) invalid name";
    default:
        return strerror(error);
    }
}

} // namespace

void __assert_perror_fail(int error, const char *file, unsigned line, const char *function) noexcept
{
    const char *program = program_invocation_short_name;
    char *report;
    if (asprintf(&report, "%s%s%s:%u: %s: Unexpected error: %s.\n", program, *program ? ": " : "",
                 file, line, function, error_text(error)) >= 0) {
        fputs(report, stderr);
    } else {
        // Without memory for the report, a fixed text goes straight to the descriptor, past stdio
        // and its buffers.
        constexpr std::string_view fallback = "Unexpected error.\n";
        [[maybe_unused]] const ssize_t sent =
            write(STDERR_FILENO, fallback.data(), fallback.size());
    }
    // Once main() has made stderr the console stream, it is fully buffered, and abort() would end
    // the process with the report still unsent.
    fflush(stderr);
    abort();
}
