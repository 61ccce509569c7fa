#include "hmi/nettest/page_text.h"

#include <vector>

#include "utils/utf8.h"

namespace morva::hmi::nettest {
namespace {

constexpr std::size_t maxTextBytes = 400;
constexpr auto nowhere = std::string_view::npos;

std::string oneLine(std::string_view text) {
    return utils::Join(utils::UnicodeWords(utils::ValidUtf8(text)), " ");
}

/// A stretch of a page that the reader does not see.
struct Hidden {
    std::string_view Opening;
    std::string_view Closing;
    /// Set when a search for the closing has failed, so that the rest of the page is not searched for it again.
    bool NeverClosed = false;

    /// Where it ends, if it begins at `at` of the lower-case page.
    std::size_t EndFrom(std::string_view page, std::size_t at) {
        if (NeverClosed || !page.substr(at).starts_with(Opening)) return nowhere;
        const std::size_t inside = at + Opening.size();
        // "<header>" is no "<head>".
        if (Closing.starts_with("</") && !utils::Trim(page.substr(inside, 1), " \t\n\f\r>").empty()) return nowhere;
        const std::size_t closing = page.find(Closing, inside);
        NeverClosed = closing == nowhere;
        return NeverClosed ? nowhere : closing + Closing.size();
    }
};

/// With a blank in place of each such stretch.
std::string without(std::string_view page, std::vector<Hidden> kinds) {
    const std::string lower = utils::ToLower(page);
    std::string text;
    for (std::size_t at = 0; at < page.size();) {
        std::size_t end = nowhere;
        for (Hidden& kind : kinds) end = end == nowhere ? kind.EndFrom(lower, at) : end;
        text += end == nowhere ? page[at] : ' ';
        at = end == nowhere ? at + 1 : end;
    }
    return text;
}

std::string titleOf(std::string_view page) {
    const std::string lower = utils::ToLower(page);
    const std::size_t tagEnd = lower.find('>', lower.find("<title"));
    const std::size_t closing = lower.find("</title>", tagEnd);
    return closing == nowhere ? "" : oneLine(page.substr(tagEnd + 1, closing - tagEnd - 1));
}

std::string visibleText(std::string_view page) {
    const std::string body = without(page, {{"<head", "</head>"},
                                            {"<title", "</title>"},
                                            {"<script", "</script>"},
                                            {"<style", "</style>"},
                                            {"<!--", "-->"}});
    const std::string text = oneLine(without(body, {{"<", ">"}}));
    const std::string title = titleOf(page);
    return title + (title.empty() || text.empty() ? "" : ": ") + text;
}

}  // namespace

std::string PageText(std::string_view body) {
    const std::string text =
        utils::Trim(body).starts_with('<') ? visibleText(body) : oneLine(utils::Cut(body, "\n").Before);
    return text.size() <= maxTextBytes ? text : utils::ValidUtf8(text.substr(0, maxTextBytes)) + "…";
}

}  // namespace morva::hmi::nettest
