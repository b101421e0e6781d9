#include "Platform/Json/Json.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <barrier>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>

namespace quandrel::platform {
void PrintTo(const JsonReadError& error, std::ostream* out) {
    *out << error.what();
}
} // namespace quandrel::platform

using namespace quandrel;
using platform::Json;
using platform::JsonReadError;

namespace {

// One change to a valid object: a key set to a value, or removed (no value).
struct Mutation {
    std::string key;
    std::optional<Json> value;
};

struct DecodeCase {
    std::string what;
    std::vector<Mutation> mutations;
    std::optional<JsonReadError> error; // absent: the object decodes
};

Json parse(std::string_view text) {
    return platform::parseJsonObject(text);
}

std::string textOf(const Json& json) {
    return json.dump();
}

// Runs every case against `base`, a valid object with all keys in table order.
// A case that decodes must re-encode to the changed object without its null and
// unknown keys, in the same order: optional null is absent and never written.
template <class Record>
void expectDecodeCases(const Json& base, Record (*decode)(ByteView), const std::vector<DecodeCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json object = base;
        for (const auto& m : c.mutations) {
            if (m.value) {
                object[m.key] = *m.value;
            } else {
                object.erase(m.key);
            }
        }
        const Bytes bytes = bytesOf(textOf(object));
        if (c.error) {
            try {
                decode(bytes);
                ADD_FAILURE() << "decoded";
            } catch (const JsonReadError& e) {
                EXPECT_EQ(e, *c.error) << e.what();
            }
            continue;
        }
        Record record;
        ASSERT_NO_THROW(record = decode(bytes));
        Json expected = Json::object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!it.value().is_null() && base.contains(it.key())) {
                expected[it.key()] = it.value();
            }
        }
        // Json equality is order-sensitive for objects and numeric across 1 and 1.0.
        EXPECT_TRUE(record.toJson() == expected) << textOf(record.toJson()) << "\n" << textOf(expected);
        EXPECT_EQ(decode(bytesOf(textOf(record.toJson()))), record);
    }
}

Mutation set(std::string key, Json value) {
    return {std::move(key), std::move(value)};
}
Mutation drop(std::string key) {
    return {std::move(key), std::nullopt};
}

JsonReadError missing(std::string key) {
    return JsonReadError::missingKey(std::move(key));
}
JsonReadError mistyped(std::string key, std::string type) {
    return JsonReadError::typeMismatch(std::move(key), std::move(type));
}
JsonReadError outOfRange(std::string key) {
    return JsonReadError::outOfRange(std::move(key));
}

const Json advertisement = parse(R"({
  "service":"_quandrel._tcp","protocol_version":"0.1","device_id":"mac-1","display_name":"Studio",
  "status":"discoverable","host":"192.0.2.10","capabilities":["display.host"],"port":48224,
  "target":"192.0.2.10:48224","session_target":"direct-screen://192.0.2.10:48224",
  "cadence_seconds":2,"expires_in_seconds":6,
  "manual_fallback":{"status":"manual-only fallback available","connect_info":"Direct Screen target: 192.0.2.10:48224"},
  "platform":"macos","app_role":"host","endpoint_kind":"direct_screen",
  "framing":"tcp.length-prefixed-binary-display-stream"})");

} // namespace

TEST(DiscoveryAdvertisement, DecodeCases) {
    expectDecodeCases(
        advertisement, ProtocolDecoder::decodeDiscoveryAdvertisement,
        {
            {"all keys", {}, std::nullopt},
            {"optionals absent",
             {drop("platform"), drop("app_role"), drop("endpoint_kind"), drop("framing")},
             std::nullopt},
            {"optional null", {set("platform", nullptr)}, std::nullopt},
            {"unknown key", {set("txt", "x")}, std::nullopt},
            {"no manual fallback", {drop("manual_fallback")}, missing("manual_fallback")},
            {"null manual fallback", {set("manual_fallback", nullptr)}, missing("manual_fallback")},
            {"fallback without connect_info",
             {set("manual_fallback", Json{{"status", "x"}})},
             missing("manual_fallback.connect_info")},
            {"fallback not an object", {set("manual_fallback", "x")}, mistyped("manual_fallback", "object")},
            {"capability not text",
             {set("capabilities", Json::array({"a", 1}))},
             mistyped("capabilities", "array of strings")},
            {"fractional port", {set("port", 1.5)}, mistyped("port", "integer")},
            {"port beyond 64 bits", {set("port", Json(18446744073709551615ull))}, outOfRange("port")},
            {"platform a number", {set("platform", 1)}, mistyped("platform", "string")},
        });
}

