// Starts a process on chosen descriptors and talks to it. Every wait has a deadline, and whatever
// goes wrong is thrown. The benchmark uses this too.

#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

inline const std::string greeting = "Well hello friends!\r\n";

// Passes a system call's result on, or throws its errno.
long checked(long result);

class descriptor {
public:
    explicit descriptor(long number) : number_(static_cast<int>(checked(number))) {}
    descriptor(const descriptor &) = delete;
    ~descriptor() { close(); }
    operator int() const { return number_; }
    void close();

private:
    int number_;
};

// Two connected descriptors. Ours is non-blocking.
struct cable {
    descriptor ours;
    descriptor theirs;
};

cable pipe_to_child();
cable pipe_from_child();
cable socket_pair(int type);
cable pseudo_terminal(); // ours is the master

descriptor file_holding(std::string_view text);
std::string contents(int file);

// Writes all of the input while it reads `count` bytes, or fewer if the other end closes.
std::string converse(int line, std::string_view input, std::size_t count);
void type(int line, std::string_view input);
std::string receive(int line, std::size_t count = std::string::npos);

struct launch {
    std::map<int, int> descriptors{}; // its number to ours; all others are closed
    std::vector<std::string> arguments{};
    std::string name = "quenlow"; // argv[0]
    int controlling_terminal = -1;
    std::vector<int> ignored_signals{};
    std::string path = QUENLOW_PATH;
    std::function<int(int, char **)> main{}; // if set, runs in place of the executable
};

constexpr int killed_by(int signal)
{
    return -signal;
}

class child {
public:
    explicit child(launch setup);
    child(const child &) = delete;
    ~child();

    void signal(int number) const;
    // Waits for a state letter of proc(5). A process that spins never reaches 'S'.
    void await_state(char state) const;
    long peak_memory_kib() const;
    // The exit status, or killed_by(signal).
    int wait();

private:
    std::string status_field(const std::string &name) const;
    pid_t pid_;
};

struct outcome {
    int ending;
    std::string output;
    std::string errors;
};

// Runs to the end, with files on those standard descriptors that the set-up does not name.
// One that it maps to `closed` stays closed.
constexpr int closed = -1;
outcome run(launch setup, std::string_view input = "");
