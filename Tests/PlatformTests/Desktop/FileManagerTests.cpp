#include "Platform/Desktop/FileManager.hpp"

#include "TestSupport/TestSupport.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace quandrel::platform {
namespace file_manager_tests {
namespace {

using quandrel::testing::TemporaryFolder;

constexpr const char* fileManagerInterface = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders">
      <arg type="as" direction="in"/><arg type="s" direction="in"/>
    </method>
    <method name="ShowItems">
      <arg type="as" direction="in"/><arg type="s" direction="in"/>
    </method>
  </interface>
</node>)";

// Stands in for the desktop's file manager on the private session bus, serving
// calls on a thread of its own.
class FakeFileManager {
public:
    FakeFileManager() {
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return started_; });
    }
    ~FakeFileManager() {
        g_main_context_invoke(
            context_,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_);
        thread_.join();
    }
    const std::string& failure() const { return failure_; }
    // "Method uri uri ..." per call.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void run() {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        g_main_context_push_thread_default(context_);
        GError* error = nullptr;
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        GDBusConnection* connection =
            address ? g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, &error)
                    : nullptr;
        guint registration = 0;
        if (connection == nullptr) {
            failure_ = error ? error->message : "no session bus";
            g_clear_error(&error);
        } else {
            g_dbus_connection_set_exit_on_close(connection, FALSE);
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(fileManagerInterface, nullptr);
            static const GDBusInterfaceVTable vtable = {&FakeFileManager::onCall, nullptr, nullptr, {}};
            registration =
                g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1",
                                                  node->interfaces[0], &vtable, this, nullptr, nullptr);
            g_dbus_node_info_unref(node);
            GVariant* reply = g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
            if (reply == nullptr) {
                failure_ = error->message;
                g_clear_error(&error);
            } else {
                g_variant_unref(reply);
            }
        }
        {
            std::lock_guard lock(mutex_);
            started_ = true;
        }
        ready_.notify_all();
        if (connection != nullptr) {
            g_main_loop_run(loop_);
            g_dbus_connection_unregister_object(connection, registration);
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        g_main_context_pop_thread_default(context_);
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }

    static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        auto* fake = static_cast<FakeFileManager*>(self);
        GVariantIter* uris = nullptr;
        const gchar* startup = nullptr;
        g_variant_get(parameters, "(as&s)", &uris, &startup);
        std::string call = method;
        const gchar* uri = nullptr;
        while (g_variant_iter_next(uris, "&s", &uri)) {
            call += " ";
            call += uri;
        }
        g_variant_iter_free(uris);
        {
            std::lock_guard lock(fake->mutex_);
            fake->calls_.push_back(call);
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    std::string failure_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    bool started_ = false;
    std::vector<std::string> calls_;
};

