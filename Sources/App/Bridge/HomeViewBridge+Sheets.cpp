#include "QuandrelMacApp/Bridge/MacHomeSheetMaps.hpp"
#include "QuandrelMacApp/Bridge/MacHomeSheetModelPort.hpp"
#include "QuandrelMacApp/Bridge/MacUnifiedHomeViewBridge.hpp"

namespace quandrel {

void MacUnifiedHomeViewBridge::readSheets() {
    const MacHomeSheetState state = MacHomeSheetModelPort::sheetState(*model_, view_);
    builtSheet_ = view_.focusedSheet(state);
    focusedSheet_ = MacHomeSheetMaps::sheet(builtSheet_);
    QVariantMap controls;
    for (const auto& [name, value] : MacAppFeatureList::sheetControls(view_, state)) {
        controls.insert(QString::fromStdString(name), slotValue(value));
    }
    sheetControls_ = controls;
    supportBanner_ = state.supportSuggestion
                         ? QVariant(MacHomeSheetMaps::supportBanner(
                               MacUnifiedHomeView::supportSuggestionBanner(*state.supportSuggestion)))
                         : QVariant();
}

void MacUnifiedHomeViewBridge::pressSheet(const QString& action) {
    if (const auto parsed = parseMacSheetAction(action.toStdString())) {
        view_.perform(*parsed, builtSheet_, MacHomeSheetModelPort::sheetState(*model_, view_));
        scheduleChanged();
    }
}

void MacUnifiedHomeViewBridge::pressSheetControl(const QString& action) {
    if (const auto parsed = parseMacSheetAction(action.toStdString())) {
        (void)MacAppFeatureList::sheetControlAction(view_, *parsed,
                                                    MacHomeSheetModelPort::sheetState(*model_, view_));
        scheduleChanged();
    }
}

void MacUnifiedHomeViewBridge::pressSupport(const QString& action) {
    if (const auto parsed = parseMacSheetAction(action.toStdString())) {
        view_.performSupportAction(*parsed);
        scheduleChanged();
    }
}

void MacUnifiedHomeViewBridge::presentEndWorkspaceConfirmation() {
    view_.setShowsEndWorkspaceConfirmation(true);
    scheduleChanged();
}

void MacUnifiedHomeViewBridge::presentWindowReturnConfirmation() {
    view_.setShowsWindowReturnConfirmation(true);
    scheduleChanged();
}

} // namespace quandrel
