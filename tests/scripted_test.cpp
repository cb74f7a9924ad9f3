// The program over a scripted device, for what no descriptor can show. The linker puts this device
// in the real one's place, and its --wrap option lets a script make a few library calls fail.

#include <argp.h>
#include <csignal>
#include <cstdarg>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>

#include "harness.h"
#include "kernel/device.h"
#include "library/devstream.h"
#include "library/privileged_ports.h"
#include "report.h"

extern mach_port_t kernel_task;

namespace {

// Both constructors are implicit, so a script can mix the two kinds: {EIO, "a "} is a read that
// fails, then one that yields two bytes with error 0.
struct answer {
    answer(const char *text) : bytes(text) {}
    answer(int code) : error(code) {}
    std::string bytes;
    int error = 0;
};

struct script {
    std::vector<answer> reads{}; // and then the end of input
    std::size_t write_max = device_inband_max;
    std::set<int> failing_writes{}; // counted from 1
    std::string failing_call{};
    std::function<void()> afterwards = [] {}; // once main has returned
};

// Set only in the forked child, as are the counters of reads and writes below. No scene therefore
// leaks into the next.
script playing;
mach_port_t console;

// Adds to the outcome's output. There a read request is "?", the bytes that a write request took
// stand in brackets, and a failed write request is "!".
void record(const std::string &text)
{
    // Written straight to the descriptor, without a stdio buffer, so the record keeps the order of
    // the requests.
    checked(write(STDOUT_FILENO, text.data(), text.size()));
}

// Uses the references up: the most that can be taken away is how many there were.
std::string references(mach_port_t name)
{
    // With three references, taking 9 down to 4 is refused, taking 3 succeeds and the answer is
    // "3". More than nine would show as 9.
    int count = 9;
    while (count > 0 && mach_port_mod_refs(mach_task_self(), name, port_right_send, -count))
        --count;
    return std::to_string(count);
}

} // namespace

kern_return_t device_open(mach_port_t /*master*/, int mode, const char *name, mach_port_t *device)
{
    if (mode != 3 || std::string_view(name) != "console")
        return EINVAL;
    // Remembered so that later requests can be checked for the right port, and so that scripts can
    // use it after main.
    const kern_return_t error = port_make({}, &console);
    *device = console;
    return error;
}

kern_return_t device_read_inband(mach_port_t device, int mode, int record_number,
                                 std::size_t bytes_wanted, char *data, std::size_t *bytes_read)
{
    static std::size_t reads;
    // Recorded before the answer is looked up, so a read that fails leaves its "?" as well.
    record(device == console && !mode && !record_number && bytes_wanted == 8192 ? "?" : "bad read");
    const answer next = reads < playing.reads.size() ? playing.reads[reads++] : "";
    *bytes_read = next.bytes.copy(data, bytes_wanted);
    return next.error;
}

kern_return_t device_write_inband(mach_port_t device, int mode, int record_number, const char *data,
                                  std::size_t size, std::size_t *bytes_written)
{
    static int writes;
    if (device != console || mode || record_number || size > device_inband_max)
        record("bad write");
    // Failed requests count too, so the numbers in failing_writes follow the order of all
    // requests, the greeting's included.
    if (playing.failing_writes.contains(++writes)) {
        record("!");
        return ENOSPC;
    }
    *bytes_written = std::min(size, playing.write_max);
    // Only the bytes taken are shown. What the program sends again after a short write appears in
    // the next brackets.
    record(std::string("[").append(data, *bytes_written).append("]"));
    return 0;
}