TEST(PairingMessages, DecodeCases) {
    const Json start = parse(R"({"type":"pairing.start","protocol_version":"0.1","client_device_id":"ipad-1",
        "client_public_key":"QUJD","client_capabilities":["input.touch"],"client_display_name":"Pad",
        "client_platform":"ipados_client"})");
    expectDecodeCases(
        start, ProtocolDecoder::decodePairingStart,
        {
            {"empty capabilities", {set("client_capabilities", Json::array())}, std::nullopt},
            {"no capabilities", {drop("client_capabilities")}, missing("client_capabilities")},
            {"optionals absent", {drop("client_display_name"), drop("client_platform")}, std::nullopt},
        });

    const Json challenge = parse(R"({"type":"pairing.challenge","pairing_id":"p1","pin_display":"123456",
        "host_public_key":"REVG","expires_in_seconds":120})");
    expectDecodeCases(
        challenge, ProtocolDecoder::decodePairingChallenge,
        {
            {"expiry as text", {set("expires_in_seconds", "120")}, mistyped("expires_in_seconds", "integer")},
            {"expiry 0 (range is the client's)", {set("expires_in_seconds", 0)}, std::nullopt},
            {"expiry 601", {set("expires_in_seconds", 601)}, std::nullopt},
        });

    const Json cancelled =
        parse(R"({"type":"pairing.cancelled","pairing_id":"p1","cancelled":true,"state":"cancelled"})");
    expectDecodeCases(cancelled, ProtocolDecoder::decodePairingCancelled,
                      {
                          {"cancelled as text", {set("cancelled", "true")}, mistyped("cancelled", "boolean")},
                          {"state null", {set("state", nullptr)}, missing("state")},
                      });

    const Json decision = parse(R"({"type":"pairing.decision","pairing_id":"p1","state":"paired",
        "windows_confirmed":true,"terminal":true})");
    expectDecodeCases(
        decision, ProtocolDecoder::decodePairingDecision,
        {
            {"no terminal", {drop("terminal")}, missing("terminal")},
            {"confirmed as 1", {set("windows_confirmed", 1)}, mistyped("windows_confirmed", "boolean")},
            {"unknown state word", {set("state", "maybe")}, std::nullopt},
        });
}

TEST(PairingMessages, DecoderDoesNotLookAtType) {
    const PairingCancel cancel{"pairing.cancel", "0.1", "p1", "ipad-1", "numbers_do_not_match"};
    const auto request =
        ProtocolDecoder::decodePairingDecisionRequest(bytesOf(platform::writeJson(cancel.toJson())));
    EXPECT_EQ(request, (PairingDecisionRequest{"pairing.cancel", "0.1", "p1", "ipad-1"}));
    EXPECT_EQ(ProtocolDecoder::decodePairingCancel(bytesOf(platform::writeJson(cancel.toJson()))), cancel);

    PairingStart withEmptyName{"pairing.start", "0.1", "c", "k", {}, std::string(), std::nullopt};
    PairingStart withoutName = withEmptyName;
    withoutName.clientDisplayName.reset();
    EXPECT_NE(withEmptyName, withoutName);
}

