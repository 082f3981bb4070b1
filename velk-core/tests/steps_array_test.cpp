// The array steps: array-sort, array-slice, array-unique and array-map.

#include "value_builders.hpp"
#include "velk/core/steps/array_steps.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velk {
namespace {

using namespace velk::test;

// A NaN is unequal to itself, so the tests below never compare keys with it by ==; they compare
// diagnostic texts or ask std::isnan.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The diagnostic text of the value at `target` after running, or the error text.
std::string outcome(const Element& element, VelkValue context, std::string_view target) {
    // The context comes in by value and is moved on, so a caller that passes a member of a case
    // table keeps its own copy for the next run.
    StepResult result = run(element, std::move(context));
    if (!result)
        return "error: " + result.error().message();
    // A step that succeeds without writing gives the text "nothing written", which matches no
    // expectation here, so the mistake shows as a readable mismatch and not as a null dereference.
    // The pointer is used while result is still alive.
    const VelkValue* written = get_path(*result, target);
    return written == nullptr ? "nothing written" : diagnostic_text(*written);
}

// ------------------------------------------------------------ constructors

struct BuiltCase {
    const char* name;
    Element element;
    // The id joins "builtin.", the kind spelled with an underscore and the target as given, so a
    // dotted target adds its own dots: sorting into "out.sorted" gives
    // "builtin.array_sort.out.sorted". The title spells the same kind with a hyphen.
    const char* id;
    const char* title;
};

TEST(ArrayStepConstructors, FormIdFromTargetAndTitleFromKind) {
    const std::vector<BuiltCase> cases = {
        {"sort", new_array_sort_step("in", "p", true, "out.sorted"),
         "builtin.array_sort.out.sorted", "array-sort"},
        {"slice", new_array_slice_step("in", 1, 2, "page"), "builtin.array_slice.page",
         "array-slice"},
        {"unique", new_array_unique_step("in", "uniq"), "builtin.array_unique.uniq",
         "array-unique"},
        {"map", new_array_map_step("in", "name", "names"), "builtin.array_map.names", "array-map"},
    };
    for (const BuiltCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.element.id, c.id);
        EXPECT_EQ(c.element.title, c.title);
        // The lists stay empty although the step has a source and a target; a change that starts
        // to fill them must be made here too.
        EXPECT_TRUE(c.element.reads.empty());
        EXPECT_TRUE(c.element.writes.empty());
        EXPECT_FALSE(c.element.dsl_form.has_value());
        EXPECT_FALSE(c.element.applicable_when.has_value());
        EXPECT_TRUE(std::holds_alternative<fault::Strict>(c.element.fault));
        EXPECT_TRUE(std::holds_alternative<kind::Step>(c.element.kind));
    }
}

// ------------------------------------------------------- reading the source

using ArrayStepMaker = std::function<Element(std::string_view source, std::string_view target)>;

// The four constructors take different parameters. Wrapping them behind one source-and-target
// signature lets a single loop put the same source handling to each kind.
struct KindMaker {
    const char* name;
    ArrayStepMaker make;
};

// The extra parameters are chosen to stay out of the way: no sort field, a slice from 0 without a
// limit, and a map field "a" that matters only for Dict items. What remains to be seen is how the
// source is read and the target written.
const std::vector<KindMaker>& all_kinds() {
    // The list is built on the first call and lives until the program ends, which keeps the
    // returned reference valid.
    static const std::vector<KindMaker> kinds = {
        {"sort",
         [](auto src, auto dst) { return new_array_sort_step(src, std::nullopt, false, dst); }},
        {"slice",
         [](auto src, auto dst) { return new_array_slice_step(src, 0, kNoSliceLimit, dst); }},
        {"unique", [](auto src, auto dst) { return new_array_unique_step(src, dst); }},
        {"map", [](auto src, auto dst) { return new_array_map_step(src, "a", dst); }},
    };
    return kinds;
}

