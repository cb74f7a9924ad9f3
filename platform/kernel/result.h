// What a kernel call answers: 0, a Linux errno value, or one of the codes here, which lie far
// above every errno value so that one number can carry either kind.

#pragma once

using kern_return_t = int;

constexpr kern_return_t send_invalid_destination = 0x10000003;
constexpr kern_return_t kern_invalid_name = 0x20000001;
