#include "Workspace/Presentation/ScreenExposure.hpp"
#include "Workspace/Presentation/ShareLiveness.hpp"
#include "Workspace/Presentation/StatusPillPresentation.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace {

thread_local bool counting = false;
thread_local std::size_t allocations = 0;

void* allocate(std::size_t size) {
    if (counting) {
        ++allocations;
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}

namespace quandrel {
namespace {

// Counts the allocations of `body` on this thread, after one warm-up call.
template <class Body> std::size_t allocationsOf(Body body) {
    body();
    allocations = 0;
    counting = true;
    for (int round = 0; round < 100; ++round) {
        body();
    }
    counting = false;
    return allocations;
}

TEST(PresentationAllocation, ResolversAllocateNothingPerCall) {
    EXPECT_EQ(allocationsOf([] {
                  for (const auto phase : ScreenPhases::allCases) {
                      volatile auto exposure =
                          ScreenExposureResolver::exposure(phase, ScreenMode::extend);
                      (void)exposure;
                  }
              }),
              0u);

    std::optional<ShareLivenessObservation> previous;
    std::uint64_t frames = 0;
    double now = 0;
    EXPECT_EQ(allocationsOf([&] {
                  const auto decision =
                      ShareLivenessResolver::resolve(true, frames += 3, previous, now += 0.5);
                  previous = decision.observation;
                  const auto still = ShareLivenessResolver::resolve(true, frames, previous, now + 4);
                  volatile auto state = still.state;
                  (void)state;
              }),
              0u);

    StatusPillPresentation::Input input;
    input.workspaceStatus = DesktopWorkspaceStatus::active;
    EXPECT_EQ(allocationsOf([&] {
                  for (const auto role : DesktopWorkspaceRoles::allCases) {
                      for (const auto phase : ScreenPhases::allCases) {
                          input.localRole = role;
                          input.screenPhase = phase;
                          volatile auto key = StatusPillPresentation::key(input);
                          volatile auto tone = StatusPillPresentation::tone(input);
                          (void)key;
                          (void)tone;
                      }
                  }
              }),
              0u);
}

TEST(PresentationAllocation, CounterSeesAnAllocation) {
    // The counting operator new is really in use.
    EXPECT_GT(allocationsOf([] {
                  auto* value = new int(3);
                  delete value;
              }),
              0u);
}

} // namespace
} // namespace quandrel