// The source must be found and be an Array before the work of the kind matters, so one table of
// expected errors holds for the four kinds. A kind that read its source in its own way would fail
// here under its own trace name.
TEST(ArrayStepSource, FailuresOfReadingAreTheSameForAllKinds) {
    // List, Dict and String end in the same words "got other": the message names the wanted
    // variant but not the one it met, so one constant serves the three cases.
    const char* const kNotArray = "error: type mismatch: expected Array, got other";
    struct Case {
        const char* name;
        VelkValue context;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"missing leaf names the full path", obj({{"data", obj({})}}),
         "error: key not found: data.items"},
        {"missing parent names the full path", obj({}), "error: key not found: data.items"},
        {"List is not an Array",
         obj({{"data", obj({{"items", VelkValue::list(VelkValueList{i(1)})}})}}), kNotArray},
        {"Dict is not an Array", obj({{"data", obj({{"items", obj({})}})}}), kNotArray},
        {"String is not an Array", obj({{"data", obj({{"items", s("[1]")}})}}), kNotArray},
    };
    for (const KindMaker& kind : all_kinds()) {
        // One element runs against the five contexts in turn, so a failed run must leave nothing
        // behind in it that alters the next one.
        const Element element = kind.make("data.items", "out");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ": " + c.name);
            EXPECT_EQ(outcome(element, c.context, "out"), c.expected);
        }
    }
}

TEST(ArrayStepSource, EmptyArrayGivesEmptyArrayAtNestedTarget) {
    for (const KindMaker& kind : all_kinds()) {
        SCOPED_TRACE(kind.name);
        const Element element = kind.make("items", "result.list");
        // The context already holds a number at "result", which cannot have a member "list".
        // Writing to "result.list" must therefore put a Dict in the number's place and not fail.
        // The empty input must still be written out as an empty Array.
        EXPECT_EQ(outcome(element, obj({{"items", arr({})}, {"result", i(3)}}), "result.list"),
                  "Array([])");
    }
}

// With one path for both, the items must have been read before the write replaces them; the sorted
// Array then stands where the input stood.
TEST(ArrayStepSource, TargetEqualToSourceReplacesIt) {
    const Element element = new_array_sort_step("xs", std::nullopt, false, "xs");
    EXPECT_EQ(outcome(element, obj({{"xs", arr({i(2), i(1)})}}), "xs"), "Array([Int(1), Int(2)])");
}

TEST(ArrayStepSource, SourceStaysAsItWasWhenTargetDiffers) {
    const Element element = new_array_sort_step("xs", std::nullopt, false, "ys");
    StepResult result = run(element, obj({{"xs", arr({i(2), i(1)})}}));
    // The assertion ends the test on failure, so the result is not dereferenced below when it
    // holds an error.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(diagnostic_text(*get_path(*result, "xs")), "Array([Int(2), Int(1)])");
    EXPECT_EQ(diagnostic_text(*get_path(*result, "ys")), "Array([Int(1), Int(2)])");
}

// --------------------------------------------------------------- array-sort

struct SortCase {
    const char* name;
    VelkValue items;
    // Without a value the items are ordered by themselves; with one, Dict items are ordered by
    // that member. The views in the table refer to string literals, so they stay valid for the
    // whole test.
    std::optional<std::string_view> by;
    bool descending;
    VelkValue expected;
};

