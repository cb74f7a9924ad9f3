// The fatal report: one line on whatever stderr is at that moment, then abort.

#pragma once

// Takes the place of the C library's function of this name, which knows no kernel codes.
extern "C" [[gnu::noreturn]] void __assert_perror_fail(int error, const char *file, unsigned line,
                                                       const char *function) noexcept;

// Ends in the fatal report unless the error code is 0. Unlike assert_perror it stays under NDEBUG,
// and it names the file without its directory and the function without its signature.
#define MUST(code)                                                                                 \
    do {                                                                                           \
        if (const int error_ = (code))                                                             \
            __assert_perror_fail(error_, __FILE_NAME__, __LINE__, __func__);                       \
    } while (false)
