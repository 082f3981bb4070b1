#pragma once

// A real directory tree for the tests of the flow space, the path guard and
// the connectors: a fresh directory under the system's temporary directory,
// removed with everything in it when the test ends.

#include "connector_error_printer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace velk::test {

class TempTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "velk-rt-XXXXXX").native();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        std::error_code ec;
        // Canonical, so expected paths compare equal to what the guard answers.
        base_ = std::filesystem::canonical(pattern, ec);
        ASSERT_FALSE(ec) << ec.message();
    }

    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(base_, ec);
    }

public:
    [[nodiscard]] const std::filesystem::path& base() const { return base_; }
    [[nodiscard]] std::filesystem::path at(std::string_view relative) const {
        return base_ / std::filesystem::path(std::string(relative));
    }

    // `text` with every "{tmp}" replaced by the tree's directory.
    [[nodiscard]] std::string expand(std::string text) const {
        const std::string needle = "{tmp}";
        for (std::size_t pos = text.find(needle); pos != std::string::npos;
             pos = text.find(needle, pos)) {
            text.replace(pos, needle.size(), base_.native());
            pos += base_.native().size();
        }
        return text;
    }

    void make_dir(std::string_view relative) const {
        std::error_code ec;
        std::filesystem::create_directories(at(relative), ec);
        ASSERT_FALSE(ec) << ec.message();
    }

    void write(std::string_view relative, std::string_view bytes) const {
        const std::filesystem::path path = at(relative);
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good()) << path;
    }

    [[nodiscard]] std::string read(std::string_view relative) const {
        std::ifstream in(at(relative), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // A symbolic link at `relative` whose text is `target`, as written.
    void link(std::string_view relative, std::string_view target) const {
        std::error_code ec;
        std::filesystem::create_symlink(std::filesystem::path(std::string(target)), at(relative),
                                        ec);
        ASSERT_FALSE(ec) << ec.message();
    }

    [[nodiscard]] bool exists(std::string_view relative) const {
        std::error_code ec;
        return std::filesystem::exists(std::filesystem::symlink_status(at(relative), ec));
    }

private:
    std::filesystem::path base_;
};

} // namespace velk::test