TEST(SecureChannelMessages, DecodeCases) {
    const Json hello = parse(R"({"type":"secure.channel.hello","protocol_version":"0.1","session_id":"s",
        "device_id":"d","role":"client","supported_algorithms":["p256-hkdf-sha256-aes-256-gcm"],
        "ephemeral_public_key":"K","nonce_base64":"Tg=="})");
    expectDecodeCases(
        hello, ProtocolDecoder::decodeSecureChannelHello,
        {
            {"no algorithms offered", {set("supported_algorithms", Json::array())}, std::nullopt},
            {"algorithms missing", {drop("supported_algorithms")}, missing("supported_algorithms")},
        });
    const Json accept = parse(R"({"type":"secure.channel.accept","protocol_version":"0.1","session_id":"s",
        "device_id":"h","selected_algorithm":"rot13","ephemeral_public_key":"K","transcript_hash":"H"})");
    expectDecodeCases(accept, ProtocolDecoder::decodeSecureChannelAccept,
                      {{"unknown suite", {}, std::nullopt}});

    EXPECT_EQ(([&] {
                  try {
                      ProtocolDecoder::decodeSecureChannelAccept(bytesOf(textOf(hello)));
                  } catch (const JsonReadError& e) {
                      return e;
                  }
                  return JsonReadError::notAnObject();
              }()),
              missing("selected_algorithm"));
    EXPECT_THROW(ProtocolDecoder::decodeSecureChannelHello(bytesOf(textOf(accept))), JsonReadError);
}

TEST(ClipboardMessages, DecodeCases) {
    const Json offer =
        parse(R"({"type":"clipboard.offer","session_id":"s","clipboard_id":"c","format":"text/plain",
        "byte_length":5,"sha256":"ab","payload_base64":"aGVsbG8=","preview_text":"hello",
        "user_action_required":true,"timestamp_ns":12})");
    expectDecodeCases(
        offer, ProtocolDecoder::decodeClipboardOffer,
        {
            {"no preview", {drop("preview_text")}, std::nullopt},
            {"null preview", {set("preview_text", nullptr)}, std::nullopt},
            {"length and digest not checked", {set("byte_length", 99), set("sha256", "zz")}, std::nullopt},
            {"timestamp as text", {set("timestamp_ns", "12")}, mistyped("timestamp_ns", "integer")},
            {"fractional timestamp", {set("timestamp_ns", 1.5)}, mistyped("timestamp_ns", "integer")},
            {"integral float timestamp", {set("timestamp_ns", 12.0)}, std::nullopt},
            {"timestamp past int64",
             {set("timestamp_ns", Json(9223372036854775808ull))},
             outOfRange("timestamp_ns")},
        });

    const Json request =
        parse(R"({"type":"clipboard.request","session_id":"s","clipboard_id":"c","request_id":"r",
        "accepted_formats":["text/plain"],"user_action_required":true,"timestamp_ns":13})");
    expectDecodeCases(request, ProtocolDecoder::decodeClipboardRequest,
                      {
                          {"no formats", {set("accepted_formats", Json::array())}, std::nullopt},
                          {"formats missing", {drop("accepted_formats")}, missing("accepted_formats")},
                      });
    try {
        ProtocolDecoder::decodeClipboardOffer(bytesOf(textOf(request)));
        FAIL();
    } catch (const JsonReadError& e) {
        EXPECT_EQ(e, missing("format"));
    }

    auto upper = ClipboardOffer::fromJson(offer);
    upper.sha256 = "AB";
    EXPECT_NE(upper, ClipboardOffer::fromJson(offer));
}

