#pragma once

#include <array>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "http/message.h"
#include "utils/embedded.h"

namespace morva::http {

/// Serves the embedded web interface. A file is hashed and compressed when it is first asked for, and only once.
/// Safe to use from any thread; it may compress, so not from the dispatcher or the socket thread.
class Website {
public:
    /// `unitName` is asked for each manifest, on the calling thread.
    Website(utils::EmbeddedTree files, std::function<std::string()> unitName);

    Response Serve(const Request& request);

private:
    enum class Encoding { Identity, Gzip, Brotli };

    struct Representation {
        std::once_flag Made;
        /// Empty: not worth having, so the file goes out as it is.
        std::string Compressed;
        std::string ETag;
    };

    static Encoding chooseEncoding(const Request& request, std::string_view name);

    Response route(const Request& request);
    Response manifest() const;
    Response file(const Request& request, std::string_view name);
    const Representation& representation(const utils::EmbeddedFile& file, Encoding encoding);
    const utils::EmbeddedFile* find(std::string_view name) const;

    const utils::EmbeddedTree files;
    const std::function<std::string()> unitName;
    std::vector<std::array<Representation, 3>> cache;  // by file, then by encoding
};

/// Changes with any change of the interface; a browser that sees another one than before reloads.
std::string BundleChecksum(utils::EmbeddedTree files);

/// The whole answer, head and page, for a browser that finds no place among the clients, whatever it asked for: a page
/// in the browser's language that says the cabinet has too many connections just now and tries again by itself.
std::string RefusalAnswer(utils::EmbeddedTree files);

/// The interface as a zip archive, without its source maps.
Result<std::string> ZipWebsite(utils::EmbeddedTree files);

}  // namespace morva::http
