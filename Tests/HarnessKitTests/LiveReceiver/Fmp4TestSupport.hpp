#pragma once

// Packets, real encoder output and a box reader for the live receiver's tests.

#include "CoreTests/Display/DisplayStreamTestSupport.hpp"
#include "CoreTests/Display/EncodedDisplayStreamTestSupport.hpp"
#include "HarnessKit/LiveReceiver/DisplayStreamFmp4LocalResource.hpp"
#include "HarnessKit/LiveReceiver/DisplayStreamFmp4Remuxer.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace quandrel::testing {

inline DisplayStreamStart fmp4Start(std::int64_t width = 1920, std::int64_t height = 1080,
                                    std::int64_t timescale = 90'000) {
    DisplayStreamStart start = sampleStart();
    start.width = width;
    start.height = height;
    start.timescale = timescale;
    start.startedAtNs = 0;
    return start;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

inline const Bytes fakeSps{0x00, 0x00, 0x00, 0x01, 0x67, 0x64, 0x00,
                           0x28, 0xAC, 0xD9, 0x40, 0x78, 0x02, 0x27};
inline const Bytes fakePps{0x00, 0x00, 0x00, 0x01, 0x68, 0xEB, 0xE3, 0xCB};
inline const Bytes fakeIdr{0x00, 0x00, 0x00, 0x01, 0x65, 0x88, 0x84, 0x00, 0x33};
inline const Bytes fakeP{0x00, 0x00, 0x00, 0x01, 0x41, 0x9A, 0x02, 0x04};

inline DisplayStreamPacket fmp4Packet(std::uint64_t sequence, const Bytes& payload, bool keyframe,
                                      std::int64_t timestampNs, std::int64_t durationNs = 16'666'667) {
    DisplayStreamPacket packet = samplePacket(sequence, payload);
    packet.isKeyframe = keyframe;
    packet.timestampNs = timestampNs;
    packet.durationNs = durationNs;
    return packet;
}

// A key frame with its parameter sets, or a P frame.
inline DisplayStreamPacket keyPacket(std::uint64_t sequence, std::int64_t timestampNs) {
    return fmp4Packet(sequence, concat({fakeSps, fakePps, fakeIdr}), true, timestampNs);
}
inline DisplayStreamPacket pPacket(std::uint64_t sequence, std::int64_t timestampNs) {
    return fmp4Packet(sequence, fakeP, false, timestampNs);
}

inline std::uint32_t readU32(ByteView b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 |
           b[at + 3];
}
inline std::uint64_t readU64(ByteView b, std::size_t at) {
    return std::uint64_t(readU32(b, at)) << 32 | readU32(b, at + 4);
}

// Children of the boxes in `containers` are found by walking; anything else is a leaf.
inline bool isContainer(std::string_view type) {
    for (std::string_view c : {"moov", "trak", "mdia", "minf", "dinf", "stbl", "mvex", "moof", "traf"}) {
        if (type == c) {
            return true;
        }
    }
    return false;
}

// The whole box (header included) at `path`, e.g. {"moov", "trak", "tkhd"}.
inline std::optional<ByteView> findBox(ByteView data, const std::vector<std::string_view>& path) {
    ByteView level = data;
    std::optional<ByteView> found;
    for (std::string_view name : path) {
        found.reset();
        std::size_t at = 0;
        while (at + 8 <= level.size()) {
            const std::uint32_t size = readU32(level, at);
            if (size < 8 || at + size > level.size()) {
                return std::nullopt;
            }
            const std::string_view type(reinterpret_cast<const char*>(level.data() + at + 4), 4);
            if (type == name) {
                found = level.subspan(at, size);
                break;
            }
            at += size;
        }
        if (!found) {
            return std::nullopt;
        }
        // stsd holds a count before its entry; avc1 has 78 bytes of fields before avcC.
        std::size_t skip = 8;
        if (name == "stsd" || name == "dref") {
            skip = 16;
        } else if (name == "avc1") {
            skip = 86;
        }
        level = found->subspan(std::min(skip, found->size()));
    }
    return found;
}

// 1080p at 60 fps from the real encoder: key frames at 0 and every `keyframeInterval`.
inline const std::vector<EncodedH264AnnexBFrame>& encoded1080p60(int count = 120) {
    static std::vector<EncodedH264AnnexBFrame> frames = [count] {
        std::vector<EncodedH264AnnexBFrame> out;
        X264AnnexBEncoder encoder(1920, 1080, 60, std::nullopt, 60, 1, false, false,
                                  [&out](X264AnnexBEncoder::Result result) {
                                      if (auto* frame = std::get_if<EncodedH264AnnexBFrame>(&result)) {
                                          out.push_back(std::move(*frame));
                                      }
                                  });
        platform::PixelBuffer picture = movingPicture(1920, 1080, 0);
        for (int i = 0; i < count; ++i) {
            // A bar that moves: one column band repainted per frame keeps this quick.
            for (int y = 0; y < 1080; ++y) {
                std::uint8_t* row = picture.plane(0) + static_cast<std::ptrdiff_t>(y) * picture.stride(0);
                const int x = (i * 16) % 1920;
                for (int dx = 0; dx < 16; ++dx) {
                    row[(x + dx) * 4 + 0] = static_cast<std::uint8_t>(i * 7);
                    row[(x + dx) * 4 + 1] = static_cast<std::uint8_t>(255 - i * 5);
                }
            }
            encoder.encode(picture, std::int64_t(i) * 16'666'667, 16'666'667, std::nullopt, std::nullopt, 0,
                           std::nullopt);
        }
        encoder.complete();
        return out;
    }();
    return frames;
}

// The frames as packets from `firstSequence`, timestamps shifted by `offsetNs`.
inline std::vector<DisplayStreamPacket> packetsOf(const std::vector<EncodedH264AnnexBFrame>& frames,
                                                  std::uint64_t firstSequence = 1,
                                                  std::int64_t offsetNs = 0) {
    std::vector<DisplayStreamPacket> packets;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        DisplayStreamPacket packet =
            DisplayStreamPacketFactory::make("session-1", "stream-1", firstSequence + i, frames[i], 0);
        packet.timestampNs += offsetNs;
        packets.push_back(std::move(packet));
    }
    return packets;
}

