#pragma once

// What the command tests share: an event sink that drops everything, a call
// through the dispatcher, the document menu items' states, and a fixture with
// a temporary home and an App on it.

#include "temp_home.hpp"
#include "velk/app/app.hpp"
#include "velk/app/commands.hpp"
#include "velk/app/events.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace velk::app::testing {

class QuietSink : public EventSink {
public:
    void emit(std::string_view, std::string) override {}
};

// The answer of `name` with the JSON arguments `args` through the dispatcher.
// The test fails when `args` does not parse or the name is not recognised;
// both answer an error naming the cause.
inline CommandAnswer call_command(App& app, std::string_view name, std::string_view args = "{}") {
    auto parsed = CallArgs::parse(args);
    EXPECT_TRUE(parsed.has_value()) << args;
    if (!parsed)
        return std::unexpected("bad test arguments: " + parsed.error().text());
    auto answer = dispatch_command(app, name, *parsed);
    EXPECT_TRUE(answer.has_value()) << name;
    return answer.value_or(std::unexpected(std::string("not recognised")));
}

// Whether save, save as, reveal and close flow are enabled, in that order.
inline std::vector<bool> doc_items_enabled(const App& app) {
    const DocMenuItems& items = app.menu()->doc_items;
    return {items.save->enabled(), items.save_as->enabled(), items.reveal->enabled(),
            items.close_flow->enabled()};
}

// A temporary home with an App named "VELK Reader" on it, its events dropped.
class AppTest : public ::testing::Test {
protected:
    AppTest() : app_(home_.env(), sink_, std::string("VELK Reader")) {}

    TempHome home_;
    QuietSink sink_;
    App app_;
};

} // namespace velk::app::testing
