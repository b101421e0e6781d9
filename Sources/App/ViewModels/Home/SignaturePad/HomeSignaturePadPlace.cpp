#include "App/ViewModels/Home/SignaturePad/HomeSignaturePadPlace.hpp"

#include <string>
#include <utility>

namespace quandrel {

namespace {

HomeSlotValue signatureSlotRows(const std::vector<TaskPanelRow>& rows) {
    HomeSlotValue::List list;
    for (const auto& row : rows) {
        list.push_back(HomeSlotValue::Fields{
            {"text", row.text}, {"mark", std::string(toString(row.mark))}, {"highlighted", row.highlighted}});
    }
    return list;
}

} // namespace

HomeSlotValue HomeSignaturePadPlace::panelsValue(const SignaturePanels& panels) {
    const auto& action = panels.action;
    return HomeSlotValue::Fields{
        {"stage", std::string(toString(panels.stage))},
        {"beforeHeading", panels.beforeHeading},
        {"beforeRows", signatureSlotRows(panels.beforeRows)},
        {"howHeading", panels.howHeading},
        {"steps", signatureSlotRows(panels.steps)},
        {"detail", panels.detail ? HomeSlotValue(*panels.detail) : HomeSlotValue()},
        {"detailIsAttention", panels.detailIsAttention},
        {"action", HomeSlotValue::Fields{{"kind", std::string(toString(action.kind))},
                                            {"title", action.title},
                                            {"identifier", action.identifier},
                                            {"enabled", action.enabled},
                                            {"showsProgress", action.showsProgress}}},
    };
}

void HomeSignaturePadPlace::connect(std::shared_ptr<AppSignaturePadOperations> operations) {
    auto executor = operations ? operations->executor() : nullptr;
    operations_ = operations;
    signaturePad_.setOperations(std::move(operations), std::move(executor));
}

void HomeSignaturePadPlace::workspacePanels(std::vector<HomeNamedValue>& panels,
                                               const HomeWorkspaceInputs& inputs) {
    built_ =
        HomeSignaturePadSection::signaturePanels(inputs, operations_ && operations_->canStartSignaturePad());
    panels.emplace_back("signature", panelsValue(built_));
}

bool HomeSignaturePadPlace::press(std::string_view action, const HomeWorkspaceInputs&) {
    const auto kind = parseSignaturePadActionKind(action);
    if (!kind) {
        return false;
    }
    signaturePad_.perform(*kind, built_);
    return true;
}

} // namespace quandrel
