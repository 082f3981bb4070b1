/*
 * Fixes the behaviour of VelkValue and its containers: lookup and writing by dotted path, Dict
 * order and editing, structural equality, and the plain and diagnostic texts. Copies share their
 * data until one of them is written, so several tests keep a copy, edit the other and check both.
 * Equality and diagnostic text also serve as tools in the path tests, so a fault in either can
 * show up there as well.
 */
#include "value_builders.hpp"
#include "velk/core/value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace velk {
namespace {

using namespace velk::test;

// ---------------------------------------------------------------------------
// get_path

TEST(GetPath, FindsWhatThePathNames) {
    // Both the root and "a" hold an empty key, which tells an empty segment from a skipped one:
    // "a..b" must give 2, while a lookup that dropped the gap would give the 1 of "a.b". The local
    // name hides the ctx builder within this test.
    const VelkValue ctx = obj({
        {"a", obj({{"b", i(1)}, {"", obj({{"b", i(2)}})}})},
        {"items", arr({i(1)})},
        {"text", s("x")},
        {"", i(3)},
    });
    struct Case {
        const char* path;
        // No value means that get_path must return a null pointer.
        std::optional<VelkValue> expected;
    };
    const Case cases[] = {
        {"a.b", i(1)},
        {"a..b", i(2)},            // the empty key between the dots
        {"", i(3)},                // the empty path is the empty key
        {"items", arr({i(1)})},    // arrays are found whole...
        {"items.0", std::nullopt}, // ...but never indexed
        {"text", s("x")},
        {"text.x", std::nullopt}, // strings are not descended into
        {"a.c", std::nullopt},
        {"missing.b", std::nullopt},
        {"a.b.c", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const VelkValue* found = get_path(ctx, c.path);
        // Presence is compared first, so that both dereferences below are valid.
        ASSERT_EQ(found != nullptr, c.expected.has_value());
        if (found != nullptr) {
            EXPECT_EQ(*found, *c.expected);
        }
    }
}

// The empty path does not stand for the root itself. It asks for the empty key, which a root other
// than a Dict cannot have, and "0" does not index an array root either.
TEST(GetPath, NothingInsideARootThatIsNotADict) {
    const VelkValue roots[] = {VelkValue::null(), arr({i(1)}), s("a"), i(0)};
    for (const auto& root : roots) {
        for (const char* path : {"", "a", "a.b", "0"}) {
            EXPECT_EQ(get_path(root, path), nullptr) << diagnostic_text(root) << " " << path;
        }
    }
}

// ---------------------------------------------------------------------------
// set_path

TEST(SetPath, WritesAndReplacesAlongThePath) {
    struct Case {
        const char* name;
        VelkValue root;
        const char* path;
        VelkValue value;
        VelkValue expected;
    };
    // Whatever is not a Dict on the way is replaced by one, arrays included: writing "a.0" over
    // [1] gives the key "0", not an element. Dictionaries on the way keep their other entries.
    // Each dot separates two keys, so ".a." has three segments and nests "", "a" and "" in turn.
    const Case cases[] = {
        {"creates dictionaries", new_dict_value(), "a.b", i(1), obj({{"a", obj({{"b", i(1)}})}})},
        {"replaces a scalar on the way", obj({{"a", i(5)}}), "a.b", i(1),
         obj({{"a", obj({{"b", i(1)}})}})},
        {"adds beside existing entries", obj({{"a", obj({{"c", i(2)}})}}), "a.b", i(1),
         obj({{"a", obj({{"b", i(1)}, {"c", i(2)}})}})},
        {"replaces a whole dict", obj({{"a", obj({{"c", i(2)}})}, {"z", i(0)}}), "a", i(1),
         obj({{"a", i(1)}, {"z", i(0)}})},
        {"replaces an array on the way", obj({{"a", arr({i(1)})}}), "a.0", i(9),
         obj({{"a", obj({{"0", i(9)}})}})},
        {"null root becomes a dict", VelkValue::null(), "x", i(1), obj({{"x", i(1)}})},
        {"int root becomes a dict", i(1), "k", VelkValue::boolean(true),
         obj({{"k", VelkValue::boolean(true)}})},
        {"replaces a scalar at the end", obj({{"k", i(1)}}), "k", i(2), obj({{"k", i(2)}})},
        {"replaces on the way, keeps siblings", obj({{"a", i(5)}, {"z", VelkValue::null()}}), "a.b",
         i(1), obj({{"a", obj({{"b", i(1)}})}, {"z", VelkValue::null()}})},
        {"an empty segment inside is a key", new_dict_value(), "a..b", i(1),
         obj({{"a", obj({{"", obj({{"b", i(1)}})}})}})},
        {"array root becomes a dict", arr({i(1)}), "x.y", i(1), obj({{"x", obj({{"y", i(1)}})}})},
        {"empty segments are keys", new_dict_value(), ".a.", i(1),
         obj({{"", obj({{"a", obj({{"", i(1)}})}})}})},
        {"empty path is the empty key", new_dict_value(), "", i(1), obj({{"", i(1)}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const VelkValue result = set_path(c.root, c.path, c.value);
        // The texts are compared as well because a mismatch then prints both trees in readable
        // form.
        EXPECT_EQ(diagnostic_text(result), diagnostic_text(c.expected));
        EXPECT_EQ(result, c.expected);
    }
}

TEST(SetPath, NeverChangesACopy) {
    const VelkValue original = obj({{"a", obj({{"b", i(1)}, {"c", arr({i(1), i(2)})}})}});
    VelkValue copy = original;
    // Moving the copy in does not make set_path the only owner, since the original still refers to
    // the same dictionaries. Each one along the path has to be duplicated before the write, or the
    // original would change too.
    copy = set_path(std::move(copy), "a.b", i(2));
    copy = set_path(std::move(copy), "a.d.e", s("new"));

    // The first write replaced an existing entry and the second added new levels; neither may be
    // visible through the original.
    EXPECT_EQ(*get_path(original, "a.b"), i(1));
    EXPECT_EQ(get_path(original, "a.d"), nullptr);
    EXPECT_EQ(*get_path(copy, "a.b"), i(2));
    EXPECT_EQ(*get_path(copy, "a.d.e"), s("new"));
    // Untouched nested data is shared, not copied.
    EXPECT_EQ(get_path(original, "a.c")->as_array()->begin(),
              get_path(copy, "a.c")->as_array()->begin());
}

// The mutable get_if has to give a value its own storage before it is changed. After the push_back
// one array has two elements and the other three.
TEST(SetPath, SharedArraysAreCopiedOnWrite) {
    VelkValue a = arr({i(1), i(2)});
    VelkValue b = a;
    b.get_if<Array>()->push_back(i(3));
    EXPECT_EQ(a.as_array()->size(), 2u);
    EXPECT_EQ(b.as_array()->size(), 3u);

    VelkValue list = VelkValue::list(VelkValueList{s("x")});
    VelkValue list_copy = list;
    // For a list the elements are changed through edit(), and the same rule holds: the first list
    // keeps "x".
    list_copy.get_if<VelkValueList>()->edit()[0] = s("y");
    EXPECT_EQ((*list.as_list())[0], s("x"));
    EXPECT_EQ((*list_copy.as_list())[0], s("y"));
}

TEST(SetPath, DeepPathsNeitherRecurseNorOverflow) {
    // A path of 200,000 segments nests as many dictionaries; writing, reading,
    // comparing, printing and releasing it must work without deep recursion.
    std::string path;
    // The path consists of 200,000 keys "k" and a final "leaf".
    for (int i = 0; i < 200'000; ++i)
        path += "k.";
    path += "leaf";
    VelkValue deep = set_path(new_dict_value(), path, i(7));
    ASSERT_NE(get_path(deep, path), nullptr);
    EXPECT_EQ(*get_path(deep, path), i(7));
    // Built separately, this tree shares no path nodes with the first, so the comparison really
    // has to go all the way down.
    VelkValue other = set_path(new_dict_value(), path, i(7));
    EXPECT_TRUE(values_equal(deep, other));
    // Only the deepest value differs now, so a comparison that gave up early would still answer
    // true.
    other = set_path(std::move(other), path, i(8));
    EXPECT_FALSE(values_equal(deep, other));
    // Each level prints at least 13 characters, 11 for the opening Dict({"k": and 2 for the
    // closing pair, which makes more than 2.6 million and clears the bound of 2 million.
    EXPECT_GT(diagnostic_text(deep).size(), 200'000u * 10);
}

// ---------------------------------------------------------------------------
// Dict

TEST(Dict, IteratesInUnsignedByteOrder) {
    Dict map;
    // The keys go in unsorted. Byte 0xc3 counts as 195 and must come last; compared as a signed
    // char it would be negative and sort ahead of the letters. "a\x7f" follows "ab" because 0x7f
    // is greater than 'b'.
    for (const char* key : {"b", "a", "B", "\xc3\xa4", "", "ab", "a\x7f"}) {
        map.insert_or_assign(key, VelkValue::null());
    }
    std::vector<std::string> keys;
    for (const auto& entry : map)
        keys.push_back(entry.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"", "B", "a", "ab", "a\x7f", "b", "\xc3\xa4"}));
}

// Applies the same random edits to a Dict and to a std::map and expects equal contents. The fixed
// seed makes every run repeat the same sequence, and 500 keys over 20,000 steps mean that keys are
// often overwritten, erased and inserted again.
TEST(Dict, MatchesAnOrderedMapUnderRandomEditsAndKeepsCopiesApart) {
    std::mt19937 rng(12345);
    std::map<std::string, std::int64_t> model;
    Dict map;
    // Each Dict copy is kept with the state of the model at that moment, which is what it must
    // still hold at the end.
    std::vector<std::pair<Dict, std::map<std::string, std::int64_t>>> snapshots;
    for (int step = 0; step < 20'000; ++step) {
        const std::string key = "k" + std::to_string(rng() % 500);
        // 0 to 5 insert or overwrite, 6 to 8 erase, and 9 changes an existing entry in place.
        const auto op = rng() % 10;
        if (op < 6) {
            const auto value = static_cast<std::int64_t>(rng() % 1000);
            map.insert_or_assign(key, i(value));
            model[key] = value;
        } else if (op < 9) {
            // This line also performs both erasures, so it cannot be dropped as a mere check. The
            // map returns a count, the Dict whether the key was there.
            EXPECT_EQ(map.erase(key), model.erase(key) == 1);
        } else if (VelkValue* v = map.find_mut(key)) {
            *v = i(-1);
            model[key] = -1;
        }
        // Taken after the edit of steps 0, 2000 and so on up to 18,000, which gives ten snapshots.
        // The edits that follow work on a Dict whose data a snapshot may still share.
        if (step % 2'000 == 0)
            snapshots.emplace_back(map, model);
    }
    // Reads the Dict in three ways: by iteration, by find and by for_each. A failed ASSERT leaves
    // only this lambda, so the remaining snapshots are still checked.
    auto check = [](const Dict& d, const std::map<std::string, std::int64_t>& m) {
        // Equal sizes keep the model's iterator from running past its end in the loop below.
        ASSERT_EQ(d.size(), m.size());
        auto it = m.begin();
        for (const auto& entry : d) {
            ASSERT_EQ(entry.key, it->first);
            ASSERT_EQ(*entry.value.as_int(), it->second);
            ++it;
        }
        for (const auto& [k, v] : m)
            ASSERT_EQ(*d.find(k)->as_int(), v);
        std::vector<std::pair<std::string, std::int64_t>> visited;
        d.for_each([&](const std::string& k, const VelkValue& v) {
            visited.emplace_back(k, *v.as_int());
        });
        ASSERT_EQ(visited, (std::vector<std::pair<std::string, std::int64_t>>(m.begin(), m.end())));
    };
    // Checking only after the last edit is what reveals a later write that leaked into an earlier
    // copy.
    check(map, model);
    for (const auto& [d, m] : snapshots)
        check(d, m);
}

// The first call returns a reference to a new Null entry, which the assignment fills. The second
// call finds that 1 and must not reset it. In contrast, find_mut returns a null pointer for a
// missing key.
TEST(Dict, GetOrInsertAddsNullOnce) {
    Dict map;
    map.get_or_insert("x") = i(1);
    EXPECT_EQ(map.get_or_insert("x"), i(1));
    EXPECT_TRUE(map.get_or_insert("y").is_null());
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.find_mut("z"), nullptr);
    EXPECT_FALSE(map.erase("z"));
}

// ---------------------------------------------------------------------------
// values_equal

TEST(ValuesEqual, FollowsStructuralRules) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        VelkValue a;
        VelkValue b;
        bool equal;
    };
    // The kind counts before the content, so Int 1 and Double 1.0 differ, as do a String and a
    // CtxRef with the same text. Doubles follow the usual floating-point rules: NaN equals nothing
    // and 0.0 equals -0.0. The order in which a Dict was filled does not matter, but the order of
    // array elements does.
    const Case cases[] = {
        {"int vs double", i(1), d(1.0), false},
        {"nan", d(nan), d(nan), false},
        {"zero signs", d(0.0), d(-0.0), true},
        {"null", VelkValue::null(), VelkValue::null(), true},
        {"bools", VelkValue::boolean(true), VelkValue::boolean(false), false},
        {"strings", s("a"), s("a"), true},
        {"string vs ctxref", s("a"), VelkValue::ctx_ref("a"), false},
        {"ctxref", VelkValue::ctx_ref("a"), VelkValue::ctx_ref("a"), true},
        {"template", VelkValue::template_text("a"), VelkValue::template_text("b"), false},
        {"array vs list", arr({i(1)}), VelkValue::list(VelkValueList{i(1)}), false},
        {"arrays", arr({i(1), s("x")}), arr({i(1), s("x")}), true},
        {"array order", arr({i(1), i(2)}), arr({i(2), i(1)}), false},
        {"array length", arr({i(1)}), arr({i(1), i(1)}), false},
        {"nested nan", arr({d(nan)}), arr({d(nan)}), false},
        {"dicts", obj({{"a", i(1)}, {"b", i(2)}}), obj({{"b", i(2)}, {"a", i(1)}}), true},
        {"dict values", obj({{"a", i(1)}}), obj({{"a", i(2)}}), false},
        {"dict keys", obj({{"a", i(1)}}), obj({{"b", i(1)}}), false},
        {"dict sizes", obj({{"a", i(1)}}), obj({{"a", i(1)}, {"b", i(1)}}), false},
        {"ref label absent vs empty", VelkValue::ref({"u", std::nullopt}),
         VelkValue::ref({"u", ""}), false},
        {"refs", VelkValue::ref({"u", "l"}), VelkValue::ref({"u", "l"}), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(values_equal(c.a, c.b), c.equal) << c.name;
        // Swapping the sides catches a comparison that walks only the left one: {"a": 1} against
        // {"a": 1, "b": 1} would pass in one direction.
        EXPECT_EQ(values_equal(c.b, c.a), c.equal) << c.name;
    }
    const VelkValue with_nan = obj({{"x", d(nan)}});
    // The copy refers to the same dictionary, so a shortcut that takes one shared node for equal
    // would answer true. Because of NaN, a value need not equal its own copy.
    const VelkValue same_nodes = with_nan;
    EXPECT_FALSE(values_equal(with_nan, same_nodes)); // NaN inside shared data too
}

// ---------------------------------------------------------------------------
// value_to_text and the diagnostic text

TEST(ValueText, PlainAndDiagnosticForms) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        VelkValue value;
        const char* plain;
        const char* diagnostic;
    };
    const Case cases[] = {
        {VelkValue::null(), "", "Null"},
        {VelkValue::boolean(true), "true", "Bool(true)"},
        {i(-7), "-7", "Int(-7)"},
        {i(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808",
         "Int(-9223372036854775808)"},
        {d(3.0), "3", "Double(3.0)"},
        {d(2.5), "2.5", "Double(2.5)"},
        {d(1e23), "100000000000000000000000", "Double(1e23)"},
        {d(1e16), "10000000000000000", "Double(1e16)"},
        {d(1.5e-5), "0.000015", "Double(1.5e-5)"},
        {d(-0.0), "-0", "Double(-0.0)"},
        {d(std::nan("")), "NaN", "Double(NaN)"},
        {d(inf), "inf", "Double(inf)"},
        {d(-inf), "-inf", "Double(-inf)"},
        {s("a \"q\" \\ \t\r\n"), "a \"q\" \\ \t\r\n", "String(\"a \\\"q\\\" \\\\ \\t\\r\\n\")"},
        {s(std::string("\0\x01\x7f", 3)), "", "String(\"\\0\\u{1}\\u{7f}\")"},
        {s("äö 'x'"), "äö 'x'", "String(\"äö 'x'\")"},
        {arr({d(3.0)}), "Array([Double(3.0)])", "Array([Double(3.0)])"},
        {arr({}), "Array([])", "Array([])"},
        {arr({i(1), s("a"), VelkValue::null()}), "Array([Int(1), String(\"a\"), Null])",
         "Array([Int(1), String(\"a\"), Null])"},
        {obj({{"b", i(2)}, {"a", obj({})}}), "Dict({\"a\": Dict({}), \"b\": Int(2)})",
         "Dict({\"a\": Dict({}), \"b\": Int(2)})"},
        {VelkValue::list(VelkValueList{s("x"), s("y")}),
         "List(VelkValueList([String(\"x\"), String(\"y\")]))",
         "List(VelkValueList([String(\"x\"), String(\"y\")]))"},
        {VelkValue::list({}), "List(VelkValueList([]))", "List(VelkValueList([]))"},
        {VelkValue::ref({"file:a", std::nullopt}), "Ref(VelkRef { uri: \"file:a\", label: None })",
         "Ref(VelkRef { uri: \"file:a\", label: None })"},
        {VelkValue::ref({"u", "L"}), "Ref(VelkRef { uri: \"u\", label: Some(\"L\") })",
         "Ref(VelkRef { uri: \"u\", label: Some(\"L\") })"},
        {VelkValue::ctx_ref("x"), "CtxRef(\"x\")", "CtxRef(\"x\")"},
        {VelkValue::template_text("Hi $n"), "Template(\"Hi $n\")", "Template(\"Hi $n\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.diagnostic);
        // A String must come back unchanged, so it is compared with its own content. The plain
        // column is a C string and would end at the first NUL of the three-byte row.
        if (c.value.is(ValueKind::String)) {
            EXPECT_EQ(value_to_text(c.value), *c.value.as_string());
        } else {
            EXPECT_EQ(value_to_text(c.value), c.plain);
        }
        EXPECT_EQ(diagnostic_text(c.value), c.diagnostic);
    }
    // A bare list or reference has its own overload, whose text lacks the surrounding List( ) or
    // Ref( ).
    EXPECT_EQ(diagnostic_text(VelkValueList{i(1)}), "VelkValueList([Int(1)])");
    EXPECT_EQ(diagnostic_text(VelkRef{"u", std::nullopt}), "VelkRef { uri: \"u\", label: None }");
}

TEST(ValueText, KindNamesFollowTheVariantOrder) {
    // One value of each kind, in the order of ValueKind. The names below must stay in step with
    // it, index by index.
    const VelkValue values[] = {VelkValue::null(),
                                VelkValue::boolean(false),
                                i(0),
                                d(0),
                                s(""),
                                VelkValue::array(),
                                VelkValue::dict(),
                                VelkValue::list(),
                                VelkValue::ref({}),
                                VelkValue::ctx_ref(""),
                                VelkValue::template_text("")};
    const char* names[] = {"Null", "Bool", "Int", "Double", "String",  "Array",
                           "Dict", "List", "Ref", "CtxRef", "Template"};
    for (std::size_t i = 0; i < std::size(values); ++i) {
        // Ties the numeric value of each kind to its position, so reordering the enumeration or
        // inserting a kind in the middle fails here.
        EXPECT_EQ(static_cast<std::size_t>(values[i].kind()), i);
        EXPECT_EQ(kind_name(values[i].kind()), names[i]);
    }
}

} // namespace
} // namespace velk
