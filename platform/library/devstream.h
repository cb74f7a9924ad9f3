// A stdio stream over a device port.

#pragma once

#include <cstdio>

#include "kernel/port.h"

// Opens a fully buffered stream, "r" or "w", that holds a user reference of its own to the device.
// Reading turns CR into LF and echoes at once; writing, the echo included, sends LF as CR LF.
// Answers null and sets errno on failure.
FILE *mach_open_devstream(mach_port_t device, const char *mode);
