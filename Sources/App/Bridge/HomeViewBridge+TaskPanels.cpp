#include "App/Bridge/TaskPanelModelPort.hpp"
#include "App/Bridge/BridgeText.hpp"
#include "App/Bridge/HomeViewBridge.hpp"

#include <string>
#include <type_traits>
#include <variant>

namespace quandrel {

namespace {

using bridge_text::q;
using bridge_text::optionalText;

} // namespace

QVariantMap HomeViewBridge::taskCardMap(const std::optional<WorkspaceTaskCard>& card) {
    if (!card) {
        return {};
    }
    QVariantMap map{{"title", q(card->title)},
                    {"icon", q(card->icon)},
                    {"panels", q(card->panels)},
                    {"accessibilityIdentifier", optionalText(card->accessibilityIdentifier)},
                    {"outerIdentifier", optionalText(card->outerIdentifier)}};
    // A registered place's own page for these panels.
    if (const auto page = AppFeatureList::taskPage(card->panels)) {
        map.insert("page", q(std::string(*page)));
    }
    return map;
}

QVariant HomeViewBridge::slotValue(const HomeSlotValue& value) {
    return std::visit(
        [](const auto& held) -> QVariant {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, std::string>) {
                return q(held);
            } else if constexpr (std::is_same_v<Held, bool>) {
                return held;
            } else if constexpr (std::is_same_v<Held, HomeSlotValue::Fields>) {
                QVariantMap map;
                for (const auto& [name, field] : held) {
                    map.insert(q(name), slotValue(field));
                }
                return map;
            } else if constexpr (std::is_same_v<Held, double>) {
                return held;
            } else if constexpr (std::is_same_v<Held, HomeSlotValue::List>) {
                QVariantList list;
                for (const auto& item : held) {
                    list.push_back(slotValue(item));
                }
                return list;
            } else {
                return QVariant();
            }
        },
        value.value);
}

void HomeViewBridge::readTaskPanels() {
    const auto in = TaskPanelModelPort::taskInputs(*model_);
    QVariantMap map;
    if (in.workspaceSnapshot) {
        const auto page = view_.workspacePage(*in.workspaceSnapshot);
        map["card"] = taskCardMap(HomeView::taskWorkspace(page, workspaceInputs()));
    }
    for (const auto& [name, value] : AppFeatureList::taskPanels(view_, in)) {
        map[q(name)] = slotValue(value);
    }
    // Panels read with the workspace's inputs.
    for (const auto& [name, value] : AppFeatureList::workspacePanels(view_, workspaceInputs())) {
        map[q(name)] = slotValue(value);
    }
    taskPanels_ = map;
}

void HomeViewBridge::pressTask(const QString& action) {
    if (const auto parsed = parseTaskPanelAction(action.toStdString())) {
        view_.performTaskAction(*parsed, TaskPanelModelPort::taskInputs(*model_));
        scheduleChanged();
    }
}

} // namespace quandrel
