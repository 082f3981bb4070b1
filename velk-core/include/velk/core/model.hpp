#pragma once

// The flow model: a Flow with its top-level elements, the FlowDocument that
// adds the milestone sections of its file, the Element with its kind payload,
// and the constructors with which the readers and the step constructors build
// them, so that every reader gives the same defaults.
//
// A flow is built once and afterwards only read (reordering moves top-level
// elements). The if and for-each lists and the step objects are shared,
// immutable and atomically counted: copying an element shares them. A group's
// children are owned and copied with it.

#include "velk/core/boxed.hpp"
#include "velk/core/condition.hpp"
#include "velk/core/effect.hpp"
#include "velk/core/schema.hpp"
#include "velk/core/step.hpp"
#include "velk/core/value.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace velk {

struct Element;

// A shared, immutable list of elements (if branches, for-each bodies).
// A null list counts as empty.
using ElementList = std::shared_ptr<const std::vector<Element>>;

// ------------------------------------------------------------ await inputs

struct ChoiceOption {
    std::string label; // shown
    std::string value; // given back as the answer
    bool operator==(const ChoiceOption&) const = default;
};

namespace ref_source {
struct File {
    bool operator==(const File&) const = default;
};
struct Dir {
    bool operator==(const Dir&) const = default;
};
// An entry of the named reference list `from`.
struct List {
    std::string from;
    bool operator==(const List&) const = default;
};
} // namespace ref_source

using RefSource = std::variant<ref_source::File, ref_source::Dir, ref_source::List>;

namespace await_input {
struct Text {
    bool operator==(const Text&) const = default;
};
struct Ref {
    RefSource source;
    bool operator==(const Ref&) const = default;
};
struct Select {
    std::vector<ChoiceOption> options;
    bool operator==(const Select&) const = default;
};
struct MultiSelect {
    std::vector<ChoiceOption> options;
    bool operator==(const MultiSelect&) const = default;
};
} // namespace await_input

using AwaitInput = std::variant<await_input::Text, await_input::Ref, await_input::Select,
                                await_input::MultiSelect>;

// ----------------------------------------------------------- fault policy

namespace fault {
struct Strict {
    bool operator==(const Strict&) const = default;
};
struct Skip {
    bool operator==(const Skip&) const = default;
};
// Up to `count` attempts of the body.
struct Retry {
    std::uint8_t count = 0;
    bool operator==(const Retry&) const = default;
};
} // namespace fault

// What a failure of an element's body does; Strict by default.
using FaultPolicy = std::variant<fault::Strict, fault::Skip, fault::Retry>;

// ---------------------------------------------------- flow-language forms

enum class ArithOp : std::uint8_t { Add, Sub, Mul, Div };
enum class AggregateOp : std::uint8_t { Sum, Count, Min, Max };

// The flow-language statement a builtin step element stands for, kept for
// writing the step back.
namespace step_form {

struct AggregateList {
    AggregateOp op = AggregateOp::Sum;
    std::string source;
    std::string target;
};

struct Arithmetic {
    std::string target;
    Operand left;
    Operand right;
    ArithOp op = ArithOp::Add;
};

struct WeightedScore {
    struct Item {
        Condition condition;
        double weight = 0.0;
    };
    std::string target;
    std::vector<Item> items;
};

struct PriorityClassify {
    struct Rule {
        Condition condition;
        std::uint32_t priority = 0;
        std::string label;
    };
    std::string target;
    std::string fallback;
    std::vector<Rule> rules;
};

struct MappingByKey {
    std::string source;
    std::string target;
    std::map<std::string, VelkValue> mappings; // ascending byte order of the keys
    std::optional<VelkValue> fallback;
};

struct RulesToTags {
    struct Rule {
        Condition condition;
        std::string tag;
    };
    std::string target;
    std::vector<Rule> rules;
};

struct RulesToObjects {
    struct Rule {
        Condition condition;
        VelkValue object;
    };
    std::string target;
    std::vector<Rule> rules;
};

struct ComposeDict {
    struct Field {
        std::string from; // source key
        std::string as;   // key in the composed dictionary
    };
    std::string target;
    std::vector<Field> fields;
};

struct ComposeArray {
    std::string target;
    std::vector<std::string> keys;
};

struct JsonGet {
    std::string source;
    std::string path;
    std::string target;
};

} // namespace step_form

