#pragma once

// The task panels over the application model: the facts they read (the
// pasteboard's as the model keeps them, so reading transfers nothing). Their
// controls reach the model through the file and clipboard sections. On the model's
// executor.

#include "App/Model/AppModel.hpp"
#include "App/ViewModels/Home/HomeView.hpp"


namespace quandrel::TaskPanelModelPort {

HomeView::TaskInputs taskInputs(const AppModel& model);

} // namespace quandrel::TaskPanelModelPort
