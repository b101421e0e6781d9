#pragma once

// Crash and hang diagnostics of earlier runs, delivered to subscribers. The payload
// shapes are those a diagnostic collector reads: a report window, crashes and hangs
// with their build facts and a call-stack tree as JSON. What produces the payloads
// (the crash reporter that reads last run's report at start) plugs in through
// `DiagnosticManager::deliver`.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quandrel::platform {

struct DiagnosticMetaData {
    std::string applicationBuildVersion;
    std::string osVersion;
    std::string platformArchitecture;
    std::string deviceType;
};

// The call-stack tree's JSON: {"callStacks":[{"threadAttributed":bool,
// "callStackRootFrames":[{"binaryUUID":..., "offsetIntoBinaryTextSegment":...,
// "subFrames":[...]}]}]}.
struct CallStackTree {
    std::string jsonRepresentation;
};

struct HangDiagnostic {
    std::string applicationVersion;
    DiagnosticMetaData metaData;
    CallStackTree callStackTree;
};

struct CrashDiagnostic {
    std::string applicationVersion;
    DiagnosticMetaData metaData;
    CallStackTree callStackTree;
    std::optional<std::int64_t> exceptionType;
    std::optional<std::int64_t> signal;
};

struct DiagnosticPayload {
    std::chrono::system_clock::time_point timeStampBegin;
    std::chrono::system_clock::time_point timeStampEnd;
    std::optional<std::vector<CrashDiagnostic>> crashDiagnostics;
    std::optional<std::vector<HangDiagnostic>> hangDiagnostics;
};

class DiagnosticSubscriber {
public:
    virtual ~DiagnosticSubscriber() = default;
    // Called on the delivering thread.
    virtual void didReceive(const std::vector<DiagnosticPayload>& payloads) = 0;
};

// The process-wide hub of diagnostic deliveries. Subscribers are held weakly.
class DiagnosticManager {
public:
    static DiagnosticManager& shared();

    void addSubscriber(const std::shared_ptr<DiagnosticSubscriber>& subscriber);
    // Hands the payloads to every live subscriber, on the calling thread, outside the
    // manager's lock.
    void deliver(const std::vector<DiagnosticPayload>& payloads);

private:
    std::mutex mutex_;
    std::vector<std::weak_ptr<DiagnosticSubscriber>> subscribers_;
};

} // namespace quandrel::platform
