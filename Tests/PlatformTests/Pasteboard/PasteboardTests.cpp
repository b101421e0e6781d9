#include "Platform/Pasteboard/Pasteboard.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

namespace quandrel::platform {
namespace pasteboard_tests {
namespace {

std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[65536];
        while (const auto read = std::fread(buffer, 1, sizeof buffer, pipe)) {
            output.append(buffer, read);
        }
        ::pclose(pipe);
    }
    return output;
}

bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

Bytes randomBytes(std::size_t size) {
    std::mt19937 random(3);
    Bytes bytes(size);
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

TEST(Pasteboard, MemoryBoardReplacesItsContentsAndCountsChanges) {
    MemoryPasteboard board;
    EXPECT_EQ(board.readString(), std::nullopt);
    ASSERT_TRUE(board.writeString("héllo"));
    EXPECT_EQ(board.readString(), "héllo");
    EXPECT_EQ(board.changeCount(), 1);
    ASSERT_TRUE(board.writePng(Bytes{1, 2}));
    EXPECT_EQ(board.types(), std::vector<std::string>{"image/png"});
    EXPECT_EQ(board.readString(), std::nullopt);
    board.setRefusesWrites(true);
    EXPECT_FALSE(board.writeString("no"));
    EXPECT_EQ(board.readPng(), (Bytes{1, 2}));
    board.clear();
    EXPECT_TRUE(board.types().empty());
    EXPECT_EQ(board.changeCount(), 3);
}

class PasteboardOnX11 : public ::testing::Test {
protected:
    void TearDown() override {
        if (board) {
            board->writeString("done"); // ends any xclip still serving the selection
        }
    }
    std::shared_ptr<Pasteboard> board = makeX11Pasteboard();
    std::filesystem::path file = std::filesystem::temp_directory_path() /
                                 ("quandrel-pasteboard-" + std::to_string(::getpid()) + ".bin");
};

TEST_F(PasteboardOnX11, WhatThisProcessWritesOtherProgramsReadByteForByte) {
    ASSERT_TRUE(board->writeString("grüße"));
    EXPECT_EQ(run("xclip -selection clipboard -o"), "grüße");
    const auto targets = run("xclip -selection clipboard -t TARGETS -o");
    EXPECT_NE(targets.find("UTF8_STRING"), std::string::npos);
    EXPECT_NE(targets.find("text/plain;charset=utf-8"), std::string::npos);

    // Far beyond one request: served in INCR steps.
    const auto image = randomBytes(3'000'000);
    const auto before = board->changeCount();
    ASSERT_TRUE(board->writePng(image));
    EXPECT_GT(board->changeCount(), before);
    const auto read = run("xclip -selection clipboard -t image/png -o");
    EXPECT_EQ(read.size(), image.size());
    EXPECT_TRUE(read == std::string(image.begin(), image.end()));
    EXPECT_EQ(run("xclip -selection clipboard -o 2>/dev/null"), ""); // no text any more
}

TEST_F(PasteboardOnX11, WhatAnotherProgramWritesIsReadAndCounted) {
    const auto before = board->changeCount();
    run("printf 'from xclip' | xclip -selection clipboard -i >/dev/null 2>&1");
    ASSERT_TRUE(eventually([&] { return board->changeCount() > before; }));
    ASSERT_TRUE(eventually([&] { return board->readString() == "from xclip"; }));
    EXPECT_EQ(board->readPng(), std::nullopt);

    const auto image = randomBytes(2'000'000);
    {
        std::FILE* out = std::fopen(file.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(image.data(), 1, image.size(), out);
        std::fclose(out);
    }
    run("xclip -selection clipboard -t image/png -i '" + file.string() + "' >/dev/null 2>&1");
    std::filesystem::remove(file);
    ASSERT_TRUE(eventually([&] {
        const auto types = board->types();
        return std::find(types.begin(), types.end(), "image/png") != types.end();
    }));
    EXPECT_EQ(board->readPng(), image);

    // A second client of the server, as another program would be.
    const auto other = makeX11Pasteboard();
    ASSERT_TRUE(other->write({{"UTF8_STRING", Bytes{'p', 'w'}}, {"x-kde-passwordManagerHint", Bytes{'s'}}}));
    ASSERT_TRUE(eventually([&] { return board->readString() == "pw"; }));
    const auto types = board->types();
    EXPECT_NE(std::find(types.begin(), types.end(), "x-kde-passwordManagerHint"), types.end());
}

// Each write lands whoever owned the clipboard before: this process (with or
// without giving it up first), nobody, or another program. The reader is xclip.
TEST_F(PasteboardOnX11, EveryWriteLandsWhoeverOwnedTheClipboardBefore) {
    const auto readBack = [] { return run("xclip -selection clipboard -o 2>/dev/null"); };
    for (int round = 0; round < 10; ++round) {
        const auto text = "push " + std::to_string(round);
        board->clear(); // gives it up: the server tells our own window it lost it
        ASSERT_TRUE(board->writeString(text));
        // xclip's request reaches our thread after that late SelectionClear.
        EXPECT_EQ(readBack(), text) << "after a clear, round " << round;
        EXPECT_EQ(board->readString(), text);

        const auto again = text + " again";
        ASSERT_TRUE(board->writeString(again)); // while owning, as a pull writes
        EXPECT_EQ(readBack(), again) << "twice in a row, round " << round;
    }

    run("printf 'copied elsewhere' | xclip -selection clipboard -i >/dev/null 2>&1");
    ASSERT_TRUE(eventually([&] { return board->readString() == "copied elsewhere"; }));
    ASSERT_TRUE(board->writeString("after another program"));
    EXPECT_EQ(readBack(), "after another program");
    board->clear();
    EXPECT_EQ(readBack(), "");
    ASSERT_TRUE(board->writeString("after nobody"));
    EXPECT_EQ(readBack(), "after nobody");
}

} // namespace
} // namespace pasteboard_tests
} // namespace quandrel::platform
