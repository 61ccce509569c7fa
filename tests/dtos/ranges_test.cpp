/*
 * Puts hostile numbers into the numeric fields of the saved records, one field at a time, and
 * checks what the codec answers. Sweep recurses over the field lists by type, and a Wrap closure
 * grows alongside: at a number, calling it builds the whole record around that one value. For JSON
 * the record goes through Decode, which must fail outside the range; for TOML it goes through
 * DecodeBounding, which must succeed and report the change. The last test holds the set-point
 * ranges of the cabinet types against their limits, first through CheckRanges and then through
 * GeneralConfig::Update.
 */
#include <cmath>
#include <functional>
#include <limits>

#include "codec/convert.h"
#include "dtos/auto_program.h"
#include "dtos/defrost_program.h"
#include "dtos/general.h"
#include "dtos/proofing_program.h"
#include "dtos/schedules.h"
#include "dtos/settings.h"
#include "dtos/stats.h"
#include "dtos/storage_program.h"
#include "dtos/timer.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

using codec::Format;
using codec::Value;

/// What a client or a damaged file may put in any number.
const double hostile[] = {NAN,
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          1e308,
                          -1e308,
                          -1,
                          9007199254740992.0};

/// Builds the record's value around one number at the place of a field.
using Wrap = std::function<Value(Value)>;

/// Walks every field of `Top` down to its numbers, and gives each of them every hostile number, alone in a record that
/// holds nothing else. From a call each number outside the field's range must be refused; from a file each must be
/// bounded and told, and the file still read.
template <class Top>
class Sweep {
public:
    explicit Sweep(Format format) : format(format) {}

    // The record itself needs nothing around it, so the outermost closure hands its value back
    // unchanged.
    void Run() {
        record<Top>(Top::Fields(), "", [](Value value) { return value; });
    }

    // Counts the numeric fields reached, not the values tried. sweepOne needs it to notice a walk
    // that found no number and would otherwise pass without a check.
    int Numbers = 0;

private:
    template <class T, class Fields>
    void record(const Fields& fields, const std::string& path, const Wrap& wrap) {
        std::apply([&](const auto&... field) { (member(field, path, wrap), ...); }, fields);
    }

    template <class Entry>
    void member(const Entry& field, const std::string& path, const Wrap& wrap) {
        // A field has its own form in each format. One that is not present in this format is
        // skipped with everything beneath it.
        const codec::Form& form = field.In(format);
        if (!form.Present) return;
        // The type of the member is read off the Field through declvalMember, which has no body
        // because it is named only inside decltype.
        descend<std::remove_cvref_t<decltype(declvalMember(field))>>(
            path + "." + std::string(form.Key), field.Bounds(),
            [wrap, key = std::string(form.Key), embedded = form.Embedded](Value value) {
                // The members of an embedded field stand directly in the parent's object, so no
                // object is added here, although the path in the messages still names the key.
                if (embedded) return wrap(std::move(value));
                Value::Object members;
                members.push_back({key, std::move(value)});
                return wrap(Value(std::move(members)));
            });
    }

    template <class Owner, class T>
    static T declvalMember(const Field<Owner, T>&);

    // Chooses by the type of the member; a type that fits no branch ends the walk uncounted. The
    // closures run from the inside out: for a list of numbers under key a, in a record under key
    // b, the number 5 becomes [5], then {a: [5]}, then {b: {a: [5]}}, and its path reads .b.a.0.
    template <class T>
    void descend(const std::string& path, const std::optional<codec::Bounds>& bounds, const Wrap& wrap) {
        if constexpr (codec::Record<T>) {
            // The bounds stop here, since each field of the inner record brings its own.
            // Nullables, tables and lists pass them on to what they hold.
            record<T>(T::Fields(), path, wrap);
        } else if constexpr (codec::detail::Nullable<T>) {
            descend<std::remove_cvref_t<decltype(*std::declval<T>())>>(path, bounds, wrap);
        } else if constexpr (codec::detail::Table<T>) {
            descend<typename T::mapped_type>(path + ".1", bounds, [wrap](Value value) {
                Value::Object members;
                members.push_back({"1", std::move(value)});
                return wrap(Value(std::move(members)));
            });
        } else if constexpr (codec::detail::List<T>) {
            descend<std::ranges::range_value_t<T>>(
                path + ".0", bounds, [wrap](Value value) { return wrap(Value(Value::Array{std::move(value)})); });
        } else if constexpr (codec::detail::Number<T>) {
            number(path, bounds, wrap);
        }
    }

