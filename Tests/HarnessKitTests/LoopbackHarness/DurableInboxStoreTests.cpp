#include "HarnessKit/LoopbackHarness/FilesReceiverDurableSaveSmoke.hpp"

#include "Platform/Files/Files.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quandrel {
namespace durable_inbox_store_tests {
namespace {

namespace fs = std::filesystem;

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

std::set<std::string> entriesOf(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(DurableInboxStore, NamesFromAPeerBecomeOneSafeVisibleComponent) {
    struct Row {
        const char* given;
        const char* stored;
    };
    for (const Row& row : {
             Row{"../../etc/passwd", "passwd"},
             Row{"..", "inbox-item"},
             Row{"...", "inbox-item"},
             Row{"", "inbox-item"},
             Row{"report (1).pdf", "report__1_.pdf"},
             Row{"a b.txt", "a_b.txt"},
             Row{"r\u00e9sum\u00e9.pdf", "r\u00e9sum\u00e9.pdf"},
             Row{"re\u0301sume\u0301.pdf", "re\u0301sume\u0301.pdf"}, // marks pass as they came
             Row{"\u0444\u0430\u0439\u043b-\u0661.txt", "\u0444\u0430\u0439\u043b-\u0661.txt"},
             Row{".profile", "profile"},
             Row{"x/y", "y"},
             Row{"dir/", "dir"},
             Row{"/", "_"},
             Row{"tab\there\n.txt", "tab_here_.txt"},
             Row{"C:\\evil.txt", "C__evil.txt"},
             Row{"..hidden..", "hidden"},
         }) {
        SCOPED_TRACE(row.given);
        EXPECT_EQ(DurableInboxStore::safePathComponent(row.given), row.stored);
    }
}

TEST(DurableInboxStore, ASaveLiesTwoLevelsDownAndIsProvenFromDisk) {
    testing::TemporaryFolder folder;
    const fs::path root = folder.path() / "inbox"; // made by the first save
    const DurableInboxStore store(root);
    const Bytes payload = bytesOf("hello bridge file chunk");
    const std::string digest = FileTransferChunkValidator::sha256Hex(payload);

    const auto item = store.save(payload, "../../etc/passwd", "x/transfer-001", platform::uppercased(digest));
    EXPECT_EQ(item.fileName, "passwd");
    EXPECT_EQ(item.path(), root / "transfer-001" / "passwd");
    EXPECT_EQ(item.byteLength, 23);
    EXPECT_EQ(item.sha256, digest); // lower case whatever the offer's case
    EXPECT_TRUE(item.revealReady);
    EXPECT_TRUE(item.openReady);
    EXPECT_EQ(platform::readFile(item.path()), payload);
    EXPECT_EQ(entriesOf(root / "transfer-001"), std::set<std::string>{"passwd"});

    const auto empty = store.save({}, "empty.txt", "transfer-001", FileTransferChunkValidator::sha256Hex({}));
    EXPECT_EQ(empty.byteLength, 0);
    EXPECT_EQ(platform::fileSize(empty.path()), 0);
    EXPECT_EQ(store.savedItemCount(), 2);
}

// A save that fails its proof leaves what stood under the name before, and no
// unverified bytes anywhere.
TEST(DurableInboxStore, AFailedProofLeavesTheEarlierFileAndNoTemporary) {
    testing::TemporaryFolder folder;
    const DurableInboxStore store(folder.path());
    const Bytes first = bytesOf("first payload");
    store.save(first, "report.pdf", "transfer-001", FileTransferChunkValidator::sha256Hex(first));

    for (const std::string& expected : {std::string(64, '0'), std::string()}) {
        SCOPED_TRACE(expected.empty() ? "empty digest" : "other digest");
        try {
            store.save(bytesOf("second payload"), "report.pdf", "transfer-001", expected);
            ADD_FAILURE() << "saved";
        } catch (const FilesReceiverDurableSaveSmokeError& error) {
            EXPECT_EQ(error, FilesReceiverDurableSaveSmokeError::persistedChecksumMismatch());
            EXPECT_STREQ(error.what(),
                         "Persisted Apple Inbox item checksum did not match the accepted transfer payload.");
        }
        EXPECT_EQ(platform::readFile(folder.path() / "transfer-001" / "report.pdf"), first);
        EXPECT_EQ(entriesOf(folder.path() / "transfer-001"), std::set<std::string>{"report.pdf"});
    }

    // A new name that fails: the transfer folder stays, empty.
    EXPECT_THROW(store.save(bytesOf("x"), "x.txt", "transfer-002", ""),
                 FilesReceiverDurableSaveSmokeError);
    EXPECT_TRUE(fs::is_directory(folder.path() / "transfer-002"));
    EXPECT_TRUE(entriesOf(folder.path() / "transfer-002").empty());
}

TEST(DurableInboxStore, ALaterSaveOfTheSameNameReplacesARegularFileOnly) {
    testing::TemporaryFolder folder;
    const DurableInboxStore store(folder.path());
    const Bytes second = bytesOf("second");
    store.save(bytesOf("first"), "a.txt", "t", FileTransferChunkValidator::sha256Hex(bytesOf("first")));
    store.save(second, "a.txt", "t", FileTransferChunkValidator::sha256Hex(second));
    EXPECT_EQ(platform::readFile(folder.path() / "t" / "a.txt"), second);
    EXPECT_EQ(store.savedItemCount(), 1);

    // A link or a folder at the name is not the store's to replace.
    const fs::path target = folder.path() / "outside.txt";
    platform::writeFileAtomically(target, bytesOf("outside"));
    fs::create_symlink(target, folder.path() / "t" / "link.txt");
    fs::create_directory(folder.path() / "t" / "folder.txt");
    for (const char* name : {"link.txt", "folder.txt"}) {
        SCOPED_TRACE(name);
        try {
            store.save(second, name, "t", FileTransferChunkValidator::sha256Hex(second));
            ADD_FAILURE() << "saved";
        } catch (const platform::FileError& error) {
            EXPECT_EQ(error.code, EEXIST);
            EXPECT_EQ(error.path, folder.path() / "t" / name);
        }
    }
    EXPECT_EQ(platform::readFile(target), bytesOf("outside"));
    EXPECT_TRUE(fs::is_symlink(folder.path() / "t" / "link.txt"));
    EXPECT_EQ(entriesOf(folder.path() / "t"), (std::set<std::string>{"a.txt", "link.txt", "folder.txt"}));

    // A link where the transfer folder should be is not followed either.
    fs::create_directory(folder.path() / "elsewhere");
    fs::create_directory_symlink(folder.path() / "elsewhere", folder.path() / "linked");
    EXPECT_THROW(store.save(second, "a.txt", "linked", FileTransferChunkValidator::sha256Hex(second)),
                 platform::FileError);
    EXPECT_TRUE(fs::is_empty(folder.path() / "elsewhere"));
}

TEST(DurableInboxStore, TheCountSeesVisibleRegularFilesOnly) {
    testing::TemporaryFolder folder;
    EXPECT_EQ(DurableInboxStore(folder.path() / "missing").savedItemCount(), 0);
    const DurableInboxStore store(folder.path());
    const Bytes payload = bytesOf("x");
    store.save(payload, "one.txt", "transfer-001", FileTransferChunkValidator::sha256Hex(payload));
    store.save(payload, "two.txt", "transfer-002", FileTransferChunkValidator::sha256Hex(payload));
    platform::writeFileAtomically(folder.path() / ".hidden", payload);
    fs::create_directories(folder.path() / ".cache" / "deep");
    platform::writeFileAtomically(folder.path() / ".cache" / "deep" / "file.txt", payload);
    fs::create_symlink(folder.path() / "transfer-001" / "one.txt", folder.path() / "link.txt");
    fs::create_directory(folder.path() / "empty-folder");
    EXPECT_EQ(store.savedItemCount(), 2);
}

// The per-user base: made private, and refused when someone else could have
// planted or can enter it; nothing is written through a refused base.
TEST(PrivateTemporaryDirectory, IsMadePrivateAndRefusedWhenNotOursAlone) {
    testing::TemporaryFolder folder;
    const fs::path base = folder.path() / ("quandrel-" + std::to_string(::geteuid()));
    const fs::path made = platform::privateTemporaryDirectory(folder.path());
    EXPECT_EQ(made, base);
    struct stat info {};
    ASSERT_EQ(::lstat(base.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(platform::privateTemporaryDirectory(folder.path()), base);

    struct Row {
        const char* name;
        std::function<void()> plant;
    };
    const fs::path elsewhere = folder.path() / "elsewhere";
    const std::vector<Row> rows{
        {"link",
         [&] {
             fs::create_directory(elsewhere);
             fs::create_directory_symlink(elsewhere, base);
         }},
        {"mode 0777",
         [&] {
             fs::create_directory(base);
             ::chmod(base.c_str(), 0777);
         }},
        {"owned by nobody",
         [&] {
             fs::create_directory(base);
             ::chmod(base.c_str(), 0700);
             ASSERT_EQ(::chown(base.c_str(), 65534, 65534), 0) << "needs root, as CI runs";
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(base);
        fs::remove_all(elsewhere);
        row.plant();
        const auto before = entriesOf(folder.path());
        try {
            platform::privateTemporaryDirectory(folder.path());
            ADD_FAILURE() << "accepted";
        } catch (const platform::FileError& error) {
            EXPECT_EQ(error.path, base);
            EXPECT_NE(std::string(error.what()).find("failed"), std::string::npos);
        }
        EXPECT_EQ(entriesOf(folder.path()), before);
        if (fs::exists(elsewhere)) {
            EXPECT_TRUE(fs::is_empty(elsewhere));
        }
    }
}

} // namespace
} // namespace durable_inbox_store_tests
} // namespace quandrel
