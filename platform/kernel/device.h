// The device interface. There is one device, "console": a stream of bytes that is always opened
// both ways, so modes and record numbers change nothing. A request waits with no time-out.

#pragma once

#include <cstddef>

#include "kernel/port.h"

constexpr int device_mode_read = 1;
constexpr int device_mode_write = 2;

// The most bytes that one request carries.
constexpr std::size_t device_inband_max = 128;

// Yields a send right to the device, with one user reference.
kern_return_t device_open(mach_port_t master, int mode, const char *name, mach_port_t *device);

// An answer of 0 bytes is the end of input.
kern_return_t device_read_inband(mach_port_t device, int mode, int record, std::size_t bytes_wanted,
                                 char *data, std::size_t *bytes_read);

// The device may take fewer bytes than it is offered. The caller offers the rest again.
kern_return_t device_write_inband(mach_port_t device, int mode, int record, const char *data,
                                  std::size_t size, std::size_t *bytes_written);
