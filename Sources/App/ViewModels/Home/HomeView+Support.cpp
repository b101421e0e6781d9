#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"

#include "QuandrelMacApp/Text/MacStrings.hpp"

namespace quandrel {

MacSupportBanner MacUnifiedHomeView::supportSuggestionBanner(const MacSupportReportLaunchContext& context) {
    return {context.trigger == "unexpected_exit" ? MacStrings::supportUnexpectedExitSummary()
                                                 : MacStrings::supportIssueDetected(),
            MacStrings::supportContinuePreview(),
            {MacSheetAction::supportLater, MacStrings::supportLater(), MacSheetButtonStyle::smallPlain,
             "support.dismiss", MacSheetShortcut::none},
            {MacSheetAction::supportReport,
             MacStrings::supportReportIssue(),
             MacSheetButtonStyle::smallPrimary,
             {},
             MacSheetShortcut::none}};
}

void MacUnifiedHomeView::performSupportAction(MacSheetAction action) {
    if (action == MacSheetAction::supportLater && sheetPort_.clearSupportSuggestion) {
        sheetPort_.clearSupportSuggestion();
    } else if (action == MacSheetAction::supportReport && sheetPort_.openSuggestedSupportReport) {
        // The suggestion stays until the report is submitted or Later clears it.
        sheetPort_.openSuggestedSupportReport();
    }
}

} // namespace quandrel
