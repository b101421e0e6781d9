#pragma once

// The task panels over the application model: the facts they read (the
// pasteboard's as the model keeps them, so reading transfers nothing). Their
// controls reach the model through the file and clipboard rooms. On the model's
// executor.

#include "QuandrelMacApp/Model/MacUnifiedAppModel.hpp"
#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"


namespace quandrel::MacTaskPanelModelPort {

MacUnifiedHomeView::TaskInputs taskInputs(const MacUnifiedAppModel& model);

} // namespace quandrel::MacTaskPanelModelPort