// The order rests on one numeric key per item. An Int or Double is its own key, a Dict gives the
// named member, and whatever yields no number counts as 0. So 3, "x", -1 have the keys 3, 0, -1
// and come out as -1, "x", 3. Texts are thus not put in alphabetical order: "b", "c", "a" all have
// key 0 and keep their places.
TEST(ArraySortStep, OrdersByNumericKey) {
    const VelkValue p2 = obj({{"p", i(2)}});
    const VelkValue q1 = obj({{"q", i(1)}});
    // This item and the next share p = 1 and differ only in "n", which makes the order of ties
    // visible in the result.
    const VelkValue a1 = obj({{"p", i(1)}, {"n", s("a")}});
    const VelkValue b1 = obj({{"p", i(1)}, {"n", s("b")}});
    const VelkValue c2 = obj({{"p", i(2)}, {"n", s("c")}});
    // Descending is the exact reverse of the ascending result, ties included. Ascending, a1, b1,
    // c2 stay as they are, so descending gives c2, b1, a1. A stable sort with the comparison
    // turned round would give c2, a1, b1 and fail.
    const std::vector<SortCase> cases = {
        {"text counts as zero", arr({i(3), s("x"), i(-1)}), std::nullopt, false,
         arr({i(-1), s("x"), i(3)})},
        {"texts keep their order ascending", arr({s("b"), s("c"), s("a")}), std::nullopt, false,
         arr({s("b"), s("c"), s("a")})},
        {"texts are reversed descending", arr({s("b"), s("c"), s("a")}), std::nullopt, true,
         arr({s("a"), s("c"), s("b")})},
        {"Int and Double compare as numbers", arr({d(2.5), i(3), d(-0.5), i(2)}), std::nullopt,
         false, arr({d(-0.5), i(2), d(2.5), i(3)})},
        {"non-numbers count as zero",
         arr({i(1), VelkValue::boolean(true), VelkValue::null(), d(-1.0), arr({i(9)})}),
         std::nullopt, false,
         arr({d(-1.0), VelkValue::boolean(true), VelkValue::null(), arr({i(9)}), i(1)})},
        {"Dict without the field counts as zero, plain items as themselves", arr({p2, q1, i(5)}),
         "p", false, arr({q1, p2, i(5)})},
        {"without by a Dict counts as zero", arr({i(1), p2, i(-1)}), std::nullopt, false,
         arr({i(-1), p2, i(1)})},
        {"by is one member name, never a path",
         arr({obj({{"a", obj({{"b", i(5)}})}}), obj({{"a.b", i(2)}}), obj({{"a.b", i(1)}})}), "a.b",
         false,
         arr({obj({{"a", obj({{"b", i(5)}})}}), obj({{"a.b", i(1)}}), obj({{"a.b", i(2)}})})},
        {"equal keys keep input order ascending", arr({b1, c2, a1}), "p", false, arr({b1, a1, c2})},
        {"descending mirrors ascending, ties reversed", arr({a1, b1, c2}), "p", true,
         arr({c2, b1, a1})},
        {"infinities at the ends", arr({i(0), d(kInf), d(-kInf), i(-7)}), std::nullopt, false,
         arr({d(-kInf), i(-7), i(0), d(kInf)})},
        {"one item is written unchanged", arr({s("only")}), std::nullopt, true, arr({s("only")})},
    };
    for (const SortCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Element element = new_array_sort_step("in", c.by, c.descending, "out");
        EXPECT_EQ(outcome(element, obj({{"in", c.items}}), "out"), diagnostic_text(c.expected));
    }
}

// NaN has no place under the < operator, so a comparison built on it alone would break the strict
// weak ordering that std::sort and std::stable_sort require. The step needs a rule of its own: NaN
// comes after infinity, and two NaNs are equal.
TEST(ArraySortStep, NaNKeysSortAfterInfinityAndMirrorWhenDescending) {
    // The name in "n" tells items with equal keys apart.
    const auto item = [](double p, const char* n) { return obj({{"p", d(p)}, {"n", s(n)}}); };
    const VelkValue a = item(kNaN, "a");
    const VelkValue b = item(kInf, "b");
    const VelkValue c = item(1.0, "c");
    // Negating a NaN gives a NaN again, at most with another sign. The sign must not count: this
    // item ties with a and follows it only because it came later in the input.
    const VelkValue dd = item(-kNaN, "d");
    const VelkValue e = item(-kInf, "e");
    const VelkValue input = arr({a, b, c, dd, e});
    // The keys NaN, inf, 1, -NaN, -inf ascend as -inf, 1, inf and then the two NaNs in input
    // order: e, c, b, a, dd.
    EXPECT_EQ(outcome(new_array_sort_step("in", "p", false, "out"), obj({{"in", input}}), "out"),
              diagnostic_text(arr({e, c, b, a, dd})));
    // This is the list above read backwards, so the NaNs come first and their tie is reversed as
    // well.
    EXPECT_EQ(outcome(new_array_sort_step("in", "p", true, "out"), obj({{"in", input}}), "out"),
              diagnostic_text(arr({dd, a, b, c, e})));
}

