#pragma once

// The files' place on the home (registered in MacAppFeatureList.hpp): its room,
// reached as the home's `files()`, and the home's slots it fills: the task page's
// send and receive panels and their controls, the file controls under the workspace
// and their buttons (each kept as built, so a press acts on what was drawn), and the
// note a lost workspace's sheet gives the transfer the loss cut. Main queue only.

#include "QuandrelMacApp/Model/Files/MacAppFileOperations.hpp"
#include "QuandrelMacApp/ViewModels/Home/Files/MacHomeFilesRoom.hpp"
#include "QuandrelMacApp/ViewModels/Home/MacHomeSheetValues.hpp"
#include "QuandrelMacApp/ViewModels/Home/Tasks/MacHomeTaskValues.hpp"
#include "QuandrelMacApp/ViewModels/Home/Workspace/MacHomeFeatureSlots.hpp"

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace quandrel {

class MacHomeFilesPlace {
public:
    static constexpr std::string_view feature = "files";

    MacHomeFilesRoom& files() { return files_; }
    const MacHomeFilesRoom& files() const { return files_; }

    // The values as the task page's "files" and the workspace's "files" controls read them.
    static MacHomeSlotValue panelsValue(const MacFilePanels& panels);
    static MacHomeSlotValue controlsValue(const MacFileControls& controls);

    // ---- Slots ----
    void connect(std::shared_ptr<MacAppFileOperations> operations) {
        files_.setOperations(std::move(operations));
    }
    void taskPanels(std::vector<MacHomeNamedValue>& panels, const MacHomeTaskInputs& inputs);
    bool taskAction(MacTaskPanelAction action, const MacHomeTaskInputs& now);
    static void sheet(MacFocusedSheet& sheet, const MacHomeSheetState& state);
    void sheetControls(std::vector<MacHomeNamedValue>& controls, const MacHomeSheetState& state);
    bool sheetControlAction(MacSheetAction action, const MacHomeSheetState& now);

private:
    MacHomeFilesRoom files_;
    MacFilePanels builtPanels_;
    MacFileControls builtControls_;
};

} // namespace quandrel
