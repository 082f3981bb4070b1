#pragma once

// A call's arguments decoded by the command table: one typed value per
// argument of the command, looked up by key.

#include "velk/app/commands.hpp"
#include "velk/app/config.hpp"
#include "velk/app/menu_model.hpp"
#include "velk/app/page_inputs.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velk::app {

class App;

class DecodedArgs {
public:
    // Alternatives by ArgKind: Text, Unsigned, Bool, OptionalText, StepInputs,
    // OptionalRefInputs, Config, DocItems.
    using Value = std::variant<std::string, std::uint64_t, bool, std::optional<std::string>,
                               std::vector<StepInput>, std::optional<std::vector<RefInput>>,
                               VelkConfig, const DocMenuItems*>;

    void add(std::string_view key, Value value) { values_.emplace_back(key, std::move(value)); }

    // The argument `key` of the kind the table gives it. Asking for a key the
    // command does not have, or with another kind, is a fault of the caller
    // (the dispatcher's table tests cover every command).
    [[nodiscard]] const std::string& text(std::string_view key) const {
        return get<std::string>(key);
    }
    [[nodiscard]] std::uint64_t unsigned_integer(std::string_view key) const {
        return get<std::uint64_t>(key);
    }
    [[nodiscard]] bool boolean(std::string_view key) const { return get<bool>(key); }
    [[nodiscard]] const std::optional<std::string>& optional_text(std::string_view key) const {
        return get<std::optional<std::string>>(key);
    }
    [[nodiscard]] const std::vector<StepInput>& step_inputs(std::string_view key) const {
        return get<std::vector<StepInput>>(key);
    }
    [[nodiscard]] const std::optional<std::vector<RefInput>>&
    optional_ref_inputs(std::string_view key) const {
        return get<std::optional<std::vector<RefInput>>>(key);
    }
    [[nodiscard]] const VelkConfig& config(std::string_view key) const {
        return get<VelkConfig>(key);
    }
    [[nodiscard]] const DocMenuItems& doc_items() const {
        return *get<const DocMenuItems*>("docItems");
    }

private:
    template <class T>
    [[nodiscard]] const T& get(std::string_view key) const {
        for (const auto& [name, value] : values_) {
            if (name == key)
                return std::get<T>(value);
        }
        throw std::logic_error("command argument not in the table");
    }

    std::vector<std::pair<std::string_view, Value>> values_;
};

// Decodes the arguments of `command` from `args` in table order; fails with
// the first argument's error text (commands.hpp lists them). Reads `app`
// only for the application state "docItems".
[[nodiscard]] std::expected<DecodedArgs, std::string>
decode_call_arguments(const App& app, const CommandSpec& command, const CallArgs& args);

} // namespace velk::app
