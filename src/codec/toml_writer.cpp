/*
 * Turns a Value tree into TOML text and saves it. WriteToml starts appendTable at the root; that
 * writes a table's plain members through appendInline and then calls itself for the members that
 * need a header. needsHeader decides between the two, and both loops must ask it, or a member
 * would be written twice or not at all. The text grows in one string, which WriteToml drops on a
 * failure, so SaveTomlValue never hands on half a document.
 */
#include "codec/literal.h"
#include "codec/toml.h"
#include "utils/log.h"

namespace morva::codec {
namespace {

std::string keyText(std::string_view key) {
    constexpr std::string_view bare = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
    // An empty key has to be quoted too, and a.b without quotes would mean a key b in a table a.
    if (!key.empty() && key.find_first_not_of(bare) == std::string_view::npos) return std::string(key);
    std::string quoted;
    detail::AppendText(quoted, key);
    return quoted;
}

Result<> appendNumber(std::string& out, const Value& number) {
    if (number.As<std::uint64_t>()) return Fail("{} is too large for TOML", *number.As<std::uint64_t>());
    const std::size_t start = out.size();
    TRY(detail::AppendNumber(out, number));
    // A whole double such as 3.0 is spelled 3, which would read back as an integer. The search
    // begins at start, so that a dot written earlier does not count.
    if (!number.As<std::int64_t>() && out.find_first_of(".e", start) == std::string::npos) out += ".0";
    return {};
}

Result<> appendInline(std::string& out, const Value& value) {
    std::string_view separator;
    if (const auto* members = value.As<Value::Object>()) {
        out += '{';
        for (const Member& member : *members) {
            // Skipped before the separator is exchanged, so that no stray comma is left behind.
            if (member.Content.IsNull()) continue;
            out += fmt::format("{}{} = ", std::exchange(separator, ", "), keyText(member.Key));
            TRY(appendInline(out, member.Content));
        }
        out += '}';
    } else if (const auto* items = value.As<Value::Array>()) {
        out += '[';
        for (const Value& item : *items) {
            out += std::exchange(separator, ", ");
            TRY(appendInline(out, item));
        }
        out += ']';
    } else if (const auto* text = value.As<std::string>()) {
        detail::AppendText(out, *text);
    } else if (const auto* flag = value.As<bool>()) {
        out += *flag ? "true" : "false";
    } else if (value.IsNull()) {
        return Fail("a TOML list cannot hold an absent value");
    } else {
        return appendNumber(out, value);
    }
    return {};
}

bool isTable(const Value& value) {
    return value.As<Value::Object>() != nullptr;
}

bool needsHeader(const Member& member) {
    const auto* items = member.Content.As<Value::Array>();
    // An empty list stays inline as [], since no number of [[name]] headers can express it.
    const bool listOfTables = items && !items->empty() && std::ranges::all_of(*items, isTable);
    return !member.Inline && (isTable(member.Content) || listOfTables);
}

Result<> appendTable(std::string& out, const Value& table, const std::string& path, const std::string& indent) {
    const auto& members = *table.As<Value::Object>();
    // Whatever follows a header belongs to that header, so the plain keys come first.
    for (const Member& member : members) {
        if (member.Content.IsNull() || needsHeader(member)) continue;
        out += fmt::format("{}{} = ", indent, keyText(member.Key));
        // The path is added only here, where the failing member is known; the recursive call below
        // passes its error up unchanged.
        if (const auto written = appendInline(out, member.Content); !written) {
            return Wrap(written.error(), "{}{}", path, member.Key);
        }
        out += '\n';
    }
    for (const Member& member : members) {
        if (!needsHeader(member)) continue;
        // In a table a at the root, the path is "a." and a table b gets the header [a.b], indented
        // by two spaces.
        const std::string name = path + keyText(member.Key);
        const auto* list = member.Content.As<Value::Array>();
        // A single table is handled as a list of one.
        for (const Value& child : list ? std::span(*list) : std::span(&member.Content, 1)) {
            if (!out.empty()) out += '\n';
            out += list ? fmt::format("{}[[{}]]\n", indent, name) : fmt::format("{}[{}]\n", indent, name);
            TRY(appendTable(out, child, name + ".", indent + "  "));
        }
    }
    return {};
}

}  // namespace

Result<std::string> WriteToml(const Value& table) {
    if (!isTable(table)) return Fail("a TOML document cannot be {}", table.KindName());
    std::string out;
    TRY(appendTable(out, table, "", ""));
    return out;
}

Result<> SaveTomlValue(const Path& path, const Value& table) {
    const auto text = WriteToml(table);
    if (!text) {
        Logf("[utils] Failed to encode toml: {}", text.error());
        return Fail(text.error());
    }
    Result<> saved = utils::WriteViaTemp(path, 0666, *text);
    if (!saved) {
        // A file error begins with the call that failed: open, write, sync, close or rename.
        const std::string_view call = utils::Cut(saved.error().Text, " ").Before;
        Logf("[utils] Failed to {} tmp file: {}", call == "open" ? "create" : call, saved.error());
    }
    return saved;
}

}  // namespace morva::codec
