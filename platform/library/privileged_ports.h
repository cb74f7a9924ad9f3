// The task's privileged ports: set by the program, or else fetched from the process server.

#pragma once

#include <cerrno>
#include <cstddef>

#include "kernel/port.h"

extern mach_port_t _hurd_host_priv;
extern mach_port_t _hurd_device_master;

// Yields the device master port with one more user reference, or port_null if the process server
// has none to give. Writes nothing on failure. The host port cannot be asked for: nothing uses it.
error_t get_privileged_ports(std::nullptr_t host_priv, mach_port_t *device_master);
