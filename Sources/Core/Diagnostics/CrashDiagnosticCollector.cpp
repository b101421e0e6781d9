#include "Core/Diagnostics/CrashDiagnosticCollector.hpp"

#include "Platform/Core/Bytes.hpp"
#include "Platform/Crypto/Crypto.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Text/Text.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Platform/Uuid/Uuid.hpp"

#include <cmath>
#include <stdexcept>
#include <unicode/utf8.h>
#include <utility>

namespace quandrel {

namespace fs = std::filesystem;
using platform::Json;

namespace {

// Every scalar outside letters, digits and "._:-" becomes "_"; at most 64 characters.
std::string label(std::string_view text) {
    const std::string valid = platform::repairedUtf8(text);
    const auto* s = reinterpret_cast<const std::uint8_t*>(valid.data());
    const auto length = static_cast<std::int32_t>(valid.size());
    std::string out;
    std::int32_t i = 0;
    while (i < length && out.size() < 64) {
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        const bool kept = c >= 0 && c <= 127 &&
                          ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '_' || c == ':' || c == '-');
        out += kept ? static_cast<char>(c) : '_';
    }
    return out;
}

// A whole number from 0 that fits 64 unsigned bits, as decimal text.
std::optional<std::string> unsignedOffset(const Json& value) {
    if (value.is_number_unsigned()) {
        return platform::decimal(value.get<std::uint64_t>());
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (std::isfinite(d) && d >= 0 && d == std::trunc(d) && d < 18446744073709551616.0) {
            return platform::decimal(static_cast<std::uint64_t>(d));
        }
    }
    return std::nullopt; // negative integers, texts, anything else
}

std::vector<const Json*> objectArray(const Json& object, const char* key, bool& wellFormed) {
    std::vector<const Json*> out;
    wellFormed = false;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array()) {
        return out;
    }
    for (const auto& element : *it) {
        if (!element.is_object()) {
            return {};
        }
        out.push_back(&element);
    }
    wellFormed = true;
    return out;
}

} // namespace

CrashDiagnosticCollector::CrashDiagnosticCollector(std::string surface)
    : CrashDiagnosticCollector(std::move(surface), defaultCrashLogURL()) {}

CrashDiagnosticCollector::CrashDiagnosticCollector(std::string surface, fs::path crashLogURL)
    : logger_(std::move(crashLogURL), crashLogMaxBytes, crashLogRetainedFiles), surface_(std::move(surface)) {
    // A torn last line (a crash in the middle of an append) must not make the whole
    // file forget its reports: lines that do not decode are skipped one by one.
    for (const auto& url : logger_.existingLogURLs()) {
        Bytes raw;
        try {
            if (!platform::fileExists(url)) {
                continue;
            }
            raw = platform::readFile(url);
        } catch (const platform::FileError&) {
            continue;
        }
        const std::string text =
            platform::repairedUtf8(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) {
                end = text.size();
            }
            const std::string_view line(text.data() + start, end - start);
            start = end + 1;
            if (platform::trimWhitespaceAndNewlines(line).empty()) {
                continue;
            }
            try {
                const DiagnosticLogEvent row = DiagnosticLogEvent::fromLine(line);
                if (row.eventName != "crash.stack_summary") {
                    continue;
                }
                if (const auto code = row.details.find("diagnostic_report_code"); code != row.details.end()) {
                    seen_.insert(code->second);
                }
            } catch (const std::exception&) {
                // skipped
            }
        }
    }
}

fs::path CrashDiagnosticCollector::defaultCrashLogURL() {
    return DiagnosticEventLogger::defaultAppleLogURL().parent_path() / std::string(crashLogFileName);
}

std::vector<fs::path> CrashDiagnosticCollector::existingLogURLs() {
    return DiagnosticEventLogger(defaultCrashLogURL(), crashLogMaxBytes, crashLogRetainedFiles)
        .existingLogURLs();
}

void CrashDiagnosticCollector::start() {
    if (started_) {
        return;
    }
    auto self = weak_from_this().lock();
    if (!self) {
        throw std::logic_error("CrashDiagnosticCollector must be owned by a std::shared_ptr to start");
    }
    started_ = true;
    platform::DiagnosticManager::shared().addSubscriber(self);
}

std::set<std::string> CrashDiagnosticCollector::seenCodes() const {
    std::lock_guard lock(lock_);
    return seen_;
}

void CrashDiagnosticCollector::didReceive(const std::vector<platform::DiagnosticPayload>& payloads) {
    std::lock_guard lock(lock_);
    int budget = maximumDiagnosticsPerDelivery;
    for (auto payload = payloads.rbegin(); payload != payloads.rend() && budget > 0; ++payload) {
        if (payload->crashDiagnostics) {
            for (const auto& crash : *payload->crashDiagnostics) {
                if (budget == 0) {
                    break;
                }
                capture(&crash, nullptr, *payload);
                --budget;
            }
        }
        if (payload->hangDiagnostics) {
            for (const auto& hang : *payload->hangDiagnostics) {
                if (budget == 0) {
                    break;
                }
                capture(nullptr, &hang, *payload);
                --budget;
            }
        }
    }
}

