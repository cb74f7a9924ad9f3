// The executable on a real pseudo-terminal.

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include "harness.h"

namespace {

termios settings(int line)
{
    termios current = {};
    checked(tcgetattr(line, &current));
    return current;
}

auto comparable(const termios &t)
{
    // termios has no comparison of its own. The line speed is covered too, as part of c_cflag.
    return std::tuple(t.c_iflag, t.c_oflag, t.c_cflag, t.c_lflag, std::to_array(t.c_cc));
}

// A cooked terminal with settings that nobody would restore by guessing.
class terminal : public testing::Test {
protected:
    terminal()
    {
        // ISTRIP and IUCLC change bytes on their way in, so the tests that pass every key also
        // prove that the program turned them off.
        original.c_iflag |= ISTRIP | IUCLC | IXOFF | PARMRK;
        original.c_cflag |= CSTOPB;
        // Left in force on a raw line, a minimum of 7 would hold back the single keys that the
        // tests type.
        original.c_cc[VMIN] = 7;
        // With the interrupt key moved to Ctrl-A, the program has to set Ctrl-C itself, and Ctrl-A
        // must pass like any other key.
        original.c_cc[VINTR] = CTRL('A');
        cfsetspeed(&original, B1200);
        checked(tcsetattr(line.theirs, TCSANOW, &original));
    }

    launch as_controlling() const
    {
        return {.descriptors = {{0, line.theirs}, {1, line.theirs}, {2, line.theirs}},
                .controlling_terminal = line.theirs};
    }

    static launch handing_over(int end)
    {
        // No standard descriptor and no controlling terminal: the line is reached through the
        // option alone.
        return {.descriptors = {{3, end}}, .arguments = {"--device-master-port=3"}};
    }

    void expect(std::string_view typed, const std::string &shown) const
    {
        // Reads no more than the expected length, so surplus output turns up in the next
        // expectation.
        EXPECT_EQ(converse(line.ours, typed, shown.size()), shown);
    }

    void expect_restored() const
    {
        // Both ends of a pseudo-terminal report the same settings, so the master can be asked
        // about the child's side.
        EXPECT_EQ(comparable(settings(line.ours)), comparable(original));
    }

    // Types, key by key, every byte that a reply can show but `except`.
    void expect_every_key_to_pass(char except) const
    {
        // Starts at 1, 86 and 171, which covers 1 to 255 in three words of at most 85 keys.
        for (int first = 1; first < 256; first += 85) {
            std::string word;
            for (int key = first; key < first + 85; ++key) {
                // White space would end the word early.
                if (isspace(key) || key == except)
                    continue;
                word += static_cast<char>(key);
                // Each key must be echoed before the next one is typed.
                expect({&word.back(), 1}, {word.back()});
            }
            expect("\r", "\r\nRead: " + word + "\r\n");
        }
    }

    // Must be declared before the settings, which are read from it during construction.
    cable line = pseudo_terminal();
    termios original = settings(line.theirs);
};

TEST_F(terminal, on_the_controlling_one_only_ctrl_c_is_special)
{
    child program(as_controlling());
    expect("", greeting);
    expect_every_key_to_pass(CTRL('C'));
    type(line.ours, "\x03");
    EXPECT_EQ(program.wait(), killed_by(SIGINT));
    expect_restored();
}

TEST_F(terminal, a_line_handed_over_passes_every_key_and_keeps_its_speed_and_framing)
{
    const child program(handing_over(line.theirs));
    expect("", greeting);
    // The range starts at 1, so excepting 0 excepts nothing, and even Ctrl-C is passed on as a
    // plain key.
    expect_every_key_to_pass('\0');
    // A pseudo-terminal forces eight bits and no parity: only speed and stop bits can show here.
    EXPECT_EQ(settings(line.theirs).c_cflag, original.c_cflag);
    EXPECT_FALSE(settings(line.theirs).c_iflag & IXOFF);
}

TEST_F(terminal, keeps_what_was_typed_ahead)
{
    expect("one\rtw", "one\r\ntw"); // the terminal's own echo
    const child program(as_controlling());
    // What was typed before the start is echoed once more by the program. "tw" is still unfinished
    // then and becomes "two" with the next key.
    expect("", greeting + "one\r\ntwRead: one\r\n");
    expect("o\r", "o\r\nRead: two\r\n");
}

TEST_F(terminal, answers_a_paste_of_20000_lines_in_order)
{
    std::string paste;
    std::string echo;
    std::string replies;
    for (int number = 0; number < 20'000; ++number) {
        const std::string word = std::to_string(number);
        paste += word + "\r";
        echo += word + "\r\n";
        replies += "Read: " + word + "\r\n";
    }
    const child program(as_controlling());
    expect("", greeting);
    // Writing and reading take turns here. If the whole paste were written first, unread replies
    // could fill the line and stall both sides.
    const std::string shown = converse(line.ours, paste, echo.size() + replies.size());

    // Where the replies fall within the echo depends on how the terminal cut the paste.
    std::string echo_shown;
    std::string replies_shown;
    bool in_reply = false;
    for (char byte : shown) {
        // The echo holds only digits and line ends, so an R always opens a reply, which lasts
        // through its \n. "0\r\nRead: 0\r\n" splits into "0\r\n" and "Read: 0\r\n".
        in_reply |= byte == 'R';
        (in_reply ? replies_shown : echo_shown) += byte;
        in_reply &= byte != '\n';
    }
    // A plain truth check, because a failed comparison of equality would print strings of 128,890
    // and 248,890 bytes.
    EXPECT_TRUE(echo_shown == echo);
    EXPECT_TRUE(replies_shown == replies);
}

TEST_F(terminal, is_restored_before_a_signal_kills)
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGABRT, SIGUSR1}) {
        SCOPED_TRACE(signal);
        child program(as_controlling());
        // Once the greeting is there, the terminal has been changed and there is something to
        // restore.
        expect("", greeting);
        program.signal(signal);
        EXPECT_EQ(program.wait(), killed_by(signal));
        expect_restored();
    }
}