TEST(FileTransferMessages, DecodeCases) {
    const Json init = parse(R"({"type":"file.transfer.init","session_id":"s","transfer_id":"t","items":[
        {"file_name":"a.txt","file_size":3,"mime_type":"text/plain","sha256":"ab","modified_at_utc":"2024-05-01T12:34:56Z"},
        {"file_name":"../b","file_size":0,"mime_type":"text/plain","sha256":"cd","modified_at_utc":"2024-05-01T12:34:56Z"}]})");
    Json secondWithoutDigest = init["items"];
    secondWithoutDigest[1].erase("sha256");
    Json itemsWithoutOptionals = init["items"];
    itemsWithoutOptionals[0].erase("mime_type");
    itemsWithoutOptionals[0]["modified_at_utc"] = nullptr;
    expectDecodeCases(
        init, ProtocolDecoder::decodeFileTransferInit,
        {
            {"all keys", {}, std::nullopt},
            {"no items (the receiver refuses)", {set("items", Json::array())}, std::nullopt},
            {"second item without digest", {set("items", secondWithoutDigest)}, missing("items[1].sha256")},
            {"item not an object", {set("items", Json::array({"a"}))}, mistyped("items[0]", "object")},
            {"items not an array", {set("items", Json::object())}, mistyped("items", "array")},
        });
    const auto decoded = ProtocolDecoder::decodeFileTransferInit(bytesOf(textOf(
        Json{{"type", "x"}, {"session_id", "s"}, {"transfer_id", "t"}, {"items", itemsWithoutOptionals}})));
    EXPECT_EQ(decoded.items[0].mimeType, std::nullopt);
    EXPECT_EQ(decoded.items[0].modifiedAtUTC, std::nullopt);
    EXPECT_EQ(textOf(decoded.items[0].toJson()), R"({"file_name":"a.txt","file_size":3,"sha256":"ab"})");
    EXPECT_EQ(decoded.items[1].fileName, "../b"); // carried as sent; the receiver sanitizes

    const Json chunk =
        parse(R"({"type":"file.transfer.chunk","session_id":"s","transfer_id":"t","item_index":0,
        "chunk_index":0,"offset":0,"length":3,"total_chunks":1,"sha256":"AB","payload_base64":"YWJj"})");
    expectDecodeCases(
        chunk, ProtocolDecoder::decodeFileTransferChunk,
        {
            {"length and digest not checked", {set("length", 7), set("sha256", "not hex")}, std::nullopt},
            {"offset as text", {set("offset", "0")}, mistyped("offset", "integer")},
            {"fractional offset", {set("offset", 1.5)}, mistyped("offset", "integer")},
        });
    try {
        ProtocolDecoder::decodeFileTransferInit(bytesOf(textOf(chunk)));
        FAIL();
    } catch (const JsonReadError& e) {
        EXPECT_EQ(e, missing("items"));
    }
}

