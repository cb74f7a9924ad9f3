// Makes a Linux terminal behave as a bare console: each byte as typed, no echo, no conversion.

#pragma once

#include "kernel/result.h"

// Keeps the terminal raw until the process ends, then puts its settings back. Does nothing to a
// descriptor that is no terminal. For one terminal in the life of the process.
kern_return_t terminal_make_raw(int descriptor);

// Linux fails a read with EIO both for a hang-up and for a real fault. This tells them apart.
bool terminal_hung_up(int descriptor);