TEST_F(terminal, ctrl_c_ends_even_process_1)
{
    launch setup = as_controlling();
    setup.path = "unshare";
    // --kill-child implies --fork, so the command becomes process 1 of the new namespace.
    setup.arguments = {"--user", "--pid", "--kill-child", "true"};
    // A trial with a harmless command tells a system that forbids namespaces from a program that
    // fails.
    if (child(setup).wait() != 0)
        GTEST_SKIP() << "no process namespace can be made here";
    setup.arguments.back() = QUENLOW_PATH;
    child program(setup);
    expect("", greeting);
    type(line.ours, "\x03");
    // The kernel shields process 1 from default actions of signals sent within its namespace, so
    // it cannot die of SIGINT. It exits with 128 + 2 = 130 instead, which unshare passes on.
    EXPECT_EQ(program.wait(), 128 + SIGINT);
    expect_restored();
}

TEST_F(terminal, stays_raw_through_signals_that_are_ignored_or_harmless)
{
    launch setup = as_controlling();
    setup.ignored_signals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGABRT};
    const child program(setup);
    expect("", greeting);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGABRT, SIGWINCH, SIGCONT}) {
        SCOPED_TRACE(signal);
        program.signal(signal);
        // Asleep again, the program has dealt with the signal, so the next key tests the state
        // that the signal left behind.
        program.await_state('S');
        expect("a\r", "a\r\nRead: a\r\n");
    }
}

TEST_F(terminal, is_restored_after_the_fatal_report_even_if_sigabrt_is_ignored)
{
    // O_NOCTTY keeps the test process from acquiring the terminal. Reading from a write-only
    // descriptor fails with EBADF, which brings about the fatal report.
    const descriptor unreadable(open(ttyname(line.theirs), O_WRONLY | O_NOCTTY));
    for (const std::vector<int> &ignored : {std::vector<int>{}, {SIGABRT}}) {
        // Standard output is still run's file, so the report can be read from the result.
        const outcome result = run({.descriptors = {{0, unreadable}}, .ignored_signals = ignored});
        EXPECT_EQ(result.ending, killed_by(SIGABRT));
        EXPECT_TRUE(result.output.ends_with("Bad file descriptor.\r\n")) << result.output;
        expect_restored();
    }
}

// The master end outlives a hang-up, so its settings can still be read afterwards.
TEST_F(terminal, is_restored_at_the_end_of_input)
{
    // The ends are swapped: the program gets the master, and the test closes the other end to hang
    // up.
    child program(handing_over(line.ours));
    EXPECT_EQ(receive(line.theirs, greeting.size()), greeting);
    line.theirs.close();
    EXPECT_EQ(program.wait(), 0);
    expect_restored();
}

TEST_F(terminal, a_hang_up_is_the_end_of_input)
{
    launch setup = as_controlling();
    // Closing the master sends SIGHUP to the session leader, which would die of it before it could
    // read the end of input.
    setup.ignored_signals = {SIGHUP};
    child program(setup);
    expect("", greeting);
    expect("a ", "a Read: a\r\n");
    // Asleep means that the reply is finished, so the hang-up costs nothing and the status stays
    // 0.
    program.await_state('S');
    line.ours.close();
    EXPECT_EQ(program.wait(), 0);
}

TEST_F(terminal, a_hang_up_that_costs_a_reply_is_status_1)
{
    child program(handing_over(line.theirs));
    expect("", greeting);
    // The word is still open at the hang-up. Its end makes a reply due that can no longer be
    // written, hence the 1.
    expect("a", "a");
    line.ours.close();
    EXPECT_EQ(program.wait(), 1);
}

TEST_F(terminal, a_hang_up_ends_the_wait_for_room_on_a_non_blocking_line)
{
    // A cooked line discards input beyond its limit, whereas a raw one fills up and makes the
    // writer wait.
    cfmakeraw(&original);
    checked(tcsetattr(line.theirs, TCSANOW, &original));
    // These 262,144 bytes are far more than the line holds, and nobody reads them after the
    // greeting.
    const descriptor input = file_holding(std::string(1 << 18, 'x'));
    child program({.descriptors = {{0, input}, {1, line.ours}}});
    EXPECT_EQ(receive(line.theirs, greeting.size()), greeting);
    // The descriptor is non-blocking, so a program that merely retried its write would spin and
    // never be seen asleep.
    program.await_state('S');
    line.theirs.close();
    EXPECT_EQ(program.wait(), 1);
}

} // namespace