TEST(DisplayStreamMessages, DecodeCases) {
    const Json start = parse(R"({"type":"display.stream.start","session_id":"s","stream_id":"st",
        "codec":"video/h264-annexb","width":1920,"height":1080,"fps_target":60,"timescale":1000000000,
        "transport":"tcp.length-prefixed-binary-display-stream","fallback_message_type":"display.frame",
        "started_at_ns":5,"platform":"macos","mode":"extended_screen","host_device_id":"mac-1",
        "receiver_device_id":"ipad-1","request_id":"r","display_operation_id":"op","cursor_mode":"metadata_v1"})");
    expectDecodeCases(
        start, ProtocolDecoder::decodeDisplayStreamStart,
        {
            {"eleven required keys only",
             {drop("platform"), drop("mode"), drop("host_device_id"), drop("receiver_device_id"),
              drop("request_id"), drop("display_operation_id"), drop("cursor_mode")},
             std::nullopt},
            {"null cursor mode", {set("cursor_mode", nullptr)}, std::nullopt},
            {"values not checked", {set("codec", "image/png"), set("fps_target", 0)}, std::nullopt},
        });

    const Json packet =
        parse(R"({"type":"display.stream.packet","session_id":"s","stream_id":"st","sequence":1,
        "timestamp_ns":0,"duration_ns":16666666,"is_keyframe":true,"byte_length":4,"sha256":"ab",
        "payload_base64":"AAAAAQ=="})");
    expectDecodeCases(
        packet, ProtocolDecoder::decodeDisplayStreamPacket,
        {
            {"negative sequence", {set("sequence", -1)}, outOfRange("sequence")},
            {"largest sequence", {set("sequence", Json(18446744073709551615ull))}, std::nullopt},
            {"keyframe as 1", {set("is_keyframe", 1)}, mistyped("is_keyframe", "boolean")},
        });

    const Json cursor =
        parse(R"({"type":"display.stream.cursor","session_id":"s","stream_id":"st","sequence":1,
        "timestamp_ns":1,"visible":true,"normalized_x":0.25,"normalized_y":0.5,"hotspot_x":0.0,"hotspot_y":0.0,
        "image_width_points":16.0,"image_height_points":16.0,"appearance_id":"fallback-arrow-v1",
        "kind":"arrow_fallback","image_png_base64":"iVBORw=="})");
    expectDecodeCases(
        cursor, ProtocolDecoder::decodeDisplayStreamCursor,
        {
            {"coordinate out of range decodes", {set("normalized_x", 1.5)}, std::nullopt},
            {"integral coordinate", {set("normalized_x", 1)}, std::nullopt},
            {"coordinate as text", {set("normalized_x", "0.5")}, mistyped("normalized_x", "number")},
            {"no image", {drop("image_png_base64")}, std::nullopt},
        });

    std::string tooLarge = textOf(cursor);
    tooLarge.replace(tooLarge.find("0.25"), 4, "1e400"); // no infinity reaches a record
    EXPECT_THROW(ProtocolDecoder::decodeDisplayStreamCursor(bytesOf(tooLarge)), JsonReadError);

    const Json stop =
        parse(R"({"type":"display.stream.stop","session_id":"s","stream_id":"st","reason":"paused",
        "stopped_at_ns":9})");
    expectDecodeCases(stop, ProtocolDecoder::decodeDisplayStreamStop, {{"unknown reason", {}, std::nullopt}});
    try {
        ProtocolDecoder::decodeDisplayStreamStart(bytesOf(textOf(stop)));
        FAIL();
    } catch (const JsonReadError& e) {
        EXPECT_EQ(e, missing("codec"));
    }
}

TEST(InputEvent, DecodeCases) {
    const Json event = parse(R"({"type":"input.event","session_id":"s","event_id":7,"source":"pencil",
        "phase":"moved","x":0.5,"y":0.25,"pressure":0.8,"altitude":1.2,"azimuth":0.3,"timestamp_ns":100})");
    expectDecodeCases(
        event, ProtocolDecoder::decodeInputEvent,
        {
            {"mouse without pencil values",
             {set("source", "mouse"), drop("pressure"), drop("altitude"), drop("azimuth")},
             std::nullopt},
            {"null pressure", {set("pressure", nullptr)}, std::nullopt},
            {"capitalised source",
             {set("source", "Touch")},
             JsonReadError::unknownValue("source", "InputEventSource")},
            {"misspelt phase",
             {set("phase", "canceled")},
             JsonReadError::unknownValue("phase", "InputEventPhase")},
            {"source a number", {set("source", 1)}, mistyped("source", "string")},
            {"negative event id", {set("event_id", -1)}, outOfRange("event_id")},
            {"x beyond the surface", {set("x", 1.5)}, std::nullopt},
            {"x as text", {set("x", "0.5")}, mistyped("x", "number")},
            {"fractional timestamp", {set("timestamp_ns", 1.5)}, mistyped("timestamp_ns", "integer")},
        });
}

TEST(InputEvent, EnumerationsMatchWordsExactly) {
    EXPECT_EQ(InputEventPhases::allCases, (std::array{InputEventPhase::began, InputEventPhase::moved,
                                                      InputEventPhase::ended, InputEventPhase::cancelled}));
    for (auto source : InputEventSources::allCases) {
        EXPECT_EQ(parseInputEventSource(toString(source)), source);
    }
    for (auto phase : InputEventPhases::allCases) {
        EXPECT_EQ(parseInputEventPhase(toString(phase)), phase);
    }
    for (const char* word : {"", "Touch", "touch ", "stylus", "MOUSE"}) {
        EXPECT_EQ(parseInputEventSource(word), std::nullopt) << word;
    }
}

