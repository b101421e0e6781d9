#pragma once

// The home sheets over the application model: the published state they read, and
// the port through which their buttons reach the model and its service (the
// clipboard decision's and the file controls' reach it through their sections). On
// the model's executor.

#include "App/Model/AppModel.hpp"
#include "App/ViewModels/Home/HomeView.hpp"

#include <memory>

namespace quandrel::HomeSheetModelPort {

HomeView::SheetPort sheetPort(const std::shared_ptr<AppModel>& model);
HomeSheetState sheetState(const AppModel& model);
// With the journey conflict the view finds in it.
HomeSheetState sheetState(const AppModel& model, const HomeView& view);

} // namespace quandrel::HomeSheetModelPort
