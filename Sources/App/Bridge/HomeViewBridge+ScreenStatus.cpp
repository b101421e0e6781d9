#include "QuandrelMacApp/Bridge/MacUnifiedHomeViewBridge.hpp"
#include "QuandrelMacApp/Bridge/MacBridgeText.hpp"

#include <QVariantList>

namespace quandrel {

namespace {

using bridge_text::q;

} // namespace

QVariantMap MacUnifiedHomeViewBridge::screenStatusMap(const std::string& title, const std::string& detail,
                                                      const std::optional<MacHostScreenPresentation::LivenessLabel>& liveness) {
    QVariant label;
    if (liveness) {
        label = QVariantMap{{"text", q(liveness->text)}, {"stalled", liveness->stalled}};
    }
    return {{"title", q(title)}, {"detail", q(detail)}, {"liveness", label}};
}

QVariantMap MacUnifiedHomeViewBridge::infoStripMap(const MacUnifiedHomeView::InfoStrip& strip) {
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

QVariantMap MacUnifiedHomeViewBridge::dockMap(const MacUnifiedHomeView::Dock& dock) {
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

void MacUnifiedHomeViewBridge::setUpScreenStatus() {
    // The liveness line changes about once a second while a share runs, apart from
    // the model's other properties: the host page's listener redraws only when the
    // line or the page shows something else (shareLivenessChanged).
}

void MacUnifiedHomeViewBridge::readScreenStatus(const MacUnifiedHomeView::Inputs& current) {
    const auto in = workspaceInputs();
    const auto liveness =
        MacHostScreenPresentation::livenessLabel(model_->shareLivenessModel().decision(), in.screenSnapshot);
    auto status =
        screenStatusMap(MacUnifiedHomeView::screenStatusTitle(in),
                        MacUnifiedHomeView::screenStatusDetail(in, current.canStartHostScreen), liveness);
    builtLiveness_ = liveness;
    status["showsLiveness"] = MacScreenStatusText::showsLivenessLine(liveness, in.screenSnapshot);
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

void MacUnifiedHomeViewBridge::selectDockTab(const QString& surface) {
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

void MacUnifiedHomeViewBridge::pressEndConnection() {
    if (const auto& workspace = model_->workspaceSnapshot()) {
        view_.pressEndConnection(*workspace);
        scheduleChanged();
    }
}

} // namespace quandrel
