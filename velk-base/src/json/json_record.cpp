// Records with named fields and arrays of items, read through JsonReader.

#include "velk/base/json/json_reader.hpp"

#include <fmt/format.h>

#include <vector>

namespace velk::json {
namespace {

using detail::TokenKind;

// The field named `name` (directly or by its alias), or fields.size().
std::size_t field_index(std::span<const JsonField> fields, std::string_view name) noexcept {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // The first match in shape order wins. The empty check keeps a key of "" from matching a
        // field that has no alias.
        if (fields[i].name == name || (!fields[i].alias.empty() && fields[i].alias == name)) {
            return i;
        }
    }
    return fields.size();
}

// Which fields a record object gave; records rarely have more than 64
// fields, and those need no allocation.
class FieldsSeen {
public:
    explicit FieldsSeen(std::size_t count) {
        // Exactly 64 fields still fit the word, as bits 0 to 63. many_ then stays empty, and the
        // other methods take that emptiness as the sign to use few_.
        if (count > 64) {
            many_.assign(count, false);
        }
    }
    [[nodiscard]] bool operator[](std::size_t field) const noexcept {
        return many_.empty() ? ((few_ >> field) & 1U) != 0 : static_cast<bool>(many_[field]);
    }
    void mark(std::size_t field) noexcept {
        if (many_.empty()) {
            // The one is 64 bits wide because shifting a plain int by 32 or more would be
            // undefined.
            few_ |= std::uint64_t{1} << field;
        } else {
            many_[field] = true;
        }
    }

private:
    std::uint64_t few_ = 0;
    std::vector<bool> many_;
};

} // namespace

JsonResult<void> JsonReader::read_field(const FieldReader& on_field, std::size_t field) {
    // Taken before the callback runs, so skip_to_after works from the value's own first token and
    // not from wherever the callback left pos_.
    const std::size_t start = pos_;
    if (next().kind() == TokenKind::Error) {
        return std::unexpected(syntax_error());
    }
    if (auto read = on_field(field, *this); !read) {
        return read;
    }
    skip_to_after(start);
    return {};
}

// Calls on_item once per element, without an index, and not at all for an empty array. An error
// from it ends the reading at once and is passed on unchanged.
JsonResult<void> JsonReader::read_array(std::string_view expecting, const ItemReader& on_item) {
    if (next().kind() != TokenKind::BeginArray) {
        return std::unexpected(invalid_type(expecting));
    }
    if (auto entered = enter(pos_); !entered) {
        return entered;
    }
    ++pos_;
    while (true) {
        const TokenKind kind = next().kind();
        if (kind == TokenKind::Error) {
            return std::unexpected(syntax_error());
        }
        if (kind == TokenKind::EndArray) {
            ++pos_;
            // Pairs with the enter call made before the opening bracket was passed; the record
            // readers do the same at their closers.
            --depth_;
            return {};
        }
        const std::size_t start = pos_;
        if (auto read = on_item(*this); !read) {
            return read;
        }
        skip_to_after(start);
    }
}

JsonResult<void> JsonReader::read_record(const JsonRecordShape& shape,
                                         const FieldReader& on_field) {
    // A record comes either as an object, matched by name, or as an array, matched by position in
    // shape.fields.
    switch (next().kind()) {
    case TokenKind::BeginObject:
        return read_record_object(shape, on_field);
    case TokenKind::BeginArray:
        return read_record_array(shape, on_field);
    default:
        return std::unexpected(invalid_type(shape.name));
    }
}

JsonResult<void> JsonReader::read_record_object(const JsonRecordShape& shape,
                                                const FieldReader& on_field) {
    if (auto entered = enter(pos_); !entered) {
        return entered;
    }
    ++pos_;
    FieldsSeen seen(shape.fields.size());
    while (true) {
        const Token& t = next();
        if (t.kind() == TokenKind::Error) {
            return std::unexpected(syntax_error());
        }
        if (t.kind() == TokenKind::EndObject) {
            // Names may come in any order, so absence is known only at the closer. The first
            // missing field in shape order is reported; one that is not Required may be absent,
            // and on_field is then not called for it.
            for (std::size_t i = 0; i < shape.fields.size(); ++i) {
                if (!seen[i] && shape.fields[i].presence == FieldPresence::Required) {
                    return std::unexpected(
                        error_after(pos_, fmt::format("missing field `{}`", shape.fields[i].name)));
                }
            }
            ++pos_;
            --depth_;
            return {};
        }
        // Inside an object the tokens alternate: a name, then its value.
        const std::size_t key = pos_;
        const std::size_t field = field_index(shape.fields, text_of(t));
        ++pos_;
        // An unknown name is not an error: its value is skipped and nothing is marked, so it may
        // even repeat.
        if (field == shape.fields.size()) {
            if (auto skipped = skip_value(); !skipped) {
                return skipped;
            }
            continue;
        }
        // The check goes by index, so a name and its alias count as the same field: with `id`
        // aliased `key`, {"id":1,"key":2} fails at the second name with "duplicate field `id`".
        if (seen[field]) {
            return std::unexpected(
                error_after(key, fmt::format("duplicate field `{}`", shape.fields[field].name)));
        }
        seen.mark(field);
        if (auto read = read_field(on_field, field); !read) {
            return read;
        }
    }
}

JsonResult<void> JsonReader::read_record_array(const JsonRecordShape& shape,
                                               const FieldReader& on_field) {
    if (auto entered = enter(pos_); !entered) {
        return entered;
    }
    ++pos_;
    const std::size_t count = shape.fields.size();
    for (std::size_t i = 0; i < count; ++i) {
        const TokenKind kind = next().kind();
        if (kind == TokenKind::Error) {
            return std::unexpected(syntax_error());
        }
        if (kind == TokenKind::EndArray) {
            // pos_ stays on the closer, so each remaining field meets it again. With four fields
            // and [1,2], fields 2 and 3 must both be Defaulted; otherwise the error at field 2
            // says "invalid length 2". This is stricter than the object form, which lets any field
            // that is not Required be absent.
            if (shape.fields[i].presence == FieldPresence::Defaulted) {
                continue;
            }
            return std::unexpected(
                error_after(pos_, fmt::format("invalid length {}, expected {} with {} elements", i,
                                              shape.name, count)));
        }
        if (auto read = read_field(on_field, i); !read) {
            return read;
        }
    }

    // Reached with every field read or the rest defaulted; a closer is accepted in both cases. A
    // shape without fields comes straight here and takes only an empty array.
    const TokenKind kind = next().kind();
    if (kind == TokenKind::Error) {
        return std::unexpected(syntax_error());
    }
    if (kind == TokenKind::EndArray) {
        ++pos_;
        --depth_;
        return {};
    }
    if (from_text_) {
        return std::unexpected(error_before(pos_, "trailing characters"));
    }
    // A value held in memory names the whole length instead.
    std::size_t length = count;
    // Starts from the fields already read and adds one per extra element: three fields and five
    // elements give "invalid length 5". Stopping at End as well keeps the loop finite if no closer
    // comes.
    while (next().kind() != TokenKind::EndArray && next().kind() != TokenKind::End) {
        skip_to_after(pos_);
        ++length;
    }
    return std::unexpected(
        error_here(fmt::format("invalid length {}, expected fewer elements in array", length)));
}

} // namespace velk::json
