#include "Core/Support/SupportReportProtocol.hpp"

#include "Platform/Dates/Iso8601.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Text/Characters.hpp"
#include "Platform/Text/Text.hpp"
#include "Platform/Text/Unicode.hpp"

#include <algorithm>

namespace quandrel {

using platform::Json;

namespace {

bool hasAtMostCharacters(std::string_view text, std::size_t max) {
    // A character is at least one byte, so short texts need no segmentation.
    return text.size() <= max || platform::characterCount(text) <= max;
}

// A lower-case letter, a number or "_"; `first` asks for a lower-case letter only.
bool isIdentifierPieceCharacter(std::string_view character, bool first) {
    const bool lowerLetter = platform::isLetter(character) && platform::isLowercase(character);
    if (first) {
        return lowerLetter;
    }
    return lowerLetter || platform::isNumber(character) || character == "_";
}

bool isIdentifierPiece(std::string_view piece) {
    const auto characters = platform::splitCharacters(piece);
    if (characters.empty()) {
        return false;
    }
    for (std::size_t i = 0; i < characters.size(); ++i) {
        if (!isIdentifierPieceCharacter(characters[i], i == 0)) {
            return false;
        }
    }
    return true;
}

template <std::size_t N> bool isOneOf(std::string_view value, const std::array<std::string_view, N>& values) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

} // namespace

bool SupportReportContributionValidator::isSupportEventID(std::string_view text) {
    if (text.empty() || !hasAtMostCharacters(text, 64) || !platform::isValidUtf8(text)) {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string_view piece =
            text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (!isIdentifierPiece(piece)) {
            return false;
        }
        if (dot == std::string_view::npos) {
            return true;
        }
        start = dot + 1;
    }
}

bool SupportReportContributionValidator::isLabel(std::string_view text, std::size_t max) {
    if (text.empty() || text.size() > max) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
               c == ':' || c == '-' || c == '_';
    });
}

bool SupportReportContributionValidator::isDetailsKey(std::string_view key) {
    return !key.empty() && hasAtMostCharacters(key, maxEventDetailKeyLength) && platform::isValidUtf8(key) &&
           isIdentifierPiece(key);
}

std::span<const SupportTextRedaction> SupportReportContributionValidator::credentialRedactions() {
    // An authorization header keeps its scheme word apart from the credential, so the
    // key-and-value form alone would mask only the scheme.
    static const platform::Regex schemeCredential(
        R"re((?i)(?<![\w.-])([\w.-]*authorization)\s*[:=]\s*(?:bearer|basic|digest)\s+(?!\[REDACTED\])\S+)re");
    static const platform::Regex bearerCredential(R"re((?i)\b(bearer)\s+(?!\[REDACTED\])\S+)re");
    static const platform::Regex keyword(
        R"re((?i)\b(token|secret|password|api[_ -]?key|authorization)\b\s*[:=]\s*(?!\[REDACTED\])\S+)re");
    // access_token, client_secret, x-api-key, refreshToken, ...
    static const platform::Regex suffixedKey(
        R"re((?i)(?<![\w.-])([\w.-]*(?:token|secret|password|api[_ -]?key|authorization))\s*[:=]\s*(?!\[REDACTED\])\S+)re");
    static const std::array<SupportTextRedaction, 4> redactions{{
        {schemeCredential, "$1=[REDACTED]"},
        {bearerCredential, "$1 [REDACTED]"},
        {keyword, "$1=[REDACTED]"},
        {suffixedKey, "$1=[REDACTED]"},
    }};
    return redactions;
}

