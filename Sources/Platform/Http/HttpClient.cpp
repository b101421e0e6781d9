#include "Platform/Http/HttpClient.hpp"

#include <curl/curl.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace quandrel::platform {

namespace {

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};

struct Transfer {
    const TaskCancellation* cancellation = nullptr;
    std::size_t maximumBytes = 0;
    Bytes body;
    bool tooLarge = false;
    bool cancelled = false;
};

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const std::size_t length = size * count;
    if (transfer.cancellation->isCancelled()) {
        transfer.cancelled = true;
        return 0;
    }
    if (length > transfer.maximumBytes - transfer.body.size()) {
        transfer.tooLarge = true;
        return 0; // curl stops with a write error
    }
    transfer.body.insert(transfer.body.end(), data, data + length);
    return length;
}

int progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(context);
    if (transfer.cancellation->isCancelled()) {
        transfer.cancelled = true;
        return 1;
    }
    return 0;
}

HttpError::Case caseOf(CURLcode code) {
    switch (code) {
    case CURLE_URL_MALFORMAT:
        return HttpError::Case::badURL;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return HttpError::Case::unsupportedURL;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpError::Case::timedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return HttpError::Case::cannotFindHost;
    case CURLE_COULDNT_CONNECT:
        return HttpError::Case::cannotConnectToHost;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return HttpError::Case::networkConnectionLost;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return HttpError::Case::serverCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
        return HttpError::Case::secureConnectionFailed;
    default:
        return HttpError::Case::other;
    }
}

// Whole seconds for the low-speed rule, which counts in seconds only.
long wholeSeconds(double seconds) {
    if (!(seconds >= 1)) {
        return 1;
    }
    if (seconds > 86'400) {
        return 86'400;
    }
    return static_cast<long>(std::ceil(seconds));
}

long milliseconds(double seconds) {
    if (!(seconds > 0.001)) {
        return 1;
    }
    if (seconds > 86'400) {
        return 86'400'000;
    }
    return static_cast<long>(std::ceil(seconds * 1000));
}

void check(CURLcode code, const char* option) {
    if (code != CURLE_OK) {
        throw HttpError::make(HttpError::Case::other, code,
                              std::string(option) + ": " + curl_easy_strerror(code));
    }
}

} // namespace

HttpError::HttpError(Case c, int code, std::string description)
    : Error(std::move(description)), kind(c), curlCode(code) {}

HttpError HttpError::make(Case kind, int curlCode, std::string detail) {
    return HttpError(kind, curlCode, "HTTPS request failed: " + detail);
}

bool HttpError::isTransient() const noexcept {
    switch (kind) {
    case Case::timedOut:
    case Case::cannotFindHost:
    case Case::cannotConnectToHost:
    case Case::networkConnectionLost:
        return true;
    default:
        return false;
    }
}

HttpSession::HttpSession(HttpSessionConfiguration configuration) : configuration_(std::move(configuration)) {
    initialiseCurlOnce();
    // libcurl itself reads neither variable; the curl tool reads both, in this order.
    if (!configuration_.certificateAuthorityFile) {
        for (const char* variable : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
            const char* value = std::getenv(variable);
            if (value != nullptr && value[0] != '\0') {
                configuration_.certificateAuthorityFile = std::filesystem::path(value);
                break;
            }
        }
    }
}

