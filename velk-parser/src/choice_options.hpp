#pragma once

// The option lists of select and multiselect awaits in the flow language, as
// the reader takes them apart and as the writer puts them together.

#include "velk/core/model.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

// The options of `list_text`, the text between the brackets of an option
// list. The text is cut at every comma (quotes mean nothing); each piece is
// trimmed of White_Space and empty pieces are skipped. A piece whose text
// after its last colon, trimmed, is non-empty and only ASCII letters, digits,
// "-" and "_" gives that text as the value and the trimmed text before the
// colon (possibly empty) as the label ("Gold:gold_1", "Mr: X"); every other
// piece is both label and value ("Silver", "Ratio: 1.5"). Order and
// duplicates are kept. Never fails.
std::vector<ChoiceOption> collect_choice_options(std::string_view list_text);

// One option as the writer prints it: the label alone when label and value
// are the same bytes, otherwise "label:value". Nothing is quoted or escaped.
std::string write_choice_option(const ChoiceOption& option);

// Each option written as above, in order; the writer joins them.
std::vector<std::string> write_choice_options(std::span<const ChoiceOption> options);

} // namespace velk
