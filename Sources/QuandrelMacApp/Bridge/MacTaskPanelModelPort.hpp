#pragma once

// The task panels over the application model: the facts they read (the
// pasteboard's as the model keeps them, so reading transfers nothing) and the
// port through which their controls reach the model and its service. On the
// model's executor.

#include "QuandrelMacApp/Model/MacUnifiedAppModel.hpp"
#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"

#include <memory>

namespace quandrel::MacTaskPanelModelPort {

MacUnifiedHomeView::TaskPort taskPort(const std::shared_ptr<MacUnifiedAppModel>& model);
MacUnifiedHomeView::TaskInputs taskInputs(const MacUnifiedAppModel& model);

} // namespace quandrel::MacTaskPanelModelPort