extern "C" {

// With --wrap, a call to a wrapped name arrives at its __wrap_ function, and the __real_ name
// reaches what was wrapped.
int __real_main(int argc, char **argv);
decltype(argp_parse) __real_argp_parse;
decltype(fopencookie) __real_fopencookie;

// The test binary starts here, and the program's own main runs only in the children that play
// forks.
int __wrap_main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

error_t __wrap_argp_parse(const argp *parser, int argc, char **argv, unsigned flags, int *index,
                          void *input)
{
    // Matching the start here and the end in asprintf lets "argp_parse, asprintf" fail both calls.
    // An empty string fails neither.
    if (playing.failing_call.starts_with("argp_parse"))
        return ENOMEM;
    return __real_argp_parse(parser, argc, argv, flags, index, input);
}

FILE *__wrap_fopencookie(void *cookie, const char *mode, cookie_io_functions_t functions)
{
    // The mode is part of the name, so "fopencookie r" fails the input stream and leaves the
    // output stream alone.
    if (playing.failing_call != std::string("fopencookie ") + mode)
        return __real_fopencookie(cookie, mode, functions);
    errno = ENOMEM;
    return nullptr;
}

int __wrap_asprintf(char **text, const char *format, ...)
{
    if (playing.failing_call.ends_with("asprintf"))
        return -1;
    // Variable arguments cannot be handed on to another variadic function, so the va_list form
    // does the work.
    va_list arguments;
    va_start(arguments, format);
    const int size = vasprintf(text, format, arguments);
    va_end(arguments);
    return size;
}
}