// Many NaN keys among ordinary ones: every item comes out exactly once, the
// numbers ascend, NaNs close the list and equal keys keep their input order.
TEST(ArraySortStep, NaNHeavyInputIsAStablePermutation) {
    std::vector<VelkValue> items;
    // A fixed seed with unsigned arithmetic, which wraps modulo 2^32, gives the same 2000 items on
    // each run and platform, so a failure can be repeated.
    std::uint32_t state = 12345;
    const int count = 2000;
    for (int n = 0; n < count; ++n) {
        state = state * 1103515245u + 12345u;
        // The upper half of the state is reduced to 0 to 6. The first state is 3554416254; shifted
        // by 16 it is 54236, and modulo 7 that is 0.
        const std::uint32_t r = (state >> 16) % 7;
        // The values 0 and 1 become NaN, and 2 to 6 become -2.0 to 2.0. With only five different
        // numbers among 2000 items, ties are plentiful, which the check of input order depends on.
        const double key = r == 0 || r == 1 ? kNaN : static_cast<double>(r) - 4.0;
        // "n" is the position in the input. It serves as the identity of the item and, among equal
        // keys, as proof that the order was kept.
        items.push_back(obj({{"k", d(key)}, {"n", i(n)}}));
    }
    StepResult result = run(new_array_sort_step("in", "k", false, "out"),
                            obj({{"in", VelkValue::array(Array(std::move(items)))}}));
    ASSERT_TRUE(result.has_value());
    const Array& sorted = *get_path(*result, "out")->as_array();
    // The size together with the check for repeats below shows a permutation: 2000 items with 2000
    // different positions leave none out.
    ASSERT_EQ(sorted.size(), static_cast<std::size_t>(count));

    std::vector<bool> seen(count, false);
    // Negative infinity is not above any key made here, so the first number passes the comparison
    // with its predecessor.
    double previous_key = -kInf;
    std::int64_t previous_n = -1;
    // Once set, this stays set: a number that turns up afterwards means the NaNs do not close the
    // list.
    bool in_nans = false;
    for (const VelkValue& item : sorted) {
        const double key = *item.as_dict()->find("k")->as_double();
        const std::int64_t n = *item.as_dict()->find("n")->as_int();
        ASSERT_FALSE(seen[static_cast<std::size_t>(n)]) << "item " << n << " twice";
        seen[static_cast<std::size_t>(n)] = true;
        // NaN needs its own branch, because the ordered comparisons below are false for it.
        if (std::isnan(key)) {
            // At the first NaN the previous position belongs to a number, so there is no tie to
            // check yet; from the second one on the positions must rise.
            if (in_nans) {
                EXPECT_GT(n, previous_n);
            }
            in_nans = true;
        } else {
            ASSERT_FALSE(in_nans) << "number after NaN";
            ASSERT_LE(previous_key, key);
            if (previous_key == key) {
                EXPECT_GT(n, previous_n);
            }
            previous_key = key;
        }
        // This is kept up for numbers and NaNs alike, since both branches compare with the item
        // directly before.
        previous_n = n;
    }
}

// -------------------------------------------------------------- array-slice

TEST(ArraySliceStep, CutsBetweenOffsetAndOffsetPlusLimit) {
    // Each value equals its index, so an expected result shows directly which positions were cut
    // out.
    const VelkValue five = arr({i(0), i(1), i(2), i(3), i(4)});
    struct Case {
        const char* name;
        std::uint64_t offset;
        std::uint64_t limit;
        VelkValue expected;
    };
    const std::uint64_t max = kNoSliceLimit;
    // The range is cut to the Array and never fails: offset 4 with limit 10 gives the one item
    // left, and an offset at or past the length gives an empty Array. Offset 3 with limit max - 1
    // guards the addition. In 64 bits the sum would wrap to 1, an end before the start, while the
    // right answer is the two items from index 3 on.
    const std::vector<Case> cases = {
        {"middle part", 2, 2, arr({i(2), i(3)})},
        {"limit beyond the end is cut", 4, 10, arr({i(4)})},
        {"offset at the length", 5, max, arr({})},
        {"offset beyond the length", 9, 1, arr({})},
        {"largest offset", max, max, arr({})},
        {"limit zero", 0, 0, arr({})},
        {"no limit runs to the end", 1, max, arr({i(1), i(2), i(3), i(4)})},
        {"offset plus limit past 64 bits", 3, max - 1, arr({i(3), i(4)})},
        {"whole array", 0, 5, five},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Element element = new_array_slice_step("in", c.offset, c.limit, "out");
        EXPECT_EQ(outcome(element, obj({{"in", five}}), "out"), diagnostic_text(c.expected));
    }
}

// ------------------------------------------------------------- array-unique