TEST(SessionHealth, DecodeCases) {
    const Json health = parse(R"({"type":"bridge.session.health","session_id":"s","source_device_id":"ipad-1",
        "connection_state":"connected","screen_state":"streaming","control_state":"requested","quality":"good",
        "preview_update_count":1,"rendered_update_count":2,"coalesced_update_count":3,"render_fps":59.5,
        "last_rendered_at_ns":4,"last_input_event_id":5,"last_input_sent_at_ns":6,"timestamp_ns":7,
        "input_feedback_state":"ready","input_feedback_label":"Ready","input_feedback_age_ms":8,
        "input_feedback_last_event_id":5,"input_feedback_round_trip_confirmed":false,"input_feedback_stale":false,
        "viewer_mode":"full_screen","viewer_label":"Full","control_request_id":"cr","display_operation_id":"op"})");
    std::vector<Mutation> onlyRequired;
    for (const char* key :
         {"render_fps", "last_rendered_at_ns", "last_input_event_id", "last_input_sent_at_ns",
          "input_feedback_state", "input_feedback_label", "input_feedback_age_ms",
          "input_feedback_last_event_id", "input_feedback_round_trip_confirmed", "input_feedback_stale",
          "viewer_mode", "viewer_label", "control_request_id", "display_operation_id"}) {
        onlyRequired.push_back(drop(key));
    }
    expectDecodeCases(
        health, ProtocolDecoder::decodeSessionHealth,
        {
            {"eleven required keys only (requested without its id)", onlyRequired, std::nullopt},
            {"null stale", {set("input_feedback_stale", nullptr)}, std::nullopt},
            {"stale as text",
             {set("input_feedback_stale", "true")},
             mistyped("input_feedback_stale", "boolean")},
            {"stale as 1", {set("input_feedback_stale", 1)}, mistyped("input_feedback_stale", "boolean")},
            {"values not checked", {set("render_fps", 300), set("connection_state", "lost")}, std::nullopt},
            {"negative unsigned id", {set("last_input_event_id", -1)}, outOfRange("last_input_event_id")},
            {"negative age decodes", {set("input_feedback_age_ms", -5)}, std::nullopt},
        });
    const InputEvent event{
        "input.event", "s",          1, InputEventSource::mouse, InputEventPhase::began, 0, 0, std::nullopt,
        std::nullopt,  std::nullopt, 0};
    try {
        ProtocolDecoder::decodeSessionHealth(bytesOf(platform::writeJson(event.toJson())));
        FAIL();
    } catch (const JsonReadError& e) {
        EXPECT_EQ(e, missing("source_device_id"));
    }
}

TEST(DisplayFrameMessages, DecodeCases) {
    const Json frame = parse(R"({"type":"display.frame","session_id":"s","stream_id":"st","frame_index":0,
        "width":2,"height":2,"codec":"image/png","pixel_format":"rgba8","byte_length":8,"sha256":"ab",
        "payload_base64":"iVBORw0KGgo=","timestamp_ns":1})");
    expectDecodeCases(frame, ProtocolDecoder::decodeDisplayFrame,
                      {
                          {"no timestamp", {drop("timestamp_ns")}, missing("timestamp_ns")},
                          {"extra key dropped", {set("mode", "preview_frame")}, std::nullopt},
                          {"fractional index", {set("frame_index", 1.5)}, mistyped("frame_index", "integer")},
                          {"width as text", {set("width", "1")}, mistyped("width", "integer")},
                          {"negative index decodes", {set("frame_index", -1)}, std::nullopt},
                          {"another type word", {set("type", "display.stream.packet")}, std::nullopt},
                      });

    const Json session = parse(R"({"type":"display.session.start","session_id":"s","stream_id":"st",
        "host":"192.0.2.1","port":70000,"transport":"tcp.length-prefixed-json","codec":"image/png",
        "target_interval_ms":33,"started_at_ns":1})");
    const auto start = DisplaySessionStart::fromJson(session);
    EXPECT_EQ(start.port, 70000);
    EXPECT_EQ(textOf(start.toJson()), textOf(session));
    Json withoutCodec = session;
    withoutCodec.erase("codec");
    EXPECT_THROW(DisplaySessionStart::fromJson(withoutCodec), JsonReadError);
}

