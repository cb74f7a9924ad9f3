// The executable's requests and replies, on sound descriptors and on those that misbehave.

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "harness.h"
#include "report.h"

namespace {

using namespace std::string_literals;
using packets = std::vector<std::string>;

// As long as the program's WORD_MAX, the most that one scanf takes.
const std::string longest(99, 'x');

// Each packet answers one read request. Yields the write requests after the greeting, in brackets.
std::string requests_for(const packets &input)
{
    // This kind of socket keeps message bounds, so one packet answers one read, and each write of
    // the program comes back as one read here.
    cable line = socket_pair(SOCK_SEQPACKET);
    child program({.descriptors = {{3, line.theirs}}, .arguments = {"--device-master-port=3"}});
    // With our copy closed, the program holds the only other end, and the reading loop below finds
    // an end once it has exited.
    line.theirs.close();
    for (const std::string &packet : input)
        type(line.ours, packet);
    checked(shutdown(line.ours, SHUT_WR));
    // Nothing is read until the program has ended, so its output must fit in the socket's buffer.
    // Long inputs would leave both sides waiting.
    EXPECT_EQ(program.wait(), 0);

    std::string requests;
    // Larger than the 128 bytes that one request carries, since whatever does not fit of a packet
    // is lost.
    char data[256];
    while (const long size = checked(read(line.ours, data, sizeof data)))
        requests.append("[").append(data, size).append("]");
    const std::string start = "[Well hello friends!][\r\n]";
    EXPECT_EQ(requests.substr(0, start.size()), start);
    return requests.erase(0, start.size());
}

// The text and its line end are separate writes, as write_stream() sends them.
std::string reply(const std::string &word)
{
    return "[Read: " + word + "][\r\n]";
}

TEST(console, echoes_each_read_and_then_answers_its_words)
{
    // In the last case scanf takes a NUL as part of a word, but printf stops at it: "a\0b" is
    // answered as "a", and "\0c" as an empty word. The s suffix keeps those NULs in the literals.
    const std::pair<packets, std::string> cases[] = {
        {{"a b\n"}, "[a b][\r\n]" + reply("a") + reply("b")},
        {{"a", " ", "b", "\r"}, "[a][ ]" + reply("a") + "[b][\r\n]" + reply("b")},
        {{"wo", "rd\t"}, "[wo][rd\t]" + reply("word")},
        {{" \t\v\f\n\n"}, "[ \t\v\f][\r\n][\r\n]"},
        {{"a\r\nb "}, "[a][\r\n][\r\n][b ]" + reply("a") + reply("b")},
        {{"%s\b\x7f\x1b\x85\xa0\xff "},
         "[%s\b\x7f\x1b\x85\xa0\xff ]" + reply("%s\b\x7f\x1b\x85\xa0\xff")},
        {{"a\0b \0c "s}, "[a\0b \0c ]"s + reply("a") + reply("")},
    };
    for (const auto &[input, requests] : cases)
        EXPECT_EQ(requests_for(input), requests);
}

TEST(console, answers_a_long_word_in_pieces_each_once_the_byte_after_it_has_come)
{
    const std::string echo = "[" + longest + "]";
    // The byte after a full word is read, then pushed back. So in the third case \xff releases the
    // 99 letters and still begins the next word, "\xffz", which also shows that it is not mistaken
    // for EOF. In the second, the end of input releases the word instead.
    const std::pair<packets, std::string> cases[] = {
        {{longest, " "}, echo + "[ ]" + reply(longest)},
        {{longest}, echo + reply(longest)},
        {{longest, "\xff", "z "}, echo + "[\xff]" + reply(longest) + "[z ]" + reply("\xffz")},
        {{longest, longest, " "}, echo + echo + reply(longest) + "[ ]" + reply(longest)},
    };
    for (const auto &[input, requests] : cases)
        EXPECT_EQ(requests_for(input), requests);
}

TEST(console, end_of_input_answers_an_unfinished_word_and_no_other)
{
    EXPECT_EQ(requests_for({}), "");
    EXPECT_EQ(requests_for({"a "}), "[a ]" + reply("a"));
    EXPECT_EQ(requests_for({"a b"}), "[a b]" + reply("a") + reply("b"));
}

// What the console must show for the contents of a file, which come 128 bytes to a read.
std::string transcript(const std::string &input)
{
    std::string shown = greeting;
    std::string word;
    const auto answer = [&] {
        if (!word.empty())
            shown += "Read: " + word.substr(0, word.find('\0')) + "\r\n";
        word.clear();
    };
    // Each block is echoed whole before its words are answered, so the size of the blocks decides
    // where the replies stand among the echoes.
    for (std::size_t start = 0; start < input.size(); start += 128) {
        const std::string delivered = input.substr(start, 128);
        for (char byte : delivered)
            shown += byte == '\r' || byte == '\n' ? "\r\n" : std::string(1, byte);
        // Unsigned, because isspace() is undefined for the negative values that bytes above 127
        // may have as plain char.
        for (unsigned char byte : delivered) {
            // A full word is answered when one more byte comes, whatever it is. Of 128 letters x,
            // the 100th brings the reply to the first 99, and 29 stay in the word for the next
            // block.
            if (isspace(byte) || word.size() == longest.size())
                answer();
            if (!isspace(byte))
                word += static_cast<char>(byte);
        }
    }
    answer();
    return shown;
}

TEST(console, is_exact_on_arbitrary_bytes_and_on_a_word_of_megabytes)
{
    std::string noise(1 << 20, '\0');
    // The default seed makes the noise the same in every run.
    std::ranges::generate(noise, std::mt19937());
    for (const std::string &input : {noise, std::string(4 << 20, 'x')}) {
        const outcome result = run({}, input);
        EXPECT_EQ(result.ending, 0);
        EXPECT_EQ(result.errors, "");
        // Not EXPECT_EQ, which would print megabytes on a failure.
        EXPECT_TRUE(result.output == transcript(input));
    }
}

TEST(console, memory_does_not_grow_with_the_input)
{
    const cable input = pipe_to_child();
    const descriptor sink(open("/dev/null", O_WRONLY));
    const child program({.descriptors = {{0, input.theirs}, {1, sink}}});
    const auto peak_after = [&](std::size_t word_size) {
        type(input.ours, std::string(word_size, 'x') + "\n");
        program.await_state('S');
        return program.peak_memory_kib();
    };
    // More than the pipe holds, so the program is under way when it is first measured.
    const long at_first = peak_after(1 << 18);
    // The second word is 32 times as long as the first, 8 MiB, yet may add less than 256 KiB to
    // the peak.
    EXPECT_LT(peak_after(8 << 20), at_first + 256);
}

TEST(console, waits_asleep_on_a_non_blocking_descriptor_that_is_empty_or_full)
{
    cable input = pipe_to_child();
    cable output = pipe_from_child();
    checked(fcntl(input.theirs, F_SETFL, O_NONBLOCK));
    checked(fcntl(output.theirs, F_SETFL, O_NONBLOCK));
    // Linux rounds the size up to at least a page and answers with what it really set.
    const long room = checked(fcntl(output.theirs, F_SETPIPE_SZ, 1));
    child program({.descriptors = {{0, input.theirs}, {1, output.theirs}}});
    EXPECT_EQ(receive(output.ours, greeting.size()), greeting);
    program.await_state('S');

    // The echo alone is as large as the output pipe, and the replies come on top, so the program
    // must meet a full pipe before it is done.
    const std::string text(room, 'x');
    type(input.ours, text);
    input.ours.close();
    program.await_state('S');
    // The flags belong to the open file that both processes share, so this would show it if the
    // program had made either descriptor blocking.
    EXPECT_TRUE(fcntl(input.theirs, F_GETFL) & fcntl(output.theirs, F_GETFL) & O_NONBLOCK);
    output.theirs.close();
    EXPECT_EQ(greeting + receive(output.ours), transcript(text));
    EXPECT_EQ(program.wait(), 0);
}

TEST(console, a_write_that_is_taken_in_part_is_finished)
{
    // Unlike a pipe, a non-blocking terminal that is nearly full takes part of a small write.
    cable line = pseudo_terminal();
    termios raw = {};
    // The program makes only its input raw, and that is a file here. Left as it was, the terminal
    // would convert line ends that the program has already converted.
    cfmakeraw(&raw);
    checked(tcsetattr(line.theirs, TCSANOW, &raw));
    checked(fcntl(line.theirs, F_SETFL, O_NONBLOCK));
    const std::string text(1 << 18, 'x');
    const descriptor input = file_holding(text);
    const child program({.descriptors = {{0, input}, {1, line.theirs}}});
    line.theirs.close();
    // Nobody has read from the terminal yet, so the program sleeps because it is full.
    program.await_state('S');
    EXPECT_TRUE(receive(line.ours) == transcript(text));
}

TEST(console, an_interrupted_request_goes_on)
{
    // On a socket with a time-out, a stop and a continue make a waiting call fail with EINTR.
    cable line = socket_pair(SOCK_STREAM);
    const timeval an_hour = {3600, 0};
    for (int option : {SO_RCVTIMEO, SO_SNDTIMEO})
        checked(setsockopt(line.theirs, SOL_SOCKET, option, &an_hour, sizeof an_hour));
    // Linux raises this to its own minimum, which is still small enough for the echo to fill.
    const int tiny = 1;
    checked(setsockopt(line.theirs, SOL_SOCKET, SO_SNDBUF, &tiny, sizeof tiny));
    child program({.descriptors = {{0, line.theirs}, {1, line.theirs}}});
    line.theirs.close();
    // Each step waits for the state that the next one needs: the stop must strike a waiting call,
    // and the continue must find the process stopped.
    const auto interrupt_often = [&] {
        for (int round = 0; round < 5; ++round) {
            program.await_state('S');
            program.signal(SIGSTOP);
            program.await_state('T');
            program.signal(SIGCONT);
        }
    };

    EXPECT_EQ(receive(line.ours, greeting.size()), greeting);
    interrupt_often();
    const std::string text(8192, 'x');
    type(line.ours, text);
    checked(shutdown(line.ours, SHUT_WR));
    // The first round interrupted a read. Now that text has come and nobody takes the output, this
    // one interrupts a write.
    interrupt_often();
    EXPECT_EQ(greeting + receive(line.ours), transcript(text));
    EXPECT_EQ(program.wait(), 0);
}

TEST(console, a_pipe_whose_reader_has_left_is_death_by_sigpipe)
{
    cable output = pipe_from_child();
    // With no reader left, the first write, the greeting, already brings the signal.
    output.ours.close();
    EXPECT_EQ(run({.descriptors = {{1, output.theirs}}}).ending, killed_by(SIGPIPE));
}

TEST(console, one_that_cannot_be_read_gets_the_fatal_report)
{
    // The second fails with the code of a hang-up, and must not be taken for one.
    const std::pair<const char *, const char *> cases[] = {
        {"/", "Is a directory"},
        {"/proc/self/mem", "Input/output error"},
    };
    for (const auto &[path, cause] : cases) {
        const descriptor input(open(path, O_RDONLY));
        const outcome result = run({.descriptors = {{0, input}}});
        EXPECT_EQ(result.ending, killed_by(SIGABRT));
        // The report stands in the output and ends in CR LF because stderr has become the console
        // stream by then.
        EXPECT_EQ(result.output, greeting + "quenlow: " + report("errno", cause) + "\r\n");
        EXPECT_EQ(result.errors, "");
    }
}

TEST(console, one_that_cannot_be_written_is_read_to_its_end_for_status_1)
{
    const descriptor input = file_holding(std::string(1000, 'x'));
    // Every write to this device fails with ENOSPC.
    const descriptor full(open("/dev/full", O_WRONLY));
    const outcome result = run({.descriptors = {{0, input}, {1, full}}});
    EXPECT_EQ(result.ending, 1);
    EXPECT_EQ(result.errors, "");
    // The child's descriptor shares its file offset with ours, so the offset tells how far the
    // program has read.
    EXPECT_EQ(lseek(input, 0, SEEK_CUR), 1000);
}

} // namespace
