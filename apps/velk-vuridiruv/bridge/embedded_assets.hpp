#pragma once

#include <span>
#include <string_view>

namespace velk::app {

// One file of the page, compiled into the program (cmake/EmbedAssets.cmake).
struct EmbeddedAsset {
    std::string_view name;      // path under frontend/, forward slashes: "index.html"
    std::string_view mime_type; // Content-Type to serve it with
    std::string_view bytes;
};

// Every embedded page file, sorted by name. Defined by the generated source.
std::span<const EmbeddedAsset> embedded_assets();

} // namespace velk::app
