#pragma once

// Answers with a fixed content, honouring conditional requests and a byte range. A request for several ranges at once
// gets the whole content, as the standard allows.

#include "http/message.h"
#include "utils/file.h"

namespace morva::http {

/// `headers` has the content's type and "ETag". The bytes live as long as the server.
Response ServeContent(const Request& request, Headers headers, std::string_view bytes);

/// The file is read as it is sent. Fails when it cannot be opened.
Result<Response> ServeFile(const Request& request, Headers headers, const Path& path);

/// Has the browser save a zip archive. The name may come from anybody.
Headers ZipAttachment(std::string_view name);

/// By the name's extension.
std::string_view MediaType(std::string_view name);

}  // namespace morva::http
