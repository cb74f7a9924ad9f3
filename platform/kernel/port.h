// The task's send rights and their user references.
// An open descriptor N, from 1 up, is a send right named N that the task was handed with one
// reference. The names that the kernel makes itself lie above every descriptor.

#pragma once

#include <cstdint>

#include "kernel/result.h"

using mach_port_t = std::uint32_t;

constexpr mach_port_t port_null = 0;

// These two only address calls. They are not counted, and no device lies behind them.
constexpr mach_port_t task_port = 0x80000000;
constexpr mach_port_t process_server_port = task_port + 1;

enum port_right { port_right_send };

constexpr mach_port_t mach_task_self()
{
    return task_port;
}

// A right whose last reference goes is gone; a descriptor behind it stays open.
kern_return_t mach_port_mod_refs(mach_port_t task, mach_port_t name, port_right right, int delta);
kern_return_t mach_port_deallocate(mach_port_t task, mach_port_t name);

// For the rest of the kernel: the descriptors that a port leads to, if any.
struct channel {
    int input = -1;
    int output = -1;
};

// Makes a send right with one user reference.
kern_return_t port_make(channel target, mach_port_t *name);

// Null when the name is no send right.
const channel *port_channel(mach_port_t name);
