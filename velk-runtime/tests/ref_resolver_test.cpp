// FsRefResolver: reference lists from the registry directory of a space.

#include "space_test_support.hpp"
#include "velk/runtime/ref_resolver.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velk {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class RefResolverTest : public test::TempTreeTest {
protected:
    void SetUp() override {
        TempTreeTest::SetUp();
        FlowSpace space;
        space.root = base();
        space.registry_dir = at("registry");
        resolver_.emplace(space);
        make_dir("registry");
    }

    std::optional<FsRefResolver> resolver_;
};

// `name` serves as file name and as trace label. The failure test leaves `refs` empty and never
// compares it.
struct ListCase {
    std::string name;
    std::string content;
    std::vector<VelkRef> refs;
};

TEST_F(RefResolverTest, ListsResolve) {
    // Of the seven elements in "mixed" four survive, in file order. A number as uri, a bare string
    // and an object without uri are dropped without an error, a label that is no string counts as
    // absent, and the second a.pdf is kept beside the first.
    const std::vector<ListCase> cases = {
        {"empty", "[]", {}},
        {"surrounded by white space", " \n[ ]\r\n\t\n", {}},
        {"mixed",
         R"([{"uri": "a.pdf", "label": 7}, {"uri": 5}, "plain",
             {"uri": "b.pdf", "label": "Bericht", "extra": true}, {"label": "x"},
             {"uri": "c.pdf"}, {"uri": "a.pdf", "label": "again"}])",
         {{"a.pdf", std::nullopt},
          {"b.pdf", "Bericht"},
          {"c.pdf", std::nullopt},
          {"a.pdf", "again"}}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        write("registry/" + c.name + ".json", c.content);
        const auto refs = resolver_->resolve_list(c.name);
        ASSERT_TRUE(refs.has_value()) << refs.error();
        EXPECT_EQ(*refs, c.refs);
    }
}

TEST_F(RefResolverTest, TextsThatAreNotOneArrayFailToParse) {
    const std::vector<ListCase> cases = {
        {"object", R"({"uri": "a", "label": "b"})", {}},
        {"two_arrays", "[] []", {}},
        {"bom", "\xEF\xBB\xBF[]", {}},
        {"broken", "[{\"uri\": }]", {}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        write("registry/" + c.name + ".json", c.content);
        const auto refs = resolver_->resolve_list(c.name);
        ASSERT_FALSE(refs.has_value());
        EXPECT_THAT(refs.error(),
                    StartsWith(expand("FsRefResolver: JSON-Parse-Fehler in '{tmp}/registry/" +
                                      c.name + ".json': ")));
        EXPECT_THAT(refs.error(), HasSubstr(" at line 1 column "));
    }
}

TEST_F(RefResolverTest, UnreadableListsNameTheirFile) {
    write("registry/latin1.json", "[{\"uri\": \"caf\xE9\"}]");
    // This file exists just above the registry, so the refusal of "../x" cannot be mistaken for a
    // missing file.
    write("x.json", R"([{"uri": "outside"}])");
    make_dir("registry/dir.json");

    const std::vector<std::pair<std::string, std::string>> cases = {
        {"missing", "FsRefResolver: Kann '{tmp}/registry/missing.json' nicht lesen: "
                    "No such file or directory (os error 2)"},
        {"latin1", "FsRefResolver: Kann '{tmp}/registry/latin1.json' nicht lesen: "
                   "stream did not contain valid UTF-8"},
        {"dir", "FsRefResolver: Kann '{tmp}/registry/dir.json' nicht lesen: "
                "Is a directory (os error 21)"},
        {"../x", "FsRefResolver: Kann '{tmp}/registry/../x.json' nicht lesen: "
                 "Listenname verlässt das Registry-Verzeichnis"},
        {"sub/../../x", "FsRefResolver: Kann '{tmp}/registry/sub/../../x.json' nicht lesen: "
                        "Listenname verlässt das Registry-Verzeichnis"},
    };
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(name);
        const auto refs = resolver_->resolve_list(name);
        ASSERT_FALSE(refs.has_value());
        EXPECT_EQ(refs.error(), expand(message));
    }

    // An absolute name has to be refused too, although x.json is really there.
    const auto absolute = resolver_->resolve_list(at("x").native());
    ASSERT_FALSE(absolute.has_value());
    EXPECT_THAT(absolute.error(), HasSubstr("Listenname verlässt das Registry-Verzeichnis"));
}

TEST_F(RefResolverTest, NamesInsideTheRegistryMayHoldDirectories) {
    write("registry/team/people.json", R"([{"uri": "p1"}])");
    const auto refs = resolver_->resolve_list("team/people");
    ASSERT_TRUE(refs.has_value()) << refs.error();
    EXPECT_EQ(*refs, (std::vector<VelkRef>{{"p1", std::nullopt}}));
}

TEST_F(RefResolverTest, EachCallReadsTheFileAnew) {
    write("registry/l.json", R"([{"uri": "one"}])");
    ASSERT_TRUE(resolver_->resolve_list("l").has_value());
    // The new text is as long as the old one, so a resolver that kept the first answer, or looked
    // only at the size, would still say "one".
    write("registry/l.json", R"([{"uri": "two"}])");
    const auto refs = resolver_->resolve_list("l");
    ASSERT_TRUE(refs.has_value());
    EXPECT_EQ(*refs, (std::vector<VelkRef>{{"two", std::nullopt}}));
}

} // namespace
} // namespace velk
