#include "Workspace/Support/WorkspaceSessionHistory.hpp"

#include "Platform/Files/Files.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/SystemLog/SystemLog.hpp"
#include "Platform/Text/Characters.hpp"

#include <algorithm>
#include <chrono>

namespace quandrel {

namespace fs = std::filesystem;
using platform::Json;
using platform::SystemTime;

namespace {

using Record = WorkspaceSessionHistory::Record;

Json recordToJson(const Record& record) {
    Json object = Json::object();
    object["request_id"] = record.requestID;
    object["host_device_id"] = record.hostDeviceID;
    object["client_device_id"] = record.clientDeviceID;
    object["session_id"] = record.sessionID;
    object["connection_instance_id"] = record.connectionInstanceID;
    object["started_at_utc"] = platform::formatInternetDateTimeSeconds(record.startedAtUTC);
    return object;
}

Record recordFromJson(const Json& object) {
    const platform::JsonObjectReader reader(object);
    Record record;
    record.requestID = reader.requiredString("request_id");
    record.hostDeviceID = reader.requiredString("host_device_id");
    record.clientDeviceID = reader.requiredString("client_device_id");
    record.sessionID = reader.requiredString("session_id");
    record.connectionInstanceID = reader.requiredString("connection_instance_id");
    const auto started = platform::parseInternetDateTimeEitherForm(reader.requiredString("started_at_utc"));
    if (!started) {
        throw platform::JsonReadError::typeMismatch("started_at_utc", "date-time");
    }
    record.startedAtUTC = *started;
    return record;
}

bool sameRun(const Record& a, const Record& b) {
    return platform::canonicallyEquivalent(a.sessionID, b.sessionID) &&
           platform::canonicallyEquivalent(a.connectionInstanceID, b.connectionInstanceID);
}

} // namespace

std::shared_ptr<WorkspaceSessionHistory> WorkspaceSessionHistory::persistent() {
    static const auto shared = std::make_shared<WorkspaceSessionHistory>(persistentFileURL());
    return shared;
}

fs::path WorkspaceSessionHistory::persistentFileURL() {
    fs::path base;
    if (auto data = platform::userDataDirectory()) {
        base = *data;
    } else {
        std::error_code ignored;
        base = fs::temp_directory_path(ignored);
    }
    return base / "Quandrel" / "Support" / std::string(fileName);
}

WorkspaceSessionHistory::WorkspaceSessionHistory(std::optional<fs::path> fileURL)
    : fileURL_(std::move(fileURL)) {}

std::vector<Record> WorkspaceSessionHistory::load() const {
    if (!fileURL_) {
        return memorySessions_;
    }
    try {
        const Bytes bytes = platform::readFile(*fileURL_);
        const Json document = platform::parseJsonObject(stringOf(bytes));
        const platform::JsonObjectReader reader(document);
        const std::string documentSchema = reader.requiredString("schema");
        std::vector<Record> records;
        for (const auto& session : reader.requiredArray("sessions")) {
            records.push_back(recordFromJson(session));
        }
        if (documentSchema != schema) {
            return {};
        }
        return records;
    } catch (const std::exception&) {
        return {}; // missing, unreadable or not this document: an empty history
    }
}

std::vector<Record> WorkspaceSessionHistory::loadPruned(SystemTime now) const {
    std::vector<Record> records = load();
    const auto maximum =
        std::chrono::duration_cast<SystemTime::duration>(std::chrono::duration<double>(maximumAge));
    std::erase_if(records, [&](const Record& record) { return now - record.startedAtUTC > maximum; });
    if (records.size() > maximumRecords) {
        records.erase(records.begin(), records.end() - static_cast<std::ptrdiff_t>(maximumRecords));
    }
    return records;
}

void WorkspaceSessionHistory::write(const std::vector<Record>& records) {
    if (!fileURL_) {
        memorySessions_ = records;
        return;
    }
    Json sessions = Json::array();
    for (const auto& record : records) {
        sessions.push_back(recordToJson(record));
    }
    Json document = Json::object();
    document["schema"] = std::string(schema);
    document["sessions"] = std::move(sessions);
    const std::string text = platform::writeJson(document, platform::JsonWriteOptions::manifest());
    platform::createDirectories(fileURL_->parent_path());
    platform::writeFileAtomically(*fileURL_, bytesOf(text));
}

void WorkspaceSessionHistory::record(const Record& record, SystemTime now) {
    std::lock_guard guard(lock_);
    std::vector<Record> records = loadPruned(now);
    if (std::any_of(records.begin(), records.end(),
                    [&](const Record& kept) { return sameRun(kept, record); })) {
        return;
    }
    records.push_back(record);
    if (records.size() > maximumRecords) {
        records.erase(records.begin(), records.end() - static_cast<std::ptrdiff_t>(maximumRecords));
    }
    try {
        write(records);
    } catch (const std::exception& error) {
        // The run is lost from the history, which a later support report may need.
        platform::SystemLog("com.vornik.quandrel.apple", "session-history")
            .error(std::string("session history not written: ") + error.what());
    }
}

bool WorkspaceSessionHistory::contains(const SupportReportContributionDeferral& deferral,
                                          SystemTime now) const {
    std::lock_guard guard(lock_);
    const std::vector<Record> records = loadPruned(now);
    return std::any_of(records.begin(), records.end(), [&](const Record& record) {
        return platform::canonicallyEquivalent(record.requestID, deferral.requestID) &&
               platform::canonicallyEquivalent(record.hostDeviceID, deferral.hostDeviceID) &&
               platform::canonicallyEquivalent(record.clientDeviceID, deferral.clientDeviceID) &&
               platform::canonicallyEquivalent(record.sessionID, deferral.sessionID) &&
               platform::canonicallyEquivalent(record.connectionInstanceID, deferral.connectionInstanceID);
    });
}

std::vector<Record> WorkspaceSessionHistory::records(SystemTime now) const {
    std::lock_guard guard(lock_);
    return loadPruned(now);
}

} // namespace quandrel
