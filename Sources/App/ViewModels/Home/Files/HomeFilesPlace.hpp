#pragma once

// The files' place on the home (registered in AppFeatureList.hpp): its section,
// reached as the home's `files()`, and the home's slots it fills: the task page's
// send and receive panels and their controls, the file controls under the workspace
// and their buttons (each kept as built, so a press acts on what was drawn), and the
// note a lost workspace's sheet gives the transfer the loss cut. Main queue only.

#include "App/Model/Files/AppFileOperations.hpp"
#include "App/ViewModels/Home/Files/HomeFilesSection.hpp"
#include "App/ViewModels/Home/HomeSheetValues.hpp"
#include "App/ViewModels/Home/Tasks/HomeTaskValues.hpp"
#include "App/ViewModels/Home/Workspace/HomeFeatureSlots.hpp"

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace quandrel {

class HomeFilesPlace {
public:
    static constexpr std::string_view feature = "files";

    HomeFilesSection& files() { return files_; }
    const HomeFilesSection& files() const { return files_; }

    // The values as the task page's "files" and the workspace's "files" controls read them.
    static HomeSlotValue panelsValue(const FilePanels& panels);
    static HomeSlotValue controlsValue(const FileControls& controls);

    // ---- Slots ----
    void connect(std::shared_ptr<AppFileOperations> operations) {
        files_.setOperations(std::move(operations));
    }
    void taskPanels(std::vector<HomeNamedValue>& panels, const HomeTaskInputs& inputs);
    bool taskAction(TaskPanelAction action, const HomeTaskInputs& now);
    static void sheet(FocusedSheet& sheet, const HomeSheetState& state);
    void sheetControls(std::vector<HomeNamedValue>& controls, const HomeSheetState& state);
    bool sheetControlAction(SheetAction action, const HomeSheetState& now);

private:
    HomeFilesSection files_;
    FilePanels builtPanels_;
    FileControls builtControls_;
};

} // namespace quandrel