namespace {

// Characters beyond ASCII can fold to these forms' ASCII letters (the Kelvin sign to
// "k", "ß" to "ss"), count as digits or as spaces: a text with any of them is always
// searched. Others (punctuation, symbols, U+FFFD) match none of the forms' pieces.
bool testableAsAscii(std::string_view text) {
    return !platform::holdsNonAsciiWordOrSpace(text);
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool equalsLowered(std::string_view text, std::string_view word) {
    return text.size() == word.size() && std::equal(text.begin(), text.end(), word.begin(),
                                                    [](char a, char b) { return lowerAscii(a) == b; });
}

// Where `word` (lower case) next occurs in the text, in any case, from `from` on.
std::size_t findIgnoringCase(std::string_view text, std::string_view word, std::size_t from = 0) {
    for (std::size_t at = from; at + word.size() <= text.size(); ++at) {
        if (equalsLowered(text.substr(at, word.size()), word)) {
            return at;
        }
    }
    return std::string_view::npos;
}

// Every control character counts as a space: more than the patterns' "\s".
bool isSpaceLike(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

} // namespace

bool SupportReportContributionValidator::mayHoldCredential(std::string_view text) {
    if (!testableAsAscii(text)) {
        return true;
    }
    // Every form but the bearer one is a word, spaces, then ":" or "=": found from each
    // separator back.
    for (auto at = text.find_first_of(":="); at != std::string_view::npos;
         at = text.find_first_of(":=", at + 1)) {
        auto end = at;
        while (end > 0 && isSpaceLike(text[end - 1])) {
            --end;
        }
        for (const std::string_view word : {"authorization", "token", "secret", "password", "key"}) {
            if (end >= word.size() && equalsLowered(text.substr(end - word.size(), word.size()), word)) {
                return true;
            }
        }
    }
    constexpr std::string_view bearer = "bearer";
    for (auto at = findIgnoringCase(text, bearer); at != std::string_view::npos;
         at = findIgnoringCase(text, bearer, at + 1)) {
        if (at + bearer.size() < text.size() && isSpaceLike(text[at + bearer.size()])) {
            return true;
        }
    }
    return false;
}

bool SupportReportContributionValidator::mayHoldDottedQuad(std::string_view text) {
    if (!testableAsAscii(text)) {
        return true;
    }
    int digitsThenDot = 0;
    for (std::size_t at = 0; at + 1 < text.size(); ++at) {
        if (text[at] >= '0' && text[at] <= '9' && text[at + 1] == '.') {
            ++digitsThenDot;
        }
    }
    return digitsThenDot >= 3;
}

bool SupportReportContributionValidator::mayHoldDevicePath(std::string_view text) {
    if (!testableAsAscii(text)) {
        return true;
    }
    return findIgnoringCase(text, "/data/") != std::string_view::npos ||
           findIgnoringCase(text, ":\\users\\") != std::string_view::npos;
}

const platform::Regex& SupportReportContributionValidator::dottedQuadPattern() {
    static const platform::Regex pattern(R"re((?<!\d)(?:\d{1,3}\.){3}\d{1,3}(?!\d))re");
    return pattern;
}

const platform::Regex& SupportReportContributionValidator::devicePathPattern() {
    static const platform::Regex pattern(R"re((?i)(/data/(?:user|data)/[^\s"']+|[A-Z]:\\Users\\[^\s"']+))re");
    return pattern;
}

bool SupportReportContributionValidator::safeRecentLogText(std::string_view text) {
    const std::string lower = platform::lowercased(text);
    for (auto phrase : forbiddenPhrases) {
        if (lower.find(phrase) != std::string::npos) {
            return false;
        }
    }
    return !credentialPattern().contains(text) && !dottedQuadPattern().contains(text) &&
           !devicePathPattern().contains(text);
}

const platform::Regex& SupportReportContributionValidator::credentialPattern() {
    return credentialRedactions()[2].pattern;
}

namespace {

// A free text with every credential form masked, cut back to its limit.
std::string redactedText(const std::string& text, std::size_t maxCharacters) {
    if (!SupportReportContributionValidator::mayHoldCredential(text)) {
        return text;
    }
    std::string out = text;
    for (const auto& redaction : SupportReportContributionValidator::credentialRedactions()) {
        out = redaction.pattern.replaceAll(out, redaction.replacement);
    }
    return out == text ? text : platform::prefixCharacters(out, maxCharacters);
}

// A label cannot hold the marker's brackets: one that carries a credential is replaced whole.
std::string redactedLabel(const std::string& label) {
    if (!SupportReportContributionValidator::mayHoldCredential(label)) {
        return label;
    }
    for (const auto& redaction : SupportReportContributionValidator::credentialRedactions()) {
        if (redaction.pattern.contains(label)) {
            return "redacted";
        }
    }
    return label;
}

std::string redactedEventLine(const std::string& line) {
    Json object;
    try {
        object = platform::parseJsonValue(line);
    } catch (const std::exception&) {
        return line;
    }
    if (!object.is_object()) {
        return line;
    }
    bool changed = false;
    const auto replace = [&changed](Json& value, std::string redacted) {
        if (value.get_ref<const std::string&>() != redacted) {
            value = std::move(redacted);
            changed = true;
        }
    };
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().is_string()) {
            if (it.key() == "details" && it.value().is_object()) {
                for (auto& value : it.value()) {
                    if (value.is_string()) {
                        replace(value,
                                redactedText(value.get<std::string>(),
                                             SupportReportContributionValidator::maxEventDetailValueLength));
                    }
                }
            }
            continue;
        }
        const std::string text = it.value().get<std::string>();
        replace(it.value(),
                it.key() == "summary"
                    ? redactedText(text, SupportReportContributionValidator::maxEventLineSummaryLength)
                    : redactedLabel(text));
    }
    // An untouched line keeps the peer's bytes.
    return changed ? platform::writeJson(object, platform::JsonWriteOptions::log()) : line;
}

} // namespace

