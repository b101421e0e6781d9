// The CLIPBOARD selection over XCB. One connection with a hidden window owns and
// serves what this process writes, on its own thread (TARGETS, each written type,
// INCR for anything larger than one request); a second connection, used by one
// reader at a time, asks other owners for theirs. XFixes owner events drive the
// change count.

#include "Platform/Pasteboard/Pasteboard.hpp"
#include "Platform/Pasteboard/X11SelectionRead.hpp"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace quandrel::platform {

namespace {

constexpr auto readStepTimeout = std::chrono::seconds(2);

template <class T> struct FreeDeleter {
    void operator()(T* pointer) const noexcept { std::free(pointer); }
};
template <class T> using Reply = std::unique_ptr<T, FreeDeleter<T>>;

xcb_atom_t intern(xcb_connection_t* connection, std::string_view name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::string atomName(xcb_connection_t* connection, xcb_atom_t atom) {
    Reply<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr));
    if (!reply) {
        return {};
    }
    return std::string(xcb_get_atom_name_name(reply.get()),
                       static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
}

xcb_window_t makeHiddenWindow(xcb_connection_t* connection, std::uint32_t eventMask) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    const std::uint32_t values[] = {eventMask};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, values);
    return window;
}

class X11Pasteboard final : public Pasteboard {
public:
    explicit X11Pasteboard(const std::string& display) {
        const char* name = display.empty() ? nullptr : display.c_str();
        owner_ = xcb_connect(name, nullptr);
        reader_ = xcb_connect(name, nullptr);
        if (xcb_connection_has_error(owner_) || xcb_connection_has_error(reader_)) {
            disconnect();
            throw PasteboardError("no X server can be reached");
        }
        clipboard_ = intern(owner_, "CLIPBOARD");
        targets_ = intern(owner_, "TARGETS");
        incr_ = intern(owner_, "INCR");
        multiple_ = intern(owner_, "MULTIPLE");
        property_ = intern(owner_, "QUANDREL_SELECTION");
        ownerWindow_ = makeHiddenWindow(owner_, XCB_EVENT_MASK_PROPERTY_CHANGE);
        readerWindow_ = makeHiddenWindow(reader_, XCB_EVENT_MASK_PROPERTY_CHANGE);
        // One request carries at most this much of an item; more goes in INCR steps.
        chunkBytes_ =
            std::min<std::size_t>(std::size_t{xcb_get_maximum_request_length(owner_)} * 4 - 64, 262'144);

        const auto* xfixes = xcb_get_extension_data(owner_, &xcb_xfixes_id);
        if (xfixes != nullptr && xfixes->present) {
            Reply<xcb_xfixes_query_version_reply_t>(xcb_xfixes_query_version_reply(
                owner_, xcb_xfixes_query_version(owner_, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
                nullptr));
            xfixesFirstEvent_ = xfixes->first_event;
            xcb_xfixes_select_selection_input(owner_, ownerWindow_, clipboard_,
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                                  XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                                  XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        }
        xcb_flush(owner_);
        xcb_flush(reader_);
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0) {
            disconnect();
            throw PasteboardError("eventfd failed");
        }
        thread_ = std::thread([this] { serve(); });
    }

    ~X11Pasteboard() override {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
        thread_.join();
        ::close(wake_);
        disconnect();
    }

    X11Pasteboard(const X11Pasteboard&) = delete;
    X11Pasteboard& operator=(const X11Pasteboard&) = delete;

    std::int64_t changeCount() const override { return changeCount_.load(); }

    std::vector<std::string> types() const override {
        {
            std::lock_guard guard(lock_);
            if (owned_) {
                std::vector<std::string> names{"TARGETS"};
                for (const auto& [type, bytes] : *owned_) {
                    names.push_back(type);
                }
                return names;
            }
        }
        std::lock_guard reading(readLock_);
        ReaderConnection connection(*this);
        const auto list = convertX11Selection(connection, selectionAtoms(), targets_);
        std::vector<std::string> names;
        if (!list) {
            return names;
        }
        for (const std::uint32_t atom : x11TargetAtoms(*list)) {
            if (names.size() >= 256) {
                break;
            }
            if (auto name = atomName(reader_, atom); !name.empty()) {
                names.push_back(std::move(name));
            }
        }
        return names;
    }

    std::optional<Bytes> readData(std::string_view type) const override {
        {
            std::lock_guard guard(lock_);
            if (owned_) {
                const auto item = owned_->find(std::string(type));
                if (item == owned_->end()) {
                    return std::nullopt;
                }
                return item->second;
            }
        }
        std::lock_guard reading(readLock_);
        ReaderConnection connection(*this);
        return readX11SelectionItem(connection, selectionAtoms(), type);
    }

    bool write(Items items) override {
        for (const auto& [type, bytes] : items) {
            if (bytes.size() > maximumItemBytes) {
                return false;
            }
        }
        // The contents first, then the ownership, under one lock: a SelectionClear
        // that answers an earlier ownership (our own clear(), another program's take
        // before this one) is judged against this write, never applied after it.
        std::uint64_t generation = 0;
        {
            std::lock_guard guard(lock_);
            owned_ = std::move(items);
            generation = ++ownership_;
            xcb_set_selection_owner(owner_, ownerWindow_, clipboard_, XCB_CURRENT_TIME);
            xcb_flush(owner_);
        }
        Reply<xcb_get_selection_owner_reply_t> reply(
            xcb_get_selection_owner_reply(owner_, xcb_get_selection_owner(owner_, clipboard_), nullptr));
        ++changeCount_;
        if (!reply || reply->owner != ownerWindow_) {
            std::lock_guard guard(lock_);
            if (ownership_ == generation) {
                owned_.reset();
            }
            return false;
        }
        return true;
    }

    void clear() override {
        {
            std::lock_guard guard(lock_);
            if (owned_) {
                owned_.reset();
                ++ownership_;
                xcb_set_selection_owner(owner_, XCB_NONE, clipboard_, XCB_CURRENT_TIME);
                xcb_flush(owner_);
            }
        }
        ++changeCount_;
    }

private:
    struct Transfer {
        Bytes bytes;
        std::size_t sent = 0;
        xcb_atom_t type = XCB_ATOM_NONE;
    };

    void disconnect() {
        if (owner_ != nullptr) {
            xcb_disconnect(owner_);
        }
        if (reader_ != nullptr) {
            xcb_disconnect(reader_);
        }
        owner_ = reader_ = nullptr;
    }

    // The owner's event loop: until the destructor wakes it or the server is gone.
    void serve() {
        pollfd fds[2] = {{xcb_get_file_descriptor(owner_), POLLIN, 0}, {wake_, POLLIN, 0}};
        while (!xcb_connection_has_error(owner_)) {
            while (xcb_generic_event_t* raw = xcb_poll_for_event(owner_)) {
                Reply<xcb_generic_event_t> event(raw);
                handle(event.get());
            }
            xcb_flush(owner_);
            // A writer's round trip on this connection (taking ownership) can read
            // our events off the socket into xcb's queue, leaving nothing for poll
            // to see: look at the queue again at least every 50 ms so a reader's
            // request is never left unanswered.
            if (::poll(fds, 2, 50) < 0 && errno != EINTR) {
                return;
            }
            if (fds[1].revents != 0) {
                return;
            }
        }
    }

    void handle(const xcb_generic_event_t* event) {
        const std::uint8_t kind = event->response_type & 0x7f;
        if (xfixesFirstEvent_ != 0 && kind == xfixesFirstEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
            ++changeCount_;
            return;
        }
        switch (kind) {
        case XCB_SELECTION_REQUEST:
            answer(*reinterpret_cast<const xcb_selection_request_event_t*>(event));
            break;
        case XCB_SELECTION_CLEAR:
            if (reinterpret_cast<const xcb_selection_clear_event_t*>(event)->selection == clipboard_) {
                selectionCleared();
            }
            break;
        case XCB_PROPERTY_NOTIFY: {
            const auto& notify = *reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (notify.state == XCB_PROPERTY_DELETE) {
                continueTransfer(notify.window, notify.atom);
            }
            break;
        }
        default:
            break;
        }
    }

    // A SelectionClear may answer an ownership this process has already taken again
    // (a write right after a clear, or after another program's copy). The server's
    // owner now, asked after every ownership request sent so far, says whether the
    // contents we hold are still the clipboard's; a write sent meanwhile keeps its own.
    void selectionCleared() {
        std::uint64_t generation = 0;
        {
            std::lock_guard guard(lock_);
            generation = ownership_;
        }
        Reply<xcb_get_selection_owner_reply_t> reply(
            xcb_get_selection_owner_reply(owner_, xcb_get_selection_owner(owner_, clipboard_), nullptr));
        std::lock_guard guard(lock_);
        if (ownership_ != generation) {
            return;
        }
        if (!reply || reply->owner != ownerWindow_) {
            owned_.reset();
        }
    }

    xcb_atom_t ownerAtom(const std::string& name) {
        if (const auto known = atoms_.find(name); known != atoms_.end()) {
            return known->second;
        }
        const xcb_atom_t atom = intern(owner_, name);
        atoms_.emplace(name, atom);
        return atom;
    }

    void answer(const xcb_selection_request_event_t& request) {
        const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
        std::optional<Items> items;
        {
            std::lock_guard guard(lock_);
            items = owned_;
        }
        bool served = false;
        if (items && request.selection == clipboard_ && request.target != multiple_) {
            if (request.target == targets_) {
                std::vector<xcb_atom_t> list{targets_};
                for (const auto& [type, bytes] : *items) {
                    list.push_back(ownerAtom(type));
                }
                xcb_change_property(owner_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM,
                                    32, static_cast<std::uint32_t>(list.size()), list.data());
                served = true;
            } else {
                for (auto& [type, bytes] : *items) {
                    if (ownerAtom(type) != request.target) {
                        continue;
                    }
                    if (bytes.size() <= chunkBytes_) {
                        xcb_change_property(owner_, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                            request.target, 8, static_cast<std::uint32_t>(bytes.size()),
                                            bytes.data());
                    } else if (transfers_.size() < 16) {
                        // INCR: announce the size, then one step each time the reader deletes it.
                        const std::uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
                        xcb_change_window_attributes(owner_, request.requestor, XCB_CW_EVENT_MASK, mask);
                        const auto size = static_cast<std::uint32_t>(bytes.size());
                        xcb_change_property(owner_, XCB_PROP_MODE_REPLACE, request.requestor, property, incr_,
                                            32, 1, &size);
                        transfers_[{request.requestor, property}] =
                            Transfer{std::move(bytes), 0, request.target};
                    } else {
                        break; // too many readers at once: refuse this one
                    }
                    served = true;
                    break;
                }
            }
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = served ? property : XCB_NONE;
        xcb_send_event(owner_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
    }

    void continueTransfer(xcb_window_t window, xcb_atom_t property) {
        const auto found = transfers_.find({window, property});
        if (found == transfers_.end()) {
            return;
        }
        auto& transfer = found->second;
        const std::size_t step = std::min(chunkBytes_, transfer.bytes.size() - transfer.sent);
        xcb_change_property(owner_, XCB_PROP_MODE_REPLACE, window, property, transfer.type, 8,
                            static_cast<std::uint32_t>(step), transfer.bytes.data() + transfer.sent);
        transfer.sent += step;
        if (step == 0) {
            transfers_.erase(found); // the empty step ends it
        }
    }

    // Waits on the reader connection for the first event `accept` takes.
    template <class Accept> bool waitForReaderEvent(Accept accept) const {
        const auto deadline = std::chrono::steady_clock::now() + readStepTimeout;
        pollfd fd{xcb_get_file_descriptor(reader_), POLLIN, 0};
        while (!xcb_connection_has_error(reader_)) {
            while (xcb_generic_event_t* raw = xcb_poll_for_event(reader_)) {
                Reply<xcb_generic_event_t> event(raw);
                if (accept(event.get())) {
                    return true;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            ::poll(&fd, 1, static_cast<int>(left.count()));
        }
        return false;
    }

    X11SelectionAtoms selectionAtoms() const { return {targets_, incr_}; }

    // The reader connection as the selection read sees it; used with `readLock_` held.
    class ReaderConnection final : public X11SelectionConnection {
    public:
        explicit ReaderConnection(const X11Pasteboard& board) : board_(board) {}

        std::uint32_t intern(std::string_view name) override {
            return platform::intern(board_.reader_, name);
        }

        bool convert(std::uint32_t target) override {
            xcb_connection_t* reader = board_.reader_;
            xcb_delete_property(reader, board_.readerWindow_, board_.property_);
            xcb_convert_selection(reader, board_.readerWindow_, board_.clipboard_, target, board_.property_,
                                  XCB_CURRENT_TIME);
            xcb_flush(reader);
            xcb_atom_t answered = XCB_NONE;
            const bool notified = board_.waitForReaderEvent([&](const xcb_generic_event_t* event) {
                if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY) {
                    return false;
                }
                const auto& notify = *reinterpret_cast<const xcb_selection_notify_event_t*>(event);
                if (notify.requestor != board_.readerWindow_ || notify.target != target) {
                    return false;
                }
                answered = notify.property;
                return true;
            });
            return notified && answered != XCB_NONE;
        }

        bool waitForNewValue() override {
            return board_.waitForReaderEvent([&](const xcb_generic_event_t* event) {
                if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) {
                    return false;
                }
                const auto& notify = *reinterpret_cast<const xcb_property_notify_event_t*>(event);
                return notify.window == board_.readerWindow_ && notify.atom == board_.property_ &&
                       notify.state == XCB_PROPERTY_NEW_VALUE;
            });
        }

        std::optional<X11PropertyReply> takeProperty() override {
            xcb_connection_t* reader = board_.reader_;
            Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
                reader,
                xcb_get_property(reader, 1, board_.readerWindow_, board_.property_, XCB_GET_PROPERTY_TYPE_ANY,
                                 0, static_cast<std::uint32_t>(maximumItemBytes / 4 + 1)),
                nullptr));
            if (!reply) {
                return std::nullopt;
            }
            const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
            const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
            return X11PropertyReply{reply->type, reply->format, reply->bytes_after,
                                    Bytes(data, data + length)};
        }

    private:
        const X11Pasteboard& board_;
    };

    xcb_connection_t* owner_ = nullptr;
    xcb_connection_t* reader_ = nullptr;
    xcb_window_t ownerWindow_ = XCB_NONE;
    xcb_window_t readerWindow_ = XCB_NONE;
    xcb_atom_t clipboard_ = XCB_NONE;
    xcb_atom_t targets_ = XCB_NONE;
    xcb_atom_t incr_ = XCB_NONE;
    xcb_atom_t multiple_ = XCB_NONE;
    xcb_atom_t property_ = XCB_NONE;
    std::uint8_t xfixesFirstEvent_ = 0;
    std::size_t chunkBytes_ = 65'536;
    int wake_ = -1;
    std::atomic<std::int64_t> changeCount_{0};

    mutable std::mutex lock_;
    std::optional<Items> owned_;
    // Grows with each ownership this process takes or gives up; under `lock_`.
    std::uint64_t ownership_ = 0;
    mutable std::mutex readLock_;

    // Only the owner's thread touches these.
    std::map<std::string, xcb_atom_t> atoms_;
    std::map<std::pair<xcb_window_t, xcb_atom_t>, Transfer> transfers_;

    std::thread thread_;
};

} // namespace

std::shared_ptr<Pasteboard> makeX11Pasteboard(const std::string& display) {
    return std::make_shared<X11Pasteboard>(display);
}

std::shared_ptr<Pasteboard> makeSystemPasteboard() {
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0') {
        try {
            return makeX11Pasteboard();
        } catch (const PasteboardError&) {
            // No server after all: keep the contents in this process.
        }
    }
    return std::make_shared<MemoryPasteboard>();
}

} // namespace quandrel::platform
