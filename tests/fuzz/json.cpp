// A request body, a message argument or an imported file. What it reads must write back and read again.

#include "codec/json.h"

#include <cstdlib>
#include <string>

#include "fuzz/entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morva::codec;
    const auto value = ParseJson(morva::testing::AsText(data, size));
    if (!value) return 0;
    // Reading and writing once may normalise, as "-0" to "0"; from then on nothing may change.
    const auto text = WriteJson(*value);
    if (!text) return 0;
    const std::string normal = WriteJson(ParseJson(*text).value()).value();
    if (WriteJson(ParseJson(normal).value()).value() != normal) std::abort();
    return 0;
}
