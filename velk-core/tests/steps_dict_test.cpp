// The dictionary and composition steps: dict-merge, dict-keys, dict-pick,
// compose-dict and compose-array.

#include "value_builders.hpp"
#include "velk/core/steps/dict_steps.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace velk {
namespace {

using namespace velk::test;

// The diagnostic text of the value at `target` after running, or the error text.
std::string outcome(const Element& element, VelkValue context, std::string_view target) {
    // The context is this function's own copy, so moving it leaves the shared context of the
    // calling test as it was for the next case.
    StepResult result = run(element, std::move(context));
    if (!result)
        return "error: " + result.error().message();
    // An absent target becomes a text of its own, so a step that writes nowhere shows up as a
    // mismatch instead of a null dereference.
    const VelkValue* written = get_path(*result, target);
    return written == nullptr ? "nothing written" : diagnostic_text(*written);
}

// Expected results in this file are plain strings, so one column of a case table can hold either
// the text of a value, made here, or an error message.
std::string dump(const VelkValue& value) {
    return diagnostic_text(value);
}

// The message does not name the variant that was found, so the same text is expected for a number,
// a List, an Array and a String.
const char* const kNotDict = "error: type mismatch: expected Dict, got other";

// ------------------------------------------------------------ constructors

TEST(DictStepConstructors, FormIdFromTargetAndTitleFromKind) {
    struct Case {
        const char* name;
        Element element;
        const char* id;
        const char* title;
    };
    // The id always carries the kind with underscores, but the titles differ: the dict steps use a
    // hyphen, as in "dict-merge", while the compose steps keep the underscore, as in
    // "compose_dict". The two compose dict rows write their pair list in different ways and must
    // still give the same id and title.
    const std::vector<Case> cases = {
        {"merge", new_dict_merge_step({"a", "b"}, "all"), "builtin.dict_merge.all", "dict-merge"},
        {"keys", new_dict_keys_step("cfg", "names"), "builtin.dict_keys.names", "dict-keys"},
        {"pick", new_dict_pick_step("cfg", {"x"}, "out.small"), "builtin.dict_pick.out.small",
         "dict-pick"},
        {"compose dict (flow language)", new_compose_dict_step("person", {{"a", "b"}}),
         "builtin.compose_dict.person", "compose_dict"},
        {"compose dict (JSON)", new_compose_dict_step("person", {ComposeDictPair{"a", "b"}}),
         "builtin.compose_dict.person", "compose_dict"},
        {"compose array", new_compose_array_step("pair", {"a", "b"}), "builtin.compose_array.pair",
         "compose_array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.element.id, c.id);
        EXPECT_EQ(c.element.title, c.title);
        // Sources and targets are not listed in the element, although the step uses them when it
        // runs.
        EXPECT_TRUE(c.element.reads.empty());
        EXPECT_TRUE(c.element.writes.empty());
        EXPECT_FALSE(c.element.dsl_form.has_value());
        EXPECT_FALSE(c.element.applicable_when.has_value());
        EXPECT_TRUE(std::holds_alternative<fault::Strict>(c.element.fault));
        EXPECT_TRUE(std::holds_alternative<kind::Step>(c.element.kind));
    }
}

// --------------------------------------------------------------- dict-merge

TEST(DictMergeStep, MergesShallowlyInSourceOrder) {
    // "first" and "second" both have a member "b" holding a Dict, with "x" in one and "y" in the
    // other. That overlap separates a shallow merge, which keeps one of the two, from a deep one,
    // which would join them.
    const VelkValue context = obj({
        {"first", obj({{"a", i(1)}, {"b", obj({{"x", i(1)}})}})},
        {"second", obj({{"b", obj({{"y", i(2)}})}, {"c", i(3)}})},
        {"cfg", obj({{"extra", obj({{"a", s("extra")}})}})},
        {"number", i(4)},
        {"list", VelkValue::list(VelkValueList{i(1)})},
    });
    struct Case {
        const char* name;
        std::vector<std::string> sources;
        std::string expected;
    };
    // Members are taken over source by source, and a later one replaces an earlier one whole.
    // After "first" and "second", "b" is {"y": 2} and "x" is gone; with the order turned round it
    // is {"x": 1}. Sources are also checked in that order: "cfg.missing" stands before "number",
    // so the missing key is reported and not the wrong type behind it.
    const std::vector<Case> cases = {
        {"later member replaces a nested Dict whole",
         {"first", "second"},
         dump(obj({{"a", i(1)}, {"b", obj({{"y", i(2)}})}, {"c", i(3)}}))},
        {"source order decides the winner",
         {"second", "first"},
         dump(obj({{"a", i(1)}, {"b", obj({{"x", i(1)}})}, {"c", i(3)}}))},
        {"dotted source key",
         {"first", "cfg.extra"},
         dump(obj({{"a", s("extra")}, {"b", obj({{"x", i(1)}})}}))},
        {"one source is copied", {"second"}, dump(obj({{"b", obj({{"y", i(2)}})}, {"c", i(3)}}))},
        {"no sources give an empty Dict", {}, "Dict({})"},
        {"a number after a Dict fails", {"first", "number"}, kNotDict},
        {"a List fails", {"list"}, kNotDict},
        {"missing source names the full key",
         {"first", "cfg.missing", "number"},
         "error: key not found: cfg.missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The context has no "out", so the write must also create the Dict around "merged".
        EXPECT_EQ(outcome(new_dict_merge_step(c.sources, "out.merged"), context, "out.merged"),
                  c.expected);
    }
}

// Both sources have the member "k". If the step merged into the first source instead of a new
// Dict, "a" would show 2 afterwards.
TEST(DictMergeStep, SourcesStayAsTheyWere) {
    const VelkValue context = obj({{"a", obj({{"k", i(1)}})}, {"b", obj({{"k", i(2)}})}});
    StepResult result = run(new_dict_merge_step({"a", "b"}, "m"), context);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(dump(*get_path(*result, "a")), dump(obj({{"k", i(1)}})));
    EXPECT_EQ(dump(*get_path(*result, "m")), dump(obj({{"k", i(2)}})));
}

// ---------------------------------------------------------------- dict-keys

TEST(DictKeysStep, ListsMemberNamesInByteOrder) {
    struct Case {
        const char* name;
        VelkValue source;
        std::string expected;
    };
    // Names are ordered by their bytes as unsigned numbers, whatever the insertion order. "B"
    // (0x42) comes before "a" (0x61), and "a" before "ab" because a prefix comes first. The
    // two-byte name starts with 0xC3, which is 195 and so follows "z" at 122; read as a signed
    // char it would be -61 and come first. The empty name precedes the others.
    const std::vector<Case> cases = {
        {"capitals before small letters, prefixes first",
         obj({{"b", i(1)}, {"B", i(2)}, {"a", i(3)}, {"ab", i(4)}}),
         dump(arr({s("B"), s("a"), s("ab"), s("b")}))},
        {"bytes compare unsigned", obj({{"\xC3\xA9", i(1)}, {"z", i(2)}, {"", i(3)}}),
         dump(arr({s(""), s("z"), s("\xC3\xA9")}))},
        {"dotted names stay whole", obj({{"x.y", i(1)}, {"x", obj({{"y", i(2)}})}}),
         dump(arr({s("x"), s("x.y")}))},
        {"empty Dict", obj({}), "Array([])"},
        {"Array is not a Dict", arr({s("a")}), kNotDict},
        {"List is not a Dict", VelkValue::list(VelkValueList{s("a")}), kNotDict},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(new_dict_keys_step("src", "names"), obj({{"src", c.source}}), "names"),
                  c.expected);
    }
    // "a" exists and only "src" is missing inside it, yet the error must quote the whole key as it
    // was given.
    EXPECT_EQ(outcome(new_dict_keys_step("a.src", "names"), obj({{"a", obj({})}}), "names"),
              "error: key not found: a.src");
}

// ---------------------------------------------------------------- dict-pick

TEST(DictPickStep, PicksExactNamesAndSkipsTheRest) {
    struct Case {
        const char* name;
        VelkValue source;
        std::vector<std::string> keys;
        std::string expected;
    };
    // Picked names are compared with member names as they stand, so "x.y" finds the member of that
    // name and does not go down into "x". This differs from the source key, which is a path. Names
    // without a match leave no trace, neither an error nor a Null, so the result can be an empty
    // Dict.
    const std::vector<Case> cases = {
        {"absent names are skipped",
         obj({{"a", i(1)}, {"b", i(2)}}),
         {"a", "zz"},
         dump(obj({{"a", i(1)}}))},
        {"dotted name picks only the exact member",
         obj({{"x", obj({{"y", i(1)}})}, {"x.y", i(2)}}),
         {"x.y"},
         dump(obj({{"x.y", i(2)}}))},
        {"dotted name never reaches a nested member",
         obj({{"x", obj({{"y", i(1)}})}}),
         {"x.y"},
         "Dict({})"},
        {"a name listed twice gives one member",
         obj({{"a", i(1)}}),
         {"a", "a"},
         dump(obj({{"a", i(1)}}))},
        {"values are taken whole",
         obj({{"a", arr({i(1), obj({{"n", i(2)}})})}, {"b", i(3)}}),
         {"a"},
         dump(obj({{"a", arr({i(1), obj({{"n", i(2)}})})}}))},
        {"no keys give an empty Dict", obj({{"a", i(1)}}), {}, "Dict({})"},
        {"empty source gives an empty Dict", obj({}), {"a"}, "Dict({})"},
        {"String is not a Dict", s("{}"), {"a"}, kNotDict},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            outcome(new_dict_pick_step("src", c.keys, "out"), obj({{"src", c.source}}), "out"),
            c.expected);
    }
    // Only the picked names may be absent. A missing source is still an error, even though an
    // empty source with the same names gives an empty Dict.
    EXPECT_EQ(outcome(new_dict_pick_step("nope", {"a"}, "out"), obj({}), "out"),
              "error: key not found: nope");
}

TEST(DictPickStep, SourceStaysAsItWas) {
    // "b" is not picked, so a step that removed the other members from the source itself would
    // lose it here.
    const VelkValue source = obj({{"a", i(1)}, {"b", i(2)}});
    StepResult result = run(new_dict_pick_step("src", {"a"}, "out"), obj({{"src", source}}));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(dump(*get_path(*result, "src")), dump(source));
}

// ------------------------------------------------------------- compose-dict

using ComposeDictMaker =
    std::function<Element(std::string_view target, const std::vector<ComposeDictPair>& pairs)>;

// The whole case table runs once for each maker, and the trace joins the maker's name to the case
// name, so a failure tells which of the two it came from.
TEST(ComposeDictStep, BothConstructorsGatherValuesUnderTheirNames) {
    const std::vector<std::pair<const char*, ComposeDictMaker>> makers = {
        {"flow language",
         [](std::string_view target, const std::vector<ComposeDictPair>& pairs) {
             return new_compose_dict_step(std::string(target), pairs);
         }},
        {"JSON",
         [](std::string_view target, const std::vector<ComposeDictPair>& pairs) {
             return new_compose_dict_step(std::string(target), pairs);
         }},
    };
    const VelkValue context = obj({
        {"user", obj({{"name", s("Ada")}, {"age", i(36)}})},
        {"list", arr({i(1), i(2)})},
    });
    struct Case {
        const char* name;
        // A pair holds the key to read first and the name to write second. The key is a path into
        // the context, the name a single member: {"user.age", "a.b"} reads 36 from inside "user"
        // and stores it under the one name "a.b".
        std::vector<ComposeDictPair> pairs;
        std::string expected;
    };
    // Pairs are worked through in list order. Two pairs that write "n" leave the later value, 36,
    // and of the two missing keys "user.mail" is reported because it stands before "absent". A
    // single missing key fails the step as a whole, so the values found before it are not written.
    const std::vector<Case> cases = {
        {"values under their names",
         {{"user.name", "n"}, {"list", "l"}},
         dump(obj({{"n", s("Ada")}, {"l", arr({i(1), i(2)})}}))},
        {"a later pair with the same name wins",
         {{"user.name", "n"}, {"user.age", "n"}},
         dump(obj({{"n", i(36)}}))},
        {"a dotted name is one member", {{"user.age", "a.b"}}, dump(obj({{"a.b", i(36)}}))},
        {"a Dict value is taken whole",
         {{"user", "u"}},
         dump(obj({{"u", obj({{"name", s("Ada")}, {"age", i(36)}})}}))},
        {"no pairs give an empty Dict", {}, "Dict({})"},
        {"the first missing key in list order fails",
         {{"user.name", "n"}, {"user.mail", "m"}, {"absent", "x"}},
         "error: key not found: user.mail"},
    };
    for (const auto& [maker_name, make] : makers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(maker_name) + ": " + c.name);
            // The target is a path too, unlike the names in the pairs: "out.composed" creates a
            // Dict "out" with the member "composed".
            EXPECT_EQ(outcome(make("out.composed", c.pairs), context, "out.composed"), c.expected);
        }
    }
}

