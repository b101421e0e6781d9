// Exists for: platform::readX11SelectionItem, the pasteboard's read of the X clipboard.
// Reach: readX11SelectionItem@8 convertX11Selection@9 x11TakenValue
// What another program puts on the X clipboard, as the pasteboard reads it: the
// owner's answers (TARGETS lists, properties of any type and format, INCR steps,
// oversized or unfinished replies, silence) come from the input through an
// in-memory connection. A read ends, gives nothing or an item no larger than an
// item may be, and asks for the type only after the owner listed it.
//
// Input: a byte picking the type asked for, then the owner's answers in the order
// the read asks for them.
#include "FuzzInput.hpp"

#include "Platform/Pasteboard/Pasteboard.hpp"
#include "Platform/Pasteboard/X11SelectionRead.hpp"

#include <cstdlib>
#include <map>
#include <string>

namespace {

using namespace quandrel;
using platform::X11PropertyReply;

constexpr std::uint32_t targetsAtom = 1;
constexpr std::uint32_t incrAtom = 2;

class ScriptedOwner final : public platform::X11SelectionConnection {
public:
    explicit ScriptedOwner(fuzzing::InputReader& in) : in_(in) {}

    std::vector<std::uint32_t> conversions;

    std::uint32_t intern(std::string_view name) override {
        if (name.empty()) {
            return 0;
        }
        if (name == "TARGETS") {
            return targetsAtom;
        }
        if (name == "INCR") {
            return incrAtom;
        }
        const auto [at, added] =
            atoms_.emplace(std::string(name), 10 + static_cast<std::uint32_t>(atoms_.size()));
        return at->second;
    }

    bool convert(std::uint32_t target) override {
        conversions.push_back(target);
        target_ = target;
        return (in_.byte() & 1) != 0;
    }

    bool waitForNewValue() override { return (in_.byte() & 1) != 0; }

    std::optional<X11PropertyReply> takeProperty() override {
        if (in_.empty()) {
            return std::nullopt;
        }
        const std::uint8_t head = in_.byte();
        if ((head & 7) == 7) {
            return std::nullopt; // no reply at all
        }
        X11PropertyReply reply;
        switch ((head >> 3) & 3) {
        case 0:
            reply.type = target_;
            break;
        case 1:
            reply.type = incrAtom;
            break;
        case 2:
            reply.type = 0;
            break;
        default:
            reply.type = in_.byte();
            break;
        }
        static constexpr std::uint8_t formats[] = {8, 16, 32, 0};
        reply.format = formats[(head >> 5) & 3];
        reply.bytesAfter = (head & 0x80) != 0 ? in_.byte() + 1u : 0u;
        if ((head & 7) == 6 && bigValues_ < 1) {
            // A value far larger than an input, of one byte: the reader asks for at
            // most an item and 4 bytes, so the server gives no more than that, and
            // says how much did not fit (one such value an input keeps inputs quick).
            ++bigValues_;
            const std::size_t overshoot = in_.byte();
            reply.value.assign(platform::Pasteboard::maximumItemBytes + std::min<std::size_t>(overshoot, 4),
                               in_.byte());
            if (overshoot > 4) {
                reply.bytesAfter = static_cast<std::uint32_t>(overshoot);
            }
        } else {
            const ByteView value = in_.record();
            reply.value.assign(value.begin(), value.end());
        }
        return reply;
    }

private:
    fuzzing::InputReader& in_;
    std::map<std::string, std::uint32_t> atoms_;
    std::uint32_t target_ = 0;
    int bigValues_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::InputReader in(ByteView(data, size));
    static constexpr std::string_view types[] = {"image/png", "UTF8_STRING", "text/plain;charset=utf-8",
                                                 "TARGETS",   "INCR",        ""};
    const std::string_view type = types[in.byte() % std::size(types)];
    ScriptedOwner owner(in);
    const auto item = platform::readX11SelectionItem(owner, {targetsAtom, incrAtom}, type);
    if (item) {
        if (item->size() > platform::Pasteboard::maximumItemBytes) {
            std::abort();
        }
        const std::uint32_t target = owner.intern(type);
        if (owner.conversions.size() != 2 || owner.conversions[0] != targetsAtom ||
            owner.conversions[1] != target) {
            std::abort(); // asked for the item without the owner listing it first
        }
    }
    return 0;
}
