// The requesting side of a workspace, and the workspace operations the views
// reach the service through.

#include "App/Model/AppModel.hpp"

#include "Platform/Text/Collation.hpp"
#include "Platform/Text/DisplayText.hpp"
#include "App/Presentation/Home/RequestOutcomeText.hpp"
#include "App/Text/Strings.hpp"

#include <algorithm>

namespace quandrel {

namespace {

constexpr double browseTimeout = 5.0;
constexpr double resolveTimeoutPerRoute = 2.0;
constexpr std::string_view dnsSdPrefix = "bonjour:";

// What a browse on the global pool hands back: a result or the error it threw.
struct BrowseOutcome {
    std::optional<LanDiscoveryResult> result;
    std::exception_ptr error;
};

BrowseOutcome runBrowse(
    const std::function<LanDiscoveryResult(double, const std::optional<std::string>&)>& discover,
    const std::optional<std::string>& excluding) {
    try {
        return {discover(browseTimeout, excluding), nullptr};
    } catch (...) {
        return {std::nullopt, std::current_exception()};
    }
}

// The error as the row attaches it, and whether it is the local-network refusal.
template <class Body> void withError(const std::exception_ptr& error, Body body) {
    try {
        std::rethrow_exception(error);
    } catch (const DnsSdWorkspaceDiscoveryError& e) {
        body(&e, e.kind == DnsSdWorkspaceDiscoveryError::Case::localNetworkDenied);
    } catch (const std::exception& e) {
        body(&e, false);
    } catch (...) {
        body(nullptr, false);
    }
}

// Interface names of the services without "none", sorted, duplicates kept.
std::string interfaceList(const std::vector<DnsSdWorkspaceService>& services) {
    std::vector<std::string> names;
    for (const auto& service : services) {
        if (auto name = service.route.interfaceName(); name != "none") {
            names.push_back(std::move(name));
        }
    }
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const auto& name : names) {
        if (!joined.empty()) {
            joined += ",";
        }
        joined += name;
    }
    return joined;
}

DiagnosticDetails browseCounts(const LanDiscoveryResult& result) {
    return {{"bonjour_result_count", std::to_string(result.dnsSdResultCount)},
            {"remote_candidate_count", std::to_string(result.remoteCandidateCount)},
            {"probed_route_count", std::to_string(result.probedRouteCount)},
            {"unreachable_route_count", std::to_string(result.unreachableRouteCount)}};
}

// Refused, unrouted, closed or silent until the deadline: nobody answered, which
// says nothing about who the host is.
bool isNoAnswer(const DnsSdWorkspaceDiscoveryError& error) {
    using Case = DnsSdWorkspaceDiscoveryError::Case;
    return error.kind == Case::connectionFailed || error.kind == Case::timeout;
}

} // namespace

void AppModel::recordDiscoveryRow(std::string_view event, std::string_view result,
                                            std::string_view level, DiagnosticDetails details,
                                            const std::exception* error) {
    if (!workspaceService_) {
        return;
    }
    workspaceService_->diagnostics().record("discovery", event, result, level, "none", "none", details, error,
                                            environment_.now());
}

