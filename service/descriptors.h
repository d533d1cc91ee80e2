// Descriptors of the service: none of them is ever descriptor 0.
#ifndef TARNEK_SERVICE_DESCRIPTORS_H
#define TARNEK_SERVICE_DESCRIPTORS_H

namespace tarnek::service {

// The service counts a descriptor below 1 as not open, so it never keeps descriptor 0, which a host
// with standard input closed hands out: a new descriptor that is 0 is moved to the lowest free one of
// at least 1, close-on-exec, and 0 is closed again. Returns the descriptor to use, or -1 when 0 could
// not be moved (logged under the step's name); any other descriptor comes back unchanged.
int off_descriptor_zero(const char *step, int fd);

}  // namespace tarnek::service

#endif