TEST(ProtocolEncoding, WritesWireStyleAndRefusesNonFiniteNumbers) {
    const ClipboardRequest request{"clipboard.request", "s", "c", "r", {"text/plain"}, true, 4};
    EXPECT_EQ(platform::writeJson(request.toJson()),
              R"({"type":"clipboard.request","session_id":"s","clipboard_id":"c","request_id":"r",)"
              R"("accepted_formats":["text\/plain"],"user_action_required":true,"timestamp_ns":4})");

    DisplayStreamCursor cursor;
    cursor.hotspotX = std::nan("");
    EXPECT_THROW(cursor.toJson(), platform::JsonWriteError);
    InputEvent event;
    event.pressure = INFINITY;
    EXPECT_THROW(event.toJson(), platform::JsonWriteError);
    SessionHealth health;
    health.renderFps = std::nan("");
    EXPECT_THROW(health.toJson(), platform::JsonWriteError);
}

TEST(ProtocolEncoding, EqualityComparesNumbersAsFloatingPoint) {
    DisplayStreamCursor a;
    DisplayStreamCursor b;
    a.normalizedX = 0.0;
    b.normalizedX = -0.0;
    EXPECT_EQ(a, b);
    a.hotspotX = b.hotspotX = std::nan("");
    EXPECT_NE(a, b);
}

TEST(ProtocolDecoder, RefusesInputThatIsNoObject) {
    const std::pair<std::string, JsonReadError::Case> inputs[] = {
        {"", JsonReadError::Case::invalidJson},
        {"[]", JsonReadError::Case::notAnObject},
        {"\"pairing.cancel\"", JsonReadError::Case::notAnObject},
        {"{\"type\":\"a\"", JsonReadError::Case::invalidJson},
        {"{\"type\":\"\xff\"}", JsonReadError::Case::invalidJson},
        {R"({"type":"a","type":"b"})", JsonReadError::Case::duplicateKey},
        {R"({"type":"a"} {})", JsonReadError::Case::invalidJson},
    };
    for (const auto& [text, kind] : inputs) {
        try {
            ProtocolDecoder::decodePairingDecisionRequest(bytesOf(text));
            ADD_FAILURE() << text;
        } catch (const JsonReadError& e) {
            EXPECT_EQ(e.kind, kind) << text;
        }
    }
    // A failure leaves the shared reader as it was.
    const PairingDecisionRequest request{"pairing.decision.request", "0.1", "p", "c"};
    EXPECT_EQ(ProtocolDecoder::decodePairingDecisionRequest(bytesOf(platform::writeJson(request.toJson()))),
              request);
}

TEST(ProtocolDecoder, FirstUseFromTwoThreadsCreatesOneReader) {
    // Each test runs in its own process under ctest, so this is the first use.
    const Bytes message = bytesOf(R"({"type":"display.stream.stop","session_id":"s","stream_id":"t",)"
                                  R"("reason":"user_stop","stopped_at_ns":1})");
    std::barrier start(2);
    const ProtocolDecoder::SharedReader* seen[2] = {};
    auto decodeOnce = [&](int index) {
        start.arrive_and_wait();
        EXPECT_EQ(ProtocolDecoder::decodeDisplayStreamStop(message).reason, "user_stop");
        seen[index] = &ProtocolDecoder::sharedReader();
    };
    std::thread first(decodeOnce, 0);
    std::thread second(decodeOnce, 1);
    first.join();
    second.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(ProtocolDecoder::SharedReader::createdCount(), 1u);
}
