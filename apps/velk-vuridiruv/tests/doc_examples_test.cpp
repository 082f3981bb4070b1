// The flows printed in the user documentation work as printed: every block
// fenced as ```velm in README.md and in docs/*.md loads through the commands,
// and runs to status "ok" unless it asks a question or needs something from
// outside the flow (a server, the embedding model, a vector index). A reader
// copies these examples; a change of the language or of a connector that
// breaks one must not go unnoticed.

#include "run_test_support.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace velk::app {
namespace {

using namespace testing;

namespace fs = std::filesystem;

// One fenced flow: where it stands and what it says.
struct DocBlock {
    std::string file;     // relative to the source tree, e.g. "docs/flow-language.md"
    std::size_t line = 0; // 1-based line of the opening fence
    std::string text;
};

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::size_t leading_blanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? text.size() : first;
}

// The ```velm blocks of one Markdown file, and the opening line of a block
// that is never closed. A fence may be indented (inside a list); its
// indentation is taken off every line of the block, as Markdown does.
struct FileBlocks {
    std::vector<DocBlock> blocks;
    std::optional<std::size_t> unclosed;
};

FileBlocks velm_blocks(const std::string& name, const std::string& markdown) {
    FileBlocks found;
    std::istringstream in(markdown);
    std::string line;
    std::size_t line_no = 0;
    std::optional<DocBlock> open;
    std::size_t fence_indent = 0;
    bool in_other_fence = false;
    while (std::getline(in, line)) {
        ++line_no;
        const std::string_view content = trimmed(line);
        if (open) {
            if (content == "```") {
                found.blocks.push_back(std::move(*open));
                open.reset();
                continue;
            }
            const std::string_view kept =
                std::string_view(line).substr(std::min(fence_indent, leading_blanks(line)));
            open->text.append(kept).append("\n");
            continue;
        }
        if (in_other_fence) {
            in_other_fence = content != "```";
            continue;
        }
        if (content == "```velm") {
            open = DocBlock{name, line_no, {}};
            fence_indent = leading_blanks(line);
        } else if (content.starts_with("```")) {
            in_other_fence = true;
        }
    }
    if (open)
        found.unclosed = open->line;
    return found;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// README.md and every docs/*.md, in name order.
std::vector<fs::path> documentation_files(const fs::path& tree) {
    std::vector<fs::path> files{tree / "README.md"};
    std::vector<fs::path> docs;
    for (const fs::directory_entry& entry : fs::directory_iterator(tree / "docs")) {
        if (entry.is_regular_file() && entry.path().extension() == ".md")
            docs.push_back(entry.path());
    }
    std::ranges::sort(docs);
    files.insert(files.end(), docs.begin(), docs.end());
    return files;
}

// Whether the flow has a statement line that begins with one of `words`.
bool has_statement(std::string_view flow, std::span<const std::string_view> words) {
    std::istringstream in{std::string(flow)};
    std::string line;
    while (std::getline(in, line)) {
        const std::string_view content = trimmed(line);
        for (const std::string_view word : words) {
            if (content.starts_with(word))
                return true;
        }
    }
    return false;
}

// Connectors that reach a server or need what a flow cannot make itself.
constexpr std::array<std::string_view, 5> outside_effects{"connect llm_call", "connect whisper",
                                                          "connect http_call", "connect embed",
                                                          "connect vector_query"};
constexpr std::array<std::string_view, 1> questions{"await "};

class DocExamplesTest : public RunFixture {
protected:
    // A folder of its own for each block, so that files and databases of one
    // example never meet those of another.
    fs::path place(const DocBlock& block) {
        std::string folder = block.file;
        std::ranges::replace(folder, '/', '_');
        return write_flow(fmt::format("{}-{}/example.velm", folder, block.line), block.text);
    }

    static json::JsonValue path_args(const fs::path& flow) {
        return object({{"path", path_arg(flow)}});
    }

    // Loads the block through the commands and runs it where it can run;
    // a failure names the file and the fence's line.
    void check(const DocBlock& block) {
        SCOPED_TRACE(fmt::format("{}:{}", block.file, block.line));
        const fs::path flow = place(block);

        const std::string loaded = call("analyze_flow", path_args(flow));
        if (!loaded.starts_with("ok ")) {
            ADD_FAILURE() << block.file << ":" << block.line
                          << ": the flow does not load: " << loaded << "\n"
                          << block.text;
            return;
        }
        if (has_statement(block.text, outside_effects))
            return;

        const json::JsonValue result = run_to_end(flow);
        const std::string status = text_of(member(result, "status"));
        const bool asks = has_statement(block.text, questions);
        if (status == "ok" || (asks && status == "awaiting"))
            return;
        ADD_FAILURE() << block.file << ":" << block.line << ": the run ended with status " << status
                      << ": " << text_of(member(result, "error")) << "\n"
                      << block.text;
    }
};

TEST_F(DocExamplesTest, EveryFencedFlowLoadsAndRunsAsPrinted) {
    const fs::path tree = VELK_SOURCE_TREE;
    std::size_t blocks = 0;
    for (const fs::path& file : documentation_files(tree)) {
        const std::string name = fs::relative(file, tree).generic_string();
        const FileBlocks found = velm_blocks(name, read_text(file));
        if (found.unclosed)
            ADD_FAILURE() << name << ":" << *found.unclosed << ": a ```velm block is never closed";
        for (const DocBlock& block : found.blocks)
            check(block);
        blocks += found.blocks.size();
    }
    // Guards against a tree without documentation, where nothing is checked.
    EXPECT_GT(blocks, 0U) << "no ```velm block found below " << tree;
}

} // namespace
} // namespace velk::app
