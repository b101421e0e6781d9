#include "WorkspaceTests/FeatureWireTestSupport.hpp"

#include "Workspace/Features/FeatureWireContracts+Control.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace control_frame_tests {
namespace {

using namespace quandrel;
using platform::Json;
using quandrel::testing::ownerFor;
using quandrel::testing::throughWire;

namespace {

const std::string envelope =
    R"("protocol_version":"0.1","request_id":"request-1","host_device_id":"mac-host",)"
    R"("client_device_id":"phone-client","session_id":"workspace-1","connection_instance_id":"connection-1",)"
    R"("operation_id":"control-1","screen_operation_id":"screen:1")";

Json inputWith(const std::string& members) {
    return platform::parseJsonObject(R"({"type":"workspace.control.input",)" + envelope + "," + members +
                                     "}");
}

Json batchWith(const std::string& sample) {
    return platform::parseJsonObject(R"({"type":"workspace.control.input.batch",)" + envelope +
                                     R"(,"samples":[)" + sample + "]}");
}

} // namespace

TEST(ControlFrames, IntegersAreReadWithinTheirFieldsRanges) {
    const auto input = ControlInputFrame::fromJson(
        inputWith(R"("event_id":18446744073709551615,"phase":"moved","x":1,"y":0.25,"timestamp_ns":-5)"));
    EXPECT_EQ(input.eventID, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(input.x, 1.0);          // a JSON integer is a number too
    EXPECT_EQ(input.timestampNs, -5); // ranges are the content rules' business

    for (const char* members : {
             R"("event_id":-1,"phase":"moved","x":0,"y":0,"timestamp_ns":1)",
             R"("event_id":18446744073709551616,"phase":"moved","x":0,"y":0,"timestamp_ns":1)",
             R"("event_id":1.5,"phase":"moved","x":0,"y":0,"timestamp_ns":1)",
             R"("event_id":1,"phase":"moved","x":"0","y":0,"timestamp_ns":1)",
             R"("event_id":1,"phase":"moved","x":0,"y":0)",
         }) {
        EXPECT_THROW(ControlInputFrame::fromJson(inputWith(members)), platform::JsonReadError)
            << members;
    }

    const char* sample =
        R"({"event_id":1,"contact_id":%s,"source":"touch","phase":"began","x":0,"y":0,"timestamp_ns":1})";
    const auto withContact = [&](const std::string& contact) {
        std::string text(sample);
        text.replace(text.find("%s"), 2, contact);
        return batchWith(text);
    };
    EXPECT_EQ(ControlInputBatchFrame::fromJson(withContact("4294967295")).samples.at(0).contactID,
              4'294'967'295u);
    EXPECT_EQ(ControlInputBatchFrame::fromJson(withContact("3")).samples.at(0).contactID, 3u);
    for (const char* contact : {"4294967296", "-1"}) {
        EXPECT_THROW(ControlInputBatchFrame::fromJson(withContact(contact)),
                     platform::JsonReadError)
            << contact;
    }
}

TEST(ControlFrames, OptionalStylusValuesAreLeftOutWhenAbsentAndNullReadsAsAbsent) {
    const auto batch = ControlInputBatchFrame::fromJson(batchWith(
        R"({"event_id":4,"contact_id":1,"source":"touch","phase":"began","x":0.5,"y":0.5,"pressure":null,"timestamp_ns":9},)"
        R"({"event_id":5,"contact_id":2,"source":"pencil","phase":"moved","x":0.5,"y":0.5,"pressure":0.4,"altitude":1.2,"azimuth":3.0,"timestamp_ns":10})"));
    ASSERT_EQ(batch.samples.size(), 2u);
    EXPECT_FALSE(batch.samples[0].pressure || batch.samples[0].altitude || batch.samples[0].azimuth);
    EXPECT_EQ(batch.samples[1].pressure, 0.4);
    EXPECT_EQ(batch.samples[1].azimuth, 3.0);

    const Json written = throughWire(batch.toJson());
    const Json& touch = written.at("samples").at(0);
    EXPECT_FALSE(touch.contains("pressure") || touch.contains("altitude") || touch.contains("azimuth"));
    EXPECT_EQ(ControlInputBatchFrame::fromJson(written), batch);

    EXPECT_TRUE(ControlInputBatchFrame::fromJson(batchWith("")).samples.empty());
}

TEST(ControlFrames, NonFiniteNumbersCannotBeEncoded) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(ControlInputFrame(ownerFor(), "screen-1", 1, "moved", nan, 0.5, 1).toJson(),
                 platform::JsonWriteError);
    EXPECT_THROW(ControlInputFrame(ownerFor(), "screen-1", 1, "moved", 0.5, INFINITY, 1).toJson(),
                 platform::JsonWriteError);
    ControlInputBatchFrame batch;
    batch.samples.push_back(ControlInputSample{1, 1, "pencil", "began", 0.5, 0.5, nan, {}, {}, 1});
    EXPECT_THROW(batch.toJson(), platform::JsonWriteError);
}

TEST(ControlFrames, FactoriesKeepTheirValues) {
    const ControlRequestFrame request(ownerFor("control-1"), "screen:1", "phone-client");
    EXPECT_EQ(request.inputKind, "input.pointer");
    EXPECT_EQ(ControlRequestFrame::fromJson(throughWire(request.toJson())), request);

    const ControlStateFrame state(ownerFor("control-1"), "screen:1", "denied",
                                            "Host denied control.", std::nullopt);
    Json json = throughWire(state.toJson());
    EXPECT_FALSE(json.contains("reason_code"));
    json["reason_code"] = nullptr;
    EXPECT_EQ(ControlStateFrame::fromJson(json), state);

    const ControlInputFrame input(ownerFor("control-1"), "screen:1", 42, "ended", 1.0, 0.0,
                                            9'007'199'254'740'993);
    EXPECT_EQ(ControlInputFrame::fromJson(throughWire(input.toJson())), input);

    const ControlStopFrame stop(ownerFor("control-1"), "screen:1", "mac-host", "viewer_closed");
    Json stopJson = throughWire(stop.toJson());
    EXPECT_EQ(ControlStopFrame::fromJson(stopJson), stop);
    stopJson.erase("reason");
    EXPECT_THROW(ControlStopFrame::fromJson(stopJson), platform::JsonReadError);
}

} // namespace
} // namespace control_frame_tests