TEST(ArrayUniqueStep, KeepsFirstOfItemsWithEqualDiagnosticText) {
    // The two Dicts have the same entries, inserted in opposite order. They count as one item only
    // if the text compared does not depend on insertion order.
    Dict xy;
    xy.insert_or_assign("x", i(1));
    xy.insert_or_assign("y", s("v"));
    Dict yx;
    yx.insert_or_assign("y", s("v"));
    yx.insert_or_assign("x", i(1));
    // Both Refs have the same uri, so only the label can keep them apart.
    const VelkRef labelled{"file:///a", "A"};
    const VelkRef unlabelled{"file:///a", std::nullopt};

    struct Case {
        const char* name;
        VelkValue items;
        VelkValue expected;
    };
    // Equality here is that of the diagnostic text, which differs from == in both directions. NaN
    // is unequal to itself but prints alike, so three NaNs shrink to one; 0.0 and -0.0 are equal
    // numbers but print differently, so both stay. The variant is part of the text, which keeps
    // Int 1, Double 1.0 and String "1" apart.
    const std::vector<Case> cases = {
        {"Int, Double and String of one are distinct",
         arr({i(1), d(1.0), s("1"), i(1), arr({i(1)}), arr({i(1)})}),
         arr({i(1), d(1.0), s("1"), arr({i(1)})})},
        {"all NaNs are one item", arr({d(kNaN), d(-kNaN), d(kNaN)}), arr({d(kNaN)})},
        {"zero and negative zero differ", arr({d(0.0), d(-0.0), d(0.0)}), arr({d(0.0), d(-0.0)})},
        {"Array and List differ",
         arr({arr({i(1)}), VelkValue::list(VelkValueList{i(1)}), arr({i(1)})}),
         arr({arr({i(1)}), VelkValue::list(VelkValueList{i(1)})})},
        {"Dicts with equal entries are one item whatever their insertion order",
         arr({VelkValue::dict(xy), VelkValue::dict(yx)}), arr({VelkValue::dict(xy)})},
        {"Dicts with different values differ", arr({obj({{"x", i(1)}}), obj({{"x", i(2)}})}),
         arr({obj({{"x", i(1)}}), obj({{"x", i(2)}})})},
        {"text variants differ by variant",
         arr({s("k"), VelkValue::ctx_ref("k"), VelkValue::template_text("k"), s("k")}),
         arr({s("k"), VelkValue::ctx_ref("k"), VelkValue::template_text("k")})},
        {"Refs compare by uri and label",
         arr({VelkValue::ref(labelled), VelkValue::ref(unlabelled), VelkValue::ref(labelled)}),
         arr({VelkValue::ref(labelled), VelkValue::ref(unlabelled)})},
        {"Null and false", arr({VelkValue::null(), VelkValue::boolean(false), VelkValue::null()}),
         arr({VelkValue::null(), VelkValue::boolean(false)})},
        {"first occurrence keeps its place", arr({s("b"), s("a"), s("b"), s("c"), s("a")}),
         arr({s("b"), s("a"), s("c")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(new_array_unique_step("in", "out"), obj({{"in", c.items}}), "out"),
                  diagnostic_text(c.expected));
    }
}

// ---------------------------------------------------------------- array-map

TEST(ArrayMapStep, TakesTheFieldOfDictItemsAndPassesOthers) {
    struct Case {
        const char* name;
        std::string_view field;
        VelkValue items;
        VelkValue expected;
    };
    // The output has one item for each input item. A Dict gives its member, a Dict without that
    // member gives Null and is not dropped, and anything else passes as it is: {"a": 1}, {"b": 2},
    // 3 become 1, Null, 3. An Array item is not searched for Dicts inside it.
    const std::vector<Case> cases = {
        {"field, missing field, plain number", "a",
         arr({obj({{"a", i(1)}}), obj({{"b", i(2)}}), i(3)}), arr({i(1), VelkValue::null(), i(3)})},
        {"empty Dict gives Null", "a", arr({obj({})}), arr({VelkValue::null()})},
        {"nested values are taken whole", "a", arr({obj({{"a", arr({i(1), obj({{"z", i(2)}})})}})}),
         arr({arr({i(1), obj({{"z", i(2)}})})})},
        {"field is one member name, never a path", "a.b",
         arr({obj({{"a", obj({{"b", i(1)}})}}), obj({{"a.b", i(7)}})}),
         arr({VelkValue::null(), i(7)})},
        {"texts, Arrays and Lists pass unchanged", "a",
         arr({s("a"), arr({obj({{"a", i(1)}})}), VelkValue::list(VelkValueList{i(1)})}),
         arr({s("a"), arr({obj({{"a", i(1)}})}), VelkValue::list(VelkValueList{i(1)})})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(new_array_map_step("in", c.field, "out"), obj({{"in", c.items}}), "out"),
                  diagnostic_text(c.expected));
    }
}

} // namespace
} // namespace velk