using DslStepForm =
    std::variant<step_form::AggregateList, step_form::Arithmetic, step_form::WeightedScore,
                 step_form::PriorityClassify, step_form::MappingByKey, step_form::RulesToTags,
                 step_form::RulesToObjects, step_form::ComposeDict, step_form::ComposeArray,
                 step_form::JsonGet>;

// ----------------------------------------------------------- element kinds

enum class GroupKind : std::uint8_t { Sequential, Graph };

struct GroupBody {
    std::vector<Element> elements;
    std::string id;
    std::string title;
    std::string description;
    GroupKind group_kind = GroupKind::Sequential;
};

namespace kind {

// Requires the key to hold a value.
struct Get {
    std::string key;
};

// Writes (or appends) the value at the key. A CtxRef value copies another
// key's value, a Template value is rendered against the context.
struct Set {
    std::string key;
    VelkValue value;
    bool append = false;
};

// Asks the user; the answer goes to the key.
struct Await {
    AwaitInput input;
    std::string key;
    std::string request; // template text
};

// The condition is kept out of line: it is the largest payload of all kinds,
// and every element's kind is as large as its largest alternative.
struct If {
    Boxed<Condition> condition;
    ElementList then_branch;
    ElementList else_branch;
};

struct ForEach {
    std::string source_key;
    std::string item_key;
    ElementList body;
};

struct Step {
    StepFn step;
};

struct Group {
    GroupBody body;
};

// The effect is kept out of line, like an if's condition.
struct Connect {
    Boxed<EffectCall> effect;
};

} // namespace kind

// Alternatives in this order: get, set, await, if, for-each, step, group,
// connect.
using ElementKind = std::variant<kind::Get, kind::Set, kind::Await, kind::If, kind::ForEach,
                                 kind::Step, kind::Group, kind::Connect>;

// ---------------------------------------------------------------- element

// The step form, the applicability condition and the contracts are kept out
// of line: most elements have none of them, and a large flow holds many
// elements.
struct Element {
    std::string id;
    std::string title;       // empty = none
    std::string description; // empty = none
    std::vector<VelkRef> docs;
    std::vector<std::string> reads;
    std::vector<std::string> writes;
    std::optional<std::string> label;
    BoxedOptional<DslStepForm> dsl_form;
    std::optional<std::pair<float, float>> position;
    BoxedOptional<ValidationSchema> entry;
    BoxedOptional<ValidationSchema> exit;
    BoxedOptional<Condition> applicable_when;
    ElementKind kind;
    FaultPolicy fault;
};

// ------------------------------------------------------------------- flow

struct Flow {
    std::string id;
    std::string version;
    // Written at the start of a run where the key holds no value.
    std::vector<std::pair<std::string, VelkValue>> entry;
    // The keys of the exit block; the values are absent in loaded flows.
    std::vector<std::pair<std::string, std::optional<VelkValue>>> exit;
    std::vector<Element> elements;
    std::optional<std::string> description;
};

struct Milestone {
    std::string id;
    std::string title;
    std::vector<std::size_t> members; // ascending indices into the flow's elements
    std::optional<std::string> description;
};

// A flow together with the sections of its file. Every element index is
// either in `loose` (the elements before the first milestone) or in the
// members of exactly one milestone.
struct FlowDocument : Flow {
    std::vector<Milestone> milestones;
    std::vector<std::size_t> loose;
};

// ----------------------------------------------------------- constructors

// A flow without description, entry defaults and exit entries.
Flow new_flow(std::string id, std::string version, std::vector<Element> elements);

// An element with empty texts and lists, nothing optional set, Strict.
Element new_element(std::string id, ElementKind kind);

// A builtin step element titled with the step kind's name.
Element new_step_element(std::string id, std::string step_name, StepFn step);

// A connect element titled with the effect's name.
Element new_connect_element(std::string id, EffectCall effect);

// A group element whose id, title and description are the body's.
Element new_group_element(GroupBody body);
// The same for a sequential group of `elements`.
Element new_group_element(std::vector<Element> elements, std::string id, std::string title,
                          std::string description);

// The let element ("builtin.let", titled "let"): writes each binding, in
// order, at its key.
Element new_let_element(std::vector<std::pair<std::string, VelkValue>> bindings);

// The element with `condition` as its applicability condition (replacing any
// earlier one).
Element element_with_when(Element element, Condition condition);

// An option whose label and value are both `text`.
ChoiceOption new_choice_option(std::string text);

// A shared list of `elements`.
ElementList make_element_list(std::vector<Element> elements);

} // namespace velk
