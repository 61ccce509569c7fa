// A record on the disk, or one that a restore or an import brings. What it reads must write back and read again, and
// must decode into the records that such files hold, or fail to.

#include "codec/toml.h"

#include <cstdlib>
#include <string>

#include "dtos/equipment.h"
#include "dtos/general.h"
#include "dtos/settings.h"
#include "dtos/storage_program.h"
#include "fuzz/entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morva::codec;
    const auto value = ParseToml(morva::testing::AsText(data, size));
    if (!value || !value->As<Value::Object>()) return 0;
    const auto decode = [&]<class Record>(Record record) { std::ignore = Decode(*value, record, Format::Toml); };
    decode(morva::dtos::GeneralConfig());
    decode(morva::dtos::EquipmentConfig());
    decode(morva::dtos::IOBusDevices());
    decode(morva::dtos::AlarmSettings());
    decode(morva::dtos::StorageProgram());

    // Reading and writing once may normalise, as "-0" to "0"; from then on nothing may change.
    const auto text = WriteToml(*value);
    if (!text) return 0;
    const std::string normal = WriteToml(ParseToml(*text).value()).value();
    if (WriteToml(ParseToml(normal).value()).value() != normal) std::abort();
    return 0;
}
