/*
 * Checks how eval_condition decides a condition against a context Dict, and how compare_op_text
 * spells the operators. Small builders put together operands, comparisons and And/Or lists; the
 * tests collect them in tables of ConditionCase rows, and expect_cases evaluates each row on its
 * own. The tables cover list logic, key lookup, equality, ordering and membership in turn. A
 * comparison that makes no sense, such as one with an absent key or unordered kinds, is expected
 * to give false rather than an error.
 */
#include "value_builders.hpp"
#include "velk/core/condition.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace velk {
namespace {

using namespace velk::test;

// Wrapping a value as a literal does not always make it a constant: a CtxRef passed in here is
// still looked up in the context.
Operand lit(VelkValue value) {
    return Operand::literal(std::move(value));
}
// The path may be dotted, as in "order.total", and then leads through nested Dicts.
Operand key(std::string path) {
    return Operand::key(std::move(path));
}

Condition cmp(Operand left, CompareOp op, Operand right) {
    return Condition{Compare{op, std::move(left), std::move(right)}};
}
Condition all_of(std::vector<Condition> members) {
    return Condition{And{std::move(members)}};
}
Condition any_of(std::vector<Condition> members) {
    return Condition{Or{std::move(members)}};
}

// Unequal to itself by floating-point rules, so Eq and the ordering operators give false for it
// and Ne gives true.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// One table row; `name` is printed when the row fails, since the condition itself would say
// little.
struct ConditionCase {
    const char* name;
    Condition condition;
    VelkValue context;
    bool expected;
};

// Uses EXPECT so that one failing row does not hide the rows after it.
void expect_cases(const std::vector<ConditionCase>& cases) {
    for (const ConditionCase& c : cases) {
        EXPECT_EQ(eval_condition(c.condition, c.context), c.expected) << c.name;
    }
}

// An empty And is true and an empty Or is false, the neutral values of the two operations. That is
// why an empty Or nested in an And turns the whole And false.
TEST(ConditionLists, AndAndOrDecideByTheirMembers) {
    const Condition yes = cmp(lit(i(1)), CompareOp::Eq, lit(i(1)));
    const Condition no = cmp(lit(i(1)), CompareOp::Eq, lit(i(2)));
    // Both keys are missing, so this is false although the operator is Ne.
    const Condition absent = cmp(key("missing"), CompareOp::Ne, key("gone"));
    expect_cases({
        {"empty And is true", all_of({}), ctx({}), true},
        {"empty Or is false", any_of({}), ctx({}), false},
        {"And of true members", all_of({yes, yes}), ctx({}), true},
        {"And with a false last member", all_of({yes, no}), ctx({}), false},
        {"And with a false first member", all_of({no, yes}), ctx({}), false},
        {"Or with a true last member", any_of({no, yes}), ctx({}), true},
        {"Or of false members", any_of({no, no}), ctx({}), false},
        {"Or stops at a true first member", any_of({yes, absent}), ctx({}), true},
        {"And stops at a false first member", all_of({no, absent}), ctx({}), false},
        {"nested lists", all_of({any_of({no, yes}), all_of({yes})}), ctx({}), true},
        {"nested empty Or makes And false", all_of({yes, any_of({})}), ctx({}), false},
    });
}

// Absent and Null are different things: "n" is stored as Null and equals Null, while "y" is not
// stored and equals nothing. "x.y" is absent as well, because x holds the Int 5 and the path
// cannot go on through it.
TEST(ConditionOperands, KeysAreLookedUpAndAbsentKeysMakeEveryOperatorFalse) {
    const VelkValue context =
        ctx({{"x", i(5)}, {"n", VelkValue::null()}, {"order", ctx({{"total", i(120)}})}});
    std::vector<ConditionCase> cases = {
        {"key == literal", cmp(key("x"), CompareOp::Eq, lit(i(5))), context, true},
        {"dotted key", cmp(key("order.total"), CompareOp::Gt, lit(i(100))), context, true},
        {"key on both sides", cmp(key("order.total"), CompareOp::Gt, key("x")), context, true},
        {"key holding Null == Null", cmp(key("n"), CompareOp::Eq, lit(VelkValue::null())), context,
         true},
        {"absent key == Null", cmp(key("y"), CompareOp::Eq, lit(VelkValue::null())), context,
         false},
        {"absent key on the right", cmp(lit(i(5)), CompareOp::Ne, key("y")), context, false},
        {"path through a non-Dict is absent", cmp(key("x.y"), CompareOp::Ne, lit(i(1))), context,
         false},
    };
    // Ne is the telling operator here: an absent key does not count as different from 5, so
    // negating Eq would give the wrong answer.
    for (CompareOp op : {CompareOp::Eq, CompareOp::Ne, CompareOp::Gt, CompareOp::Lt, CompareOp::Ge,
                         CompareOp::Le, CompareOp::In}) {
        cases.push_back(
            {"absent key with any operator", cmp(key("y"), op, lit(i(5))), context, false});
    }
    expect_cases(cases);
}

// A CtxRef is resolved once, and only when it is the operand itself: total > $limit becomes 120 >
// 100. The value under "link" is also a CtxRef, but it was read from the context, so it is
// compared as it stands and does not equal 100. A Template is never rendered, so "$name" equals
// the text "$name" and not "Ada".
TEST(ConditionOperands, CtxRefLiteralIsAContextKeyAndTemplateLiteralIsItsRawText) {
    const VelkValue context = ctx({{"total", i(120)},
                                   {"limit", i(100)},
                                   {"name", s("Ada")},
                                   {"link", VelkValue::ctx_ref("limit")}});
    expect_cases({
        {"total > $limit", cmp(key("total"), CompareOp::Gt, lit(VelkValue::ctx_ref("limit"))),
         context, true},
        {"dotted CtxRef", cmp(lit(VelkValue::ctx_ref("o.v")), CompareOp::Eq, lit(i(1))),
         ctx({{"o", ctx({{"v", i(1)}})}}), true},
        {"absent CtxRef with !=",
         cmp(key("total"), CompareOp::Ne, lit(VelkValue::ctx_ref("nothing"))), context, false},
        {"Template compares as its raw text",
         cmp(lit(VelkValue::template_text("$name")), CompareOp::Eq, lit(s("$name"))), context,
         true},
        {"Template is not rendered",
         cmp(lit(VelkValue::template_text("$name")), CompareOp::Eq, lit(s("Ada"))), context, false},
        {"Template orders as a String",
         cmp(lit(VelkValue::template_text("b")), CompareOp::Gt, lit(s("a"))), context, true},
        {"CtxRef stored in the context is not followed",
         cmp(key("link"), CompareOp::Eq, lit(i(100))), context, false},
    });
}

// Kinds must match as well as contents: Int 3 differs from Double 3.0, and an Array differs from a
// List with the same item. Ordering is looser, so 3 >= 3.0 and 3 <= 3.0 both hold although 3 ==
// 3.0 does not.
TEST(ConditionEquality, FollowsStructuralEquality) {
    expect_cases({
        {"Int 3 == Double 3.0", cmp(lit(i(3)), CompareOp::Eq, lit(d(3.0))), ctx({}), false},
        {"Int 1 != Double 1.0", cmp(lit(i(1)), CompareOp::Ne, lit(d(1.0))), ctx({}), true},
        {"String 1 == Int 1", cmp(lit(s("1")), CompareOp::Eq, lit(i(1))), ctx({}), false},
        {"NaN == NaN", cmp(lit(d(kNaN)), CompareOp::Eq, lit(d(kNaN))), ctx({}), false},
        {"NaN != NaN", cmp(lit(d(kNaN)), CompareOp::Ne, lit(d(kNaN))), ctx({}), true},
        {"equal Arrays",
         cmp(lit(VelkValue::array({i(1), s("a")})), CompareOp::Eq,
             lit(VelkValue::array({i(1), s("a")}))),
         ctx({}), true},
        {"Array and List",
         cmp(lit(VelkValue::array({i(1)})), CompareOp::Eq, lit(VelkValue::list({i(1)}))), ctx({}),
         false},
    });
}

// Int and Double are ordered by numeric value, but two Ints must not be compared through double:
// 9007199254740993 would round to 9007199254740992 and the > would turn false. Strings are ordered
// by unsigned bytes, so "10" < "9" because '1' comes before '9', and "é" sorts after "z" because
// its first UTF-8 byte is 0xC3. Other kinds and mixed pairs have no order, so even >= on two equal
// values gives false.
TEST(ConditionOrdering, OrdersStringsAndNumbersOnly) {
    // The rows use literals only, so one empty context serves them all.
    const VelkValue none = ctx({});
    expect_cases({
        {"Int 3 >= Double 3.0", cmp(lit(i(3)), CompareOp::Ge, lit(d(3.0))), none, true},
        {"Double 3.0 <= Int 3", cmp(lit(d(3.0)), CompareOp::Le, lit(i(3))), none, true},
        {"Int 3 > Double 2.5", cmp(lit(i(3)), CompareOp::Gt, lit(d(2.5))), none, true},
        {"Double 2.5 < Double 2.75", cmp(lit(d(2.5)), CompareOp::Lt, lit(d(2.75))), none, true},
        {"Int order is exact beyond 2^53",
         cmp(lit(i(9007199254740993)), CompareOp::Gt, lit(i(9007199254740992))), none, true},
        {"Int extremes",
         cmp(lit(i(std::numeric_limits<std::int64_t>::min())), CompareOp::Lt,
             lit(i(std::numeric_limits<std::int64_t>::max()))),
         none, true},
        {"negative Int", cmp(lit(i(-2)), CompareOp::Lt, lit(i(1))), none, true},
        {"String b > a", cmp(lit(s("b")), CompareOp::Gt, lit(s("a"))), none, true},
        {"String a < ab", cmp(lit(s("a")), CompareOp::Lt, lit(s("ab"))), none, true},
        {"String B < a", cmp(lit(s("B")), CompareOp::Lt, lit(s("a"))), none, true},
        {"String 10 < 9", cmp(lit(s("10")), CompareOp::Lt, lit(s("9"))), none, true},
        {"non-ASCII bytes are unsigned", cmp(lit(s("é")), CompareOp::Gt, lit(s("z"))), none, true},
        {"equal Strings >=", cmp(lit(s("a")), CompareOp::Ge, lit(s("a"))), none, true},
        {"equal Strings <=", cmp(lit(s("a")), CompareOp::Le, lit(s("a"))), none, true},
        {"equal Strings >", cmp(lit(s("a")), CompareOp::Gt, lit(s("a"))), none, false},
        {"empty String is smallest", cmp(lit(s("")), CompareOp::Lt, lit(s("a"))), none, true},
        {"Int 5 > String 4", cmp(lit(i(5)), CompareOp::Gt, lit(s("4"))), none, false},
        {"Int 5 < String 4", cmp(lit(i(5)), CompareOp::Lt, lit(s("4"))), none, false},
        {"NaN > 1", cmp(lit(d(kNaN)), CompareOp::Gt, lit(i(1))), none, false},
        {"NaN < 1", cmp(lit(d(kNaN)), CompareOp::Lt, lit(d(1.0))), none, false},
        {"NaN >= NaN", cmp(lit(d(kNaN)), CompareOp::Ge, lit(d(kNaN))), none, false},
        {"1 <= NaN", cmp(lit(i(1)), CompareOp::Le, lit(d(kNaN))), none, false},
        {"Bool >",
         cmp(lit(VelkValue::boolean(true)), CompareOp::Gt, lit(VelkValue::boolean(false))), none,
         false},
        {"Null >= Null", cmp(lit(VelkValue::null()), CompareOp::Ge, lit(VelkValue::null())), none,
         false},
        {"equal Arrays <=",
         cmp(lit(VelkValue::array({i(1)})), CompareOp::Le, lit(VelkValue::array({i(1)}))), none,
         false},
        {"Bool with Int", cmp(lit(VelkValue::boolean(true)), CompareOp::Gt, lit(i(0))), none,
         false},
    });
}

TEST(ConditionIn, LooksIntoDictKeysAndArrayItemsOnly) {
    // The key "1" is a String, so the row with Int 1 shows that numbers are not turned into text
    // for the lookup. The nested "b" is there to show that "n.b" is taken as one whole key and not
    // as a path.
    const VelkValue dict = ctx({{"a", i(0)}, {"1", i(0)}, {"n", ctx({{"b", i(0)}})}});
    // The item is a Double on purpose: In uses the same strict equality as Eq, so Int 1 does not
    // match 1.0.
    const VelkValue array = VelkValue::array({s("a"), d(1.0)});
    const VelkValue none = ctx({});
    // Only a Dict or an Array can contain something. A List holding the very item gives false, and
    // a String on the right is not searched for a substring, so "a" in "abc" is false.
    expect_cases({
        {"String key of the Dict", cmp(lit(s("a")), CompareOp::In, lit(dict)), none, true},
        {"Int against the Dict", cmp(lit(i(1)), CompareOp::In, lit(dict)), none, false},
        {"no path into the Dict", cmp(lit(s("n.b")), CompareOp::In, lit(dict)), none, false},
        {"missing key", cmp(lit(s("z")), CompareOp::In, lit(dict)), none, false},
        {"String item of the Array", cmp(lit(s("a")), CompareOp::In, lit(array)), none, true},
        {"Int 1 vs Double 1.0 item", cmp(lit(i(1)), CompareOp::In, lit(array)), none, false},
        {"Double item", cmp(lit(d(1.0)), CompareOp::In, lit(array)), none, true},
        {"empty Array", cmp(lit(s("a")), CompareOp::In, lit(VelkValue::array())), none, false},
        {"List never holds", cmp(lit(s("a")), CompareOp::In, lit(VelkValue::list({s("a")}))), none,
         false},
        {"String is no container", cmp(lit(s("a")), CompareOp::In, lit(s("abc"))), none, false},
        {"key operands", cmp(key("k"), CompareOp::In, key("tags")),
         ctx({{"k", s("x")}, {"tags", VelkValue::array({s("y"), s("x")})}}), true},
    });
}

// Lists all seven operators that the tests in this file use; a new operator needs a row here as
// well.
TEST(CompareOpText, WritesEachOperator) {
    const std::pair<CompareOp, std::string_view> cases[] = {
        {CompareOp::Eq, "=="}, {CompareOp::Ne, "!="}, {CompareOp::Gt, ">"},  {CompareOp::Lt, "<"},
        {CompareOp::Ge, ">="}, {CompareOp::Le, "<="}, {CompareOp::In, "in"},
    };
    for (const auto& [op, text] : cases)
        EXPECT_EQ(compare_op_text(op), text);
}

} // namespace
} // namespace velk
