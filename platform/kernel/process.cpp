// The standard descriptors stand in for the exec server and the process server.

#include "kernel/process.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

bool is_open(int descriptor)
{
    return fcntl(descriptor, F_GETFD) >= 0;
}

} // namespace

const mach_port_t *task_initial_ports()
{
    if (is_open(STDIN_FILENO) || is_open(STDOUT_FILENO) || is_open(STDERR_FILENO))
        return &process_server_port;
    return nullptr;
}

kern_return_t __proc_getprivports(mach_port_t /*server*/, mach_port_t *host_priv,
                                  mach_port_t *device_master)
{
    if (kern_return_t error = port_make({}, host_priv))
        return error;
    if (is_open(STDIN_FILENO) && is_open(STDOUT_FILENO))
        return port_make({STDIN_FILENO, STDOUT_FILENO}, device_master);
    *device_master = port_null;
    return 0;
}