SupportReportContribution
SupportReportContributionValidator::redactingCredentials(SupportReportContribution c) {
    for (auto& line : c.diagnostics.recentLogs) {
        line = redactedEventLine(line);
    }
    if (c.environment) {
        auto& e = *c.environment;
        for (auto* label : {&e.appVersion, &e.appBuild, &e.platform, &e.osVersion, &e.deviceModel,
                            &e.processArchitecture, &e.peerPlatform}) {
            if (*label) {
                **label = redactedLabel(**label);
            }
        }
    }
    return c;
}

bool SupportReportContributionValidator::validEventDetails(const Json* details) {
    if (details == nullptr) {
        return true;
    }
    if (!details->is_object() || details->size() > maxEventDetailEntries) {
        return false;
    }
    for (auto it = details->begin(); it != details->end(); ++it) {
        if (!isDetailsKey(it.key()) || !it.value().is_string()) {
            return false;
        }
        const auto& value = it.value().get_ref<const std::string&>();
        if (!hasAtMostCharacters(value, maxEventDetailValueLength) || !safeRecentLogText(value)) {
            return false;
        }
    }
    return true;
}

bool SupportReportContributionValidator::validateDiagnosticEventLine(std::string_view line) {
    Json object;
    try {
        object = platform::parseJsonValue(line);
    } catch (const std::exception&) {
        return false;
    }
    if (!object.is_object()) {
        return false;
    }
    const Json* details = nullptr;
    std::size_t canonical = 0;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == "details") {
            details = &it.value();
        } else if (isOneOf(it.key(), canonicalEventLineKeys)) {
            if (!it.value().is_string()) {
                return false;
            }
            ++canonical;
        } else {
            return false;
        }
    }
    if (canonical != canonicalEventLineKeys.size() || !validEventDetails(details)) {
        return false;
    }
    const auto text = [&](const char* key) -> const std::string& {
        return object.at(key).get_ref<const std::string&>();
    };
    if (!platform::parseInternetDateTimeEitherForm(text("timestamp_utc")) ||
        !isOneOf(text("severity"), severities) || !isLabel(text("category"), maxLabelLength) ||
        !isLabel(text("flow"), maxLabelLength) || !isSupportEventID(text("event_id")) ||
        !isLabel(text("product_id"), maxLabelLength) ||
        !hasAtMostCharacters(text("summary"), maxEventLineSummaryLength)) {
        return false;
    }
    for (auto key : canonicalEventLineKeys) {
        if (!safeRecentLogText(object.at(std::string(key)).get_ref<const std::string&>())) {
            return false;
        }
    }
    return true;
}

SupportReportContributionValidator::Error::Error()
    : quandrel::Error(
          "The operation could not be completed. (SupportReportContributionValidator.Error error 0.)") {}

namespace {

using Validator = SupportReportContributionValidator;

[[noreturn]] void refuse() {
    throw Validator::Error::invalidMessage();
}

void require(bool condition) {
    if (!condition) {
        refuse();
    }
}

// A letter or number of any script, or one of `extra`.
bool isLetterNumberOr(std::string_view character, std::string_view extra) {
    return platform::isLetter(character) || platform::isNumber(character) ||
           (character.size() == 1 && extra.find(character.front()) != std::string_view::npos);
}

bool charactersAre(std::string_view text, std::size_t max, std::string_view extra) {
    if (text.empty() || !platform::isValidUtf8(text)) {
        return false;
    }
    const auto characters = platform::splitCharacters(text);
    return characters.size() <= max && std::all_of(characters.begin(), characters.end(), [&](auto character) {
               return isLetterNumberOr(character, extra);
           });
}

} // namespace

bool SupportReportContributionValidator::isIdentifier(std::string_view text) {
    return charactersAre(text, maxIdentifierLength, ".:_-");
}

bool SupportReportContributionValidator::isViewerPhase(std::string_view text) {
    return charactersAre(text, maxLabelLength, "_.-");
}

std::optional<std::chrono::system_clock::time_point>
SupportReportContributionValidator::timestamp(std::string_view text) {
    return platform::parseInternetDateTimeEitherForm(text);
}

bool SupportReportContributionValidator::validRecentLogs(const std::vector<std::string>& lines) {
    if (lines.empty() || lines.size() > maxRecentLogEntries) {
        return false;
    }
    std::size_t total = 0;
    for (const auto& line : lines) {
        // The byte limit comes first, so an oversized line is neither copied nor parsed.
        if (line.size() > maxRecentLogLineBytes || platform::trimWhitespaceAndNewlines(line).empty()) {
            return false;
        }
        total += line.size();
        if (total > maxRecentLogBytes || !validateDiagnosticEventLine(line)) {
            return false;
        }
    }
    return true;
}

