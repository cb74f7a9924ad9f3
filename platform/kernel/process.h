// How the task was started, and the process server that an ordinary start gives it.

#pragma once

#include "kernel/port.h"

// The table of initial ports, whose one entry is the process server's. Null in a task that no exec
// server started, which here is a process with descriptors 0, 1 and 2 all closed.
const mach_port_t *task_initial_ports();

// The console of this device master port reads descriptor 0 and writes descriptor 1. With either
// closed, the request succeeds but the device master port is port_null.
kern_return_t __proc_getprivports(mach_port_t server, mach_port_t *host_priv,
                                  mach_port_t *device_master);
