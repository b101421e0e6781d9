#include "App/Bridge/FirstRunFlowViewBridge.hpp"

#include "App/Presentation/Settings/PrivacyLinks.hpp"

#include <QVariantList>

namespace quandrel {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

QVariant optionalText(const std::optional<std::string>& text) {
    return text ? QVariant(q(*text)) : QVariant();
}

QVariantMap nodeMap(const FirstRunDiagramNode& node) {
    return {{"number", node.number},
            {"symbol", q(node.symbol)},
            {"symbolSize", node.symbolSize},
            {"title", q(node.title)},
            {"caption", optionalText(node.caption)}};
}

template <std::size_t N> QVariantList nodeList(const std::array<FirstRunDiagramNode, N>& nodes) {
    QVariantList list;
    for (const auto& node : nodes) {
        list.push_back(nodeMap(node));
    }
    return list;
}

QVariantList texts(const std::vector<std::string>& entries) {
    QVariantList list;
    for (const auto& entry : entries) {
        list.push_back(q(entry));
    }
    return list;
}

QVariantMap consentMap(const FirstRunConsentPresentation& c) {
    QVariantList details;
    for (const auto& paragraph : c.details) {
        details.push_back(QVariantMap{{"title", q(paragraph.title)}, {"body", q(paragraph.body)}});
    }
    const auto list = [](const FirstRunConsentList& l) {
        return QVariantMap{{"identifier", q(l.identifier)}, {"title", q(l.title)}, {"entries", texts(l.entries)}};
    };
    return {{"title", q(c.title)},
            {"lede", q(c.lede)},
            {"sent", list(c.sent)},
            {"never", list(c.never)},
            {"cardTitle", q(c.cardTitle)},
            {"status", q(c.status)},
            {"doNotShare", q(c.doNotShare)},
            {"share", q(c.share)},
            {"saveFailed", optionalText(c.saveFailed)},
            {"changeAnytime", q(c.changeAnytime)},
            {"detailsSummary", q(c.detailsSummary)},
            {"showsDetails", c.showsDetails},
            {"details", details},
            {"legal", q(c.legal)},
            {"policyTitle", q(c.policy.title)},
            {"providerUsesTitle", q(c.providerUses.title)}};
}

QString diagramName(FirstRunDiagramKind kind) {
    switch (kind) {
    case FirstRunDiagramKind::pairing:
        return QStringLiteral("pairing");
    case FirstRunDiagramKind::viewing:
        return QStringLiteral("viewing");
    case FirstRunDiagramKind::transfers:
        break;
    }
    return QStringLiteral("transfers");
}

QVariantMap tutorialMap(const FirstRunTutorialPage& t) {
    QVariantList points;
    for (const auto& point : t.points) {
        points.push_back(QVariantMap{{"symbol", q(point.symbol)}, {"title", q(point.title)}, {"detail", q(point.detail)}});
    }
    return {{"index", t.index},
            {"title", q(t.title)},
            {"points", points},
            {"note", optionalText(t.note)},
            {"replayHint", optionalText(t.replayHint)},
            {"diagram", diagramName(t.diagram)},
            {"buttonTitle", q(t.buttonTitle)},
            {"buttonIdentifier", q(t.buttonIdentifier)},
            {"buttonFinishes", t.buttonFinishes}};
}

} // namespace

FirstRunFlowViewBridge::FirstRunFlowViewBridge(FirstRunFlow& flow, OpenURL openURL, QObject* parent)
    : QObject(parent), view_(flow), openURL_(std::move(openURL)) {
    values_ = valuesOf(view_.presentation());
}

QVariantMap FirstRunFlowViewBridge::valuesOf(const FirstRunFlowPresentation& p) {
    QVariantList bars;
    for (const bool dark : p.topBar.bars) {
        bars.push_back(dark);
    }
    const auto& d = p.diagrams;
    return {
        {"page", p.page == FirstRunPageKind::consent ? QStringLiteral("consent") : QStringLiteral("tutorial")},
        {"topBar", QVariantMap{{"stepText", q(p.topBar.stepText)},
                               {"progressLabel", q(p.topBar.progressLabel)},
                               {"bars", bars},
                               {"skipTitle", q(p.topBar.skipTitle)},
                               {"showsSkip", p.topBar.showsSkip},
                               {"skipSlotWidth", FirstRunTopBar::skipSlotWidth}}},
        {"consent", p.consent ? QVariant(consentMap(*p.consent)) : QVariant()},
        {"tutorial", p.tutorial ? QVariant(tutorialMap(*p.tutorial)) : QVariant()},
        {"diagrams", QVariantMap{{"tag", q(d.tag)},
                                 {"pairingNodes", nodeList(d.pairingNodes)},
                                 {"pairingCodeLabel", q(d.pairingCodeLabel)},
                                 {"sampleCode", q(d.sampleCode)},
                                 {"pairingMatch", q(d.pairingMatch)},
                                 {"viewingNodes", nodeList(d.viewingNodes)},
                                 {"transferNodes", nodeList(d.transferNodes)}}},
    };
}

void FirstRunFlowViewBridge::refresh(bool presented) {
    presented_ = presented;
    view_.setPresented(presented);
    auto values = valuesOf(view_.presentation());
    if (values != values_) {
        values_ = std::move(values);
        emit changed();
    }
}

void FirstRunFlowViewBridge::scheduleRefresh() {
    // After the action's handler has returned: the page it came from may go away.
    if (refreshPending_) {
        return;
    }
    refreshPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            refreshPending_ = false;
            refresh(presented_);
        },
        Qt::QueuedConnection);
}

void FirstRunFlowViewBridge::choose(bool share) {
    view_.choose(share ? FirstRunConsentChoice::share : FirstRunConsentChoice::doNotShare);
    scheduleRefresh();
}

void FirstRunFlowViewBridge::nextTutorialPage() {
    view_.nextTutorialPage();
    scheduleRefresh();
}

void FirstRunFlowViewBridge::finish() {
    view_.finish();
    scheduleRefresh();
}

void FirstRunFlowViewBridge::skipTutorial() {
    view_.skipTutorial();
    scheduleRefresh();
}

void FirstRunFlowViewBridge::setShowsDetails(bool shows) {
    view_.setShowsDetails(shows);
    scheduleRefresh();
}

bool FirstRunFlowViewBridge::openLink(const QString& name) {
    std::string address;
    if (name == QStringLiteral("policy")) {
        address = PrivacyLinks::policy().text;
    } else if (name == QStringLiteral("providerUses")) {
        address = PrivacyLinks::providerUses().text;
    } else {
        return false;
    }
    return openURL_ && openURL_(address);
}

} // namespace quandrel
