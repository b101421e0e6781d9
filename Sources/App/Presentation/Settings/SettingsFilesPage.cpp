#include "App/Presentation/Settings/SettingsFilesPage.hpp"

#include "Platform/Text/DisplayText.hpp"
#include "App/Text/Strings.hpp"

namespace quandrel {

SettingsFilesPage settingsFilesPage(const AppPreferences& preferences,
                                          bool transferBlocksStorageChange,
                                          const std::optional<std::string>& storageLocationMessage) {
    SettingsFilesPage page;
    page.confirmIncomingFiles = preferences.confirmIncomingFiles;
    page.receivedFiles = preferences.fileReceiveFolder ? platform::displayText(*preferences.fileReceiveFolder)
                                                       : Strings::settingsDownloadsFolder();
    page.showsReset = preferences.fileReceiveFolder.has_value();
    page.changeEnabled = !transferBlocksStorageChange;
    page.resetEnabled = !transferBlocksStorageChange;
    page.showsBusyNote = transferBlocksStorageChange;
    page.message = storageLocationMessage;
    return page;
}

} // namespace quandrel
