#pragma once

// The home sheets over the application model: the published state they read, and
// the port through which their buttons reach the model and its service (the
// clipboard decision's and the file controls' reach it through their rooms). On
// the model's executor.

#include "QuandrelMacApp/Model/MacUnifiedAppModel.hpp"
#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"

#include <memory>

namespace quandrel::MacHomeSheetModelPort {

MacUnifiedHomeView::SheetPort sheetPort(const std::shared_ptr<MacUnifiedAppModel>& model);
MacHomeSheetState sheetState(const MacUnifiedAppModel& model);
// With the journey conflict the view finds in it.
MacHomeSheetState sheetState(const MacUnifiedAppModel& model, const MacUnifiedHomeView& view);

} // namespace quandrel::MacHomeSheetModelPort