// ------------------------------------------------------------ compose-array

TEST(ComposeArrayStep, GathersValuesInKeyOrder) {
    // "list" is an Array itself, which shows whether gathered values are nested or spliced into
    // the result.
    const VelkValue context = obj({
        {"list", arr({i(1), i(2)})},
        {"n", i(5)},
        {"user", obj({{"name", s("Ada")}})},
    });
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        std::string expected;
    };
    // Each key gives exactly one item, in the order of the keys. "list" and "n" give [[1, 2], 5]
    // and not [1, 2, 5], and a key named twice gives its value twice. Unlike a name absent in
    // dict-pick, a missing key is an error and leaves neither a gap nor a Null, so positions in
    // the result always match positions in the key list.
    const std::vector<Case> cases = {
        {"an Array value is one item", {"list", "n"}, dump(arr({arr({i(1), i(2)}), i(5)}))},
        {"list order, repeats kept, dotted keys",
         {"user.name", "n", "user.name"},
         dump(arr({s("Ada"), i(5), s("Ada")}))},
        {"no keys give an empty Array", {}, "Array([])"},
        {"a missing key fails although others exist",
         {"n", "user.age", "list"},
         "error: key not found: user.age"},
        {"the first missing key is named", {"gone", "also.gone"}, "error: key not found: gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(new_compose_array_step("out", c.keys), context, "out"), c.expected);
    }
}

// With no keys nothing is looked up in the context, so the number 3 causes no error. Writing the
// target needs a Dict, and the number gives way to a new one.
TEST(ComposeArrayStep, ContextThatIsNoDictBecomesDictWithOnlyTheTarget) {
    StepResult result = run(new_compose_array_step("out.items", {}), i(3));
    ASSERT_TRUE(result.has_value());
    // The whole result is compared, not just the target, to show that nothing of the old context
    // is left beside "out".
    EXPECT_EQ(dump(*result), dump(obj({{"out", obj({{"items", arr({})}})}})));
}

} // namespace
} // namespace velk
