// Descriptors of the service: a descriptor that comes back as 0 is moved off it.
#include "service/descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include "service/service_state.h"

namespace tarnek::service {

int off_descriptor_zero(const char *step, int fd)
{
    if (fd != 0) {
        return fd;
    }
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
    close(fd);
    if (moved < 0) {
        TARNEK_SERVICE_LOG(step, TARNEK_TEXT_DESCRIPTOR_ZERO, moved);
    }
    return moved;
}

}  // namespace tarnek::service
