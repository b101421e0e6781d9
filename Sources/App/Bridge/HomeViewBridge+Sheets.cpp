#include "App/Bridge/HomeSheetMaps.hpp"
#include "App/Bridge/HomeSheetModelPort.hpp"
#include "App/Bridge/HomeViewBridge.hpp"

namespace quandrel {

void HomeViewBridge::readSheets() {
    const HomeSheetState state = HomeSheetModelPort::sheetState(*model_, view_);
    builtSheet_ = view_.focusedSheet(state);
    focusedSheet_ = HomeSheetMaps::sheet(builtSheet_);
    QVariantMap controls;
    for (const auto& [name, value] : AppFeatureList::sheetControls(view_, state)) {
        controls.insert(QString::fromStdString(name), slotValue(value));
    }
    sheetControls_ = controls;
    supportBanner_ = state.supportSuggestion
                         ? QVariant(HomeSheetMaps::supportBanner(
                               HomeView::supportSuggestionBanner(*state.supportSuggestion)))
                         : QVariant();
}

void HomeViewBridge::pressSheet(const QString& action) {
    if (const auto parsed = parseSheetAction(action.toStdString())) {
        view_.perform(*parsed, builtSheet_, HomeSheetModelPort::sheetState(*model_, view_));
        scheduleChanged();
    }
}

void HomeViewBridge::pressSheetControl(const QString& action) {
    if (const auto parsed = parseSheetAction(action.toStdString())) {
        (void)AppFeatureList::sheetControlAction(view_, *parsed,
                                                    HomeSheetModelPort::sheetState(*model_, view_));
        scheduleChanged();
    }
}

void HomeViewBridge::pressSupport(const QString& action) {
    if (const auto parsed = parseSheetAction(action.toStdString())) {
        view_.performSupportAction(*parsed);
        scheduleChanged();
    }
}

void HomeViewBridge::presentEndWorkspaceConfirmation() {
    view_.setShowsEndWorkspaceConfirmation(true);
    scheduleChanged();
}

void HomeViewBridge::presentWindowReturnConfirmation() {
    view_.setShowsWindowReturnConfirmation(true);
    scheduleChanged();
}

} // namespace quandrel
