#include "Platform/Network/NetworkError.hpp"

#include <cerrno>
#include <cstring>
#include <netdb.h>

namespace quandrel::platform {

std::string errnoDescription(int code) {
    // strerrordesc_np ignores the locale that an interface toolkit may have set.
    if (const char* text = strerrordesc_np(code)) {
        return text;
    }
    return "Unknown error " + std::to_string(code);
}

NetworkError::NetworkError(Case kind, int code, std::string description)
    : Error(std::move(description)), kind(kind), code(code) {}

NetworkError NetworkError::posix(int code) {
    return NetworkError(Case::posix, code, errnoDescription(code));
}

NetworkError NetworkError::dns(int code) {
    return NetworkError(Case::dns, code, gai_strerror(code));
}

NetworkError NetworkError::dns(int code, std::string description) {
    return NetworkError(Case::dns, code, std::move(description));
}

NetworkError NetworkError::denied(int code) {
    return NetworkError(Case::denied, code, errnoDescription(code));
}

NetworkError NetworkError::fromErrno(int code) {
    return (code == EPERM || code == EACCES) ? denied(code) : posix(code);
}

} // namespace quandrel::platform
