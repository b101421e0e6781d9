#include "QuandrelMacApp/ViewModels/Home/SignaturePad/MacHomeSignaturePadPlace.hpp"

#include <string>
#include <utility>

namespace quandrel {

namespace {

MacHomeSlotValue signatureSlotRows(const std::vector<MacTaskPanelRow>& rows) {
    MacHomeSlotValue::List list;
    for (const auto& row : rows) {
        list.push_back(MacHomeSlotValue::Fields{
            {"text", row.text}, {"mark", std::string(toString(row.mark))}, {"highlighted", row.highlighted}});
    }
    return list;
}

} // namespace

MacHomeSlotValue MacHomeSignaturePadPlace::panelsValue(const MacSignaturePanels& panels) {
    const auto& action = panels.action;
    return MacHomeSlotValue::Fields{
        {"stage", std::string(toString(panels.stage))},
        {"beforeHeading", panels.beforeHeading},
        {"beforeRows", signatureSlotRows(panels.beforeRows)},
        {"howHeading", panels.howHeading},
        {"steps", signatureSlotRows(panels.steps)},
        {"detail", panels.detail ? MacHomeSlotValue(*panels.detail) : MacHomeSlotValue()},
        {"detailIsAttention", panels.detailIsAttention},
        {"action", MacHomeSlotValue::Fields{{"kind", std::string(toString(action.kind))},
                                            {"title", action.title},
                                            {"identifier", action.identifier},
                                            {"enabled", action.enabled},
                                            {"showsProgress", action.showsProgress}}},
    };
}

void MacHomeSignaturePadPlace::connect(std::shared_ptr<MacAppSignaturePadOperations> operations) {
    auto executor = operations ? operations->executor() : nullptr;
    operations_ = operations;
    signaturePad_.setOperations(std::move(operations), std::move(executor));
}

void MacHomeSignaturePadPlace::workspacePanels(std::vector<MacHomeNamedValue>& panels,
                                               const MacHomeWorkspaceInputs& inputs) {
    built_ =
        MacHomeSignaturePadRoom::signaturePanels(inputs, operations_ && operations_->canStartSignaturePad());
    panels.emplace_back("signature", panelsValue(built_));
}

bool MacHomeSignaturePadPlace::press(std::string_view action, const MacHomeWorkspaceInputs&) {
    const auto kind = parseMacSignaturePadActionKind(action);
    if (!kind) {
        return false;
    }
    signaturePad_.perform(*kind, built_);
    return true;
}

} // namespace quandrel
