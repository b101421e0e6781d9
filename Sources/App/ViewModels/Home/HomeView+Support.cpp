#include "App/ViewModels/Home/HomeView.hpp"

#include "App/Text/Strings.hpp"

namespace quandrel {

SupportBanner HomeView::supportSuggestionBanner(const SupportReportLaunchContext& context) {
    return {context.trigger == "unexpected_exit" ? Strings::supportUnexpectedExitSummary()
                                                 : Strings::supportIssueDetected(),
            Strings::supportContinuePreview(),
            {SheetAction::supportLater, Strings::supportLater(), SheetButtonStyle::smallPlain,
             "support.dismiss", SheetShortcut::none},
            {SheetAction::supportReport,
             Strings::supportReportIssue(),
             SheetButtonStyle::smallPrimary,
             {},
             SheetShortcut::none}};
}

void HomeView::performSupportAction(SheetAction action) {
    if (action == SheetAction::supportLater && sheetPort_.clearSupportSuggestion) {
        sheetPort_.clearSupportSuggestion();
    } else if (action == SheetAction::supportReport && sheetPort_.openSuggestedSupportReport) {
        // The suggestion stays until the report is submitted or Later clears it.
        sheetPort_.openSuggestedSupportReport();
    }
}

} // namespace quandrel
