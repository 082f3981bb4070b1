#include "embedding/normalizer_graphemes.hpp"

#include "embedding/tokenizer_utf8.hpp"

#include <unicode/uchar.h>

#include <array>
#include <cstdint>

namespace velk::embedding::detail {

namespace {

struct BreakClass {
    std::uint8_t property = U_GCB_OTHER; // UGraphemeClusterBreak
    bool extended_pictographic = false;
};

BreakClass icu_break_class(char32_t cp) {
    const auto c = static_cast<UChar32>(cp);
    return {static_cast<std::uint8_t>(u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK)),
            u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC) != 0};
}

// Below U+0300 every character is Other, Control, CR or LF, and only © and ®
// are pictographic; a table spares the ICU calls for Latin text.
constexpr char32_t latin_limit = 0x300;

const std::array<BreakClass, latin_limit>& latin_break_classes() {
    static const std::array<BreakClass, latin_limit> table = [] {
        std::array<BreakClass, latin_limit> classes{};
        for (char32_t cp = 0; cp < latin_limit; ++cp) {
            classes[cp] = icu_break_class(cp);
        }
        return classes;
    }();
    return table;
}

BreakClass break_class(char32_t cp) {
    return cp < latin_limit ? latin_break_classes()[cp] : icu_break_class(cp);
}

bool is_control_like(std::uint8_t property) {
    return property == U_GCB_CONTROL || property == U_GCB_CR || property == U_GCB_LF;
}

// The state of the cluster read so far that rules GB11 and GB12/13 look back at.
struct ClusterState {
    bool pictographic_run = false;    // ends in ExtPict Extend*
    bool pictographic_zwj = false;    // ends in ExtPict Extend* ZWJ
    unsigned regional_indicators = 0; // trailing run of regional indicators
};

bool joins(const BreakClass& prev, const BreakClass& next, const ClusterState& state) {
    const std::uint8_t a = prev.property;
    const std::uint8_t b = next.property;
    if (a == U_GCB_CR && b == U_GCB_LF) {
        return true; // GB3
    }
    if (is_control_like(a) || is_control_like(b)) {
        return false; // GB4, GB5
    }
    if (a == U_GCB_L && (b == U_GCB_L || b == U_GCB_V || b == U_GCB_LV || b == U_GCB_LVT)) {
        return true; // GB6
    }
    if ((a == U_GCB_LV || a == U_GCB_V) && (b == U_GCB_V || b == U_GCB_T)) {
        return true; // GB7
    }
    if ((a == U_GCB_LVT || a == U_GCB_T) && b == U_GCB_T) {
        return true; // GB8
    }
    if (b == U_GCB_EXTEND || b == U_GCB_ZWJ || b == U_GCB_SPACING_MARK) {
        return true; // GB9, GB9a
    }
    if (a == U_GCB_PREPEND) {
        return true; // GB9b
    }
    if (state.pictographic_zwj && next.extended_pictographic) {
        return true; // GB11
    }
    if (a == U_GCB_REGIONAL_INDICATOR && b == U_GCB_REGIONAL_INDICATOR) {
        return state.regional_indicators % 2 == 1; // GB12, GB13
    }
    return false; // GB999
}

void advance(ClusterState& state, const BreakClass& next) {
    state.pictographic_zwj = state.pictographic_run && next.property == U_GCB_ZWJ;
    if (next.extended_pictographic) {
        state.pictographic_run = true;
    } else if (next.property != U_GCB_EXTEND) {
        state.pictographic_run = false;
    }
    state.regional_indicators =
        next.property == U_GCB_REGIONAL_INDICATOR ? state.regional_indicators + 1 : 0;
}

} // namespace

std::size_t grapheme_cluster_end(std::string_view text, std::size_t begin) {
    const DecodedChar first = decode_utf8(text, begin);
    BreakClass prev = break_class(first.code_point);
    ClusterState state;
    advance(state, prev);
    std::size_t pos = begin + first.length;
    while (pos < text.size()) {
        const DecodedChar c = decode_utf8(text, pos);
        const BreakClass next = break_class(c.code_point);
        if (!joins(prev, next, state)) {
            break;
        }
        advance(state, next);
        prev = next;
        pos += c.length;
    }
    return pos;
}

} // namespace velk::embedding::detail
