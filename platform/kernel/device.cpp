// The console over Linux descriptors: one request is one read or write, made again only when it
// moved nothing because a signal came or a non-blocking descriptor was not ready.

#include "kernel/device.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <unistd.h>

#include "kernel/terminal.h"

namespace {

// Takes the errno of a failed transfer. Answers 0 once the transfer is worth another try, and
// otherwise the request's error. The descriptor's flags are shared with whoever handed it over,
// so a non-blocking one is waited for and never made blocking.
kern_return_t await_retry(int error, int descriptor, short event)
{
    if (error == EINTR)
        return 0;
    if (error != EAGAIN)
        return error;
    pollfd watch = {descriptor, event, 0};
    if (poll(&watch, 1, -1) < 0)
        return errno == EINTR ? 0 : errno;
    // A pseudo-terminal that is full and has lost its other end would answer EAGAIN for ever.
    return event == POLLOUT && watch.revents == POLLHUP ? EIO : 0;
}

} // namespace

kern_return_t device_open(mach_port_t master, int /*mode*/, const char *name, mach_port_t *device)
{
    const channel *line = port_channel(master);
    if (!line)
        return send_invalid_destination;
    if (std::string_view(name) != "console")
        return ENODEV;
    if (line->input == line->output && (fcntl(line->input, F_GETFL) & O_ACCMODE) != O_RDWR)
        return EACCES;
    if (kern_return_t error = terminal_make_raw(line->input))
        return error;
    return port_make(*line, device);
}

kern_return_t device_read_inband(mach_port_t device, int /*mode*/, int /*record*/,
                                 std::size_t bytes_wanted, char *data, std::size_t *bytes_read)
{
    const channel *line = port_channel(device);
    if (!line)
        return send_invalid_destination;
    ssize_t count;
    while ((count = read(line->input, data, std::min(bytes_wanted, device_inband_max))) < 0) {
        const kern_return_t error = await_retry(errno, line->input, POLLIN);
        if (error == EIO && terminal_hung_up(line->input)) {
            count = 0;
            break;
        }
        if (error)
            return error;
    }
    *bytes_read = count;
    return 0;
}

kern_return_t device_write_inband(mach_port_t device, int /*mode*/, int /*record*/,
                                  const char *data, std::size_t size, std::size_t *bytes_written)
{
    const channel *line = port_channel(device);
    if (!line)
        return send_invalid_destination;
    ssize_t count;
    while ((count = write(line->output, data, std::min(size, device_inband_max))) < 0) {
        if (kern_return_t error = await_retry(errno, line->output, POLLOUT))
            return error;
    }
    *bytes_written = count;
    return 0;
}
