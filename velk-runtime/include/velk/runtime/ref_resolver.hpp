#pragma once

// FsRefResolver: named reference lists read from the registry directory of a
// flow space. The list NAME is the file registry/NAME.json, a JSON array whose
// objects with a string "uri" become references (a string "label" becomes
// the label); other items are skipped without a message.

#include "velk/base/json/json_value.hpp"
#include "velk/core/effect.hpp"
#include "velk/runtime/flow_space.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velk {

class FsRefResolver final : public RefResolver {
public:
    explicit FsRefResolver(FlowSpace space) : space_(std::move(space)) {}

    // Reads the list file anew on every call. Failures:
    //   "FsRefResolver: Kann '{}' nicht lesen: {}"      (path, error)
    //   "FsRefResolver: JSON-Parse-Fehler in '{}': {}"  (path, error with
    //                                                   line and column)
    // A name that would leave the registry (absolute, a ".." step, a NUL
    // byte) is refused with the first of them. The file is opened beneath
    // the flow root held open: one that lies outside the root (through a
    // link) is refused with the first message, its error being
    // "Pfad liegt außerhalb des Flow-Verzeichnisses: {} (erlaubt: {})". Only
    // a regular file of at most 64 MiB is read ("not a regular file (fifo)",
    // "file too large (over 64 MiB)", file_text.hpp).
    [[nodiscard]] std::expected<std::vector<VelkRef>, std::string>
    resolve_list(std::string_view name) const override;

    [[nodiscard]] const FlowSpace& space() const noexcept { return space_; }

private:
    FlowSpace space_;
};

// The reference one item of a list stands for, or none.
[[nodiscard]] std::optional<VelkRef> ref_from_json(const json::JsonValue& item);

} // namespace velk
