#include "Interrupt.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

Interrupt::Interrupt() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Interrupt::~Interrupt() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void Interrupt::raise() {
    raised_ = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
}
