#pragma once

// HTTPS requests over libcurl, one connection per request: https only, redirects
// never followed (a 3xx is the final answer), no cookies and no .netrc, the server
// always verified. A request fails when it cannot connect or makes no progress for
// its time-out, and when the answer body grows past the session's bound.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Dispatch/TaskCancellation.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quandrel::platform {

class HttpError : public Error {
public:
    enum class Case {
        badURL,                     // not a URL by curl's parser; nothing was sent
        unsupportedURL,             // a URL of another scheme than https
        timedOut,                   // no connection, or no progress, within the time-out
        cannotFindHost,             // the name did not resolve
        cannotConnectToHost,        // the connection was refused or unreachable
        networkConnectionLost,      // the connection broke, or closed without an answer
        serverCertificateUntrusted, // the server's certificate or name did not verify
        secureConnectionFailed,     // any other TLS failure
        responseTooLarge,           // the answer body passed the session's bound
        other,
    };

    Case kind;
    int curlCode = 0; // libcurl's result, 0 where curl was not asked

    static HttpError make(Case kind, int curlCode, std::string detail);

    // A failure of the network that a later attempt may not meet: time-out, lost
    // connection, no connection, name lookup.
    bool isTransient() const noexcept;

    bool operator==(const HttpError& other) const { return kind == other.kind; }
    std::int64_t diagnosticCode() const noexcept override { return curlCode; }

private:
    HttpError(Case kind, int curlCode, std::string description);
};

struct HttpHeader {
    std::string name;
    std::string value;

    bool operator==(const HttpHeader&) const = default;
};

struct HttpRequest {
    std::string method = "GET"; // "GET", "POST", "PUT"
    std::string url;
    std::vector<HttpHeader> headers;
    Bytes body;
    // Seconds allowed to connect, and seconds without a byte moving either way.
    double timeout = 90;
};

struct HttpResponse {
    long statusCode = 0;
    Bytes body;
};

struct HttpSessionConfiguration {
    // Trust anchors (PEM) in place of the system's; verification stays on. Unset, the
    // file CURL_CA_BUNDLE or else SSL_CERT_FILE names, when one is set.
    std::optional<std::filesystem::path> certificateAuthorityFile;
    // libcurl connect-to entries ("HOST:PORT:CONNECT-HOST:CONNECT-PORT"): the URL's
    // host, SNI and certificate name stay what the URL says. Set, no proxy is used.
    std::vector<std::string> connectTo;
    // The largest answer body kept; one byte more fails with responseTooLarge, and so
    // does a declared length above it, before any of the body is read.
    std::size_t maximumResponseBytes = 32'768;
    // Seconds the whole request may take, connection to last byte; none: no limit
    // beyond the request's own time-out.
    std::optional<double> requestTimeLimit;
    // When set, replaces every request's time-out (tests make a stall short).
    std::optional<double> timeoutOverride;
};

// Carries no state between requests; safe to share across threads.
class HttpSession {
public:
    explicit HttpSession(HttpSessionConfiguration configuration = {});

    // Sends the request and reads the whole answer. Throws HttpError, or
    // CancellationError once `cancellation` is set (checked while connecting and
    // for every piece of the body).
    HttpResponse perform(const HttpRequest& request,
                         const TaskCancellation& cancellation = TaskCancellation::never()) const;

    const HttpSessionConfiguration& configuration() const { return configuration_; }

private:
    HttpSessionConfiguration configuration_;
};

} // namespace quandrel::platform
