#pragma once

// What the support report window shows and does, as plain values: the sheet's
// size, header, error banner and footer, the describe step's notice, pickers,
// notes and chooser rule, the review step's lines, the success step, and the
// text limiter of the free-text fields. The window only draws these values and
// calls the actions; it holds no rule of its own. Lives on the model's executor.

#include "App/Support/SupportReportViewModel.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

class SupportReportView {
public:
    struct Size {
        double width = 0;
        double height = 0;
        bool operator==(const Size&) const = default;
    };

    struct Header {
        std::string title;
        std::optional<std::string> stepLine; // none on the success step
        bool operator==(const Header&) const = default;
    };

    struct Button {
        std::string title;
        bool enabled = true;
        bool operator==(const Button&) const = default;
    };

    // Left to right: back, retry, (space), primary.
    struct Footer {
        std::optional<Button> back;
        std::optional<Button> retry;
        Button primary;
        bool operator==(const Footer&) const = default;
    };

    struct Review {
        std::string heading;
        std::string appVersion;
        std::string summary;
        std::vector<std::string> fileLines;       // "• <member>", none without a bundle
        std::vector<std::string> screenshotNames; // last path components
        std::string sourcesLine;
        std::string sizeLine;
        std::string usageLine;
        bool showsDesktopOnlyNotice = false;
        std::optional<std::string> pendingNotice;
        std::optional<std::string> progress; // while busy
    };

    struct Success {
        std::optional<std::string> referenceLine;
        std::optional<std::string> portalLink; // only with a reference and a parsing address
        std::string note;
    };

    static constexpr double attachmentsBoxWidth = 250;
    static constexpr double sideBySideMinimumWidth = 720;
    static constexpr std::size_t summaryMaximum = 180;
    static constexpr std::size_t whatHappenedMaximum = 4000;
    static constexpr std::size_t expectedResultMaximum = 3000;
    static constexpr std::size_t reproductionStepsMaximum = 5000;

    SupportReportView(std::shared_ptr<SupportReportViewModel> model, std::function<void(bool)> onClose);

    const std::shared_ptr<SupportReportViewModel>& model() const { return model_; }

    // ---- Window ----
    // The sheet's size on a screen with this visible frame; none: no screen.
    static Size windowSize(std::optional<Size> visibleFrame);
    Header header() const;
    // The error banner's text; never on the success step.
    std::optional<std::string> banner() const;
    Footer footer() const;

    // Close button or Escape: cleanup, then onClose(step was success).
    void close();
    // "Done" on success, the primary button elsewhere.
    void activatePrimary();
    void activateBack();
    void activateRetry();
    // The sheet went away by any path.
    void disappeared();

    // ---- Describe ----
    static bool stacksBoxes(double width) { return width < sideBySideMinimumWidth; }
    std::optional<std::string> contextNotice() const;
    // Offered while a kept unsent report fills the window; it removes the kept copy.
    std::optional<Button> discardUnsentButton() const;
    void discardUnsent();
    bool diagnosticTogglesLocked() const;
    static std::vector<std::string> categoryOptions();
    static std::vector<std::string> frequencyOptions();
    static std::vector<std::string> impactOptions();
    // The option shown chosen; none for a value that is no option.
    static std::optional<std::size_t> chosenOption(const std::vector<std::string>& options,
                                                   const std::string& value);
    std::string screenshotCountLine() const;
    std::string attachmentNote() const;

    // Writes through the limiter.
    void editSummary(std::string_view text);
    void editWhatHappened(std::string_view text);
    void editExpectedResult(std::string_view text);
    void editReproductionSteps(std::string_view text);
    // The first `maximum` user-perceived characters; shorter text unchanged.
    static std::string limited(std::string_view text, std::size_t maximum);
    // "<characters> / <maximum>" under an editor, counted as the limiter counts.
    static std::string characterCountLine(std::string_view text, std::size_t maximum);

    // Screenshot chooser and preview: local view state.
    bool importsScreenshot() const { return importsScreenshot_; }
    void openChooser();
    // The chooser closed; none: cancelled or failed. The first free places, in order, are adopted.
    void chooserReturned(const std::optional<std::vector<std::filesystem::path>>& urls);
    const std::optional<std::filesystem::path>& screenshotPreview() const { return screenshotPreview_; }
    void openPreview(const std::filesystem::path& url);
    void closePreview() { screenshotPreview_.reset(); }

    // ---- Review and success ----
    Review review() const;
    Success success() const;
    // The portal page of the user's reports for an origin; none when it does not parse.
    static std::optional<std::string> portalLink(std::string_view origin);

private:
    std::shared_ptr<SupportReportViewModel> model_;
    std::function<void(bool)> onClose_;
    bool importsScreenshot_ = false;
    std::optional<std::filesystem::path> screenshotPreview_;
};

} // namespace quandrel
