#include "QuandrelMacApp/Presentation/Settings/MacSettingsFilesPage.hpp"

#include "Platform/Text/DisplayText.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"

namespace quandrel {

MacSettingsFilesPage macSettingsFilesPage(const MacUnifiedAppPreferences& preferences,
                                          bool transferBlocksStorageChange,
                                          const std::optional<std::string>& storageLocationMessage) {
    MacSettingsFilesPage page;
    page.confirmIncomingFiles = preferences.confirmIncomingFiles;
    page.receivedFiles = preferences.fileReceiveFolder ? platform::displayText(*preferences.fileReceiveFolder)
                                                       : MacStrings::settingsDownloadsFolder();
    page.showsReset = preferences.fileReceiveFolder.has_value();
    page.changeEnabled = !transferBlocksStorageChange;
    page.resetEnabled = !transferBlocksStorageChange;
    page.showsBusyNote = transferBlocksStorageChange;
    page.message = storageLocationMessage;
    return page;
}

} // namespace quandrel
