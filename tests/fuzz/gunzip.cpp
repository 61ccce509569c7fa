// A packed file from a backup drive or an update.

#include "platform/gunzip.h"

#include <fmt/format.h>
#include <sys/mman.h>
#include <unistd.h>

#include "fuzz/entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Gunzip takes a path, so the input goes into a file in memory. Opening it through /proc
    // starts at its beginning, although the write left this descriptor at the end.
    const int file = ::memfd_create("gunzip-input", 0);
    if (file < 0 || ::write(file, data, size) != static_cast<ssize_t>(size)) std::abort();
    std::size_t unpacked = 0;
    std::ignore = morva::platform::Gunzip(fmt::format("/proc/self/fd/{}", file), [&](std::string_view piece) {
        unpacked += piece.size();
        return morva::Result<>{};
    });
    ::close(file);
    return 0;
}
