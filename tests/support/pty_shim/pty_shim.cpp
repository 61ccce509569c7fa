// Makes a pseudo-terminal pass for the panel's UARTs: it accepts the RS-485 and modem-line requests that a pty refuses.

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
    std::va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);

    const auto result = static_cast<int>(::syscall(SYS_ioctl, fd, request, argument));
    if (result >= 0 || errno != ENOTTY || !::isatty(fd)) return result;

    switch (request) {
        case TIOCSRS485:
            std::fprintf(stderr, "[pty] RS-485 flags %u\n", static_cast<serial_rs485*>(argument)->flags);
            return 0;
        case TIOCMGET:
            *static_cast<int*>(argument) = 0;
            return 0;
        case TIOCMSET:
        case TIOCMBIS:
        case TIOCMBIC:
            return 0;
        default:
            return result;
    }
}