void AppModel::findNearbyComputers() {
    if (on(isSearching_)) {
        return;
    }
    publish(hasPerformedNearbySearch_, true);
    publish(isSearching_, true);
    stopWatchingNearby();
    publish(busyNearbyIDs_, std::set<std::string>{});
    // Nothing listed before is offered while the fresh browse runs (its results
    // replace the list): a click on it would be dropped, as a request waits for the search.
    publish(nearbyDesktops_, std::vector<NearbyDesktop>{});
    publish(nearbyDnsSdServices_, std::vector<DnsSdWorkspaceService>{});
    nearbyDnsSdRoutesByInstanceID_.clear();
    recordDiscoveryRow("browse_started", "user_requested", "INFO",
                       {{"reason_code", "user_requested"}, {"local_instance_id_present", "true"}}, nullptr);
    std::optional<std::string> excluding;
    if (workspaceService_) {
        excluding = workspaceService_->discoveryInstanceID();
    }
    environment_.dispatchGlobal(
        platform::QualityOfService::userInitiated,
        [weak = weakSelf(), executor = environment_.executor, discover = environment_.discoverWithDiagnostics,
         excluding] {
            if (weak.expired()) {
                return;
            }
            hop(weak, executor, [outcome = runBrowse(discover, excluding), excluding](AppModel& model) {
                if (!outcome.result) {
                    model.stopWatchingNearby();
                    model.publish(model.nearbyDesktops_, std::vector<NearbyDesktop>{});
                    model.publish(model.nearbyDnsSdServices_, std::vector<DnsSdWorkspaceService>{});
                    model.nearbyDnsSdRoutesByInstanceID_.clear();
                    model.publish(model.isSearching_, false);
                    withError(outcome.error, [&](const std::exception* error, bool denied) {
                        model.recordDiscoveryRow(
                            "browse_failed", "retry_available", "ERROR",
                            {{"reason_code", denied ? "local_network_denied" : "bonjour_browse_failed"}},
                            error);
                        model.publish(model.notice_, denied ? Strings::noticeLocalNetworkDenied()
                                                            : Strings::noticeBrowseFailed());
                    });
                    return;
                }
                const auto& result = *outcome.result;
                model.publish(model.nearbyDesktops_, std::vector<NearbyDesktop>{});
                // Every route of a host, in browse order, by its instance.
                std::map<std::string, std::vector<DnsSdWorkspaceService>> routes;
                for (const auto& service : result.services) {
                    routes[service.route.instanceID].push_back(service);
                }
                model.nearbyDnsSdRoutesByInstanceID_ = routes;
                // Each host once, as its latest route; of equal times the first browsed.
                std::vector<DnsSdWorkspaceService> listed;
                for (const auto& [instance, group] : routes) {
                    auto latest = group.begin();
                    for (auto it = group.begin(); it != group.end(); ++it) {
                        if (it->discoveredAt > latest->discoveredAt) {
                            latest = it;
                        }
                    }
                    listed.push_back(*latest);
                }
                const platform::CaseInsensitiveCollator collator;
                std::stable_sort(listed.begin(), listed.end(),
                                 [&](const DnsSdWorkspaceService& a, const DnsSdWorkspaceService& b) {
                                     return collator.less(a.serviceName, b.serviceName);
                                 });
                const auto visible = listed.size();
                model.publish(model.nearbyDnsSdServices_, std::move(listed));
                model.publish(model.isSearching_, false);
                auto details = browseCounts(result);
                details["reason_code"] = "bounded_browse_completed";
                details["reachable_route_count"] = std::to_string(result.services.size());
                details["visible_host_count"] = std::to_string(visible);
                details["reachable_interfaces"] = interfaceList(result.services);
                model.recordDiscoveryRow("browse_completed", "snapshot_replaced", "INFO", std::move(details),
                                         nullptr);
                model.watchNearby(excluding);
            });
        });
}

void AppModel::requestWorkspace(const std::string& deviceID,
                                          std::optional<WorkspaceEntryIntent> journeyHint) {
    checkExecutor();
    if (deviceID.rfind(dnsSdPrefix, 0) == 0) {
        for (const auto& service : nearbyDnsSdServices_) {
            if (std::string(dnsSdPrefix) + service.route.instanceID != deviceID) {
                continue;
            }
            const auto stored = nearbyDnsSdRoutesByInstanceID_.find(service.route.instanceID);
            auto routes = stored != nearbyDnsSdRoutesByInstanceID_.end()
                              ? stored->second
                              : std::vector<DnsSdWorkspaceService>{service};
            resolveAndRequest(std::move(routes), journeyHint);
            return;
        }
    }
    const auto desktop = std::find_if(nearbyDesktops_.begin(), nearbyDesktops_.end(),
                                      [&](const NearbyDesktop& d) { return d.id == deviceID; });
    if (desktop == nearbyDesktops_.end() || !workspaceService_) {
        return;
    }
    // A computer listed from an identity exchange stays listed after the request it
    // served, which took that exchange's connection, and the exchange is valid for
    // seconds only: it is asked again through a fresh exchange on its route.
    if (desktop->dnsSdRoute) {
        resolveAndRequest(
            {DnsSdWorkspaceService{*desktop->dnsSdRoute, desktop->displayName, desktop->lastSeenAt}},
            journeyHint);
        return;
    }
    connectResolved(workspaceService_, NearbyDesktop(*desktop), journeyHint, true);
}

