// The model's facts about the local pasteboard (an image, non-empty text): read
// once per change of its count, so building the clipboard panels and the 1 s
// ticks move no content. A counting pasteboard stands between the service and
// the real one.

#include "AppModelSharingTestSupport.hpp"
#include "App/Bridge/TaskPanelModelPort.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace quandrel::testing {
namespace app_model_pasteboard_facts_tests {
namespace {

class CountingPasteboard final : public platform::Pasteboard {
public:
    explicit CountingPasteboard(std::shared_ptr<platform::Pasteboard> inner) : inner_(std::move(inner)) {}
    std::int64_t changeCount() const override { return inner_->changeCount(); }
    std::vector<std::string> types() const override { return inner_->types(); }
    std::optional<Bytes> readData(std::string_view type) const override {
        ++reads;
        return inner_->readData(type);
    }
    bool write(Items items) override { return inner_->write(std::move(items)); }
    void clear() override { inner_->clear(); }

    mutable std::atomic<int> reads{0};

private:
    std::shared_ptr<platform::Pasteboard> inner_;
};

class AppModelPasteboardFacts : public AppModelWithClient {
protected:
    void count() {
        counting = std::make_shared<CountingPasteboard>(service()->generalPasteboard());
        service()->setGeneralPasteboard(counting);
    }
    // What opening the Clipboard tab reads, then ten ticks of the 1 s timer.
    HomeView::TaskInputs openTabAndTick() {
        const auto in = on([&] { return TaskPanelModelPort::taskInputs(*model); });
        for (int tick = 0; tick < 10; ++tick) {
            executor->advance(1.0);
            on([&] { (void)TaskPanelModelPort::taskInputs(*model); });
        }
        return in;
    }
    std::shared_ptr<CountingPasteboard> counting;
};

TEST_F(AppModelPasteboardFacts, AnImageIsNeverReadAndTextOncePerChange) {
    activate();
    count();
    counting->write({{"image/png", Bytes(platform::Pasteboard::maximumItemBytes, 0x42)}});
    auto in = openTabAndTick();
    EXPECT_TRUE(in.pasteboardHasImage);
    EXPECT_TRUE(in.canSendClipboardContent);
    EXPECT_EQ(HomeClipboardSection::clipboardKindText(in), "An image is on this computer's clipboard.");
    EXPECT_EQ(counting->reads.load(), 0);

    counting->writeString(std::string(1'048'576, 'x'));
    in = openTabAndTick();
    EXPECT_FALSE(in.pasteboardHasImage);
    EXPECT_TRUE(in.pasteboardHasText);
    EXPECT_EQ(counting->reads.load(), 1);

    // A new count reads again; the empty string is no text.
    counting->writeString("");
    in = openTabAndTick();
    EXPECT_FALSE(in.pasteboardHasText);
    EXPECT_FALSE(in.canSendClipboardContent);
    EXPECT_EQ(HomeClipboardSection::clipboardKindText(in), "Nothing to send on this computer's clipboard.");
    EXPECT_EQ(counting->reads.load(), 2);
}

TEST_F(AppModelPasteboardFacts, AnotherPasteboardIsReadAfreshAtTheSameCount) {
    activate();
    pasteboard->writeString("first");
    EXPECT_TRUE(on([&] { return model->localPasteboardFacts().hasText; }));
    // A board of its own whose count happens to match the old one's.
    auto other = std::make_shared<platform::MemoryPasteboard>();
    while (other->changeCount() < pasteboard->changeCount()) {
        other->clear();
    }
    ASSERT_EQ(other->changeCount(), pasteboard->changeCount());
    service()->setGeneralPasteboard(other);
    EXPECT_FALSE(on([&] { return model->localPasteboardFacts().hasText; }));
}

std::string runShell(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (const auto n = std::fread(buffer, 1, sizeof buffer, pipe)) {
            output.append(buffer, n);
        }
        ::pclose(pipe);
    }
    return output;
}

// The X server's CLIPBOARD selection, owned by xclip as another program would.
class AppModelPasteboardFactsOnX11 : public AppModelPasteboardFacts {
protected:
    void SetUp() override {
        AppModelPasteboardFacts::SetUp();
        ASSERT_NE(std::getenv("DISPLAY"), nullptr);
        useSystemPasteboard = true;
    }
    void TearDown() override {
        // Taking the selection back ends any xclip still serving it.
        if (counting) {
            counting->writeString("done");
        }
        AppModelPasteboardFacts::TearDown();
    }
    // xclip takes the selection with this file's bytes; waits until the model sees the new owner.
    void offer(const std::filesystem::path& file, const std::string& target) {
        const auto before = on([&] { return model->clipboardPasteboardChangeCount(); });
        runShell("xclip -selection clipboard -t " + target + " -i '" + file.string() +
                 "' -loops 20 >/dev/null 2>&1");
        ASSERT_TRUE(eventually([&] {
            executor->advance(1.0);
            return on([&] { return model->clipboardPasteboardChangeCount(); }) != before;
        }));
    }
};

TEST_F(AppModelPasteboardFactsOnX11, ThirtyTwoMebibytesOfImageAreNeverFetchedAndAMebibyteOfTextOnce) {
    activate();
    service()->generalPasteboard()->types(); // the selection is watched from now
    count();
    const auto image = folder.path() / "large.png";
    std::ofstream(image, std::ios::binary) << std::string(platform::Pasteboard::maximumItemBytes, 'p');
    offer(image, "image/png");
    auto in = openTabAndTick();
    EXPECT_TRUE(in.pasteboardHasImage);
    EXPECT_EQ(HomeClipboardSection::clipboardKindText(in), "An image is on this computer's clipboard.");
    EXPECT_EQ(counting->reads.load(), 0);

    const auto text = folder.path() / "text.txt";
    std::ofstream(text, std::ios::binary) << std::string(1'048'576, 't');
    offer(text, "UTF8_STRING");
    in = openTabAndTick();
    EXPECT_TRUE(in.pasteboardHasText);
    EXPECT_EQ(HomeClipboardSection::clipboardKindText(in), "Text is on this computer's clipboard.");
    EXPECT_EQ(counting->reads.load(), 1);
}

} // namespace
} // namespace app_model_pasteboard_facts_tests
} // namespace quandrel::testing
