#pragma once

#include "Platform/Core/Error.hpp"

#include <string>

namespace quandrel::platform {

// The error of a network connection or listener. `code` is a POSIX errno for
// `posix` and `denied` (compare it with the <cerrno> names, never with numbers),
// and a resolver status (getaddrinfo's EAI_* or a DNS-SD daemon's code) for `dns`.
class NetworkError : public Error {
public:
    enum class Case { posix, dns, denied };

    Case kind = Case::posix;
    int code = 0;

    static NetworkError posix(int code);
    static NetworkError dns(int code); // text from gai_strerror
    static NetworkError dns(int code, std::string description);
    // The system refused the operation (EPERM or EACCES): a firewall, a missing
    // privilege or a policy, never a peer.
    static NetworkError denied(int code);
    // EPERM and EACCES become `denied`, every other errno `posix`.
    static NetworkError fromErrno(int code);

    bool isDenied() const { return kind == Case::denied; }

    // Case and code; a `dns` description is not compared.
    bool operator==(const NetworkError& other) const { return kind == other.kind && code == other.code; }

private:
    NetworkError(Case kind, int code, std::string description);
};

// The English text of an errno, whatever the process locale.
std::string errnoDescription(int code);

} // namespace quandrel::platform