void AppModel::connectResolved(const std::shared_ptr<WorkspaceService>& service,
                                         const NearbyDesktop& desktop,
                                         std::optional<WorkspaceEntryIntent> journeyHint, bool directPath) {
    const auto transition = service->connect(desktop, journeyHint);
    updateWorkspacePresentation(transition.snapshot, environment_.analytics->captureEpoch(), false);
    if (transition.code == WorkspaceTransitionCode::applied) {
        return;
    }
    recordDiscoveryRow("request_not_started", toString(transition.code), "WARNING",
                       {{"reason_code", std::string(toString(transition.code))}}, nullptr);
    // Only a computer asked directly is reported busy; after a resolution any
    // refusal reads as a failed request.
    publish(notice_, directPath && transition.code == WorkspaceTransitionCode::busy
                         ? Strings::noticeWorkspaceBusy()
                         : Strings::noticeWorkspaceRequestFailed());
}

void AppModel::resolveAndRequest(std::vector<DnsSdWorkspaceService> routes,
                                           std::optional<WorkspaceEntryIntent> journeyHint) {
    if (on(isSearching_) || !identity_ || !workspaceService_) {
        return;
    }
    publish(isSearching_, true);
    // The service is held weakly: a result for a service that went meanwhile is dropped.
    environment_.dispatchGlobal(
        platform::QualityOfService::userInitiated,
        [weak = weakSelf(), executor = environment_.executor, resolve = environment_.resolveFirstAvailable,
         now = environment_.now, clientDeviceID = identity_->deviceID, routes = std::move(routes),
         weakService = std::weak_ptr<WorkspaceService>(workspaceService_), journeyHint] {
            if (weak.expired()) {
                return;
            }
            std::optional<NearbyDesktop> desktop;
            std::exception_ptr unreached; // no route answered at all
            std::optional<DnsSdResolvedWorkspaceIdentity> answer;
            try {
                answer.emplace(resolve(routes, clientDeviceID, resolveTimeoutPerRoute));
            } catch (const DnsSdWorkspaceDiscoveryError& error) {
                if (isNoAnswer(error)) {
                    unreached = std::current_exception();
                }
            } catch (...) {
                // an answer, but not with a usable identity
            }
            if (answer) {
                try {
                    desktop = NearbyDesktop::fromResolved(*answer, now());
                } catch (...) {
                    desktop.reset();
                }
            }
            // A host answering with this computer's own identity is this computer.
            if (desktop && desktop->id == clientDeviceID) {
                desktop.reset();
            }
            hop(weak, executor,
                [desktop = std::move(desktop), unreached,
                 instance = routes.empty() ? std::string() : routes.front().route.instanceID,
                 name = routes.empty() ? std::string() : routes.front().serviceName, weakService, journeyHint](AppModel& model) {
                    const auto service = weakService.lock();
                    if (unreached && service && service == model.workspaceService_) {
                        model.presentUnreachedHost(instance, name, unreached);
                        return;
                    }
                    if (!desktop || !service || service != model.workspaceService_) {
                        model.publish(model.isSearching_, false);
                        model.publish(model.notice_, Strings::noticeDeviceConfirmationFailed());
                        return;
                    }
                    model.stopWatchingNearby(); // the list it followed is gone
                    model.publish(model.nearbyDesktops_, std::vector<NearbyDesktop>{*desktop});
                    model.publish(model.nearbyDnsSdServices_, std::vector<DnsSdWorkspaceService>{});
                    model.nearbyDnsSdRoutesByInstanceID_.clear();
                    model.publish(model.isSearching_, false);
                    model.connectResolved(service, *desktop, journeyHint, false);
                });
        });
}

void AppModel::watchNearby(const std::optional<std::string>& excluding) {
    stopWatchingNearby();
    if (!environment_.watchNearby) {
        return;
    }
    const auto generation = nearbyWatchGeneration_;
    nearbyWatch_ = environment_.watchNearby(
        [weak = weakSelf(), executor = environment_.executor, excluding,
         generation](std::vector<DnsSdWorkspaceService> services) {
            hop(weak, executor, [services = std::move(services), excluding, generation](AppModel& model) {
                if (generation == model.nearbyWatchGeneration_ && model.nearbyWatch_) {
                    model.followNearby(services, excluding);
                }
            });
        });
}

void AppModel::stopWatchingNearby() {
    ++nearbyWatchGeneration_;
    nearbyWatch_.reset();
    nearbyWatchSeen_.clear();
}

