// The connect statement: "connect <effect>" with indented field lines
// ("<name> <value>", "-> <target>") that give the effect call's arguments.

#include "dsl/dsl_text.hpp"
#include "dsl/statement_parsers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>

namespace velk::dsl {

namespace {

// One field line in two parts, made by split. Both parts are views into the line's text, so
// nothing is copied until a value form builds a string from them.
struct Field {
    std::string_view name;
    std::string_view value;
    std::uint64_t line_no = 0;
};

// The field lines of one connect statement.
class Fields {
public:
    // Takes the leading run of lines whose indent is exactly two more than the head's and stops at
    // the first line that differs, even a deeper one. With a head at indent 4, lines at 6, 6, 8, 6
    // give two fields; the rest stays with the caller.
    Fields(const DslLine& head, std::span<const DslLine> following) {
        std::size_t count = 0;
        while (count < following.size() && following[count].indent == head.indent + 2)
            ++count;
        lines_ = following.first(count);
    }

    // parse_connect adds this number to 1 for the head line to report how many lines it consumed.
    [[nodiscard]] std::size_t count() const { return lines_.size(); }

    // The first field line of `name`.
    [[nodiscard]] std::optional<Field> find(std::string_view name) const {
        // Lines are split again on each lookup. When a name stands twice the first line wins, and
        // the second raises no error because first_unknown accepts its name too.
        for (const DslLine& line : lines_) {
            const Field field = split(line);
            if (field.name == name)
                return field;
        }
        return std::nullopt;
    }

    // The first field line whose name is not among `allowed`.
    [[nodiscard]] std::optional<Field>
    first_unknown(std::span<const std::string_view> allowed) const {
        for (const DslLine& line : lines_) {
            const Field field = split(line);
            if (std::find(allowed.begin(), allowed.end(), field.name) == allowed.end())
                return field;
        }
        return std::nullopt;
    }

private:
    // "model x" gives name "model" and value "x". A line without a blank becomes a name with an
    // empty value, which find still reports as present, so a bare name satisfies required().
    static Field split(const DslLine& line) {
        // The arrow is tested before the blank because it needs none: "->out" and "-> out" both
        // give the name "->" and the value "out".
        if (line.text.starts_with("->"))
            return {"->", ws::trim(line.text.substr(2)), line.line_no};
        const std::size_t blank = line.text.find(' ');
        if (blank == std::string_view::npos)
            return {line.text, {}, line.line_no};
        return {line.text.substr(0, blank), ws::trim(line.text.substr(blank + 1)), line.line_no};
    }