    void number(const std::string& path, const std::optional<codec::Bounds>& bounds, const Wrap& wrap) {
        ++Numbers;
        // Also guards the dereferences below. A failure leaves only this function, so the sweep
        // goes on with the next field.
        ASSERT_TRUE(bounds) << path << " has no range";
        for (const double given : hostile) {
            // The expectation comes from the field's own bounds: -1 is outside for a field that
            // starts at 0, but inside for one that reaches below zero.
            const bool outside = !bounds->Holds(given);
            // A new target for each value, so that nothing decoded earlier can show through.
            Top target{};
            if (format == Format::Json) {
                const Result<> read = codec::Decode(wrap(Value(given)), target, format);
                // A number inside the range may still be no whole number, or too large for its type.
                if (outside) {
                    EXPECT_THAT(Verdict(read), HasSubstr("outside its range")) << path << " takes " << given;
                }
            } else {
                std::vector<Error> bounded;
                const Result<> read = codec::DecodeBounding(wrap(Value(given)), target, format, bounded);
                EXPECT_TRUE(read) << path << " with " << given << ": " << Verdict(read);
                // The record holds a single number, so one report is exact: none would mean a
                // silent change, two a change told twice. A number inside the range must give no
                // report at all.
                EXPECT_EQ(bounded.size(), outside ? 1U : 0U) << path << " with " << given;
            }
        }
    }

    const Format format;
};

template <class Record>
void sweepOne(Format format) {
    Sweep<Record> sweep(format);
    sweep.Run();
    EXPECT_GT(sweep.Numbers, 0);
}

template <class... Records>
void sweepAll(Format format) {
    (sweepOne<Records>(format), ...);
}

/// Every record that a client may save or that a file of the data directory holds.
#define SAVED_RECORDS                                                                                             \
    dtos::GeneralConfig, dtos::EquipmentConfig, dtos::IOBusDevices, dtos::ServerSettings, dtos::AlarmSettings,    \
        dtos::ModbusServerConfig, dtos::AutoStartConfig, dtos::SimpleSchedule, dtos::ScheduleConfig, dtos::Stats, \
        dtos::Timer, dtos::StorageProgram, dtos::ProofingProgram, dtos::DefrostProgram, dtos::AutoProgram

TEST(Ranges, EveryNumberThatAClientSavesIsRefusedOutsideItsRange) {
    sweepAll<SAVED_RECORDS>(Format::Json);
}

TEST(Ranges, EveryNumberInAFileIsBoundedToItsRange) {
    sweepAll<SAVED_RECORDS>(Format::Toml);
}

TEST(Ranges, NoSetPointRangeIsWiderThanItsCabinetTypeCanHold) {
    for (const auto& [type, range] : dtos::DefaultRanges()) {
        const auto& limits = dtos::CabinetLimits().at(type);
        EXPECT_TRUE(limits[0] <= range[0] && range[1] <= limits[1]) << type;
        // The limits must be valid set points themselves, because Update can put a limit in the
        // place of a configured end, as it does for k below.
        EXPECT_TRUE(dtos::ranges::Setpoint.Holds(limits[0]) && dtos::ranges::Setpoint.Holds(limits[1])) << type;
    }
    // Touching a limit is allowed: k may start at exactly -20. One end outside is enough to fail,
    // as with sf, where -45 lies below -40 though -10 fits. A range whose ends are swapped gets a
    // message of its own.
    const std::pair<dtos::TemperatureRanges, const char*> cases[] = {
        {{{"k", {-20, 5}}, {"dc", {-20, 15}}, {"zz", {0, 45}}}, "ok"},
        {{{"k", {-1e308, 1e308}}}, "The range of k, -1e+308 to 1e+308 °C, is wider than that type can hold: -20 to 15"},
        {{{"sf", {-45, -10}}}, "The range of sf, -45 to -10 °C, is wider than that type can hold: -40 to 0"},
        {{{"zz", {-50, 0}}}, "The range of zz, -50 to 0 °C, is wider than that type can hold: -40 to 50"},
        {{{"r", {40, 30}}}, "The range of r runs from 40 down to 30"},
    };
    for (const auto& [ranges, verdict] : cases) EXPECT_EQ(Verdict(dtos::CheckRanges(ranges)), verdict);

    // Must exist before Update runs, or the message checked at the end would not be captured.
    const LogCapture log;
    dtos::GeneralConfig config;
    config.System.Ranges = {{"k", {-1e308, 1e308}}, {"r", {40, 30}}, {"dc", {-15, 0}}};
    config.Update();
    // Each end is bounded by itself: -1e308 becomes -20 and 1e308 becomes 15.
    EXPECT_THAT(config.System.Ranges.at("k"), ElementsAre(-20, 15));
    // Bounding cannot mend swapped ends, so neither 40 nor 30 survives and the whole range is
    // replaced.
    EXPECT_THAT(config.System.Ranges.at("r"), ElementsAre(20, 45));
    EXPECT_THAT(config.System.Ranges.at("dc"), ElementsAre(-15, 0));
    EXPECT_TRUE(log.Has(
        "[config] The range of k, -1e+308 to 1e+308 °C, is more than that type can hold; it is taken as -20 to 15"));
}

}  // namespace
}  // namespace morva::testing
