/*
 * Parses TOML text with toml++ and copies its tree, node by node, into a Value. ParseToml refuses
 * lines with too many dots first, as the parser's recursion has to be bounded before it starts,
 * and then turns the parser's exception into an ordinary failure that names the line. convert
 * bounds its own recursion by depth.
 */
#include <sstream>

#include <toml++/toml.h>

#include "codec/toml.h"

namespace morva::codec {
namespace {

constexpr int maxDepth = 100;

/// The parser recurses once for each part of a dotted key and sets no limit of its own.
constexpr std::ptrdiff_t maxDotsPerLine = 2000;

// The root has depth 0, so a node at depth 100 is still converted and one at 101 fails the whole
// document.
Result<Value> convert(const toml::node& node, int depth) {
    if (depth > maxDepth) return Fail("TOML is nested too deeply");
    if (const auto* table = node.as_table()) {
        Value::Object members;
        for (const auto& [key, child] : *table) members.push_back({std::string(key), TRY(convert(child, depth + 1))});
        return Value(std::move(members));
    }
    if (const auto* array = node.as_array()) {
        Value::Array items;
        for (const toml::node& child : *array) items.push_back(TRY(convert(child, depth + 1)));
        return Value(std::move(items));
    }
    if (const auto* text = node.as_string()) return Value(text->get());
    if (const auto* number = node.as_integer()) return Value(number->get());
    if (const auto* number = node.as_floating_point()) return Value(number->get());
    if (const auto* flag = node.as_boolean()) return Value(flag->get());

    // Only dates, times and date-times are left here.
    std::ostringstream text;
    node.visit([&](const auto& moment) { text << moment; });
    return Value(text.str());
}

}  // namespace

Result<Value> ParseToml(std::string_view text) {
    for (const std::string_view line : utils::Split(text, "\n")) {
        if (std::ranges::count(line, '.') > maxDotsPerLine) return Fail("TOML is nested too deeply");
    }
    try {
        return convert(toml::parse(text), 0);
    } catch (const toml::parse_error& error) {
        return Fail("toml: line {}: {}", error.source().begin.line, error.description());
    }
}

}  // namespace morva::codec
