// Conditions of the flow language: comparisons, "in", and:/or: lists and
// their nesting limit.

#include "dsl_test_support.hpp"
#include "resource_budget.hpp"
#include "velk/parser/dsl_parser.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace velk {
namespace {

// The condition described, or the error's display text.
std::string condition(std::string_view text, std::uint64_t index = 5) {
    // The default 5 is the number in the "element 5" messages of the tables below. Tests that pass
    // another index show that the message follows the argument.
    auto result = parse_condition(text, index);
    return result ? test::describe(*result) : result.error().message();
}

// The expected text is either a description or an error message, so accepted and refused
// conditions share one table form.
struct Case {
    std::string_view text;
    std::string_view expected;
};

TEST(DslCondition, ReadsComparisons) {
    // Operators are tried by rank, not by position: in "a > 1 >= 2" the >= is looked for first, so
    // "a > 1" becomes the key. In "a => 1" none of the two-character operators occurs, so > splits
    // it and leaves "a =" as the key. The key may even be empty, as in "== 1". A dollar sign makes
    // a context reference only on the value side; on the left it stays part of the key.
    const Case cases[] = {
        {"status == \"done\"", "key(status) == String(\"done\")"},
        {"  count >= 3 ", "key(count) >= Int(3)"},
        {"a==1", "key(a) == Int(1)"},
        {"a != null", "key(a) != Null"},
        {"a > 1.5", "key(a) > Double(1.5)"},
        {"a < -2", "key(a) < Int(-2)"},
        {"a <= true", "key(a) <= Bool(true)"},
        {"total > $limit", "key(total) > CtxRef(\"limit\")"},
        {"$a == 1", "key($a) == Int(1)"},
        {"order.customer.name == \"X\"", "key(order.customer.name) == String(\"X\")"},
        {"== 1", "key() == Int(1)"},
        {"tags == [1, \"a\"]", "key(tags) == Array([Int(1), String(\"a\")])"},
        {"d == {\"k\": 1}", "key(d) == Dict({\"k\": Int(1)})"},
        {"greeting == \"Hallo $name\"", "key(greeting) == Template(\"Hallo $name\")"},
        // The first operator of the list >=, <=, !=, ==, >, <, in that occurs wins.
        {"a => 1", "key(a =) > Int(1)"},
        {"a => $b", "key(a =) > CtxRef(\"b\")"},
        {"a > 1 >= 2", "key(a > 1) >= Int(2)"},
        {"a < 1 == 2", "key(a < 1) == Int(2)"},
        {"a in [1] == 2", "key(a in [1]) == Int(2)"},
        // Operators inside double quotes are not operators.
        {"x == \"a >= b\"", "key(x) == String(\"a >= b\")"},
        {"x == \"in the box\"", "key(x) == String(\"in the box\")"},
        // "in": key and bracket list, or literal and key.
        {"role in [\"admin\", \"owner\"]",
         "key(role) in Array([String(\"admin\"), String(\"owner\")])"},
        {"n in [1,2 , 3]", "key(n) in Array([Int(1), Int(2), Int(3)])"},
        {"n in []", "key(n) in Array([])"},
        {"n in [  ]", "key(n) in Array([])"},
        {"n in [$a, \"$b\"]", "key(n) in Array([CtxRef(\"a\"), Template(\"$b\")])"},
        {"\"admin\" in roles", "String(\"admin\") in key(roles)"},
        {"3 in user.ids", "Int(3) in key(user.ids)"},
        {"\"a\" in  my roles ", "String(\"a\") in key(my roles)"},
        {"\"x in y\" in list", "String(\"x in y\") in key(list)"},
        // Not list forms: read as comparisons.
        {"or: a == 1", "key(or: a) == Int(1)"},
        {"AND: [a] == 1", "key(AND: [a]) == Int(1)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(condition(c.text), c.expected) << c.text;
    }
}

TEST(DslCondition, ReadsAndOrLists) {
    // The blank between the colon and the bracket is optional. Empty items are skipped, so "a ==
    // 1,, b == 2," gives two conditions, and a list of nothing but commas is valid and empty. A
    // bracket inside quotes does not count towards the nesting, otherwise the list with "[" would
    // never close.
    const Case cases[] = {
        {"and: [a == 1, or: [b == 2, c == 3]]",
         "and[key(a) == Int(1); or[key(b) == Int(2); key(c) == Int(3)]]"},
        {"or:[a == 1]", "or[key(a) == Int(1)]"},
        {"and: []", "and[]"},
        {"or: [ , ]", "or[]"},
        {"and: [a == 1,, b == 2,]", "and[key(a) == Int(1); key(b) == Int(2)]"},
        // Commas inside quotes or brackets do not split the list.
        {"and: [x == \"a,b\", y in [1, 2]]",
         "and[key(x) == String(\"a,b\"); key(y) in Array([Int(1), Int(2)])]"},
        {"and: [x == \"[\", y == 1]", "and[key(x) == String(\"[\"); key(y) == Int(1)]"},
        {"and: [and: [and: []]]", "and[and[and[]]]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(condition(c.text), c.expected) << c.text;
    }
}

TEST(DslCondition, RefusesMalformedConditions) {
    // With two blanks, "and:  [a == 1]" is no list form and is read as a comparison, so the
    // complaint is about the value "1]". An "in" list is stricter than an and:/or: list: a
    // trailing comma leaves an empty value, which is refused, and a comma splits even inside
    // quotes, which leaves '"a'. Without a bracket list on the right, the left side of "in" must
    // be a literal, so "role in roles" fails on role.
    const Case cases[] = {
        {"ready", "element 5: invalid value for 'condition': ungültige Condition-Syntax: 'ready'"},
        {"  linked ",
         "element 5: invalid value for 'condition': ungültige Condition-Syntax: 'linked'"},
        {"", "element 5: invalid value for 'condition': ungültige Condition-Syntax: ''"},
        {"x == \"a > b\"x", "element 5: invalid value for 'value': ungültiger String-Literal: "
                            "'\"a > b\"x'"},
        {"\"a == b\"", "element 5: invalid value for 'condition': ungültige Condition-Syntax: "
                       "'\"a == b\"'"},
        {"a in", "element 5: invalid value for 'condition': ungültige Condition-Syntax: 'a in'"},
        // The right side of a comparison is a value literal.
        {"status == done", "element 5: invalid value for 'value': ungültiger Wert: 'done'"},
        {"a ==", "element 5: invalid value for 'value': ungültiger Wert: ''"},
        {"a => b", "element 5: invalid value for 'value': ungültiger Wert: 'b'"},
        {"and:  [a == 1]", "element 5: invalid value for 'value': ungültiger Wert: '1]'"},
        // "in" lists.
        {"x in [1, 2", "element 5: invalid value for 'array': '[...]' erwartet, gefunden: '[1, 2'"},
        {"x in [", "element 5: invalid value for 'array': '[...]' erwartet, gefunden: '['"},
        {"x in [\"a,b\"]", "element 5: invalid value for 'value': ungültiger String-Literal: "
                           "'\"a'"},
        {"x in [1, 2,]", "element 5: invalid value for 'value': ungültiger Wert: ''"},
        {"x in [1, y]", "element 5: invalid value for 'value': ungültiger Wert: 'y'"},
        {"role in roles", "element 5: invalid value for 'value': ungültiger Wert: 'role'"},
        // List forms.
        {"and: [a == 1", "element 5: invalid value for 'condition list': '[...]' für and:/or: "
                         "erwartet"},
        {"or: [", "element 5: invalid value for 'condition list': '[...]' für and:/or: erwartet"},
        {"and: [a == 1] b", "element 5: invalid value for 'condition list': '[...]' für and:/or: "
                            "erwartet"},
        // The first failing item decides.
        {"and: [a == 1, b, c]",
         "element 5: invalid value for 'condition': ungültige Condition-Syntax: 'b'"},
        {"or: [a == 1, and: [b == x]]",
         "element 5: invalid value for 'value': ungültiger Wert: 'x'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(condition(c.text), c.expected) << c.text;
    }
}

// `depth` and:/or: lists, alternating, around one comparison.
std::string nested_lists(std::size_t depth) {
    std::string text;
    for (std::size_t level = 0; level < depth; ++level) {
        // Depth 2 gives "and: [or:[a == 1]]". Switching the word also switches the blank before
        // the bracket, so both spellings are nested.
        text += level % 2 == 0 ? "and: [" : "or:[";
    }
    text += "a == 1";
    // Each level opened exactly one bracket, so as many closing ones balance the text.
    text.append(depth, ']');
    return text;
}

// These tests pass index 9, which is why this message does not carry the default 5.
constexpr std::string_view too_deep =
    "element 9: invalid value for 'condition': Condition zu tief verschachtelt (max. 64 Ebenen)";

TEST(DslCondition, ListsNestAtMost64Levels) {
    auto deepest = parse_condition(nested_lists(64), 9);
    ASSERT_TRUE(deepest.has_value()) << deepest.error().message();
    // The pointer walks down inside `deepest`, which owns the whole tree and must stay alive and
    // unchanged during the loop.
    const Condition* node = &*deepest;
    for (int level = 0; level < 64; ++level) {
        // nested_lists starts with and: at level 0, so even levels must hold And and odd ones Or.
        // std::get throws on a mismatch.
        const auto& items = level % 2 == 0 ? std::get<And>(node->node).conditions
                                           : std::get<Or>(node->node).conditions;
        // This has to hold before front() is used, since an empty list has no first item.
        ASSERT_EQ(items.size(), 1u);
        node = &items.front();
    }
    // After 64 steps the node is the innermost comparison, so no level was lost or added.
    EXPECT_EQ(test::describe(*node), "key(a) == Int(1)");

    // One list more than the accepted 64 is refused, which fixes the limit from both sides.
    EXPECT_EQ(condition(nested_lists(65), 9), too_deep);
    // The limit counts lists, also those after earlier items and inside or: lists.
    EXPECT_EQ(condition("or: [a == 1, " + nested_lists(64) + "]", 9), too_deep);
    // An item that fails before the too-deep one decides.
    EXPECT_EQ(condition("and: [b, " + nested_lists(65) + "]", 9),
              "element 9: invalid value for 'condition': ungültige Condition-Syntax: 'b'");
    // The limit is checked before the list's brackets: the 65th list is not closed.
    std::string unclosed;
    for (int level = 0; level < 64; ++level) {
        unclosed += "and: [";
    }
    // 65 lists are opened but only 64 brackets close them, and those belong to the outer lists. If
    // the bracket check came first, the innermost text "or: [a == 1" would give the "condition
    // list" error instead.
    unclosed += "or: [a == 1" + std::string(64, ']');
    EXPECT_EQ(condition(unclosed, 9), too_deep);
}

TEST(DslCondition, DeepNestingIsRefusedQuickly) {
    // The text is about 600,000 characters long: 100,000 levels take six or four characters to
    // open and one to close. Rescanning the rest at every level would touch some 30 billion
    // characters.
    const std::string huge = nested_lists(100000);
    // Processor time, which other programs on the machine do not stretch:
    // linear work takes milliseconds; scanning the text once per level would
    // take minutes.
    const double start = test::cpu_seconds();
    // The message is checked too, because a quick failure for another reason would not show that
    // the depth limit stopped the parser.
    EXPECT_EQ(condition(huge, 9), too_deep);
    // The ten seconds are far above what linear work needs, and test::slowdown scales them for
    // slower test setups.
    EXPECT_LT(test::cpu_seconds() - start, 10.0 * test::slowdown);
}

// Width is not limited the way depth is: many items side by side stay at one nesting level.
TEST(DslCondition, LongFlatListsAreRead) {
    std::string text = "or: [";
    for (int i = 0; i < 20000; ++i) {
        text += "k == 1, ";
    }
    // The first bracket closes the "in" list and the second the or: list. The comma in [1, 2] must
    // not split the last item.
    text += "last in [1, 2]]";
    auto result = parse_condition(text, 0);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    const auto& items = std::get<Or>(result->node).conditions;
    // 20,000 comparisons and the final "in" item make 20,001. ASSERT protects the call to back()
    // below.
    ASSERT_EQ(items.size(), 20001u);
    EXPECT_EQ(test::describe(items.back()), "key(last) in Array([Int(1), Int(2)])");
}

} // namespace
} // namespace velk