    std::span<const DslLine> lines_;
};

// Value forms.
std::string key_form(std::string_view value) {
    // Just one leading "$" is dropped, so "$doc" and "doc" both give "doc", while "$$doc" gives
    // "$doc".
    if (value.starts_with('$'))
        value.remove_prefix(1);
    return std::string(value);
}

// Strips every double quote at both ends, paired or not, and keeps those further inside:
// "\"a\"b\"" style input with outer quotes yields a"b.
std::string text_form(std::string_view value) {
    const std::size_t first = value.find_first_not_of('"');
    // A value that is empty or holds nothing but quotes has no first character to keep and becomes
    // the empty string.
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = value.find_last_not_of('"');
    return std::string(value.substr(first, last - first + 1));
}

std::string as_written(std::string_view value) {
    return std::string(value);
}

// Accepts one optional "+" and then decimal digits only: "+12" gives 12, while "-1", "1.5", "+"
// and an empty value give nullopt.
std::optional<std::uint64_t> count_form(std::string_view value) {
    if (value.starts_with('+'))
        value.remove_prefix(1);
    if (value.empty())
        return std::nullopt;
    std::uint64_t count = 0;
    for (const char c : value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before the multiplication, because unsigned arithmetic would wrap silently. With
        // count 1844674407370955161 the digit 5 still fits and gives UINT64_MAX; for the digit 6
        // the bound falls to 1844674407370955160 and the value is refused.
        if (count > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        count = count * 10 + digit;
    }
    return count;
}

// Text for the message in parse_connect; the decision itself is made against readable_effects.
constexpr std::string_view supported_effects =
    "file_read/file_write/llm_call/whisper/http_call/shell_call/db_query_one/db_query/db_exec/"
    "vector_query/embed";

// Reads the fields of one effect: required fields in checking order, then
// optional ones, then the check of all names against the allowed list.
class EffectReader {
public:
    EffectReader(std::string_view effect, const Fields& fields, std::uint64_t index)
        : effect_(effect), fields_(fields), index_(index) {}

    // The value of a required field; records the first one that is missing.
    std::string_view required(std::string_view name) {
        // Once an error is recorded, later calls return an empty view and leave it untouched.
        // Callers can therefore read all their fields without checking in between, and the order
        // of their calls decides which missing field is reported. The values count only after
        // finish succeeds.
        if (failed())
            return {};
        if (std::optional<Field> field = fields_.find(name))
            return field->value;
        error_ = LoadError::missing_field(index_, std::string(effect_), std::string(name));
        return {};
    }

    // Absence is no error here and is passed on as nullopt, so the caller can choose a default.
    std::optional<std::string_view> optional(std::string_view name) const {
        if (std::optional<Field> field = fields_.find(name))
            return field->value;
        return std::nullopt;
    }

    // The k field converted right after it is found.
    std::uint64_t required_count(std::string_view name) {
        // A failed lookup, now or earlier, ends here, so the empty placeholder value is never
        // converted and cannot replace the first error.
        const std::string_view value = required(name);
        if (failed())
            return 0;
        if (std::optional<std::uint64_t> count = count_form(value))
            return *count;
        // Recorded at once, so in vector_query a malformed k is reported ahead of a missing "->",
        // which is read after it.
        error_ = LoadError::invalid_value(index_, std::string(name),
                                          fmt::format("k erwartet eine Ganzzahl, got '{}'", value));
        return 0;
    }

    // Runs the allowed-list check when every required field was found.
    std::expected<void, LoadError> finish(std::initializer_list<std::string_view> allowed) {
        // A missing or malformed field takes precedence over an unknown one. The error is moved
        // out, so finish is meant to be called once per reader.
        if (failed())
            return std::unexpected(std::move(*error_));
        // The span borrows the initializer list's storage, which lives for the duration of this
        // call; it must not be kept in a member.
        const std::span<const std::string_view> names(allowed.begin(), allowed.size());
        if (std::optional<Field> unknown = fields_.first_unknown(names)) {
            // The names are joined in the order the caller gave them, for example "text, mode,
            // ->".
            std::string list;
            for (const std::string_view name : allowed) {
                if (!list.empty())
                    list += ", ";
                list += name;
            }
            return std::unexpected(LoadError::invalid_value(
                index_, std::string(unknown->name),
                fmt::format("Zeile {}: unbekanntes Feld '{}' im connect {} — erwartet: {}",
                            unknown->line_no, unknown->name, effect_, list)));
        }
        return {};
    }

private:
    [[nodiscard]] bool failed() const { return error_.has_value(); }

    std::string_view effect_;
    // Held by reference, so the Fields object must outlive the reader; parse_connect keeps both as
    // locals, with the fields declared first.
    const Fields& fields_;
    std::uint64_t index_;
    // Holds the first failure only; being set is what failed() tests.
    std::optional<LoadError> error_;
};

// Keeps "not written" apart from "written but empty": an absent field stays nullopt instead of
// turning into an empty key.
std::optional<std::string> optional_key(std::optional<std::string_view> value) {
    return value ? std::optional(key_form(*value)) : std::nullopt;
}
std::optional<std::string> optional_text(std::optional<std::string_view> value) {
    return value ? std::optional(text_form(*value)) : std::nullopt;
}
std::optional<std::string> optional_as_written(std::optional<std::string_view> value) {
    return value ? std::optional(as_written(*value)) : std::nullopt;
}

// Shared by the three database effects, whose types must all be constructible from db, sql, target
// and params in this order. When several fields are missing, db is reported first, then sql, then
// "->".
template <class DbCall>
std::expected<EffectCall, LoadError> read_database(EffectReader& reader) {
    const std::string_view db = reader.required("db");
    const std::string_view sql = reader.required("sql");
    const std::string_view target = reader.required("->");
    const auto params = reader.optional("params");
    if (auto checked = reader.finish({"db", "sql", "params", "->"}); !checked)
        return std::unexpected(std::move(checked.error()));
    return DbCall{text_form(db), text_form(sql), as_written(target), optional_key(params)};
}

std::expected<EffectCall, LoadError> read_effect(std::string_view effect, EffectReader& reader) {
    // Runs the closing check and calls build only if it passed, so no effect is built from the
    // empty views that required() returns on failure. The build lambdas capture locals by
    // reference, which works because they run before read_effect returns.
    const auto done = [&](std::initializer_list<std::string_view> allowed,
                          auto&& build) -> std::expected<EffectCall, LoadError> {
        if (auto checked = reader.finish(allowed); !checked)
            return std::unexpected(std::move(checked.error()));
        return build();
    };

    // In each branch the order of the required() calls is the order of error reporting, and the
    // list given to done must name every field the branch reads, or a line with that field would
    // be refused as unknown.
    if (effect == "file_read") {
        const auto source = reader.required("source");
        const auto target = reader.required("->");
        const auto encoding = reader.optional("encoding");
        return done({"source", "encoding", "->"}, [&] {
            // The source is a key and loses its "$"; target and encoding are kept as written, so a
            // "$" or quotes there stay part of the string.
            return effect::FileRead{key_form(source), as_written(target),
                                    optional_as_written(encoding)};
        });
    }
    if (effect == "file_write") {
        const auto content = reader.required("content");
        const auto target = reader.required("->");
        const auto encoding = reader.optional("encoding");
        return done({"content", "encoding", "->"}, [&] {
            return effect::FileWrite{key_form(content), as_written(target),
                                     optional_as_written(encoding)};
        });
    }
    if (effect == "llm_call") {
        const auto prompt = reader.required("prompt");
        const auto target = reader.required("->");
        // Read after "->", so if both are missing the error names "->".
        const auto model = reader.required("model");
        const auto base_url = reader.optional("base_url");
        return done({"prompt", "model", "base_url", "->"}, [&] {
            return effect::LlmCall{key_form(prompt), as_written(target), text_form(model),
                                   optional_text(base_url)};
        });
    }
    if (effect == "whisper") {
        const auto audio = reader.required("audio");
        const auto target = reader.required("->");
        const auto language = reader.optional("language");
        const auto base_url = reader.optional("base_url");
        return done({"audio", "language", "base_url", "->"}, [&] {
            return effect::Whisper{key_form(audio), as_written(target),
                                   optional_as_written(language), optional_text(base_url)};
        });
    }
    if (effect == "http_call") {
        const auto url = reader.required("url");
        const auto target = reader.required("->");
        const auto method = reader.optional("method");
        const auto body = reader.optional("body");
        const auto content_type = reader.optional("content_type");
        return done({"url", "method", "body", "content_type", "->"}, [&] {
            // A missing method means GET; a written one loses its outer quotes but keeps its
            // letter case.
            return effect::HttpCall{key_form(url), as_written(target),
                                    method ? text_form(*method) : std::string("GET"),
                                    optional_key(body), optional_text(content_type)};
        });
    }
    if (effect == "db_query_one")
        return read_database<effect::DbQueryOne>(reader);
    if (effect == "db_query")
        return read_database<effect::DbQuery>(reader);
    if (effect == "db_exec")
        return read_database<effect::DbExec>(reader);
    if (effect == "vector_query") {
        const auto index = reader.required("index");
        const auto vector = reader.required("vector");
        const std::uint64_t k = reader.required_count("k");
        const auto target = reader.required("->");
        return done({"index", "vector", "k", "->"}, [&] {
            // The target comes before k here, although k is read first.
            return effect::VectorQuery{text_form(index), key_form(vector), as_written(target), k};
        });
    }
    // embed; the caller has checked the name.
    const auto text = reader.required("text");
    const auto target = reader.required("->");
    const auto mode = reader.optional("mode");
    return done({"text", "mode", "->"}, [&] {
        // The mode defaults to "query"; a written one is not unquoted.
        return effect::Embed{key_form(text), mode ? as_written(*mode) : std::string("query"),
                             as_written(target)};
    });
}

// Must stay in step with the branches of read_effect. A name listed here without a branch would be
// read as embed, and a branch whose name is not listed is never reached. The array size must match
// too: spare entries would be empty strings and let an empty effect name through.
constexpr std::array<std::string_view, 10> readable_effects{
    "file_read",    "file_write", "llm_call", "whisper",      "http_call",
    "db_query_one", "db_query",   "db_exec",  "vector_query", "embed"};

} // namespace

StatementResult parse_connect(const DslLine& head, std::span<const DslLine> following,
                              std::uint64_t index) {
    // The text must hold at least the eight characters of "connect ", since substr throws when the
    // start lies past the end.
    const std::string_view effect = ws::trim(head.text.substr(8));
    const Fields fields(head, following);

    // Refused before any field is read, so this message appears whatever the field lines contain.
    if (effect == "shell_call")
        return std::unexpected(LoadError::invalid_value(
            index, "connect",
            fmt::format("Zeile {}: `shell_call` ist derzeit abgeschaltet — das auszuführende "
                        "Programm kommt aus einem Context-Key und kann damit aus Laufzeitdaten "
                        "stammen. Ohne Freigabe-Dialog (Consent-Gate) könnte ein fremder Flow "
                        "ein beliebiges Programm starten. Der Flow wird abgelehnt.",
                        head.line_no)));
    if (std::find(readable_effects.begin(), readable_effects.end(), effect) ==
        readable_effects.end())
        return std::unexpected(
            LoadError::invalid_value(index, "connect",
                                     fmt::format("Connector '{}' nicht unterstützt ({} in v0.1)",
                                                 effect, supported_effects)));

    EffectReader reader(effect, fields, index);
    auto call = read_effect(effect, reader);
    if (!call)
        return std::unexpected(std::move(call.error()));
    // The id is built from the finished call and so has to come before the move in the next
    // statement. Two calls with the same effect name and target key get the same id text.
    std::string id = fmt::format("connect.{}.{}", effect_name(*call), effect_target_key(*call));
    return ParsedStatement{new_connect_element(std::move(id), std::move(*call)),
                           1 + fields.count()};
}

} // namespace velk::dsl
