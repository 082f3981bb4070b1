#pragma once

// Values written as JSON straight from their storage: the text of
// write_json(value_to_json(value)) (renderings.hpp) without building the
// JSON value first.
//
// The contexts of a run's records share most of their storage: a step
// rewrites the nodes on the path to the keys it writes and keeps the rest.
// A writer that shares writes each shared part (a subtree of a Dict, an
// Array's or List's items) once and copies its text wherever it comes again.

#include "velk/base/json/json_writer.hpp"
#include "velk/core/value.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velk::app {

class ValueWriter {
public:
    // `share`: whether parts already written are copied. A sharing writer
    // writes into one compact writer only, and every value written through
    // it stays alive and unchanged while it is in use: a part is known by
    // the address of its storage.
    explicit ValueWriter(bool share) : share_(share) {}

    // The value, nested to any depth. A writer that does not share takes
    // the text of write_value_text (value_text.hpp), which recurses over the
    // first levels; a sharing one never recurses.
    void write(json::JsonWriter& out, const VelkValue& value);

    // The value without recursion, for the levels that write_value_text
    // leaves to it.
    void write_iteratively(json::JsonWriter& out, const VelkValue& value);

    // Room to keep `parts` parts without growing (a sharing writer keeps a
    // few per value it writes).
    void reserve(std::size_t parts);

    // Forgets the parts written, keeping the room taken for them: for a
    // writer that goes on with a new text.
    void forget() noexcept;

private:
    struct Frame {
        enum class Kind : std::uint8_t { Items, Node, Object };
        Kind kind = Kind::Items;
        // Node: 0 before its left subtree, 1 before its entry, 2 before its
        // right subtree, 3 done. Object: whether a member was written.
        std::uint8_t stage = 0;
        // Whether the part is kept to be copied later.
        bool kept = false;
        // Where the part's text starts (Items: its '['; Node: its first key).
        std::size_t start = 0;
        // The storage that names the part.
        const void* part = nullptr;
        // Items: the items not written yet.
        const VelkValue* next = nullptr;
        const VelkValue* end = nullptr;
        // Node: the tree node and the index of its Object frame.
        const velk::detail::DictNode* node = nullptr;
        std::size_t object = 0;
    };
    // Where a part's text lies; a slot of the table of parts written.
    struct Span {
        const void* part = nullptr;
        std::size_t start = 0;
        std::size_t length = 0;
    };

    // Writes a scalar or a part written before at once; opens the frame of
    // any other container.
    void begin(json::JsonWriter& out, const VelkValue& value);
    void begin_node(json::JsonWriter& out, const velk::detail::DictNode* node, std::size_t object);
    // Notes where a kept part's text lies, now that it is written: from
    // `start` to the end of the text.
    void keep(const void* part, std::size_t start, const json::JsonWriter& out);
    // Copies the part when it was written before.
    [[nodiscard]] bool repeated(json::JsonWriter& out, const void* part) const;
    // Moves the kept parts to a table of `slots` slots (a power of two).
    void rehash(std::size_t slots);

    bool share_;
    std::vector<Frame> frames_;
    // The text of the value being written, for a writer that does not share.
    std::string text_;
    // Open addressing by the part's address, a power of two of slots at
    // most half full: a record adds a few parts and looks up a few more, and
    // a node per entry of a hash map cost more than the writing it saves.
    std::vector<Span> written_;
    std::size_t written_count_ = 0;
};

} // namespace velk::app
