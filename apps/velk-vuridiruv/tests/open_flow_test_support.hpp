#pragma once

// The fixture of the "open_flow" tests: an App with its menu built and the
// English texts, and the command called on a file of the test's text.

#include "command_test_support.hpp"
#include "velk/app/texts.hpp"
#include "velk/base/json/json_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace velk::app::testing {

class OpenFlowCommandTest : public AppTest {
protected:
    OpenFlowCommandTest() {
        app_.build_menu();
        EXPECT_TRUE(set_lang(home_.env(), "en", nullptr));
    }

    // "open_flow" of a file holding `text`.
    CommandAnswer open_text(std::string_view text) {
        const auto path = home_.path() / "flow.velm";
        write_file(path, text);
        return open_path(path.string());
    }

    CommandAnswer open_path(const std::string& path) {
        json::JsonWriter args;
        args.begin_object();
        args.key("path");
        args.string(path);
        args.end_object();
        return call_command(app_, "open_flow", args.text());
    }
};

} // namespace velk::app::testing