// A fake xdg-open first on PATH that writes its arguments to a file, then, once
// `release()` was called, ends with `status` (or at once when the test's folder is gone:
// a start the test did not wait for never outlives it and holds its output).
class FakeXdgOpen {
public:
    explicit FakeXdgOpen(const std::filesystem::path& folder, int status = 0)
        : record_(folder / "xdg-open-arguments"), release_(folder / "xdg-open-release") {
        const auto bin = folder / "bin";
        std::filesystem::create_directories(bin);
        if (status == 0) {
            release();
        }
        std::ofstream(bin / "xdg-open")
            << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record_.string() << ".part'\nmv '"
            << record_.string() << ".part' '" << record_.string() << "'\n"
            << "while [ ! -e '" << release_.string() << "' ] && [ -d '" << folder.string()
            << "' ]; do sleep 0.02; done\nexit " << status << "\n";
        ::chmod((bin / "xdg-open").c_str(), 0755);
        const char* path = std::getenv("PATH");
        ::setenv("PATH", (bin.string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    }
    // The arguments of the one start, once it has run.
    std::optional<std::string> arguments() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (std::filesystem::exists(record_)) {
                std::ifstream file(record_);
                std::stringstream text;
                text << file.rdbuf();
                return text.str();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

    void release() const { std::ofstream(release_) << ""; }

private:
    std::filesystem::path record_;
    std::filesystem::path release_;
};

// What `shown` was told, once it was.
class ShownOutcome {
public:
    std::function<void(bool)> callback() {
        return [this](bool shown) {
            std::lock_guard guard(mutex_);
            calls_.push_back(shown);
            changed_.notify_all();
        };
    }
    std::vector<bool> calls() const {
        std::lock_guard guard(mutex_);
        return calls_;
    }
    std::optional<bool> await() {
        std::unique_lock guard(mutex_);
        changed_.wait_for(guard, std::chrono::seconds(20), [this] { return !calls_.empty(); });
        return calls_.empty() ? std::nullopt : std::optional<bool>(calls_.front());
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<bool> calls_;
};

TEST(FileManager, FileURIsEncodeEveryByteOutsideTheUnreservedSet) {
    EXPECT_EQ(fileURI("/home/ana/Downloads/Zorvalis"), "file:///home/ana/Downloads/Zorvalis");
    EXPECT_EQ(fileURI("/tmp/a b#c%d?e/ü.txt"), "file:///tmp/a%20b%23c%25d%3Fe/%C3%BC.txt");
    EXPECT_EQ(fileURI("relative/path"), "");
}

TEST(FileManagerOnPrivateSessionBus, FoldersAndItemsGoToFileManager1WhenOneRuns) {
    ASSERT_TRUE(std::getenv("QUANDREL_PRIVATE_SESSION_BUS")) << "run through scripts/run-with-session-bus";
    TemporaryFolder folder;
    FakeXdgOpen xdgOpen(folder.path());
    FakeFileManager manager;
    ASSERT_TRUE(manager.failure().empty()) << manager.failure();
    const auto received = folder.path() / "Zorvalis";
    EXPECT_TRUE(showFolderInFileManager(received));
    EXPECT_TRUE(showItemsInFileManager({received / "one.txt", received / "two words.txt"}));
    EXPECT_FALSE(showItemsInFileManager({}));
    const auto base = fileURI(received);
    EXPECT_EQ(manager.calls(),
              (std::vector<std::string>{"ShowFolders " + base,
                                        "ShowItems " + base + "/one.txt " + base + "/two%20words.txt"}));
}

TEST(FileManagerOnPrivateSessionBus, WithoutAFileManagerTheFolderIsOpenedWithXdgOpen) {
    ASSERT_TRUE(std::getenv("QUANDREL_PRIVATE_SESSION_BUS")) << "run through scripts/run-with-session-bus";
    TemporaryFolder folder;
    FakeXdgOpen xdgOpen(folder.path());
    const auto received = folder.path() / "Zorvalis";
    EXPECT_TRUE(showItemsInFileManager({received / "one.txt"}));
    EXPECT_EQ(xdgOpen.arguments(), received.string() + "\n");
}

// An opener that fails (xdg-open without an application for folders ends with 1) is
// told once it has ended; the call itself returns without waiting for it.
TEST(FileManagerOnPrivateSessionBus, AnXdgOpenThatEndsWithAnErrorIsReportedLaterAndOneThatSucceedsToo) {
    ASSERT_TRUE(std::getenv("QUANDREL_PRIVATE_SESSION_BUS")) << "run through scripts/run-with-session-bus";
    for (const int status : {1, 0}) {
        TemporaryFolder folder;
        FakeXdgOpen xdgOpen(folder.path(), status);
        const auto received = folder.path() / "Zorvalis";
        ShownOutcome folderShown;
        ShownOutcome itemsShown;
        ASSERT_TRUE(showFolderInFileManager(received, folderShown.callback()));
        ASSERT_EQ(xdgOpen.arguments(), received.string() + "\n");
        if (status != 0) {
            EXPECT_TRUE(folderShown.calls().empty()) << "told before xdg-open ended";
            xdgOpen.release();
        }
        EXPECT_EQ(folderShown.await(), status == 0) << status;
        ASSERT_TRUE(showItemsInFileManager({received / "one.txt"}, itemsShown.callback()));
        EXPECT_EQ(itemsShown.await(), status == 0) << status;
        EXPECT_EQ(folderShown.calls().size(), 1u);
    }
}

// Nothing to start at all: false, and `shown` is never called.
TEST(FileManagerOnPrivateSessionBus, WithoutAnyOpenerNothingIsToldLater) {
    ASSERT_TRUE(std::getenv("QUANDREL_PRIVATE_SESSION_BUS")) << "run through scripts/run-with-session-bus";
    TemporaryFolder folder;
    std::filesystem::create_directories(folder.path() / "empty-bin");
    quandrel::testing::ScopedEnvironment environment;
    environment.set("PATH", (folder.path() / "empty-bin").c_str());
    ShownOutcome shown;
    EXPECT_FALSE(showFolderInFileManager(folder.path(), shown.callback()));
    EXPECT_TRUE(shown.calls().empty());
}

} // namespace
} // namespace file_manager_tests
} // namespace quandrel::platform
