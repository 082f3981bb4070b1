#pragma once

// Templates: texts with $name placeholders filled from the context, used for
// the request texts of await elements and the Template values of set elements.

#include "velk/core/value.hpp"

#include <string>
#include <string_view>

namespace velk {

// Replaces each "$" followed by a name (ASCII letters, digits and "_") with
// the text of the context's root key of that name: Bool "true"/"false", Int
// decimal, Double in the plain number form, String as it is; any other
// variant and an absent key give nothing. A "$" not followed by a name stays.
// Every other character, malformed bytes included, is copied unchanged.
std::string render_template(std::string_view template_text, const VelkValue& context);

} // namespace velk
