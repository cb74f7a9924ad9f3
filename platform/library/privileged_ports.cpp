// A device master port that is already known is used as it is. Only for want of one is the
// process server asked, and its answer replaces both privileged ports.

#include "library/privileged_ports.h"

#include "kernel/process.h"

mach_port_t _hurd_host_priv;
mach_port_t _hurd_device_master;

namespace {

const mach_port_t *const _hurd_ports = task_initial_ports();

} // namespace

error_t get_privileged_ports(std::nullptr_t /*host_priv*/, mach_port_t *device_master)
{
    if (_hurd_device_master == port_null) {
        if (!_hurd_ports)
            return send_invalid_destination;
        if (error_t error =
                __proc_getprivports(*_hurd_ports, &_hurd_host_priv, &_hurd_device_master))
            return error;
    }
    if (_hurd_device_master != port_null) {
        if (error_t error =
                mach_port_mod_refs(mach_task_self(), _hurd_device_master, port_right_send, 1))
            return error;
    }
    *device_master = _hurd_device_master;
    return 0;
}