namespace {

// A line's text and its line end travel in separate requests, and the line end goes out as \r\n.
const std::string greeted = "[Well hello friends!][\r\n]";

outcome play(const script &scene, std::vector<std::string> arguments = {})
{
    // The lambda holds the scene by reference. That is sound because run returns only after the
    // child has ended.
    return run({.arguments = std::move(arguments), .main = [&](int argc, char **argv) {
                    playing = scene;
                    // The C library set this from the test binary's name, while the expected
                    // reports begin with argv[0], "quenlow".
                    program_invocation_short_name = argv[0];
                    const int status = __real_main(argc, argv);
                    playing.afterwards();
                    return status;
                }});
}

void expect(const outcome &result, int ending, const std::string &requests,
            const std::string &errors = "")
{
    EXPECT_EQ(result.ending, ending) << requests;
    EXPECT_EQ(result.output, requests);
    EXPECT_EQ(result.errors, errors);
}

TEST(scripted, a_short_write_is_finished)
{
    // The greeting's 19 characters go out as 8, 8 and 3. "Read: bc" fills exactly one request, and
    // the remaining "defghij" needs another.
    expect(play({.reads = {"a bcdefghij\n"}, .write_max = 8}), 0,
           "[Well hel][lo frien][ds!][\r\n]?[a bcdefg][hij][\r\n]"
           "[Read: a][\r\n][Read: bc][defghij][\r\n]?");
}

TEST(scripted, a_failed_write_is_dropped_and_only_a_lost_echo_is_still_a_success)
{
    // Requests 1 and 2 are the greeting and its line end, 3 is the echo, 4 and 5 are the first
    // reply and its line end. When the text of a line fails, its line end is not sent either, so
    // after request 1 fails the next one is the echo.
    const auto failing = [](int write) {
        return play({.reads = {"a b "}, .failing_writes = {write}});
    };
    expect(failing(1), 1, "!?[a b ][Read: a][\r\n][Read: b][\r\n]?");
    expect(failing(3), 0, greeted + "?![Read: a][\r\n][Read: b][\r\n]?");
    expect(failing(4), 1, greeted + "?[a b ]![Read: b][\r\n]?");
    expect(failing(5), 1, greeted + "?[a b ][Read: a]![Read: b][\r\n]?");
}

TEST(scripted, a_failed_read_is_made_again_and_repeats_no_word)
{
    // Two failures in a row are survived each time, and a read that succeeds starts the count
    // anew. The last pair is followed by the end of input.
    expect(play({.reads = {EIO, EIO, "a ", EIO, EIO, "b ", EIO, EIO}}), 0,
           greeted + "???[a ][Read: a][\r\n]???[b ][Read: b][\r\n]???");
}

TEST(scripted, a_read_that_fails_within_a_word_ends_it_and_loses_nothing)
{
    // Three reads fail in a row here without a fatal report. The first one ends the word "ab" and
    // is not counted, so only two count before "c" arrives.
    expect(play({.reads = {"ab", EIO, EIO, EIO, "c"}}), 0,
           greeted + "?[ab]?[Read: ab][\r\n]???[c]?[Read: c][\r\n]");
}

TEST(scripted, the_third_failed_read_in_a_row_is_reported_on_the_console)
{
    // The error named is that of the third failure, ENXIO, not of the two before it. The "never "
    // behind it must not be read.
    expect(play({.reads = {EIO, EBADF, ENXIO, "never "}}), killed_by(SIGABRT),
           greeted + "???[quenlow: " + report("errno", "No such device or address") + "][\r\n]");
}

TEST(scripted, want_of_memory_is_reported_on_the_first_standard_error)
{
    const std::string cause = "Cannot allocate memory";
    const std::pair<const char *, std::string> cases[] = {
        {"argp_parse", "quenlow: " + report("argp_parse", cause)},
        {"fopencookie r", "quenlow: " + report("stdin", cause)},
        {"fopencookie w", "quenlow: " + report("stdout", cause)},
        {"argp_parse, asprintf", "Unexpected error."},
    };
    // The empty record shows that no device request was made, and the line arrives on the standard
    // error that the child was started with.
    for (const auto &[call, line] : cases)
        expect(play({.failing_call = call}), killed_by(SIGABRT), "", line + "\n");
}

TEST(scripted, options_are_stored_and_the_process_server_replaces_both_privileged_ports)
{
    const script show = {.afterwards = [] {
        for (mach_port_t name : {_hurd_host_priv, _hurd_device_master, kernel_task})
            record(name > process_server_port ? "made," : std::to_string(name) + ",");
    }};
    // The options may be shortened as long as they stay unambiguous. With a device master given,
    // all three values are kept.
    expect(play(show, {"--ho=7", "--d=2", "--k=9"}), 0, greeted + "?7,2,9,");
    // Without a device master both privileged ports are made anew, even though the host port was
    // given as 7.
    expect(play(show, {"--ho=7"}), 0, greeted + "?made,made,0,");
}

TEST(scripted, start_up_leaves_two_references_on_the_master_and_three_on_the_console)
{
    const script count = {.afterwards = [] {
        record(references(_hurd_device_master));
        record(references(console));
    }};
    expect(play(count), 0, greeted + "?23");
    expect(play(count, {"--device-master-port=2"}), 0, greeted + "?23");
}

TEST(scripted, a_stream_that_is_closed_or_cannot_be_opened_holds_no_reference)
{
    // The closed stream and the failed opening both leave the console at three references.
    // Counting them uses them up, so the last opening meets a name that is no longer valid and
    // must fail with EINVAL.
    const auto open_and_close = [] {
        fclose(mach_open_devstream(console, "r"));
        playing.failing_call = "fopencookie w";
        record(mach_open_devstream(console, "w") ? " opened " : " failed ");
        record(references(console));
        record(!mach_open_devstream(console, "r") && errno == EINVAL ? " invalid" : " valid");
    };
    expect(play({.afterwards = open_and_close}), 0, greeted + "? failed 3 invalid");
}

TEST(scripted, a_stream_holds_text_until_a_flush_and_sends_128_bytes_at_most)
{
    const std::string full(device_inband_max, 'x');
    const auto print = [&] {
        fprintf(stderr, "%sy\n\nz", full.c_str());
        // The program has already met the end of input, which stdin remembers. Without this,
        // getchar would return at once and make no read request.
        clearerr(stdin);
        getchar();
        fflush(stdout);
    };
    // The second "?" stands before the text, so printing alone sent nothing. The x's fill one
    // request exactly, which pushes "y" into the next, and the empty line is a bare line end.
    expect(play({.afterwards = print}), 0, greeted + "??[" + full + "][y][\r\n][\r\n][z]");
}

} // namespace
