#include "Core/Display/DisplayStreamOperationOwner.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace display_stream_operation_owner_tests {
namespace {

using namespace quandrel;
using OwnerError = DisplayStreamOperationOwnerError;
using Phase = DisplayStreamOperationPhase;

namespace {

// The cases below use stream abc, start time 42 and session s.
constexpr std::int64_t start = 42;

template <class Call> OwnerError ownerError(Call call) {
    try {
        call();
    } catch (const OwnerError& e) {
        return e;
    }
    ADD_FAILURE() << "no DisplayStreamOperationOwnerError";
    return OwnerError::noCurrentOperation();
}

struct CancelCounter {
    int count = 0;
    DisplayStreamOperationOwner::CancelCallback callback() {
        return [this] { ++count; };
    }
};

} // namespace

TEST(DisplayStreamOperationOwner, NewOwnerIsIdleAndPhaseWordsAreExact) {
    const DisplayStreamOperationOwner owner;
    EXPECT_EQ(owner.snapshot(), DisplayStreamOperationSnapshot{});
    EXPECT_EQ(owner.snapshot().phase, Phase::idle);

    for (const Phase phase : allMacDisplayStreamOperationPhases) {
        EXPECT_EQ(parseDisplayStreamOperationPhase(toString(phase)), phase);
    }
    EXPECT_EQ(parseDisplayStreamOperationPhase("waiting_for_receiver"), Phase::waitingForReceiver);
    EXPECT_EQ(parseDisplayStreamOperationPhase("Serving"), std::nullopt);
    EXPECT_EQ(ownerError([&] {
                  DisplayStreamOperationOwner fresh;
                  fresh.stop("s", std::nullopt, "abc:42", "user_stop");
              }).description(),
              "No Mac display operation is currently active.");
}

TEST(DisplayStreamOperationOwner, RefusesInvalidIdentitiesWithoutChangingState) {
    struct Case {
        const char* session;
        const char* receiver;
        const char* stream;
        std::int64_t startedAt;
        const char* detail;
    };
    const Case cases[] = {
        {"   ", "dev", "abc", start, "session_id is empty"},
        {"s", " \n", "abc", start, "receiver device id is empty"},
        {"s", "dev", "", start, "stream_id is empty"},
        {"s", "dev", "abc", -1, "started_at_ns must be non-negative"},
        {"", "", "", -1, "session_id is empty"}, // the first failing field
    };
    DisplayStreamOperationOwner owner;
    for (const auto& c : cases) {
        const auto error = ownerError([&] { owner.begin(c.session, c.receiver, c.stream, c.startedAt, {}); });
        EXPECT_EQ(error, OwnerError::invalidIdentity(c.detail));
        EXPECT_EQ(error.description(), std::string("Invalid Mac display operation identity: ") + c.detail);
    }
    for (const auto& [session, stream, startedAt] :
         {std::tuple{"s", "abc", std::int64_t{-1}}, {" ", "abc", start}, {"s", "\t", start}}) {
        EXPECT_EQ(ownerError([&, &session = session, &stream = stream, &startedAt = startedAt] { owner.beginWaiting(session, stream, startedAt, {}); }),
                  OwnerError::invalidIdentity("waiting operation identity is invalid"));
    }
    EXPECT_EQ(owner.snapshot(), DisplayStreamOperationSnapshot{});
}

TEST(DisplayStreamOperationOwner, ReplacementCancelsTheOldOperationOnceAfterTheNewOneIsInPlace) {
    DisplayStreamOperationOwner owner;
    const auto first = owner.begin("s", "dev", "abc", start, {});
    EXPECT_EQ(first.displayOperationID(), "abc:42");
    EXPECT_EQ(first.requestID, std::nullopt);
    owner.finish(first, "end_of_stream");
    ASSERT_TRUE(owner.snapshot().terminal);

    int cancels = 0;
    std::optional<DisplayStreamOperationSnapshot> seenByCancel;
    const auto serving = owner.begin("s", "dev", "abc", start, [&] {
        ++cancels;
        seenByCancel = owner.snapshot(); // the owner's lock is free here
    });
    const auto waiting = owner.beginWaiting("s", "abc", start, {});
    EXPECT_EQ(cancels, 1);
    ASSERT_TRUE(seenByCancel);
    EXPECT_EQ(seenByCancel->current, waiting);
    EXPECT_NE(serving.localID, waiting.localID);

    auto snapshot = owner.snapshot();
    EXPECT_EQ(snapshot.phase, Phase::waitingForReceiver);
    EXPECT_EQ(snapshot.replacementCount, 1);
    EXPECT_EQ(snapshot.terminal, std::nullopt);

    // A late report of the replaced operation is stale and changes nothing else.
    EXPECT_FALSE(owner.finish(serving, "end_of_stream"));
    EXPECT_FALSE(owner.fail(serving, std::runtime_error("late")));
    snapshot = owner.snapshot();
    EXPECT_EQ(snapshot.staleCallbackCount, 2);
    EXPECT_EQ(snapshot.phase, Phase::waitingForReceiver);
    EXPECT_EQ(snapshot.current, waiting);
    EXPECT_EQ(cancels, 1);
}

TEST(DisplayStreamOperationOwner, BindReceiverReplacesTheWaitingToken) {
    DisplayStreamOperationOwner owner;
    EXPECT_EQ(ownerError([&] {
                  DisplayStreamOperationToken token;
                  token.streamID = "abc";
                  token.startedAtNs = start;
                  owner.bindReceiver(token, "dev", "req");
              }),
              OwnerError::operationMismatch("none", "abc:42"));

    CancelCounter cancel;
    const auto waiting = owner.beginWaiting("s", "abc", start, cancel.callback());
    EXPECT_EQ(ownerError([&] { owner.bindReceiver(waiting, " ", "req"); }),
              OwnerError::invalidIdentity("receiver or request id is empty"));

    const auto bound = owner.bindReceiver(waiting, "dev", "req");
    EXPECT_EQ(bound.receiverDeviceID, "dev");
    EXPECT_EQ(bound.requestID, "req");
    EXPECT_EQ(bound.localID, waiting.localID);
    EXPECT_NE(bound, waiting);
    EXPECT_FALSE(owner.isCurrent(waiting));
    EXPECT_TRUE(owner.isCurrent(bound));
    EXPECT_EQ(owner.snapshot().phase, Phase::serving);

    const auto again = ownerError([&] { owner.bindReceiver(waiting, "dev", "req"); });
    EXPECT_EQ(again, OwnerError::operationMismatch("abc:42", "abc:42"));
    EXPECT_EQ(again.description(), "Display operation mismatch; expected abc:42, received abc:42.");
    EXPECT_EQ(ownerError([&] { owner.bindReceiver(bound, "dev", "req"); }), OwnerError::alreadyBound());

    // The bound operation keeps the cancel callback of the waiting one.
    owner.stop("s", "dev", "abc:42", "user_stop");
    EXPECT_EQ(cancel.count, 1);
    EXPECT_EQ(owner.snapshot().staleCallbackCount, 0);
}

TEST(DisplayStreamOperationOwner, StopMatchesSessionReceiverAndOperation) {
    DisplayStreamOperationOwner owner;
    CancelCounter cancel;
    const auto waiting = owner.beginWaiting("s", "abc", start, cancel.callback());

    const auto mismatch = ownerError([&] { owner.stop("s", "dev", "abc:42", "user_stop"); });
    EXPECT_EQ(mismatch, OwnerError::operationMismatch("s/unbound/abc:42", "s/dev/abc:42"));
    for (const auto& [session, operation] : {std::pair{"S", "abc:42"}, {"s", "abc:43"}, {"s ", "abc:42"}}) {
        EXPECT_EQ(ownerError([&, &session = session, &operation = operation] { owner.stop(session, std::nullopt, operation, "user_stop"); }).kind,
                  OwnerError::Case::operationMismatch);
    }
    EXPECT_EQ(cancel.count, 0);

    const auto stopped = owner.stop("s", std::nullopt, "abc:42", "user_stop");
    EXPECT_EQ(stopped, waiting);
    EXPECT_EQ(cancel.count, 1);
    // A repeated stop answers with the same token and runs no callback.
    EXPECT_EQ(owner.stop("s", std::nullopt, "abc:42", "other"), waiting);
    EXPECT_EQ(cancel.count, 1);
    auto snapshot = owner.snapshot();
    EXPECT_EQ(snapshot.phase, Phase::stopped);
    EXPECT_EQ(snapshot.stopReason, "user_stop");
    EXPECT_EQ(snapshot.terminal, waiting);
    EXPECT_EQ(snapshot.current, std::nullopt);
    // A stop of anything else once it ended: nothing is current.
    EXPECT_EQ(ownerError([&] { owner.stop("s", "dev", "abc:42", "user_stop"); }),
              OwnerError::noCurrentOperation());
    EXPECT_FALSE(owner.finish(waiting, "end_of_stream"));
    EXPECT_EQ(owner.snapshot().staleCallbackCount, 1);
}

TEST(DisplayStreamOperationOwner, FinishAndFailEndTheCurrentOperationWithoutCancelling) {
    DisplayStreamOperationOwner owner;
    CancelCounter cancel;
    const auto finished = owner.begin("s", "dev", "abc", start, cancel.callback());
    EXPECT_TRUE(owner.finish(finished, "end_of_stream"));
    auto snapshot = owner.snapshot();
    EXPECT_EQ(snapshot.phase, Phase::stopped);
    EXPECT_EQ(snapshot.stopReason, "end_of_stream");
    EXPECT_EQ(snapshot.failure, std::nullopt);

    const auto failed = owner.begin("s", "dev", "abc", start, cancel.callback());
    EXPECT_EQ(owner.snapshot().replacementCount, 0); // nothing was active
    EXPECT_TRUE(owner.fail(failed, std::runtime_error("encoder broke")));
    EXPECT_EQ(cancel.count, 0);

    // Stop after fail answers with the terminal token and keeps the failure.
    EXPECT_EQ(owner.stop("s", "dev", "abc:42", "user_stop"), failed);
    snapshot = owner.snapshot();
    EXPECT_EQ(snapshot.phase, Phase::failed);
    EXPECT_EQ(snapshot.stopReason, "error");
    EXPECT_EQ(snapshot.failure, "encoder broke");
    EXPECT_EQ(snapshot.terminal, failed);
    EXPECT_EQ(cancel.count, 0);
}

} // namespace
} // namespace display_stream_operation_owner_tests
