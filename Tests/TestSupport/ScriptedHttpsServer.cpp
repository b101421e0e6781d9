#include "TestSupport/ScriptedHttpsServer.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <stdexcept>

namespace quandrel::testing {

namespace {

void require(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("test TLS setup failed: ") + what);
    }
}

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct CertDeleter {
    void operator()(X509* cert) const noexcept { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using CertPtr = std::unique_ptr<X509, CertDeleter>;

KeyPtr newKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    require(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

CertPtr newCertificate(EVP_PKEY* subjectKey, const std::string& commonName) {
    CertPtr cert(X509_new());
    require(cert != nullptr, "certificate");
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    require(RAND_bytes(serial, sizeof serial) == 1, "serial");
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86'400);
    X509_set_pubkey(cert.get(), subjectKey);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    return cert;
}

std::string pemOf(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return text;
}

std::string pemOf(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return text;
}

bool writeAllTls(SSL* ssl, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const int n = SSL_write(ssl, bytes.data() + done,
                                static_cast<int>(std::min<std::size_t>(bytes.size() - done, 16'384)));
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

struct TestCertificateAuthority::Keys {
    KeyPtr key;
    CertPtr certificate;
};

TestCertificateAuthority::TestCertificateAuthority(std::string commonName,
                                                   const std::filesystem::path& folder)
    : keys_(std::make_unique<Keys>()) {
    keys_->key = newKey();
    keys_->certificate = newCertificate(keys_->key.get(), commonName);
    X509* cert = keys_->certificate.get();
    X509_set_issuer_name(cert, X509_get_subject_name(cert));
    addExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(cert, cert, NID_subject_key_identifier, "hash");
    require(X509_sign(cert, keys_->key.get(), EVP_sha256()) > 0, "sign authority");
    certificateFile_ = folder / (commonName + ".pem");
    std::ofstream(certificateFile_) << pemOf(cert);
}

TestCertificateAuthority::~TestCertificateAuthority() = default;

std::pair<std::string, std::string>
TestCertificateAuthority::issueServerCertificate(const std::vector<std::string>& dnsNames) const {
    KeyPtr key = newKey();
    CertPtr cert = newCertificate(key.get(), dnsNames.empty() ? "localhost" : dnsNames.front());
    X509_set_issuer_name(cert.get(), X509_get_subject_name(keys_->certificate.get()));
    std::string names;
    for (const auto& name : dnsNames) {
        names += (names.empty() ? "DNS:" : ",DNS:") + name;
    }
    addExtension(cert.get(), keys_->certificate.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), keys_->certificate.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(cert.get(), keys_->certificate.get(), NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), keys_->certificate.get(), NID_subject_key_identifier, "hash");
    addExtension(cert.get(), keys_->certificate.get(), NID_authority_key_identifier, "keyid:always");
    addExtension(cert.get(), keys_->certificate.get(), NID_subject_alt_name, names.c_str());
    require(X509_sign(cert.get(), keys_->key.get(), EVP_sha256()) > 0, "sign server");
    return {pemOf(cert.get()), pemOf(key.get())};
}

struct ScriptedHttpsServer::Context {
    SSL_CTX* ctx = nullptr;
    ~Context() { SSL_CTX_free(ctx); }
};

ScriptedHttpsServer::ScriptedHttpsServer(const TestCertificateAuthority& authority,
                                         const std::vector<std::string>& dnsNames)
    : context_(std::make_unique<Context>()) {
    // OpenSSL writes with write(2): a client that hung up must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    const auto [certificatePem, keyPem] = authority.issueServerCertificate(dnsNames);
    context_->ctx = SSL_CTX_new(TLS_server_method());
    require(context_->ctx != nullptr, "context");
    SSL_CTX_set_min_proto_version(context_->ctx, TLS1_2_VERSION);
    BIO* certBio = BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size()));
    X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    BIO_free(certBio);
    BIO* keyBio = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(keyBio);
    require(cert != nullptr && key != nullptr, "read server certificate");
    require(SSL_CTX_use_certificate(context_->ctx, cert) == 1, "use certificate");
    require(SSL_CTX_use_PrivateKey(context_->ctx, key) == 1, "use key");
    X509_free(cert);
    EVP_PKEY_free(key);

    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    require(listener_ >= 0, "socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    require(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
    require(::listen(listener_, 16) == 0, "listen");
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    handler_ = [](const ScriptedHttpRequest&) { return ScriptedHttpResponse::json(500, "{}"); };
    thread_ = std::thread([this] { serve(); });
}

ScriptedHttpsServer::~ScriptedHttpsServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
}

void ScriptedHttpsServer::setHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<ScriptedHttpRequest> ScriptedHttpsServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void ScriptedHttpsServer::serve() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) {
            continue;
        }
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        timeval limit{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        handle(fd);
        ::close(fd);
    }
}

void ScriptedHttpsServer::handle(int fd) {
    SSL* ssl = SSL_new(context_->ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
        ++handshakeFailures_;
        ERR_clear_error();
        SSL_free(ssl);
        return;
    }
    std::string data;
    char buffer[16'384];
    std::size_t headerEnd = std::string::npos;
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) {
            SSL_free(ssl);
            return;
        }
        data.append(buffer, static_cast<std::size_t>(n));
    }
    ScriptedHttpRequest request;
    const std::string head = data.substr(0, headerEnd);
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const auto firstSpace = requestLine.find(' ');
    const auto secondSpace = requestLine.find(' ', firstSpace + 1);
    request.method = requestLine.substr(0, firstSpace);
    request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    std::size_t position = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (position < head.size()) {
        std::size_t end = head.find("\r\n", position);
        if (end == std::string::npos) {
            end = head.size();
        }
        const std::string line = head.substr(position, end - position);
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            request.headerNames.push_back(name);
            request.headers[name] = value;
        }
        position = end + 2;
    }
    std::size_t contentLength = 0;
    if (request.hasHeader("content-length")) {
        contentLength = std::stoul(request.header("content-length"));
    }
    request.body = data.substr(headerEnd + 4);
    while (request.body.size() < contentLength) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        request.body.append(buffer, static_cast<std::size_t>(n));
    }
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        handler = handler_;
    }
    const ScriptedHttpResponse response = handler(request);
    if (response.stall) {
        // Hold the connection until the client gives up or the server stops.
        while (!stopping_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                break;
            }
        }
        SSL_free(ssl);
        return;
    }
    std::string answer =
        "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) {
        answer += name + ": " + value + "\r\n";
    }
    const long long length = response.declaredLength.value_or(static_cast<long long>(response.body.size()));
    if (length >= 0) {
        answer += "Content-Length: " + std::to_string(length) + "\r\n";
    }
    answer += "Connection: close\r\n\r\n";
    answer += response.body;
    if (writeAllTls(ssl, answer)) {
        SSL_shutdown(ssl);
    }
    ERR_clear_error();
    SSL_free(ssl);
}

} // namespace quandrel::testing
