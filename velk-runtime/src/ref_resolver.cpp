/*
 * Turns a list name into references read from a JSON file in the registry directory. The name is
 * checked as text first, then the file is opened beneath the flow root, read up to a size limit,
 * checked as UTF-8 and parsed. A failure at one of these steps ends the call with a message
 * showing the path, and no partial list is returned.
 */
#include "velk/runtime/ref_resolver.hpp"

#include "confined/space_files.hpp"
#include "read_caps.hpp"
#include "velk/base/json/json_reader.hpp"
#include "velk/base/os/display_text.hpp"
#include "velk/base/os/file_text.hpp"

#include <fmt/format.h>

#include <filesystem>

namespace velk {

namespace {

namespace fs = std::filesystem;

// A name that stays a file name inside the registry.
bool registry_name(std::string_view name) {
    // Tested before the path is built, since a NUL would end the name early once it reaches a
    // system call as a C string.
    if (name.find('\0') != std::string_view::npos)
        return false;
    const fs::path path{std::string(name)};
    if (path.has_root_path())
        return false;
    // Whole steps are compared, so "a..b" passes and "a/../b" does not; a subdirectory such as
    // "a/b" is allowed.
    for (const fs::path& step : path) {
        if (step == "..")
            return false;
    }
    return true;
}

} // namespace

std::optional<VelkRef> ref_from_json(const json::JsonValue& item) {
    const json::JsonValue* uri = item.find("uri");
    if (uri == nullptr || uri->as_string() == nullptr)
        return std::nullopt;
    VelkRef ref{*uri->as_string(), std::nullopt};
    // A label that is missing or not a string leaves the reference without one; only the uri
    // decides whether there is a reference.
    if (const json::JsonValue* label = item.find("label"); label && label->as_string())
        ref.label = *label->as_string();
    return ref;
}

std::expected<std::vector<VelkRef>, std::string>
FsRefResolver::resolve_list(std::string_view name) const {
    // Joining an absolute name would replace the registry directory altogether, which is why
    // registry_name refuses a root. The path is formed before that check only so that the refusal
    // can show it; nothing is opened yet.
    const fs::path path = space_.registry_dir / fs::path(std::string(name) + ".json");
    const std::string shown = detail::path_text(path);

    if (!registry_name(name))
        return std::unexpected(fmt::format("FsRefResolver: Kann '{}' nicht lesen: {}", shown,
                                           "Listenname verlässt das Registry-Verzeichnis"));

    // Opened beneath the flow root, so a list file or registry that is a link
    // out of the root is refused.
    auto file = confined::open_space_path(space_, path, detail::kReadFlags);
    if (!file)
        return std::unexpected(fmt::format("FsRefResolver: Kann '{}' nicht lesen: {}", shown,
                                           confined::describe(file.error())));
    const auto text = detail::as_utf8_text(
        detail::read_open_file(file->fd.get(), detail::read_cap::reference_list));
    if (!text)
        return std::unexpected(
            fmt::format("FsRefResolver: Kann '{}' nicht lesen: {}", shown, text.error()));

    std::vector<VelkRef> refs;
    json::JsonReader reader(*text);
    auto read = reader.read_array("a sequence", [&refs](json::JsonReader& items) {
        auto item = items.read_value();
        if (!item)
            return json::JsonResult<void>(std::unexpected(std::move(item.error())));
        // An item that is valid JSON but has no string uri is skipped, whereas a syntax error
        // stops the list.
        if (auto ref = ref_from_json(*item))
            refs.push_back(std::move(*ref));
        return json::JsonResult<void>();
    });
    // Runs only after a successful array, so the first parse error is the one reported.
    if (read)
        read = reader.finish();
    if (!read)
        return std::unexpected(fmt::format("FsRefResolver: JSON-Parse-Fehler in '{}': {}", shown,
                                           read.error().text()));
    return refs;
}

} // namespace velk
