#include "Core/Diagnostics/DiagnosticRunID.hpp"

#include "Platform/Core/Bytes.hpp"
#include "Platform/Crypto/Crypto.hpp"
#include "Platform/Text/Text.hpp"

namespace quandrel {

namespace {

std::optional<std::string> trimmedPresent(const std::optional<std::string>& value) {
    if (!value) {
        return std::nullopt;
    }
    std::string trimmed = platform::trimWhitespaceAndNewlines(*value);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return trimmed;
}

} // namespace

std::optional<std::string> DiagnosticRunID::make(const std::optional<std::string>& requestID,
                                                 const std::optional<std::string>& sessionID,
                                                 const std::optional<std::string>& connectionInstanceID) {
    const auto request = trimmedPresent(requestID);
    if (!request) {
        return std::nullopt;
    }
    const auto session = trimmedPresent(sessionID);
    if (!session) {
        return std::nullopt;
    }
    const auto connection = trimmedPresent(connectionInstanceID);
    if (!connection) {
        return std::nullopt;
    }
    const std::string input =
        std::string(versionLine) + "\n" + *request + "\n" + *session + "\n" + *connection;
    // Every row of a workspace asks for the same one: the last is kept per thread.
    thread_local std::string lastInput;
    thread_local std::string lastID;
    if (input != lastInput) { // never empty: it starts with the version line
        const Bytes digest = platform::sha256(bytesOf(input));
        lastID = std::string(prefix) + hexEncodeLower(ByteView(digest).first(16));
        lastInput = input;
    }
    return lastID;
}

bool DiagnosticRunID::isValid(std::string_view text) {
    if (text.size() != prefix.size() + 32 || text.substr(0, prefix.size()) != prefix) {
        return false;
    }
    for (char c : text.substr(prefix.size())) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

} // namespace quandrel
