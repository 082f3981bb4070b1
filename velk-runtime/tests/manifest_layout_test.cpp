// The writer's own manifest layout is recognised in a text exactly when
// writing the text's entries again gives the same bytes: only then may an
// update copy untouched entries and a listing pass their literals on.

#include "trace/manifest_layout.hpp"
#include "trace_test_support.hpp"
#include "velk/base/json/json_writer.hpp"
#include "velk/runtime/manifest.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace velk {
namespace {

using trace_test::entry;

// Visible bytes and escapes for failure messages.
std::string shown(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "<%02X>", byte);
            out += hex;
        }
    }
    return out;
}

// The bodies (between the quotes) of string literals: every single byte,
// every backslash pair, every \u00xx in both letter cases, surrogates, and
// well- and ill-formed UTF-8.
std::vector<std::string> literal_bodies() {
    std::vector<std::string> bodies = {
        "",
        "plain run",
        "\xC3\xA9", // é
        "Pr\xC3\xBC"
        "fung \xE2\x82\xAC", // ü, €
        "\xF0\x9F\x98\x80",  // an emoji
        "\xEF\xBF\xBD",      // U+FFFD itself
        "\xC3\x28",          // a lead without its continuation
        "\xE2\x82",          // cut short
        "\xC0\xAF",          // overlong
        "\xE0\x80\x80",      // overlong
        "\xED\xA0\x80",      // a surrogate
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\\ud83d\\ude00",
        "\\ud83d",
        "\\u00e9",
        "\\u000",
        "\\u",
        "a\\",
    };
    for (int byte = 0; byte < 256; ++byte) {
        bodies.push_back(std::string(1, static_cast<char>(byte)));
        bodies.push_back("x" + std::string(1, static_cast<char>(byte)) + "y");
    }
    for (int c = 0x20; c < 0x7F; ++c) {
        bodies.push_back("\\" + std::string(1, static_cast<char>(c)));
    }
    for (int value = 0; value < 256; ++value) {
        char lower[8];
        char upper[8];
        std::snprintf(lower, sizeof lower, "\\u%04x", value);
        std::snprintf(upper, sizeof upper, "\\u%04X", value);
        bodies.emplace_back(lower);
        bodies.emplace_back(upper);
    }
    // Longer than the blocks the scan reads at once, the special byte in
    // each position of a block.
    for (std::size_t at = 0; at < 40; ++at) {
        std::string body(40, 'r');
        body[at] = '"';
        bodies.push_back(body);
        body[at] = '\n';
        bodies.push_back(body);
        body.replace(at, 1, "\\n");
        bodies.push_back(body);
    }
    return bodies;
}

// Texts in and near the layout: one written manifest with one value's
// literal body replaced, and written manifests bent a little.
std::vector<std::string> texts() {
    const std::vector<ManifestEntry> entries = {entry("first", "f", "a.velktrace"),
                                                entry("second", "g", std::nullopt, "awaiting")};
    const std::string written = manifest_to_json(entries);
    std::vector<std::string> out;
    for (const std::string& body : literal_bodies()) {
        for (const std::string_view value : {"\"second\"", "\"g\"", "\"a.velktrace\""}) {
            std::string text = written;
            text.replace(text.find(value), value.size(), "\"" + body + "\"");
            out.push_back(std::move(text));
        }
    }
    const auto bent = [&](std::string_view from, std::string_view to) {
        std::string text = written;
        text.replace(text.find(from), from.size(), to);
        out.push_back(std::move(text));
    };
    out.push_back(written);
    out.push_back(written + "\n");
    out.push_back(" " + written);
    out.push_back(written.substr(0, written.size() - 1));
    out.push_back("[]");
    out.push_back("[ ]");
    out.push_back("[\n]");
    out.push_back(manifest_to_json(std::span(entries).first(1)));
    bent("\"file\": null", "\"file\": nul");
    bent("\"file\": null", "\"file\": nulls");
    bent("\"file\": null", "\"file\": true");
    bent(",\n    \"file\": null", "");
    bent("\"status\": \"ok\"", "\"status\":  \"ok\"");
    bent("\"run_id\": \"first\"", "\"run_id\":\"first\"");
    bent("\n  }\n]", "\n  }\n]]");
    bent("\n  },", "\n  } ,");
    bent("\n  },", "\r\n  },");
    bent("\"flow_id\"", "\"flow_ID\"");
    return out;
}

