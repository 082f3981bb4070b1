#pragma once

// Flow analysis: which context keys a flow reads before any earlier element
// produces them.
//
// A static walk over the elements in execution order, without running
// anything and without a context. It keeps the set of keys produced so far
// and reports each key an element needs while that key is not in the set.
// Keys match only whole: a produced "a" does not produce "a.b", nor the other
// way round.
//
// Per element, in this order:
//   1. the required keys of its entry schema are needed;
//   2. by kind:
//        get       its key is needed;
//        set       its key is produced;
//        await     its key is produced;
//        if        the context keys its condition compares are needed (depth
//                  first, left before right); then and else are walked on two
//                  copies of the set, and afterwards only the keys produced in
//                  both count as produced;
//        for-each  its source key is needed; the body is walked on a copy of
//                  the set with the item key added, and nothing it produces
//                  counts after the loop;
//        group     its children are walked on the same set;
//        step, connect  nothing (they need and produce through their schemas);
//   3. the required keys of its exit schema are produced.
// The flow's entry defaults do not count as produced, and applicability
// conditions are not examined. Findings are not merged: a key needed twice
// is reported twice.

#include "velk/core/model.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

enum class AnalysisKind : std::uint8_t { MissingProducer };

// "MissingProducer".
[[nodiscard]] std::string_view analysis_kind_name(AnalysisKind kind) noexcept;

struct AnalysisItem {
    std::string element_id; // the element that needs the key
    std::string key;        // as written in the element, a dotted path taken whole
    AnalysisKind kind = AnalysisKind::MissingProducer;

    bool operator==(const AnalysisItem&) const = default;
};

// The findings in the order of the walk: per element those of its entry
// schema, then those of its kind, then those of its nested lists (then before
// else). Never fails; an empty list means every needed key has a producer.
[[nodiscard]] std::vector<AnalysisItem> analyze_elements(const Flow& flow);

} // namespace velk
