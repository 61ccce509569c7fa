/*
 * Builds CSV lines piece by piece in the caller's string and reads CSV files back through a small
 * state machine. What is written has semicolons between the fields, what is read has commas.
 * ReadFile feeds the parser character by character, hands each finished record to the callback and
 * starts afresh with a new parser.
 */
#include "hmi/records/csv.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "hmi/records/compact.h"
#include "utils/text.h"

namespace morva::hmi::csv {
namespace {

// Quotes inside are doubled: 5" pipe becomes "5"" pipe".
std::string inQuotes(std::string_view text) {
    return fmt::format("\"{}\"", utils::ReplaceAll(text, "\"", "\"\""));
}

/// RFC 4180, one character at a time.
class Parser {
public:
    /// True when the character has ended a record.
    bool Feed(char c) {
        // Commas and line breaks are plain data in here. A quote may be the closing one or the
        // first of a doubled pair, which the next character decides.
        if (state == State::Quoted) {
            if (c == '"') state = State::AfterQuote;
            if (c != '"') fields.back() += c;
            return false;
        }
        // Ends a record only if one has begun, which is how empty lines are passed over. The
        // carriage return is dropped, so both kinds of line ending work.
        if (c == '\n') return begun;
        if (c == '\r') return false;
        begun = true;
        if (c == ',') {
            fields.emplace_back();
            state = State::Plain;
        } else if (c == '"' && !malformed && (state == State::AfterQuote || fields.back().empty())) {
            // A second quote right after the first stands for one quote, so "a""b" reads as a"b.
            // An opening quote adds nothing.
            if (state == State::AfterQuote) fields.back() += c;
            state = State::Quoted;
        } else {
            // A quote in the middle of a plain field, or text after a closing quote as in "a"b,
            // spoils the whole record.
            malformed = malformed || c == '"' || state == State::AfterQuote;
            fields.back() += c;
        }
        return false;
    }

    bool Begun() const { return begun; }
    // Also null when the file ends inside quotes.
    const std::vector<std::string>* Record() const { return malformed || state == State::Quoted ? nullptr : &fields; }

private:
    enum class State { Plain, Quoted, AfterQuote };

    State state = State::Plain;
    // Starts with one empty field, so that back() is valid from the first character.
    std::vector<std::string> fields{1};
    bool begun = false;
    bool malformed = false;
};

}  // namespace

char LocaleDecimalSep(std::string_view asked, std::string_view acceptLanguage) {
    // Must stay sorted, because it is searched by halves.
    static constexpr std::string_view commaLanguages[] = {"af", "az", "be", "bg", "bs", "ca", "cs", "da", "de", "el",
                                                          "es", "et", "eu", "fi", "fr", "hr", "hu", "hy", "is", "it",
                                                          "ka", "kk", "lt", "lv", "mk", "nb", "nl", "nn", "pl", "pt",
                                                          "ro", "ru", "sk", "sl", "sq", "sr", "sv", "tr", "uk"};
    if (asked == "," || asked == ".") return asked.front();
    // Only the first language counts, without its region: "de-CH,en;q=0.5" gives "de" and so a
    // comma. An empty header gives a point.
    const std::string language =
        utils::ToLower(utils::Trim(acceptLanguage.substr(0, acceptLanguage.find_first_of(",;-_"))));
    return std::ranges::binary_search(commaLanguages, std::string_view(language)) ? ',' : '.';
}

void AppendTime(std::string& line, const platform::Zone& zone, std::int64_t unixSeconds) {
    // Several times faster than formatting by TimePattern, and there is one on every line.
    const platform::Civil at = zone.ToCivil(platform::FromUnix(unixSeconds));
    fmt::format_to(std::back_inserter(line), "{:04}-{:02}-{:02} {:02}:{:02}:{:02}", at.Year, at.Month, at.Day, at.Hour,
                   at.Minute, at.Second);
}

void AppendFloat(std::string& line, double value, char decimalSep) {
    if (value == Missing) return;
    std::array<char, 320> digits;  // enough for the largest double
    // to_chars knows no locale and writes a point, which is then replaced: 21.456 becomes 21,46.
    char* end = std::to_chars(digits.begin(), digits.end(), value, std::chars_format::fixed, 2).ptr;
    std::replace(digits.data(), end, '.', decimalSep);
    line.append(digits.data(), end);
}

void AppendField(std::string& line, std::string_view field) {
    // A comma needs no quotes here, since fields are separated by semicolons.
    const bool needsQuotes =
        field.find_first_of(";\"\r\n") != std::string_view::npos || field.starts_with(' ') || field.starts_with('\t');
    line += needsQuotes ? inQuotes(field) : field;
}

std::string OneLine(std::string_view text) {
    return utils::ReplaceAll(utils::ReplaceAll(text, "\r", " "), "\n", " ");
}

std::string Escape(std::string_view text) {
    // Line breaks go first, so a field never spans two lines, even in quotes.
    const std::string line = OneLine(text);
    return line.find_first_of(",;\"") == std::string::npos ? line : inQuotes(line);
}

Result<> ReadFile(utils::File& file, const std::function<bool(const std::vector<std::string>* record)>& take) {
    Parser parser;
    std::array<char, 16 * 1024> buffer;
    // The parser lives outside this loop, so a record may span two reads.
    while (const std::size_t count = TRY(file.Read(buffer))) {
        for (const char c : std::span(buffer).first(count)) {
            if (!parser.Feed(c)) continue;
            // Stopping at the callback's wish counts as success.
            if (!take(parser.Record())) return {};
            parser = {};
        }
    }
    // The last record may lack its line break.
    if (parser.Begun()) take(parser.Record());
    return {};
}

}  // namespace morva::hmi::csv