TEST(ManifestLayout, FoundExactlyWhenWritingAgainGivesTheSameBytes) {
    for (const std::string& text : texts()) {
        const auto parsed = parse_manifest(text);
        const bool same_when_written = parsed && manifest_to_json(*parsed) == text;
        const auto fields = trace_detail::find_manifest_layout(text);
        ASSERT_EQ(fields.has_value(), same_when_written) << shown(text);
        if (!fields) {
            continue;
        }
        ASSERT_EQ(fields->size(), parsed->size()) << shown(text);
        for (std::size_t i = 0; i < fields->size(); ++i) {
            const ManifestEntry& want = (*parsed)[i];
            const std::string* const values[] = {&want.run_id, &want.started_at, &want.status,
                                                 &want.flow_id};
            for (std::size_t k = 0; k < manifest_field_count; ++k) {
                const auto& f = (*fields)[i];
                const std::string_view literal =
                    std::string_view(text).substr(f.begin[k], f.end[k] - f.begin[k]);
                if (k == manifest_field_count - 1 && !want.file) {
                    EXPECT_EQ(literal, "null") << shown(text);
                    continue;
                }
                const std::string& value = k < std::size(values) ? *values[k] : *want.file;
                EXPECT_EQ(trace_detail::value_of_written_literal(literal), value)
                    << shown(text) << " field " << k;
            }
            // The entry's bytes are those of a manifest of it alone inside "[\n" and "\n]".
            const std::string alone = manifest_to_json(std::span(&want, 1));
            const std::size_t begin = trace_detail::entry_begin((*fields)[i]);
            EXPECT_EQ(text.substr(begin, trace_detail::entry_end((*fields)[i]) - begin),
                      alone.substr(2, alone.size() - 4))
                << shown(text);
        }
    }
}

// Whatever the layout, the entries as JSON text are the entries read, each
// value written as the writer writes it.
TEST(ManifestLayout, EntriesAsJsonTextAreTheEntriesRead) {
    std::vector<std::string> all = texts();
    all.push_back(R"([{"file": "x", "flow_id": "f", "status": "ok", "started_at": "s",)"
                  R"( "run_id": "\u0041\/"}, ["q", "s", "ok", "f"], ["r", "s", "ok", "f", null]])");
    for (const std::string& text : all) {
        const auto parsed = parse_manifest(text);
        const auto as_json = parse_manifest_json(text);
        ASSERT_EQ(as_json.has_value(), parsed.has_value()) << shown(text);
        if (!parsed) {
            EXPECT_EQ(as_json.error().text(), parsed.error().text()) << shown(text);
            continue;
        }
        ASSERT_EQ(as_json->size(), parsed->size()) << shown(text);
        for (std::size_t i = 0; i < parsed->size(); ++i) {
            const ManifestEntry& want = (*parsed)[i];
            const ManifestEntryJson got = (*as_json)[i];
            const auto literal = [](std::string_view value) {
                std::string out;
                json::append_json_string(out, value);
                return out;
            };
            EXPECT_EQ(got.run_id, literal(want.run_id)) << shown(text);
            EXPECT_EQ(got.started_at, literal(want.started_at)) << shown(text);
            EXPECT_EQ(got.status, literal(want.status)) << shown(text);
            EXPECT_EQ(got.flow_id, literal(want.flow_id)) << shown(text);
            EXPECT_EQ(got.file, want.file ? literal(*want.file) : "null") << shown(text);
        }
    }
}

} // namespace
} // namespace velk
