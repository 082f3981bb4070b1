/*
 * Builds the parts of a tokenizer from a parsed tokenizer.json. Each section has a reader that
 * picks a component by its "type" and checks its fields, and the first error travels up unchanged
 * as the result of the whole read. Sequences of normalizers or pre-tokenizers are read recursively
 * with a depth count. The model is read before the added tokens, because their ids depend on its
 * vocabulary. Reading moves the vocabulary out of the document, so a document serves for one read.
 */
#include "embedding/tokenizer_json.hpp"

#include "embedding/normalizer_precompiled.hpp"
#include "embedding/normalizer_replace.hpp"
#include "embedding/precompiled_charsmap.hpp"
#include "embedding/tokenizer_json_document.hpp"
#include "embedding/tokenizer_utf8.hpp"
#include "velk/base/text/base64.hpp"

#include <fmt/format.h>

#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace velk::embedding::detail {

namespace {

using Json = json::JsonValue;

// Holds either the value or a message in English. Readers pass a message on by moving it into a
// Result of their own type.
template <typename T>
using Result = std::expected<T, std::string>;

// Sequences nested deeper than this are refused.
constexpr int max_sequence_depth = 16;

// The returned std::unexpected converts to a Result of any value type, so every reader can use the
// same helper.
std::unexpected<std::string> fail(std::string message) {
    return std::unexpected(std::move(message));
}

// ---- Typed access to members; `where` names the object in messages. ----

const Json* find_member(const Json& object, std::string_view name) {
    // A null pointer means that the member is absent. A member holding JSON null is still found,
    // so callers that treat the two alike also test is_null.
    return object.find(name);
}

// The only member of an object that has exactly one, else null.
const json::JsonMember* sole_member(const Json& value) {
    // A value that is not an object gives null too, so callers need no separate test. The pointer
    // leads into the document and is valid only as long as that lives.
    const json::JsonObject* object = value.as_object();
    return object != nullptr && object->size() == 1 ? object->begin() : nullptr;
}

Result<const Json*> required_member(const Json& object, std::string_view name,
                                    std::string_view where) {
    // Only absence is an error here. A member that is present but null passes, and its caller has
    // to deal with it.
    const Json* value = find_member(object, name);
    if (value == nullptr) {
        return fail(fmt::format("{}: field '{}' is missing", where, name));
    }
    return value;
}

Result<std::string> string_member(const Json& object, std::string_view name,
                                  std::string_view where) {
    auto value = required_member(object, name, where);
    if (!value) {
        return fail(std::move(value.error()));
    }
    const std::string* text = (*value)->as_string();
    if (text == nullptr) {
        return fail(fmt::format("{}: field '{}' must be a string", where, name));
    }
    // Returns a copy, so the string may be moved from and may outlive the document.
    return *text;
}

Result<bool> bool_member(const Json& object, std::string_view name, bool fallback,
                         std::string_view where) {
    const Json* value = find_member(object, name);
    // An absent member and a null one both take the fallback. A value of another kind, such as the
    // string "true", is an error and not converted.
    if (value == nullptr || value->is_null()) {
        return fallback;
    }
    const bool* flag = value->as_bool();
    if (flag == nullptr) {
        return fail(fmt::format("{}: field '{}' must be true or false", where, name));
    }
    return *flag;
}

Result<std::uint64_t> id_value(const Json& value, std::string_view what, std::string_view where) {
    const auto number = value.as_u64();
    // Ids are stored as std::int64_t, so the upper bound lets callers cast without loss:
    // 9223372036854775807 is accepted, one more is refused.
    if (!number || *number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return fail(fmt::format("{}: {} must be a non-negative integer", where, what));
    }
    return *number;
}

Result<const Json*> object_value(const Json& value, std::string_view where) {
    // Callers use this for its error; it is tested before members of the value are looked up.
    if (value.as_object() == nullptr) {
        return fail(fmt::format("{} must be an object", where));
    }
    return &value;
}

Result<std::string> component_type(const Json& component, std::string_view where) {
    return string_member(component, "type", where);
}

// ---- normalizer ----

Result<std::unique_ptr<Normalizer>> read_normalizer(const Json& json, int depth);

// The field passes through three stages, string, decoded bytes and parsed map, and each stage has
// its own message, so a failure shows how far the data got.
Result<std::unique_ptr<Normalizer>> read_precompiled(const Json& json) {
    constexpr std::string_view where = "normalizer Precompiled";
    auto encoded = string_member(json, "precompiled_charsmap", where);
    if (!encoded) {
        return fail(std::move(encoded.error()));
    }
    const auto blob = velk::base64_decode(*encoded);
    if (!blob) {
        return fail(fmt::format("{}: precompiled_charsmap is not valid base64", where));
    }
    auto charsmap = PrecompiledCharsmap::from_blob(*blob);
    if (!charsmap) {
        return fail(fmt::format("{}: {}", where, charsmap.error()));
    }
    return make_precompiled_normalizer(std::move(*charsmap));
}

Result<std::unique_ptr<Normalizer>> read_replace(const Json& json) {
    constexpr std::string_view where = "normalizer Replace";
    auto pattern = required_member(json, "pattern", where);
    if (!pattern) {
        return fail(std::move(pattern.error()));
    }
    auto content = string_member(json, "content", where);
    if (!content) {
        return fail(std::move(content.error()));
    }
    // The pattern's single key names the kind and its value is the text: {"Regex": " +"} gives the
    // name "Regex" and the text " +". An object with two keys is refused, as it would leave the
    // kind open.
    const json::JsonMember* p = sole_member(**pattern);
    if (p == nullptr) {
        return fail(
            fmt::format("{}: pattern must be {{\"String\": ...}} or {{\"Regex\": ...}}", where));
    }
    const std::string& kind_name = p->name;
    const std::string* text = p->value.as_string();
    // Stays unset for an unknown key, so that a wrong key and a value that is not a string share
    // one check and one message below.
    std::optional<ReplacePatternKind> kind;
    if (kind_name == "String") {
        kind = ReplacePatternKind::String;
    } else if (kind_name == "Regex") {
        kind = ReplacePatternKind::Regex;
    }
    if (!kind || text == nullptr) {
        // Doubled braces are how fmt writes a literal brace.
        return fail(
            fmt::format("{}: pattern must be {{\"String\": ...}} or {{\"Regex\": ...}}", where));
    }
    // The kind and the text are read from the document, while `content` is a copy of its own and
    // can be moved.
    return make_replace_normalizer(*kind, *text, std::move(*content));
}

// The components listed under `member` of a Sequence, each read with `read`
// one level deeper.
template <typename Component, typename ReadComponent>
Result<std::vector<std::unique_ptr<Component>>>
read_sequence_steps(const Json& json, std::string_view member, std::string_view where, int depth,
                    ReadComponent read) {
    auto list = required_member(json, member, where);
    if (!list) {
        return fail(std::move(list.error()));
    }
    const json::JsonArray* items = (*list)->as_array();
    if (items == nullptr) {
        return fail(fmt::format("{}: field '{}' must be an array", where, member));
    }
    std::vector<std::unique_ptr<Component>> steps;
    // Steps keep the order of the list, and the first one that fails ends the read. An empty list
    // gives an empty vector, not an error.
    for (const Json& step : *items) {
        // The component at the top has depth 0 and the steps of a Sequence there have depth 1. The
        // count rises with nesting, not with the number of steps.
        auto component = read(step, depth + 1);
        if (!component) {
            return fail(std::move(component.error()));
        }
        steps.push_back(std::move(*component));
    }
    return steps;
}

// This and read_normalizer call each other, which is why read_normalizer is declared ahead of
// both.
Result<std::unique_ptr<Normalizer>> read_normalizer_sequence(const Json& json, int depth) {
    auto steps = read_sequence_steps<Normalizer>(json, "normalizers", "normalizer Sequence", depth,
                                                 read_normalizer);
    if (!steps) {
        return fail(std::move(steps.error()));
    }
    return make_sequence_normalizer(std::move(*steps));
}

Result<std::unique_ptr<Normalizer>> read_normalizer(const Json& json, int depth) {
    // Tested before anything else, so a deeply nested file cannot exhaust the call stack. A
    // component at depth 16 is still read; one at depth 17 is refused.
    if (depth > max_sequence_depth) {
        return fail(std::string("normalizer: Sequence nested too deeply"));
    }
    // The readers chosen below look up members without testing for an object again. A null step
    // inside a Sequence fails here, while a null normalizer at the top of the file never gets this
    // far.
    if (auto object = object_value(json, "normalizer"); !object) {
        return fail(std::move(object.error()));
    }
    auto type = component_type(json, "normalizer");
    if (!type) {
        return fail(std::move(type.error()));
    }
    if (*type == "Sequence") {
        return read_normalizer_sequence(json, depth);
    }
    if (*type == "Precompiled") {
        return read_precompiled(json);
    }
    if (*type == "Replace") {
        return read_replace(json);
    }
    if (*type == "NFC") {
        return make_unicode_normalizer(UnicodeForm::NFC);
    }
    if (*type == "NFKC") {
        return make_unicode_normalizer(UnicodeForm::NFKC);
    }
    if (*type == "Lowercase") {
        return make_lowercase_normalizer();
    }
    if (*type == "Strip") {
        // Both sides are stripped unless the file says otherwise. If both fields are wrong, the
        // error of strip_left is the one reported.
        auto left = bool_member(json, "strip_left", true, "normalizer Strip");
        auto right = bool_member(json, "strip_right", true, "normalizer Strip");
        if (!left || !right) {
            return fail(!left ? std::move(left.error()) : std::move(right.error()));
        }
        return make_strip_normalizer(*left, *right);
    }
    return fail(fmt::format("unsupported normalizer type '{}'", *type));
}

// ---- pre_tokenizer ----

Result<std::unique_ptr<PreTokenizer>> read_pre_tokenizer(const Json& json, int depth);

// Gathers the options from a current and an older spelling of the same setting, so the checks
// below also settle what happens when a file holds both.
Result<std::unique_ptr<PreTokenizer>> read_metaspace(const Json& json) {
    constexpr std::string_view where = "pre_tokenizer Metaspace";
    MetaspaceOptions options;
    auto replacement = string_member(json, "replacement", where);
    if (!replacement) {
        return fail(std::move(replacement.error()));
    }
    // The first character has to span the whole string. A three-byte character in a three-byte
    // string passes; "__" decodes to length 1 against size 2 and is refused. The empty test comes
    // first, so there is a character to decode.
    if (replacement->empty() || decode_utf8(*replacement, 0).length != replacement->size()) {
        return fail(fmt::format("{}: replacement must be one character", where));
    }
    options.replacement = std::move(*replacement);

    // Left unset when the file gives no scheme, so that the older field can still decide and a
    // real contradiction can be told from a default.
    std::optional<PrependScheme> scheme;
    if (const Json* value = find_member(json, "prepend_scheme"); value && !value->is_null()) {
        const std::string* text = value->as_string();
        // A value that is not a string becomes an empty name, which matches none of the schemes
        // and ends in the same message as an unknown one.
        const std::string name = text != nullptr ? *text : std::string();
        if (name == "always") {
            scheme = PrependScheme::Always;
        } else if (name == "first") {
            scheme = PrependScheme::First;
        } else if (name == "never") {
            scheme = PrependScheme::Never;
        } else {
            return fail(fmt::format("{}: prepend_scheme must be \"always\", \"first\" or \"never\"",
                                    where));
        }
    }
    // The older spelling: "add_prefix_space" true (always) or false (never).
    auto add_prefix_space = bool_member(json, "add_prefix_space", true, where);
    if (!add_prefix_space) {
        return fail(std::move(add_prefix_space.error()));
    }
    // False fits an unset scheme or "never" and contradicts "always" and "first". True changes
    // nothing, so "never" together with true stays Never; since true is also the default, it
    // cannot be taken as a contradiction.
    if (!*add_prefix_space) {
        if (scheme && *scheme != PrependScheme::Never) {
            return fail(
                fmt::format("{}: add_prefix_space false contradicts prepend_scheme", where));
        }
        scheme = PrependScheme::Never;
    }
    // Reached unset when no scheme is given and add_prefix_space is true or absent, which both
    // mean Always.
    options.prepend_scheme = scheme.value_or(PrependScheme::Always);

    auto split = bool_member(json, "split", true, where);
    if (!split) {
        return fail(std::move(split.error()));
    }
    // Absent or null counts as true, from the fallback above.
    options.split = *split;
    return make_metaspace(std::move(options));
}

Result<std::unique_ptr<PreTokenizer>> read_pre_tokenizer_sequence(const Json& json, int depth) {
    // Passes read_pre_tokenizer as the reader of the steps, so a Sequence may hold further
    // Sequences up to the depth limit.
    auto steps = read_sequence_steps<PreTokenizer>(json, "pretokenizers", "pre_tokenizer Sequence",
                                                   depth, read_pre_tokenizer);
    if (!steps) {
        return fail(std::move(steps.error()));
    }
    return make_pre_tokenizer_sequence(std::move(*steps));
}

Result<std::unique_ptr<PreTokenizer>> read_pre_tokenizer(const Json& json, int depth) {
    // The same bound as for normalizers, with a count of its own that starts at 0 for this
    // section.
    if (depth > max_sequence_depth) {
        return fail(std::string("pre_tokenizer: Sequence nested too deeply"));
    }
    if (auto object = object_value(json, "pre_tokenizer"); !object) {
        return fail(std::move(object.error()));
    }
    auto type = component_type(json, "pre_tokenizer");
    if (!type) {
        return fail(std::move(type.error()));
    }
    if (*type == "Metaspace") {
        return read_metaspace(json);
    }
    if (*type == "WhitespaceSplit") {
        return make_whitespace_split();
    }
    if (*type == "Sequence") {
        return read_pre_tokenizer_sequence(json, depth);
    }
    return fail(fmt::format("unsupported pre-tokenizer type '{}'", *type));
}

// ---- model ----

Result<UnigramModel> read_model(const Json& root, TokenizerJsonDocument& document) {
    // The vocabulary does not come from this JSON value but from document.vocab, where parsing put
    // it. The other model fields are read from the value itself.
    auto model = required_member(root, "model", "tokenizer.json");
    if (!model) {
        return fail(std::move(model.error()));
    }
    const Json& json = **model;
    if (json.as_object() == nullptr) {
        return fail(std::string("model must be an object"));
    }
    // Files of early library versions leave out the type of a Unigram model.
    std::string type = "Unigram";
    // Without a type, the model is taken as Unigram only if parsing found a vocabulary of that
    // shape. A type that is present but null does not count as left out and fails as a field that
    // must be a string.
    if (find_member(json, "type") != nullptr) {
        auto named = component_type(json, "model");
        if (!named) {
            return fail(std::move(named.error()));
        }
        type = std::move(*named);
    } else if (!document.vocab) {
        return fail(std::string("model: field 'type' is missing"));
    }
    // Tested before the vocabulary, so that a model of another type is reported as unsupported and
    // not as having a malformed vocab.
    if (type != "Unigram") {
        return fail(fmt::format("unsupported model type '{}'", type));
    }

    constexpr std::string_view where = "model Unigram";
    // An unset vocabulary has two causes, told apart by whether the field exists: either it is
    // missing, or it is not in the form of an array of pairs.
    if (!document.vocab) {
        return fail(find_member(json, "vocab") == nullptr
                        ? fmt::format("{}: field 'vocab' is missing", where)
                        : fmt::format("{}: vocab must be an array of [piece, score] pairs", where));
    }
    // A fault met in the vocabulary during parsing is kept as text and reported only here, after
    // the type has been checked.
    if (!document.vocab_error.empty()) {
        return fail(fmt::format("{}: {}", where, document.vocab_error));
    }
    auto unk = required_member(json, "unk_id", where);
    if (!unk) {
        return fail(std::move(unk.error()));
    }
    // required_member lets null through, so a null unk_id gets its own message, distinct from that
    // of a missing field.
    if ((*unk)->is_null()) {
        return fail(fmt::format("{}: a model without unk_id is not supported", where));
    }
    auto unk_id = id_value(**unk, "unk_id", where);
    if (!unk_id) {
        return fail(std::move(unk_id.error()));
    }
    auto byte_fallback = bool_member(json, "byte_fallback", false, where);
    if (!byte_fallback) {
        return fail(std::move(byte_fallback.error()));
    }
    // Moves the vocabulary out, which is why `document` is not const. The create call can still
    // refuse the values, and its message is passed on as it stands.
    auto created = UnigramModel::create(std::move(*document.vocab), *unk_id, *byte_fallback);
    if (!created) {
        return fail(std::move(created.error()));
    }
    return std::move(*created);
}

// ---- post_processor ----

Result<std::vector<std::int64_t>> special_token_ids(const Json& special_tokens,
                                                    const std::string& name) {
    constexpr std::string_view where = "post_processor TemplateProcessing";
    // The template names a token, and its ids are found under that name in special_tokens. A name
    // without an entry there is an error, since the template would have nothing to insert.
    const Json* entry = find_member(special_tokens, name);
    if (entry == nullptr || entry->as_object() == nullptr) {
        return fail(fmt::format("{}: special token '{}' is not in special_tokens", where, name));
    }
    auto ids = required_member(*entry, "ids", where);
    if (!ids) {
        return fail(std::move(ids.error()));
    }
    const json::JsonArray* list = (*ids)->as_array();
    if (list == nullptr) {
        return fail(fmt::format("{}: ids of special token '{}' must be an array", where, name));
    }
    std::vector<std::int64_t> result;
    // One special token may stand for several ids, which are kept in order. An empty list is
    // accepted and adds nothing.
    for (const Json& id : *list) {
        auto value = id_value(id, fmt::format("an id of special token '{}'", name), where);
        if (!value) {
            return fail(std::move(value.error()));
        }
        result.push_back(static_cast<std::int64_t>(*value));
    }
    return result;
}

Result<PostProcessor> read_template_processing(const Json& json) {
    constexpr std::string_view where = "post_processor TemplateProcessing";
    // Reduces the template to the ids before the text and the ids after it. If "single" holds <s>,
    // the sequence A and </s>, with the ids 0 and 2, the prefix becomes {0} and the suffix {2}.
    auto single = required_member(json, "single", where);
    if (!single) {
        return fail(std::move(single.error()));
    }
    const json::JsonArray* pieces = (*single)->as_array();
    if (pieces == nullptr) {
        return fail(fmt::format("{}: single must be an array", where));
    }
    auto special_tokens = required_member(json, "special_tokens", where);
    if (!special_tokens) {
        return fail(std::move(special_tokens.error()));
    }
    if ((*special_tokens)->as_object() == nullptr) {
        return fail(fmt::format("{}: special_tokens must be an object", where));
    }
    std::vector<std::int64_t> prefix;
    std::vector<std::int64_t> suffix;
    // Marks whether the place of the text has been passed; it decides both where later ids go and
    // whether a sequence is allowed.
    bool sequence_seen = false;
    for (const Json& piece : *pieces) {
        const json::JsonMember* member = sole_member(piece);
        if (member == nullptr) {
            return fail(
                fmt::format("{}: a piece of single must be a SpecialToken or a Sequence", where));
        }
        const std::string& kind = member->name;
        const Json& body = member->value;
        // Tested first because the "id" below is looked up inside the body.
        if (body.as_object() == nullptr) {
            return fail(
                fmt::format("{}: a piece of single must be a SpecialToken or a Sequence", where));
        }
        auto id = string_member(body, "id", where);
        if (!id) {
            return fail(std::move(id.error()));
        }
        if (kind == "Sequence") {
            // The result has one prefix and one suffix, so there is room for the text just once. A
            // sequence B or a second A cannot be expressed and is refused.
            if (*id != "A" || sequence_seen) {
                return fail(fmt::format("{}: single must hold the sequence A once", where));
            }
            sequence_seen = true;
        } else if (kind == "SpecialToken") {
            auto ids = special_token_ids(**special_tokens, *id);
            if (!ids) {
                return fail(std::move(ids.error()));
            }
            // Picks the list by position: before A the prefix, after it the suffix. Ids are
            // appended, so several tokens on one side keep the order of the template.
            auto& target = sequence_seen ? suffix : prefix;
            target.insert(target.end(), ids->begin(), ids->end());
        } else {
            return fail(
                fmt::format("{}: a piece of single must be a SpecialToken or a Sequence", where));
        }
    }
    // A template made up of special tokens alone would drop the text, so it is refused as well.
    if (!sequence_seen) {
        return fail(fmt::format("{}: single must hold the sequence A once", where));
    }
    return PostProcessor(std::move(prefix), std::move(suffix));
}

Result<std::int64_t> roberta_token(const Json& json, std::string_view name) {
    constexpr std::string_view where = "post_processor RobertaProcessing";
    auto value = required_member(json, name, where);
    if (!value) {
        return fail(std::move(value.error()));
    }
    const json::JsonArray* pair = (*value)->as_array();
    // The order of the tests matters: the size is known to be 2 before either element is read. A
    // pair looks like ["</s>", 2]; its text only has to be a string, and the id is what is used.
    if (pair == nullptr || pair->size() != 2 || (*pair)[0].as_string() == nullptr) {
        return fail(fmt::format("{}: {} must be a [token, id] pair", where, name));
    }
    auto id = id_value((*pair)[1], fmt::format("the id of {}", name), where);
    if (!id) {
        return fail(std::move(id.error()));
    }
    return static_cast<std::int64_t>(*id);
}

Result<PostProcessor> read_post_processor(const Json& json) {
    // A null section gives the same default post-processor as an absent one.
    if (json.is_null()) {
        return PostProcessor();
    }
    if (auto object = object_value(json, "post_processor"); !object) {
        return fail(std::move(object.error()));
    }
    auto type = component_type(json, "post_processor");
    if (!type) {
        return fail(std::move(type.error()));
    }
    if (*type == "TemplateProcessing") {
        return read_template_processing(json);
    }
    if (*type == "RobertaProcessing") {
        // The cls id goes before the text and the sep id after it, which is the same form that a
        // template is reduced to.
        auto cls = roberta_token(json, "cls");
        if (!cls) {
            return fail(std::move(cls.error()));
        }
        auto sep = roberta_token(json, "sep");
        if (!sep) {
            return fail(std::move(sep.error()));
        }
        return PostProcessor({*cls}, {*sep});
    }
    return fail(fmt::format("unsupported post-processor type '{}'", *type));
}

// ---- added_tokens ----

// The tokens with the ids the Hugging Face library gives them when it reads
// the file: a text that is a piece of the vocabulary (or an earlier added
// token) keeps that id; any other gets the next id after the vocabulary and
// the added tokens so far. The "id" written in the file is not used.
Result<std::vector<AddedToken>> read_added_tokens(const Json& root, const UnigramModel& model) {
    constexpr std::string_view where = "added_tokens";
    const Json* list = find_member(root, "added_tokens");
    // Absent and null both mean that there are no added tokens, which is not an error.
    if (list == nullptr || list->is_null()) {
        return std::vector<AddedToken>{};
    }
    const json::JsonArray* entries = list->as_array();
    if (entries == nullptr) {
        return fail(std::string("added_tokens must be an array"));
    }
    std::vector<AddedToken> tokens;
    // The id given to each text so far. A repeated text finds its earlier id here, so it uses up
    // no new one.
    std::map<std::string, std::int64_t, std::less<>> assigned;
    // The highest id given so far, including ids of tokens that are vocabulary pieces; unset until
    // the first token is kept.
    std::optional<std::int64_t> highest;
    const auto vocab_size = static_cast<std::int64_t>(model.vocab_size());
    for (const Json& entry : *entries) {
        if (entry.as_object() == nullptr) {
            return fail(std::string("added_tokens: an entry must be an object"));
        }
        AddedToken token;
        auto content = string_member(entry, "content", where);
        auto id = required_member(entry, "id", where);
        // Both fields are read before either is tested; if both are wrong, the error of `content`
        // is reported.
        if (!content || !id) {
            return fail(!content ? std::move(content.error()) : std::move(id.error()));
        }
        // The value is checked for its form and then dropped, so a malformed id still makes the
        // read fail.
        if (auto checked = id_value(**id, "id", where); !checked) {
            return fail(std::move(checked.error()));
        }
        token.content = std::move(*content);
        // Each row holds a JSON name, the address of the matching field and its fallback. The
        // addresses point into the local token, which is moved only after this loop. An absent
        // "normalized" counts as true, the other four as false.
        for (auto [name, field, fallback] : {std::tuple{"single_word", &token.single_word, false},
                                             std::tuple{"lstrip", &token.lstrip, false},
                                             std::tuple{"rstrip", &token.rstrip, false},
                                             std::tuple{"normalized", &token.normalized, true},
                                             std::tuple{"special", &token.special, false}}) {
            auto value = bool_member(entry, name, fallback, where);
            if (!value) {
                return fail(std::move(value.error()));
            }
            *field = *value;
        }
        // Skipped after the checks, so an invalid entry is still reported, and before the
        // numbering, so an empty text takes no id.
        if (token.content.empty()) {
            continue;
        }
        if (const auto known = assigned.find(token.content); known != assigned.end()) {
            token.id = known->second;
        } else if (const auto piece = model.piece_id(token.content)) {
            token.id = *piece;
        } else {
            // With a vocabulary of 100 pieces, the first unknown text gets 100 and the next 101.
            // If a known piece with id 5 came first, 5 is below 100, so the unknown text still
            // gets 100 and not 6.
            token.id = !highest || (*highest < vocab_size) ? vocab_size : *highest + 1;
        }
        assigned[token.content] = token.id;
        // Taking the maximum keeps the count from falling: after 101, a token that is piece 7
        // leaves it at 101, and the next new text gets 102.
        highest = std::max(highest.value_or(token.id), token.id);
        // Repeated texts are kept as separate entries with the same id.
        tokens.push_back(std::move(token));
    }
    return tokens;
}

// ---- padding ----

// "padding" / "pad_id" when it is an integer; whatever else "padding" holds
// is left to the pipeline's other sources of a pad id.
std::optional<std::int64_t> padding_id(const Json& root) {
    // No path here reports an error, unlike in the other readers: an absent "padding" or "pad_id"
    // simply gives no id.
    const Json* padding = find_member(root, "padding");
    const Json* id = padding != nullptr ? padding->find("pad_id") : nullptr;
    return id != nullptr ? id->as_i64() : std::nullopt;
}

} // namespace

