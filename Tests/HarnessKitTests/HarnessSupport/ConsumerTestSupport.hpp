#pragma once

// What the document consumer tests share: a table of small edits of an embedded
// document, each passing or failing with one error and its exact description;
// the lines of a report; and runs of one consumer on several threads at once.

#include "Platform/Core/Bytes.hpp"
#include "HarnessKitTests/HarnessSupport/HarnessDocumentTestSupport.hpp"
#include "TestSupport/ThrownError.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quandrel::testing {

template <class E> struct ConsumerRow {
    // An edit the document passes with.
    ConsumerRow(const char* label, JsonEdit edit) : label(label), edit(std::move(edit)) {}
    ConsumerRow(const char* label, JsonEdit edit, E error, std::string description)
        : label(label), edit(std::move(edit)), error(std::move(error)), description(std::move(description)) {}

    const char* label;
    JsonEdit edit;
    std::optional<E> error;
    std::string description;
};

// Each edited document passes, or fails with the row's error and description.
template <class E>
void expectConsumerRows(std::string_view document, const std::vector<ConsumerRow<E>>& rows,
                        const std::function<void(ByteView)>& run) {
    for (const auto& row : rows) {
        const Bytes bytes = bytesOf(edited(document, row.edit));
        if (!row.error) {
            EXPECT_NO_THROW(run(bytes)) << row.label;
            continue;
        }
        const auto error = thrownError<E>([&] { run(bytes); });
        ASSERT_TRUE(error.has_value()) << row.label;
        EXPECT_TRUE(*error == *row.error) << row.label << ": " << error->what();
        EXPECT_EQ(error->description(), row.description) << row.label;
    }
}

inline std::vector<std::string> reportLines(const std::string& report) {
    std::vector<std::string> lines;
    std::stringstream stream(report);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The same call on several threads at once: every answer equals the first.
template <class T> void expectSameOnThreads(const std::function<T()>& call) {
    const T first = call();
    std::vector<std::optional<T>> answers(4);
    std::vector<std::thread> threads;
    for (auto& answer : answers) {
        threads.emplace_back([&answer, &call] { answer = call(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& answer : answers) {
        ASSERT_TRUE(answer.has_value());
        EXPECT_TRUE(*answer == first);
    }
}

} // namespace quandrel::testing