void AppModel::followNearby(const std::vector<DnsSdWorkspaceService>& services,
                                      const std::optional<std::string>& excluding) {
    std::map<std::string, std::vector<DnsSdWorkspaceService>> reported;
    for (const auto& service : services) {
        if (!excluding || service.route.instanceID != *excluding) {
            reported[service.route.instanceID].push_back(service);
            nearbyWatchSeen_.insert(service.route.instanceID);
        }
    }
    // A first report may not hold every host yet: only a host the watch has seen
    // and then lost has withdrawn its record.
    auto listed = nearbyDnsSdServices_;
    const auto before = listed.size();
    std::erase_if(listed, [&](const DnsSdWorkspaceService& service) {
        const auto& instance = service.route.instanceID;
        return nearbyWatchSeen_.contains(instance) && !reported.contains(instance);
    });
    const bool withdrawn = listed.size() != before;
    bool placed = false;
    for (const auto& entry : reported) {
        const auto& instance = entry.first;
        const auto& group = entry.second;
        const bool known = std::any_of(listed.begin(), listed.end(), [&](const DnsSdWorkspaceService& s) {
            return s.route.instanceID == instance;
        });
        if (known) {
            continue; // its browsed routes, probed, stay
        }
        // A host new to the list (one that started again is a new instance): as its
        // latest route, its routes in report order.
        auto latest = group.begin();
        for (auto it = group.begin(); it != group.end(); ++it) {
            if (it->discoveredAt > latest->discoveredAt) {
                latest = it;
            }
        }
        listed.push_back(*latest);
        nearbyDnsSdRoutesByInstanceID_[instance] = group;
        placed = true;
    }
    if (!withdrawn && !placed) {
        return;
    }
    std::erase_if(nearbyDnsSdRoutesByInstanceID_, [&](const auto& entry) {
        return std::none_of(listed.begin(), listed.end(),
                            [&](const DnsSdWorkspaceService& s) { return s.route.instanceID == entry.first; });
    });
    const platform::CaseInsensitiveCollator collator;
    std::stable_sort(listed.begin(), listed.end(), [&](const DnsSdWorkspaceService& a, const DnsSdWorkspaceService& b) {
        return collator.less(a.serviceName, b.serviceName);
    });
    recordDiscoveryRow("list_followed", withdrawn ? "host_withdrawn" : "host_placed", "INFO",
                       {{"reason_code", withdrawn ? "record_withdrawn" : "record_placed"},
                        {"visible_host_count", std::to_string(listed.size())}},
                       nullptr);
    publish(nearbyDnsSdServices_, std::move(listed));
}

void AppModel::presentUnreachedHost(const std::string& instance, const std::string& name,
                                              const std::exception_ptr& error) {
    publish(isSearching_, false);
    // Nothing answered on any of its routes: the row goes, as it would once its
    // record is withdrawn; a search or "Try again" finds it where it is now.
    auto listed = nearbyDnsSdServices_;
    std::erase_if(listed, [&](const DnsSdWorkspaceService& s) { return s.route.instanceID == instance; });
    publish(nearbyDnsSdServices_, std::move(listed));
    nearbyDnsSdRoutesByInstanceID_.erase(instance);
    withError(error, [&](const std::exception* thrown, bool) {
        recordDiscoveryRow("resolve_failed", "host_unreachable", "WARNING", {{"reason_code", "host_unreachable"}},
                           thrown);
    });
    const auto text = requestOutcomeText(
        WorkspaceOutcome::failed, WorkspaceOutcomeReason{WorkspaceOutcomeCause::hostUnreachable, std::nullopt},
        platform::displayNameInSentence(
            LanDiscoveryBrowser::userFacingServiceName(name, instance,
                                                                 Strings::nearbyWindowsComputerFallback(),
                                                                 Strings::nearbyComputerFallback()),
            Strings::peerFallbackName()));
    if (text) {
        publish(requestOutcome_, RequestOutcomePresentation{text->statusTitle, text->title, text->detail,
                                                            std::string(dnsSdPrefix) + instance});
    }
}