HttpResponse HttpSession::perform(const HttpRequest& request, const TaskCancellation& cancellation) const {
    if (cancellation.isCancelled()) {
        throw CancellationError();
    }
    // The URL goes through curl's own parser first, so a bad one never reaches a socket.
    {
        std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
        if (!parsed) {
            throw HttpError::make(HttpError::Case::other, CURLE_OUT_OF_MEMORY, "out of memory");
        }
        const CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, request.url.c_str(), 0);
        if (rc != CURLUE_OK ||
            request.url.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos) {
            throw HttpError::make(HttpError::Case::badURL, CURLE_URL_MALFORMAT, "bad URL");
        }
        char* scheme = nullptr;
        if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
            throw HttpError::make(HttpError::Case::badURL, CURLE_URL_MALFORMAT, "bad URL");
        }
        const bool https = std::string_view(scheme) == "https";
        curl_free(scheme);
        if (!https) {
            throw HttpError::make(HttpError::Case::unsupportedURL, CURLE_UNSUPPORTED_PROTOCOL,
                                  "not an https URL");
        }
    }

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        throw HttpError::make(HttpError::Case::other, CURLE_FAILED_INIT, "no transfer handle");
    }
    CURL* h = easy.get();
    Transfer transfer;
    transfer.cancellation = &cancellation;
    transfer.maximumBytes = configuration_.maximumResponseBytes;
    const double timeout = configuration_.timeoutOverride.value_or(request.timeout);

    check(curl_easy_setopt(h, CURLOPT_URL, request.url.c_str()), "url");
    check(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https"), "protocols");
    check(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https"), "redirect protocols");
    check(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L), "follow");
    check(curl_easy_setopt(h, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED)), "netrc");
    check(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L), "nosignal");
    check(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L), "verify peer");
    check(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L), "verify host");
    check(curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L), "forbid reuse");
    check(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(timeout)), "connect timeout");
    check(curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L), "low speed limit");
    check(curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, wholeSeconds(timeout)), "low speed time");
    if (configuration_.requestTimeLimit) {
        check(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, milliseconds(*configuration_.requestTimeLimit)),
              "request time limit");
    }
    // A declared length above the bound ends the transfer before the body.
    check(curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                           static_cast<curl_off_t>(configuration_.maximumResponseBytes)),
          "maximum size");
    if (configuration_.certificateAuthorityFile) {
        check(curl_easy_setopt(h, CURLOPT_CAINFO, configuration_.certificateAuthorityFile->c_str()),
              "ca file");
    }
    std::unique_ptr<curl_slist, ListDeleter> connectTo;
    for (const auto& entry : configuration_.connectTo) {
        curl_slist* next = curl_slist_append(connectTo.get(), entry.c_str());
        if (next == nullptr) {
            throw HttpError::make(HttpError::Case::other, CURLE_OUT_OF_MEMORY, "out of memory");
        }
        connectTo.release();
        connectTo.reset(next);
    }
    if (connectTo) {
        check(curl_easy_setopt(h, CURLOPT_CONNECT_TO, connectTo.get()), "connect to");
        check(curl_easy_setopt(h, CURLOPT_PROXY, ""), "proxy");
    }

    std::unique_ptr<curl_slist, ListDeleter> headers;
    auto appendHeader = [&](const std::string& line) {
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        if (next == nullptr) {
            throw HttpError::make(HttpError::Case::other, CURLE_OUT_OF_MEMORY, "out of memory");
        }
        headers.release();
        headers.reset(next);
    };
    for (const auto& header : request.headers) {
        if (header.name.find_first_of(":\r\n") != std::string::npos ||
            header.value.find_first_of("\r\n") != std::string::npos) {
            throw HttpError::make(HttpError::Case::other, 0, "a header that cannot be sent");
        }
        appendHeader(header.name + ": " + header.value);
    }
    appendHeader("Expect:"); // send the body at once, no 100-continue round
    check(curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()), "headers");

    if (request.method == "GET") {
        check(curl_easy_setopt(h, CURLOPT_HTTPGET, 1L), "get");
    } else {
        check(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size())),
              "body size");
        // Never a null pointer: curl would then read the body from standard input.
        static const char empty[1] = {0};
        const void* data = request.body.empty() ? static_cast<const void*>(empty) : request.body.data();
        check(curl_easy_setopt(h, CURLOPT_POSTFIELDS, data), "body");
        if (request.method != "POST") {
            check(curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str()), "method");
        }
    }

    check(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeBody), "write function");
    check(curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer), "write data");
    check(curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progress), "progress function");
    check(curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer), "progress data");
    check(curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L), "progress");

    char message[CURL_ERROR_SIZE] = {};
    check(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, message), "error buffer");

    const CURLcode result = curl_easy_perform(h);
    if (transfer.cancelled || (result != CURLE_OK && cancellation.isCancelled())) {
        throw CancellationError();
    }
    if (transfer.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
        throw HttpError::make(HttpError::Case::responseTooLarge, result, "the answer is too large");
    }
    if (result != CURLE_OK) {
        const std::string detail = message[0] != '\0' ? std::string(message) : curl_easy_strerror(result);
        throw HttpError::make(caseOf(result), result, detail);
    }
    HttpResponse response;
    check(curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.statusCode), "status");
    response.body = std::move(transfer.body);
    return response;
}

} // namespace quandrel::platform
