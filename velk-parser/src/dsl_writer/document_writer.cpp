// serialize_dsl: the whole file. Header, description, schema version, entry
// block, the loose elements, then each milestone line with its members, then
// the exit block; an empty line stands before "entry", before every
// top-level element, before every milestone line and before "exit".

#include "dsl_writer/writer_parts.hpp"
#include "velk/parser/dsl_serializer.hpp"

#include <algorithm>
#include <span>
#include <string_view>

namespace velk {

namespace {

constexpr std::string_view numbered_milestone = "milestone-";

// Ids the reader gives a milestone line without one: "milestone-" and its
// position. Such ids are left out ("milestone-" alone as well).
bool is_numbered_milestone_id(std::string_view id) {
    if (!id.starts_with(numbered_milestone))
        return false;
    const std::string_view digits = id.substr(numbered_milestone.size());
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Each listed top-level element after an empty line. An index outside the
// element list is skipped rather than read.
void write_section(const Flow& flow, std::span<const std::size_t> indices, std::string& out) {
    for (const std::size_t index : indices) {
        if (index >= flow.elements.size())
            continue;
        out += '\n';
        write_element(flow.elements[index], 0, out);
    }
}

void write_head(const FlowDocument& flow, std::string& out) {
    out += "flow ";
    out += flow.id;
    out += ' ';
    out += flow.version;
    out += '\n';
    if (flow.description && !flow.description->empty()) {
        out += "  description: ";
        dsl::append_quoted(out, *flow.description);
        out += '\n';
    }
    out += "  schemaVersion 1\n";
    if (!flow.entry.empty()) {
        out += "\nentry\n";
        for (const auto& [key, value] : flow.entry) {
            out += "  ";
            out += key;
            out += " = ";
            dsl::append_value_literal(out, value);
            out += '\n';
        }
    }
}

void write_exit(const FlowDocument& flow, std::string& out) {
    if (flow.exit.empty())
        return;
    out += "\nexit\n";
    for (const auto& entry : flow.exit) {
        out += "  ";
        out += entry.first;
        out += '\n';
    }
}

} // namespace

std::string serialize_dsl(const FlowDocument& flow) {
    std::string out;
    // A guess at the size that spares most of the regrowth of large texts.
    out.reserve(256 + flow.elements.size() * 64);
    write_head(flow, out);
    write_section(flow, flow.loose, out);
    for (const Milestone& milestone : flow.milestones) {
        out += "\nmilestone ";
        dsl::append_quoted(out, milestone.title);
        if (!is_numbered_milestone_id(milestone.id)) {
            out += ' ';
            out += milestone.id;
        }
        out += '\n';
        write_section(flow, milestone.members, out);
    }
    write_exit(flow, out);
    return out;
}

} // namespace velk
