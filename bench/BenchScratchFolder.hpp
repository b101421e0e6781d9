#pragma once

// A benchmark's own folder under $TMPDIR (else /tmp), made once and removed with
// everything in it when the program ends: a benchmark writes nowhere else.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace quandrel::bench {

inline const std::filesystem::path& scratchFolder(const char* name) {
    static const struct Folder {
        std::filesystem::path path;
        explicit Folder(const char* name) {
            const char* tmp = std::getenv("TMPDIR");
            std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/" + name + "-XXXXXX";
            if (::mkdtemp(pattern.data()) == nullptr) {
                std::perror(("no scratch folder " + pattern).c_str());
                std::abort();
            }
            path = pattern;
        }
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } folder(name);
    return folder.path;
}

}  // namespace quandrel::bench