bool SupportReportContributionValidator::validEnvironment(const SupportReportContributionEnvironment& e) {
    for (const auto* label : {&e.appVersion, &e.appBuild, &e.platform, &e.osVersion, &e.deviceModel,
                              &e.processArchitecture, &e.peerPlatform}) {
        if (*label && (!isLabel(**label, maxLabelLength) || !safeRecentLogText(**label))) {
            return false;
        }
    }
    if (e.formFactor && !isOneOf(*e.formFactor, formFactors)) {
        return false;
    }
    if (e.localRole && !isOneOf(*e.localRole, localRoles)) {
        return false;
    }
    return !e.capabilityCount ||
           (*e.capabilityCount >= 0 && *e.capabilityCount <= static_cast<std::int64_t>(maxCapabilityCount));
}

bool SupportReportContributionValidator::validDeferral(const SupportReportContributionDeferral& deferral,
                                                       const SupportReportContribution& contribution) {
    if (!isSupportEventID(deferral.reason)) {
        return false;
    }
    for (const auto* identifier : {&deferral.requestID, &deferral.hostDeviceID, &deferral.clientDeviceID,
                                   &deferral.sessionID, &deferral.connectionInstanceID}) {
        if (!isIdentifier(*identifier)) {
            return false;
        }
    }
    if (deferral.hostDeviceID != contribution.hostDeviceID ||
        deferral.clientDeviceID != contribution.clientDeviceID ||
        deferral.sessionID == contribution.sessionID ||
        deferral.connectionInstanceID == contribution.connectionInstanceID) {
        return false;
    }
    const auto incident = timestamp(deferral.incidentAtUTC);
    const auto start = incident ? timestamp(deferral.evidenceWindowStartUTC) : std::nullopt;
    const auto end = start ? timestamp(deferral.evidenceWindowEndUTC) : std::nullopt;
    const auto created = end ? timestamp(contribution.createdAtUTC) : std::nullopt;
    if (!created) {
        return false;
    }
    const auto window = std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(supportDiagnosticWindow));
    return *start < *end && *start <= *incident && *incident <= *end && *end - *start <= window &&
           *incident <= *created;
}

void SupportReportContributionValidator::validate(const SupportReportContributionRequest& request) {
    require(request.type == "support.report.contribution.request");
    require(request.protocolVersion == "0.1");
    require(request.expiresInSeconds >= 1 && request.expiresInSeconds <= maxExpiresInSeconds);
    require(request.operationID == request.reportID);
    for (const auto* identifier :
         {&request.requestID, &request.hostDeviceID, &request.clientDeviceID, &request.sessionID,
          &request.connectionInstanceID, &request.operationID, &request.reportID}) {
        require(isIdentifier(*identifier));
    }
}

void SupportReportContributionValidator::validate(const SupportReportContribution& contribution) {
    const auto& c = contribution;
    require(c.type == "support.report.contribution");
    require(c.protocolVersion == "0.1");
    require(c.operationID == c.reportID);
    for (const auto* identifier : {&c.requestID, &c.hostDeviceID, &c.clientDeviceID, &c.sessionID,
                                   &c.connectionInstanceID, &c.operationID, &c.reportID}) {
        require(isIdentifier(*identifier));
    }
    require(isOneOf(c.sourcePlatform, sourcePlatforms));
    require(isOneOf(c.category, categories));
    require(!platform::trimWhitespaceAndNewlines(c.summary).empty() &&
            hasAtMostCharacters(c.summary, maxSummaryLength));
    require(isOneOf(c.diagnostics.workspaceState, workspaceStates) && c.diagnostics.eventCount >= 1 &&
            c.diagnostics.eventCount <= static_cast<std::int64_t>(maxRecentLogEntries));
    require(static_cast<std::size_t>(c.diagnostics.eventCount) == c.diagnostics.recentLogs.size());
    require(c.privacy == privacyLabel);
    require(validRecentLogs(c.diagnostics.recentLogs));
    require(!c.diagnostics.viewerPhase || isViewerPhase(*c.diagnostics.viewerPhase));
    require(!c.environment || validEnvironment(*c.environment));
    require(!c.deferred || validDeferral(*c.deferred, c));
}

void SupportReportContributionValidator::validate(const SupportIncidentPendingNotice& notice) {
    require(notice.type == "support.incident.pending");
    require(notice.protocolVersion == "0.1");
    for (const auto* identifier : {&notice.requestID, &notice.hostDeviceID, &notice.clientDeviceID,
                                   &notice.sessionID, &notice.connectionInstanceID}) {
        require(isIdentifier(*identifier));
    }
    require(isSupportEventID(notice.reason));
    require(timestamp(notice.incidentAtUTC).has_value());
}

} // namespace quandrel
