#pragma once

// How a failed HTTP exchange reads in a connector's message: a failure while
// the reply body was read takes `read_words`, any other failure
// `request_words`, each followed by ": " and the client's description.

#include "connector_args.hpp"
#include "http/http_client.hpp"

#include <fmt/format.h>

#include <string_view>

namespace velk::detail {

[[nodiscard]] inline ConnectorError http_failure_error(const http::Failure& failure,
                                                       std::string_view read_words,
                                                       std::string_view request_words) {
    const std::string_view words =
        failure.stage == http::FailureStage::ReadReply ? read_words : request_words;
    return io_error(fmt::format("{}: {}", words, failure.description));
}

} // namespace velk::detail
