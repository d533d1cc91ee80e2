// Standard input closed for a while, as some hosts run: the first free descriptor is then 0.
#ifndef TARNEK_TESTS_SERVICE_CLOSED_STANDARD_INPUT_H
#define TARNEK_TESTS_SERVICE_CLOSED_STANDARD_INPUT_H

#include <fcntl.h>
#include <unistd.h>

namespace tarnek::service_test {

// Closes standard input for the life of the object and gives it back after.
class ClosedStandardInput {
public:
    ClosedStandardInput() : saved_(fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3)) { close(STDIN_FILENO); }
    ~ClosedStandardInput()
    {
        if (saved_ >= 0) {
            dup2(saved_, STDIN_FILENO);
            close(saved_);
        }
    }
    ClosedStandardInput(const ClosedStandardInput &) = delete;
    ClosedStandardInput &operator=(const ClosedStandardInput &) = delete;

private:
    int saved_;
};

}  // namespace tarnek::service_test

#endif