void AppModel::retryRequestOutcome() {
    const auto outcome = on(requestOutcome_);
    clearRequestOutcomeCard();
    if (isSearching_ || !outcome || !outcome->peerDeviceID) {
        publish(requestOutcome_, std::nullopt);
        return;
    }
    publish(requestOutcome_, std::nullopt);
    publish(isSearching_, true);
    // A host that never answered is named by its browsed instance.
    std::optional<std::string> wanted;
    if (outcome->peerDeviceID->rfind(dnsSdPrefix, 0) == 0) {
        wanted = outcome->peerDeviceID->substr(dnsSdPrefix.size());
    } else if (const auto desktop = std::find_if(
                   nearbyDesktops_.begin(), nearbyDesktops_.end(),
                   [&](const NearbyDesktop& d) { return d.id == *outcome->peerDeviceID; });
               desktop != nearbyDesktops_.end()) {
        wanted = desktop->discoveryInstanceID;
    }
    if (!wanted || wanted->empty()) {
        publish(notice_, Strings::noticeOriginalComputerMissing());
        publish(isSearching_, false);
        return;
    }
    std::optional<std::string> excluding;
    if (workspaceService_) {
        excluding = workspaceService_->discoveryInstanceID();
    }
    environment_.dispatchGlobal(
        platform::QualityOfService::userInitiated,
        [weak = weakSelf(), executor = environment_.executor, discover = environment_.discoverWithDiagnostics,
         excluding, instance = *wanted] {
            if (weak.expired()) {
                return;
            }
            hop(weak, executor,
                [outcome = runBrowse(discover, excluding), instance](AppModel& model) {
                    model.publish(model.isSearching_, false);
                    if (!outcome.result) {
                        withError(outcome.error, [&](const std::exception* error, bool denied) {
                            model.recordDiscoveryRow(
                                "retry_failed", "retry_available", "ERROR",
                                {{"reason_code", denied ? "local_network_denied" : "bonjour_retry_failed"}},
                                error);
                            model.publish(model.notice_, denied ? Strings::noticeLocalNetworkDenied()
                                                                : Strings::noticeRetryBrowseFailed());
                        });
                        return;
                    }
                    std::vector<DnsSdWorkspaceService> matching;
                    for (const auto& service : outcome.result->services) {
                        if (service.route.instanceID == instance) {
                            matching.push_back(service);
                        }
                    }
                    const bool found = !matching.empty();
                    auto details = browseCounts(*outcome.result);
                    details["reason_code"] =
                        found ? "selected_instance_reachable" : "selected_instance_not_reachable";
                    details["matching_route_count"] = std::to_string(matching.size());
                    details["matching_interfaces"] = interfaceList(matching);
                    model.recordDiscoveryRow("retry_completed",
                                             found ? "original_host_reachable" : "original_host_missing",
                                             found ? "INFO" : "WARNING", std::move(details), nullptr);
                    if (!found) {
                        model.publish(model.notice_, Strings::noticeOriginalComputerUnavailable());
                        return;
                    }
                    model.nearbyDnsSdRoutesByInstanceID_[instance] = matching;
                    model.resolveAndRequest(std::move(matching), std::nullopt);
                });
        });
}

std::optional<RequestOutcomePresentation>
AppModel::requestOutcomePresentation(WorkspaceOutcome outcome,
                                               const std::optional<WorkspacePeer>& peer,
                                               const std::optional<WorkspaceOutcomeReason>& reason) {
    auto text = requestOutcomeText(
        outcome, reason,
        peer ? platform::displayNameInSentence(peer->displayName(), Strings::peerFallbackName())
             : std::string());
    if (!text) {
        return std::nullopt;
    }
    std::optional<std::string> peerDeviceID;
    if (peer) {
        peerDeviceID = peer->deviceID();
    }
    return RequestOutcomePresentation{std::move(text->statusTitle), std::move(text->title),
                                      std::move(text->detail), std::move(peerDeviceID)};
}

void AppModel::allowIncomingRequest() {
    const auto approval = backgroundPresentation().approval;
    if (approval && approval->kind == BackgroundApprovalKind::workspace) {
        decideBackgroundApproval(*approval, true);
    }
}

void AppModel::denyIncomingRequest() {
    const auto approval = backgroundPresentation().approval;
    if (approval && approval->kind == BackgroundApprovalKind::workspace) {
        decideBackgroundApproval(*approval, false);
    }
}

void AppModel::confirmPairingAsClient() {
    const auto service = on(workspaceService_);
    apply(service ? std::optional(service->confirmPairingAsClient()) : std::nullopt);
}

void AppModel::cancelCurrentRequest() {
    const auto service = on(workspaceService_);
    apply(service ? std::optional(service->cancelCurrentRequest()) : std::nullopt);
}

void AppModel::endWorkspace() {
    const auto service = on(workspaceService_);
    // The presentation update reads the flag: a local end shows no end card.
    localWorkspaceEndInProgress_ = true;
    try {
        apply(service ? std::optional(service->endWorkspace()) : std::nullopt);
    } catch (...) {
        localWorkspaceEndInProgress_ = false;
        throw;
    }
    localWorkspaceEndInProgress_ = false;
}

} // namespace quandrel
