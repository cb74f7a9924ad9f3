// The table of send rights. A descriptor enters it when its name is first used.

#include "kernel/port.h"

#include <cerrno>
#include <fcntl.h>

namespace {

struct send_right {
    mach_port_t name = port_null;
    int references = 0; // none: the slot is free
    channel target;
};

// At most eight rights exist at once. A slot whose count falls to 0 is free for the next insert().
send_right rights[8];
// Raised before each use, so the first name made is process_server_port + 1.
mach_port_t last_name_made = process_server_port;

send_right *insert(mach_port_t name, channel target)
{
    for (send_right &right : rights) {
        if (right.references == 0) {
            right = {name, 1, target};
            return &right;
        }
    }
    return nullptr;
}

send_right *look_up(mach_port_t name)
{
    for (send_right &right : rights) {
        if (right.references > 0 && right.name == name)
            return &right;
    }
    // Names from 0x80000000 up turn negative here. So port_null, the two uncounted ports and made
    // names that are no longer in the table are all refused without asking about a descriptor.
    const int descriptor = static_cast<int>(name);
    if (descriptor < 1 || fcntl(descriptor, F_GETFD) < 0)
        return nullptr;
    return insert(name, {descriptor, descriptor});
}

} // namespace

kern_return_t mach_port_mod_refs(mach_port_t /*task*/, mach_port_t name, port_right /*right*/,
                                 int delta)
{
    send_right *right = look_up(name);
    if (!right)
        return kern_invalid_name;
    // A refused change leaves the count as it was. With one reference, -1 frees the slot and -2
    // answers EINVAL.
    if (right->references + delta < 0)
        return EINVAL;
    right->references += delta;
    return 0;
}

kern_return_t mach_port_deallocate(mach_port_t task, mach_port_t name)
{
    return mach_port_mod_refs(task, name, port_right_send, -1);
}

kern_return_t port_make(channel target, mach_port_t *name)
{
    const send_right *right = insert(++last_name_made, target);
    if (!right)
        return ENOMEM;
    *name = right->name;
    return 0;
}

// The pointer leads into the table, so it holds only as long as the right does.
const channel *port_channel(mach_port_t name)
{
    const send_right *right = look_up(name);
    return right ? &right->target : nullptr;
}
