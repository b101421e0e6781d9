#pragma once

// The general pasteboard: on X11 the CLIPBOARD selection. Items are typed by
// their media type or X target name ("UTF8_STRING", "image/png", ...). Every
// operation may be called from any thread.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel::platform {

class PasteboardError : public Error {
public:
    explicit PasteboardError(std::string message) : Error("The pasteboard failed: " + std::move(message)) {}
};

class Pasteboard {
public:
    // What a write puts on the pasteboard: type -> bytes, served exactly as given.
    using Items = std::map<std::string, Bytes>;

    static constexpr std::string_view pngType = "image/png";
    static constexpr std::string_view utf8StringType = "UTF8_STRING";
    static constexpr std::string_view plainTextType = "text/plain;charset=utf-8";
    // Reads stop here: no item larger than this is taken.
    static constexpr std::size_t maximumItemBytes = 33'554'432;

    virtual ~Pasteboard() = default;

    // Grows whenever the owner or the contents change.
    virtual std::int64_t changeCount() const = 0;
    // The types the current contents can be had in; empty when there are none.
    virtual std::vector<std::string> types() const = 0;
    // The bytes of one type; none when it is not offered, is too large or cannot be read.
    virtual std::optional<Bytes> readData(std::string_view type) const = 0;
    // Replaces the contents; false when the pasteboard refused them.
    virtual bool write(Items items) = 0;
    // Empties the pasteboard (gives up what this process put there).
    virtual void clear() = 0;

    // The plain string: UTF-8 text in any of its usual names; none when there is none.
    std::optional<std::string> readString() const;
    std::optional<Bytes> readPng() const { return readData(pngType); }
    // The text under its UTF-8 names.
    bool writeString(std::string_view text);
    // The PNG bytes, served as they are.
    bool writePng(Bytes png);
};

// Contents kept in memory, for tests and where no display exists.
class MemoryPasteboard final : public Pasteboard {
public:
    std::int64_t changeCount() const override;
    std::vector<std::string> types() const override;
    std::optional<Bytes> readData(std::string_view type) const override;
    bool write(Items items) override;
    void clear() override;

    // The next writes fail while set.
    void setRefusesWrites(bool refuses);

private:
    mutable std::mutex lock_;
    Items items_;
    std::int64_t changeCount_ = 0;
    bool refusesWrites_ = false;
};

// The CLIPBOARD selection of the X server on $DISPLAY (or `display`), over its own
// XCB connection and thread. Throws PasteboardError when no server can be reached.
std::shared_ptr<Pasteboard> makeX11Pasteboard(const std::string& display = {});

// The X11 pasteboard when a display can be reached, else a memory one.
std::shared_ptr<Pasteboard> makeSystemPasteboard();

} // namespace quandrel::platform