Result<TokenizerParts> read_tokenizer_json(std::string_view json_text) {
    // The document lives only for this call, so the returned parts have to own what they need from
    // it.
    auto document = parse_tokenizer_json(json_text);
    if (!document) {
        return fail(std::move(document.error()));
    }
    return read_tokenizer_json(*document);
}

Result<TokenizerParts> read_tokenizer_json(TokenizerJsonDocument& document) {
    const Json& root = document.root;
    // Tested once here, before the sections below are looked up in the root.
    if (root.as_object() == nullptr) {
        return fail(std::string("tokenizer.json must hold an object"));
    }

    // Stays null when the section is absent or null; encoding then skips this step. The same holds
    // for the pre-tokenizer below.
    std::unique_ptr<Normalizer> normalizer;
    if (const Json* json = find_member(root, "normalizer"); json && !json->is_null()) {
        auto read = read_normalizer(*json, 0);
        if (!read) {
            return fail(std::move(read.error()));
        }
        normalizer = std::move(*read);
    }
    std::unique_ptr<PreTokenizer> pre_tokenizer;
    if (const Json* json = find_member(root, "pre_tokenizer"); json && !json->is_null()) {
        auto read = read_pre_tokenizer(*json, 0);
        if (!read) {
            return fail(std::move(read.error()));
        }
        pre_tokenizer = std::move(*read);
    }
    // Has to precede the added tokens, which look up their texts in the finished model and number
    // new ones from its size.
    auto model = read_model(root, document);
    if (!model) {
        return fail(std::move(model.error()));
    }
    PostProcessor post_processor;
    // Null is not filtered out here as it is for the sections above, because read_post_processor
    // handles it itself.
    if (const Json* json = find_member(root, "post_processor")) {
        auto read = read_post_processor(*json);
        if (!read) {
            return fail(std::move(read.error()));
        }
        post_processor = std::move(*read);
    }
    auto added_tokens = read_added_tokens(root, *model);
    if (!added_tokens) {
        return fail(std::move(added_tokens.error()));
    }
    // The model can be moved now because read_added_tokens, the last step to use it, has finished.
    return TokenizerParts{std::move(normalizer),     std::move(pre_tokenizer), std::move(*model),
                          std::move(post_processor), std::move(*added_tokens), padding_id(root)};
}

} // namespace velk::embedding::detail
