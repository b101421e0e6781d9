#pragma once

// A local HTTPS server for tests: a certificate authority and server certificates
// made at run time with OpenSSL, a listener on 127.0.0.1, and answers given by the
// test one request at a time. Clients reach it by the names in its certificate
// through libcurl's connect-to rule, so name and certificate checks stay real.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quandrel::testing {

// A self-signed authority with a P-256 key, kept in memory; its certificate is
// written to `certificateFile()` for clients to trust.
class TestCertificateAuthority {
public:
    TestCertificateAuthority(std::string commonName, const std::filesystem::path& folder);
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    const std::filesystem::path& certificateFile() const { return certificateFile_; }

    // A server certificate and key (PEM) for the DNS names, signed by this authority.
    std::pair<std::string, std::string>
    issueServerCertificate(const std::vector<std::string>& dnsNames) const;

private:
    struct Keys;
    std::unique_ptr<Keys> keys_;
    std::filesystem::path certificateFile_;
};

struct ScriptedHttpRequest {
    std::string method;
    std::string target;                         // path and query as sent
    std::map<std::string, std::string> headers; // names in lower case
    std::vector<std::string> headerNames;       // lower case, in the order sent
    std::string body;

    std::string header(const std::string& lowerCaseName) const {
        const auto it = headers.find(lowerCaseName);
        return it == headers.end() ? std::string() : it->second;
    }
    bool hasHeader(const std::string& lowerCaseName) const { return headers.count(lowerCaseName) != 0; }
};

struct ScriptedHttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool stall = false; // read the request, then answer nothing until the client leaves
    // The Content-Length sent: the body's size by default; -1 sends none (the body
    // ends when the connection closes).
    std::optional<long long> declaredLength;

    static ScriptedHttpResponse json(int status, std::string body) {
        ScriptedHttpResponse response;
        response.status = status;
        response.headers.emplace_back("Content-Type", "application/json");
        response.body = std::move(body);
        return response;
    }
};

class ScriptedHttpsServer {
public:
    using Handler = std::function<ScriptedHttpResponse(const ScriptedHttpRequest&)>;

    ScriptedHttpsServer(const TestCertificateAuthority& authority, const std::vector<std::string>& dnsNames);
    ~ScriptedHttpsServer();
    ScriptedHttpsServer(const ScriptedHttpsServer&) = delete;
    ScriptedHttpsServer& operator=(const ScriptedHttpsServer&) = delete;

    // Called on the server's thread for every request; the default answers 500.
    void setHandler(Handler handler);

    std::uint16_t port() const { return port_; }
    // The connect-to entry that sends every host and port here.
    std::string connectTo() const { return "::127.0.0.1:" + std::to_string(port_); }
    std::vector<ScriptedHttpRequest> requests() const;
    std::size_t handshakeFailures() const { return handshakeFailures_.load(); }

private:
    void serve();
    void handle(int fd);

    struct Context;
    std::unique_ptr<Context> context_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> handshakeFailures_{0};
    mutable std::mutex mutex_;
    Handler handler_;
    std::vector<ScriptedHttpRequest> requests_;
    std::thread thread_;
};

} // namespace quandrel::testing
