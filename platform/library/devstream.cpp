// The console's line ends and its echo. The C library does the buffering; a stream's cookie is
// the name of its device port.

#include "library/devstream.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>

#include "kernel/device.h"

namespace {

mach_port_t device_of(void *cookie)
{
    return reinterpret_cast<std::uintptr_t>(cookie);
}

// Sets errno on failure.
bool send_all(mach_port_t device, std::string_view piece)
{
    while (!piece.empty()) {
        const std::size_t size = std::min(piece.size(), device_inband_max);
        std::size_t bytes_written;
        if (error_t error = device_write_inband(device, 0, 0, piece.data(), size, &bytes_written)) {
            errno = error;
            return false;
        }
        piece.remove_prefix(bytes_written);
    }
    return true;
}

// On failure only completed lines count as written, and the stream drops the rest.
ssize_t write_stream(void *cookie, const char *data, std::size_t size)
{
    const mach_port_t device = device_of(cookie);
    const char *const end = data + size;
    for (const char *line = data;;) {
        const char *const line_end = std::find(line, end, '\n');
        if (!send_all(device, {line, line_end}) || (line_end != end && !send_all(device, "\r\n")))
            return line == data ? -1 : line - data;
        if (line_end == end)
            return end - data;
        line = line_end + 1;
    }
}

ssize_t read_stream(void *cookie, char *data, std::size_t size)
{
    std::size_t bytes_read;
    if (error_t error = device_read_inband(device_of(cookie), 0, 0, size, data, &bytes_read)) {
        errno = error;
        return -1;
    }
    std::replace(data, data + bytes_read, '\r', '\n');
    // A lost echo is no reason to lose the input too.
    write_stream(cookie, data, bytes_read);
    return static_cast<ssize_t>(bytes_read);
}

int close_stream(void *cookie)
{
    return mach_port_deallocate(mach_task_self(), device_of(cookie)) ? EOF : 0;
}

} // namespace

FILE *mach_open_devstream(mach_port_t device, const char *mode)
{
    if (mach_port_mod_refs(mach_task_self(), device, port_right_send, 1)) {
        errno = EINVAL;
        return nullptr;
    }
    void *cookie = reinterpret_cast<void *>(std::uintptr_t{device});
    FILE *stream = fopencookie(cookie, mode, {read_stream, write_stream, nullptr, close_stream});
    if (!stream)
        mach_port_deallocate(mach_task_self(), device);
    return stream;
}