bool CrashDiagnosticCollector::write(std::string_view eventName,
                                          const DiagnosticDetails& details) const {
    try {
        logger_.recordApple(surface_, "app", eventName, "WARN", "none", "none", rowMessage, details,
                            std::chrono::system_clock::now());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void CrashDiagnosticCollector::capture(const platform::CrashDiagnostic* crash,
                                            const platform::HangDiagnostic* hang,
                                            const platform::DiagnosticPayload& payload) {
    const bool isCrash = crash != nullptr;
    const std::string& applicationVersion = isCrash ? crash->applicationVersion : hang->applicationVersion;
    const platform::DiagnosticMetaData& meta = isCrash ? crash->metaData : hang->metaData;
    const std::string& json =
        isCrash ? crash->callStackTree.jsonRepresentation : hang->callStackTree.jsonRepresentation;
    const std::string kind = isCrash ? "crash" : "hang";

    const std::string start = DiagnosticEventLogger::formatUTC(payload.timeStampBegin);
    const std::string end = DiagnosticEventLogger::formatUTC(payload.timeStampEnd);

    platform::Sha256Hasher hasher;
    hasher.update(bytesOf(kind + "\n" + applicationVersion + "\n" + meta.applicationBuildVersion + "\n" +
                          start + "\n" + end));
    hasher.update(bytesOf(json));
    const Bytes hash = hasher.finalize();
    const std::string code = "crash-" + hexEncodeLower(ByteView(hash).first(16));
    if (seen_.count(code) != 0) {
        return;
    }

    const FrameExtraction extracted = frames(json);
    const DiagnosticDetails base{
        {"diagnostic_report_code", code}, {"diagnostic_source", "metrickit"}, {"diagnostic_kind", kind}};
    auto withBase = [&](DiagnosticDetails own) {
        for (const auto& [key, value] : base) {
            own.emplace(key, value); // the row's own value wins
        }
        return own;
    };

    DiagnosticDetails received{{"app_build", label(meta.applicationBuildVersion)},
                               {"report_window_start_utc", start},
                               {"report_window_end_utc", end}};
    if (isCrash) {
        received["exception_type_code"] =
            crash->exceptionType ? platform::decimal(*crash->exceptionType) : "unknown";
        received["signal_code"] = crash->signal ? platform::decimal(*crash->signal) : "unknown";
    }
    if (!write("crash.system_diagnostic_received", withBase(std::move(received)))) {
        return;
    }
    write("crash.report_environment", withBase({{"app_version", label(applicationVersion)},
                                                {"app_build", label(meta.applicationBuildVersion)},
                                                {"os_version", label(meta.osVersion)},
                                                {"process_architecture", label(meta.platformArchitecture)},
                                                {"device_model", label(meta.deviceType)}}));
    const std::string stackKind = isCrash ? "system_crash" : "system_hang";
    std::size_t written = 0;
    for (std::size_t index = 0; index < extracted.values.size(); ++index) {
        DiagnosticDetails own = extracted.values[index];
        own["stack_frame_index"] = std::to_string(index);
        own["stack_kind"] = stackKind;
        if (write("crash.stack_frame", withBase(std::move(own)))) {
            ++written;
        }
    }
    const bool truncated = extracted.truncated || written < extracted.values.size();
    if (write("crash.stack_summary", withBase({{"stack_frame_count", std::to_string(written)},
                                               {"stack_truncated_status", truncated ? "true" : "false"},
                                               {"stack_kind", stackKind}}))) {
        seen_.insert(code);
    }
}

CrashDiagnosticCollector::FrameExtraction
CrashDiagnosticCollector::frames(std::string_view callStackJSON) {
    if (callStackJSON.size() > maximumCallStackBytes) {
        return {{}, true};
    }
    const Json root = Json::parse(callStackJSON.begin(), callStackJSON.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        return {{}, true};
    }
    bool wellFormed = false;
    const std::vector<const Json*> stacks = objectArray(root, "callStacks", wellFormed);
    if (!wellFormed) {
        return {{}, true};
    }
    if (stacks.empty()) {
        return {{}, false};
    }
    // Attributed call stacks first, each group in delivered order.
    std::vector<std::pair<std::size_t, const Json*>> ordered;
    for (std::size_t i = 0; i < stacks.size(); ++i) {
        ordered.emplace_back(i, stacks[i]);
    }
    auto attributed = [](const Json* stack) {
        const auto it = stack->find("threadAttributed");
        return it != stack->end() && it->is_boolean() && it->get<bool>();
    };
    std::stable_sort(ordered.begin(), ordered.end(), [&](const auto& a, const auto& b) {
        return attributed(a.second) && !attributed(b.second);
    });

    FrameExtraction result;
    int examined = 0;
    for (const auto& [position, stack] : ordered) {
        bool rootsWellFormed = false;
        const std::vector<const Json*> roots = objectArray(*stack, "callStackRootFrames", rootsWellFormed);
        std::vector<const Json*> pending(roots.rbegin(), roots.rend());
        while (!pending.empty()) {
            const Json* node = pending.back();
            pending.pop_back();
            ++examined;
            if (examined > maximumExaminedNodes || result.values.size() >= maximumFrames) {
                result.truncated = true;
                return result;
            }
            const auto uuid = node->find("binaryUUID");
            const auto offset = node->find("offsetIntoBinaryTextSegment");
            if (uuid != node->end() && uuid->is_string() && offset != node->end()) {
                const auto canonical = platform::Uuid::parse(uuid->get<std::string>());
                const auto decimalOffset = unsignedOffset(*offset);
                if (canonical && decimalOffset) {
                    result.values.push_back({{"binary_uuid", canonical->lowercaseString()},
                                             {"binary_offset", *decimalOffset},
                                             {"stack_thread_index", std::to_string(position)}});
                }
            }
            bool childrenWellFormed = false;
            const std::vector<const Json*> children = objectArray(*node, "subFrames", childrenWellFormed);
            pending.insert(pending.end(), children.rbegin(), children.rend());
        }
    }
    return result;
}

} // namespace quandrel
