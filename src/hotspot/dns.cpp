#include "hotspot/dns.h"

#include <algorithm>

#include "platform/hosts.h"
#include "utils/text.h"

namespace morva::hotspot {
namespace {

using utils::AppendBigEndian;
using utils::ReadBigEndian;

// RFC 1035, section 4.1.
constexpr std::size_t headerBytes = 12;
constexpr std::size_t maxLabelBytes = 63;
constexpr std::size_t maxNameLength = 255;
constexpr std::uint8_t responseFlag = 0x80;
constexpr std::uint8_t opcodeBits = 0x78;
constexpr std::uint8_t authoritativeFlag = 0x04;
constexpr std::uint8_t recursionDesiredFlag = 0x01;
constexpr std::uint32_t typeAClassIn = 0x0001'0001;
constexpr std::uint16_t pointerToQuestion = 0xc000 | headerBytes;

enum class Code : std::uint8_t { NoError = 0, FormatError = 1, NotImplemented = 4, Refused = 5 };

struct Question {
    /// In lower case, with a dot at both ends.
    std::string Name = ".";
    std::uint32_t TypeAndClass = 0;
    utils::ByteView Bytes;
};

std::optional<Question> parseQuestion(utils::ByteView body) {
    Question question;
    std::size_t at = 0;
    std::size_t written = 0;  // characters of the name in its dotted form
    while (at < body.size() && body[at] != 0) {
        const std::size_t length = body[at++];
        if (length > maxLabelBytes || length > body.size() - at || written + length + 1 > maxNameLength)
            return std::nullopt;
        question.Name += utils::ToLower(utils::BytesToString(body.subspan(at, length))) + '.';
        written += (written > 0) + length;
        at += length;
    }
    const std::size_t end = at + 1 + sizeof question.TypeAndClass;
    if (end > body.size()) return std::nullopt;
    question.TypeAndClass = ReadBigEndian<std::uint32_t>(body, at + 1);
    question.Bytes = body.first(end);
    return question;
}

bool isAppleProbe(const std::string& name) {
    return std::ranges::any_of(platform::hosts::AppleProbeDomains, [&](std::string_view domain) {
        return utils::Contains(name, fmt::format(".{}.", domain));
    });
}

utils::Bytes reply(utils::ByteView query, Code code, utils::ByteView question = {}, bool answered = false) {
    const std::uint8_t flags = (query[2] & (opcodeBits | recursionDesiredFlag)) | responseFlag | authoritativeFlag;
    utils::Bytes message{query[0], query[1], flags, static_cast<std::uint8_t>(code)};
    for (const bool count : {!question.empty(), answered, false, false}) AppendBigEndian<std::uint16_t>(message, count);
    std::ranges::copy(question, std::back_inserter(message));
    return message;
}

}  // namespace

std::optional<utils::Bytes> DnsReply(utils::ByteView query, const platform::IpAddress& panel) {
    if (query.size() < headerBytes || query[2] & responseFlag) return std::nullopt;
    if (query[2] & opcodeBits) return reply(query, Code::NotImplemented);
    const auto question = parseQuestion(query.subspan(headerBytes));
    if (ReadBigEndian<std::uint16_t>(query, 4) != 1 || !question) return reply(query, Code::FormatError);
    if (isAppleProbe(question->Name)) return reply(query, Code::Refused, question->Bytes);
    if (question->TypeAndClass != typeAClassIn) return reply(query, Code::NoError, question->Bytes);

    utils::Bytes message = reply(query, Code::NoError, question->Bytes, true);
    AppendBigEndian(message, pointerToQuestion);
    AppendBigEndian(message, typeAClassIn);
    AppendBigEndian<std::uint32_t>(message, 0);  // no time to live: the phone must not take the lie to another network
    AppendBigEndian<std::uint16_t>(message, panel.Bytes().size());
    std::ranges::copy(panel.Bytes(), std::back_inserter(message));
    return message;
}

}  // namespace morva::hotspot
