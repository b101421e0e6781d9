#include "App/Bridge/HomeViewBridge.hpp"
#include "App/Bridge/BridgeText.hpp"

#include <QVariantList>

namespace quandrel {

namespace {

using bridge_text::q;

} // namespace

QVariantMap HomeViewBridge::screenStatusMap(const std::string& title, const std::string& detail,
                                                      const std::optional<HostScreenPresentation::LivenessLabel>& liveness) {
    QVariant label;
    if (liveness) {
        label = QVariantMap{{"text", q(liveness->text)}, {"stalled", liveness->stalled}};
    }
    return {{"title", q(title)}, {"detail", q(detail)}, {"liveness", label}};
}

QVariantMap HomeViewBridge::infoStripMap(const HomeView::InfoStrip& strip) {
    QVariantList facts;
    for (const auto& fact : strip.facts) {
        facts.push_back(
            QVariantMap{{"title", q(fact.title)}, {"value", q(fact.value)}, {"emphasised", fact.emphasised}});
    }
    return {
        {"peerName", q(strip.peerName)},
        {"peerPlatform", q(strip.peerPlatform)},
        {"trustedTitle", q(strip.trustedTitle)},
        {"capabilitySummary", q(strip.capabilitySummary)},
        {"exposure", q(std::string(toString(strip.exposure)))},
        {"facts", facts},
        {"endTitle", strip.endTitle ? QVariant(q(*strip.endTitle)) : QVariant()},
        {"accessibilityIdentifier", q(strip.accessibilityIdentifier)},
    };
}

QVariantMap HomeViewBridge::dockMap(const HomeView::Dock& dock) {
    QVariantList tabs;
    for (const auto& tab : dock.tabs) {
        tabs.push_back(QVariantMap{{"icon", q(tab.icon)},
                                   {"title", q(tab.title)},
                                   {"identifier", q(tab.identifier)},
                                   {"surface", q(std::string(toString(tab.surface)))},
                                   {"attention", tab.attention},
                                   {"selected", tab.selected},
                                   {"pulses", tab.pulses}});
    }
    return {{"tabs", tabs}, {"accessibilityIdentifier", q(dock.accessibilityIdentifier)}};
}

void HomeViewBridge::setUpScreenStatus() {
    // The liveness line changes about once a second while a share runs, apart from
    // the model's other properties: the host page's listener redraws only when the
    // line or the page shows something else (shareLivenessChanged).
}

void HomeViewBridge::readScreenStatus(const HomeView::Inputs& current) {
    const auto in = workspaceInputs();
    const auto liveness =
        HostScreenPresentation::livenessLabel(model_->shareLivenessModel().decision(), in.screenSnapshot);
    auto status =
        screenStatusMap(HomeView::screenStatusTitle(in),
                        HomeView::screenStatusDetail(in, current.canStartHostScreen), liveness);
    builtLiveness_ = liveness;
    status["showsLiveness"] = ScreenStatusText::showsLivenessLine(liveness, in.screenSnapshot);
    workspace_["screenStatus"] = status;
    if (in.workspaceSnapshot) {
        workspace_["strip"] = infoStripMap(view_.workspaceInfoStrip(*in.workspaceSnapshot, in));
        builtDock_ = view_.workspaceDock(in);
        workspace_["dock"] = dockMap(builtDock_);
    } else {
        builtDock_ = {};
        workspace_.remove("strip");
        workspace_.remove("dock");
    }
}

void HomeViewBridge::selectDockTab(const QString& surface) {
    const auto parsed = parseWorkspaceSurface(surface.toStdString());
    if (!parsed) {
        return;
    }
    for (const auto& tab : builtDock_.tabs) {
        if (tab.surface == *parsed) {
            if (view_.performDockTab(*parsed, workspaceInputs())) {
                scheduleChanged();
            }
            return;
        }
    }
}

void HomeViewBridge::pressEndConnection() {
    if (const auto& workspace = model_->workspaceSnapshot()) {
        view_.pressEndConnection(*workspace);
        scheduleChanged();
    }
}

} // namespace quandrel
