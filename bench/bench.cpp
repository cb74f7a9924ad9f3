// What the release build costs, beside references that do the least possible. All runs share one
// processor, and the program's runs alternate with its reference's.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sched.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>
#include <utility>

#include "harness.h"
#include "kernel/device.h"

namespace {

// An odd count gives median() a true middle: of 31 sorted values it takes index 15, with 15 on
// either side.
constexpr int runs = 31;

void require(bool condition, const char *complaint)
{
    if (!condition)
        throw std::runtime_error(complaint);
}

double seconds_for(auto work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The vector comes by value because sorting reorders it. It must not be empty, or the index would
// lie past its end.
double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

// Takes a measure that is told whether to run the reference.
std::pair<double, double> side_by_side(auto measure)
{
    std::vector<double> program;
    std::vector<double> reference;
    for (int run = 0; run < runs; ++run) {
        program.push_back(measure(false));
        reference.push_back(measure(true));
    }
    return {median(program), median(reference)};
}

// Times the keys within words: the key that ends a word gets a reply too, which cat does not give.
double keystroke_seconds(bool cat)
{
    const cable line = pseudo_terminal();
    // Clearing the flags makes our end blocking, so that the timed read below waits for the echo.
    checked(fcntl(line.ours, F_SETFL, 0));
    launch setup = {.descriptors = {{0, line.theirs}, {1, line.theirs}, {2, line.theirs}},
                    .controlling_terminal = line.theirs};
    // The program makes its terminal raw itself, but cat does not. Unless that is done here before
    // cat starts, the terminal would echo keys on its own and hold them back until a line end.
    if (cat) {
        setup.path = setup.name = "cat";
        termios raw;
        checked(tcgetattr(line.theirs, &raw));
        cfmakeraw(&raw);
        checked(tcsetattr(line.theirs, TCSANOW, &raw));
    }
    const child process(setup);
    // The greeting also shows that the terminal is raw by now, since the program opens its console
    // before it greets. The test of cat comes first, because waiting for a greeting from cat would
    // not end.
    require(cat || receive(line.ours, greeting.size()) == greeting, "no greeting");

    const std::string word = "keystroke";
    const std::string after_blank = cat ? " " : " Read: " + word + "\r\n";
    std::vector<double> times;
    // The word has 9 letters, so the loop stops after 223 rounds with 2007 times, again an odd
    // count.
    while (times.size() < 2000) {
        for (char key : word) {
            times.push_back(seconds_for([&] {
                checked(write(line.ours, &key, 1));
                checked(read(line.ours, &key, 1));
            }));
        }
        // Untimed. The blank ends the word, and the whole reply must be taken here, or its first
        // bytes would pass for the echo of the next key.
        require(converse(line.ours, " ", after_blank.size()) == after_blank, "wrong reply");
    }
    return median(times);
}

std::string lines_of_words()
{
    // The default seed gives the same text on every run. Each word has 1 to 9 letters and exactly
    // one blank or line end after it, which requests_for() relies on: two in a row would count as
    // an empty word, and an unfinished last word would get no reply.
    std::mt19937 random;
    std::string text;
    while (text.size() < 500'000) {
        text.append(1 + random() % 9, static_cast<char>('a' + random() % 26));
        text += random() % 10 ? ' ' : '\n';
    }
    return text;
}

// The requests that the program makes for lines of words: the size of each write, 0 for a read.
std::vector<std::size_t> requests_for(std::string_view text)
{
    std::vector<std::size_t> requests;
    const auto write_text = [&](std::size_t size) {
        // An empty piece costs no request, just as send_all() sends nothing for one.
        if (size > 0)
            requests.push_back(size);
    };
    const auto write_line = [&](std::size_t size) {
        write_text(size);
        write_text(2);
    };
    write_line(greeting.find('\r'));
    std::size_t word_size = 0;
    for (std::size_t start = 0; start < text.size(); start += device_inband_max) {
        const std::string_view delivered = text.substr(start, device_inband_max);
        requests.push_back(0);
        // The whole delivery is echoed before any word in it is answered. For "ab cd\nef" the echo
        // is writes of 5, 2 and 2 bytes, then each of the two finished words gets writes of 8 and
        // 2.
        std::string_view echo = delivered;
        for (std::size_t end; (end = echo.find('\n')) != echo.npos; echo.remove_prefix(end + 1))
            write_line(end);
        write_text(echo.size());
        for (char byte : delivered) {
            // The size of a word is kept across deliveries, so one that is split between two reads
            // is answered once, at its full length.
            if (isspace(byte))
                write_line(std::string_view("Read: ").size() + std::exchange(word_size, 0));
            else
                ++word_size;
        }
    }
    // The last read is the one that finds the end of input.
    requests.push_back(0);
    return requests;
}

std::pair<double, double> file_seconds()
{
    const std::string text = lines_of_words();
    const std::string expected = run({}, text).output;
    const std::vector<std::size_t> requests = requests_for(text);
    const auto replay = [&](int, char **) {
        char data[device_inband_max];
        const char *next = expected.data();
        for (std::size_t size : requests) {
            checked(size ? write(STDOUT_FILENO, next, size)
                         : read(STDIN_FILENO, data, sizeof data));
            // A read has size 0 and leaves the position alone. A write that was cut short would
            // leave a gap in the output, which the comparison below reports.
            next += size;
        }
        return 0;
    };
    return side_by_side([&](bool bare_loop) {
        // Both files are new for each run, so reading starts at the beginning and nothing is left
        // over from the run before.
        const descriptor input = file_holding(text);
        const descriptor output = file_holding("");
        launch setup = {.descriptors = {{0, input}, {1, output}}};
        if (bare_loop)
            setup.main = replay;
        // Starting and ending the process counts on both sides.
        const double seconds = seconds_for([&] { child(setup).wait(); });
        require(contents(output) == expected, "the two runs wrote different files");
        return seconds;
    });
}

// The highest of all runs.
long peak_memory_kib(const std::string &text)
{
    long peak = 0;
    for (int run = 0; run < runs; ++run) {
        const cable input = pipe_to_child();
        const descriptor sink(open("/dev/null", O_WRONLY));
        const child program({.descriptors = {{0, input.theirs}, {1, sink}}});
        type(input.ours, text);
        // Our end of the pipe is still open, so the program finds no end of input and sleeps in a
        // read when the text is used up. Its peak is taken while it still lives.
        program.await_state('S');
        peak = std::max(peak, program.peak_memory_kib());
    }
    return peak;
}

} // namespace

int main()
try {
    cpu_set_t processor;
    CPU_ZERO(&processor);
    CPU_SET(checked(sched_getcpu()), &processor);
    // This comes before any child is started, since children inherit the processor set.
    checked(sched_setaffinity(0, sizeof processor, &processor));

    const auto [key, cat] = side_by_side(keystroke_seconds);
    printf("keystroke round trip  %6.2f us, cat %6.2f us: %.2f times\n", key * 1e6, cat * 1e6,
           key / cat);
    const auto [file, loop] = file_seconds();
    printf("500 KB, file to file  %6.2f ms, bare loop %6.2f ms: %.2f times\n", file * 1e3,
           loop * 1e3, file / loop);
    printf("peak resident memory  %ld KiB after one line, %ld KiB after a 16 MiB word\n",
           peak_memory_kib("one line\n"), peak_memory_kib(std::string(16 << 20, 'x') + "\n"));
} catch (const std::exception &failure) {
    fprintf(stderr, "bench: %s\n", failure.what());
    return 1;
}
