// An uploaded backup, settings file or update.

#include "fuzz/entry.h"
#include "platform/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto reader = morva::platform::ZipReader::OfBytes(morva::testing::AsText(data, size));
    // Bytes the reader refuses are an ordinary result: libFuzzer counts crashes, hangs and
    // sanitizer reports as findings, so the run just ends here.
    if (!reader) return 0;
    for (const auto& entry : reader->Entries()) {
        std::ignore = reader->Find(entry.Name);
        std::ignore = reader->ReadAll(entry, 1 << 20);
    }
    return 0;
}