// Appends the real 1080p60 stream at 60 fps (looped, numbered on) until told to
// stop; a pause holds the appends and then goes on from the next frame.
class LiveProducer {
public:
    // `onAppended` runs on the producer's thread right after each append returns.
    explicit LiveProducer(DisplayStreamFmp4LocalResource& resource,
                          std::function<void(const DisplayStreamPacket&)> onAppended = {},
                          std::string generation = "live")
        : onAppended_(std::move(onAppended)), thread_([this, &resource, generation] {
              const std::vector<EncodedH264AnnexBFrame>& frames = encoded1080p60();
              const DisplayStreamStart start = fmp4Start();
              auto next = std::chrono::steady_clock::now();
              for (std::uint64_t round = 0; !stopped_; ++round) {
                  const auto offset = static_cast<std::int64_t>(round * frames.size()) * 16'666'667;
                  const std::vector<DisplayStreamPacket> packets =
                      packetsOf(frames, 1 + round * frames.size(), offset);
                  for (const DisplayStreamPacket& packet : packets) {
                      if (paused_) {
                          std::unique_lock lock(mutex_);
                          wake_.wait(lock, [this] { return !paused_ || stopped_; });
                          next = std::chrono::steady_clock::now();
                      }
                      if (stopped_) {
                          return;
                      }
                      try {
                          resource.append(start, packet, generation);
                          appended_ += 1;
                          if (onAppended_) {
                              onAppended_(packet);
                          }
                      } catch (const std::exception& error) {
                          failure_ = error.what();
                          return;
                      }
                      next += std::chrono::nanoseconds(16'666'667);
                      std::this_thread::sleep_until(next);
                  }
              }
          }) {}
    ~LiveProducer() { stop(); }
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    void setPaused(bool paused) {
        {
            std::lock_guard lock(mutex_);
            paused_ = paused;
        }
        wake_.notify_all();
    }
    std::int64_t appended() const { return appended_; }
    const std::string& failure() const { return failure_; }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stopped_{false};
    std::atomic<bool> paused_{false};
    std::atomic<std::int64_t> appended_{0};
    std::function<void(const DisplayStreamPacket&)> onAppended_;
    std::string failure_;
    std::thread thread_;
};

} // namespace quandrel::testing
