// Which reader reads which builtin step kind of a JSON flow.

#include "json/json_step_kinds.hpp"

#include <array>
#include <utility>

namespace velk::jsonflow {

namespace {

// Pairs each builtin step keyword with the function that reads it; the lookup below scans the
// pairs in order and hands the item to the first match. The count is part of the type: a row
// beyond it does not compile, while a count larger than the rows would leave an empty keyword that
// an empty kind matches.
constexpr std::array<std::pair<std::string_view, StepKindReader>, 24> step_kind_readers{{
    {"validate", &read_validate_step},
    {"type-cast", &read_type_cast_step},
    {"dict-pick", &read_dict_pick_step},
    {"array-map", &read_array_map_step},
    {"dict-keys", &read_dict_keys_step},
    {"arithmetic", &read_arithmetic_step},
    {"math-round", &read_math_round_step},
    {"math-clamp", &read_math_clamp_step},
    {"array-sort", &read_array_sort_step},
    {"dict-merge", &read_dict_merge_step},
    {"string-join", &read_string_join_step},
    {"array-slice", &read_array_slice_step},
    {"string-split", &read_string_split_step},
    {"array-unique", &read_array_unique_step},
    {"string-format", &read_string_format_step},
    {"string-transform", &read_string_transform_step},
    {"rules-to-tags", &read_rules_to_tags_step},
    {"rules-to-objects", &read_rules_to_objects_step},
    {"weighted-score", &read_weighted_score_step},
    {"mapping-by-key", &read_mapping_by_key_step},
    {"priority-classify", &read_priority_classify_step},
    {"compose-dict", &read_compose_dict_step},
    {"compose-array", &read_compose_array_step},
    {"aggregate-list", &read_aggregate_list_step},
}};

} // namespace

std::optional<Read<Element>> read_builtin_step_kind(const JsonValue& item, std::string_view kind,
                                                    std::uint64_t index) {
    for (const auto& [keyword, reader] : step_kind_readers) {
        if (keyword == kind) {
            // A reader's error comes back as an engaged optional, so the caller sees a known kind
            // that failed, not an unknown one.
            return reader(item, index);
        }
    }
    // Lets read_kind answer UnknownKind.
    return std::nullopt;
}

} // namespace velk::jsonflow
