#include "embedding/tokenizer_json_document.hpp"

#include <fmt/format.h>

#include <exception>
#include <vector>

namespace velk::embedding::detail {

namespace {

using Json = nlohmann::json;

// Deeper nesting is refused: no tokenizer.json needs it, and it keeps every
// later walk over the document shallow.
constexpr std::size_t max_depth = 64;

// A SAX handler for nlohmann's parser that builds the document and streams
// "model" / "vocab".
class DocumentBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    bool null() { return streaming() ? vocab_other() : add(Json(nullptr)); }
    bool boolean(bool value) { return streaming() ? vocab_other() : add(Json(value)); }
    bool number_integer(number_integer_t value) {
        return streaming() ? vocab_number(static_cast<double>(value)) : add(Json(value));
    }
    bool number_unsigned(number_unsigned_t value) {
        return streaming() ? vocab_number(static_cast<double>(value)) : add(Json(value));
    }
    bool number_float(number_float_t value, const string_t&) {
        return streaming() ? vocab_number(value) : add(Json(value));
    }
    bool string(string_t& value) {
        return streaming() ? vocab_string(value) : add(Json(std::move(value)));
    }
    bool binary(binary_t&) { return streaming() ? vocab_other() : add(Json(nullptr)); }

    bool key(string_t& value) {
        key_ = std::move(value);
        return true;
    }

    bool start_object(std::size_t) {
        if (streaming()) {
            return vocab_open(false);
        }
        return open(Json::object());
    }
    bool end_object() {
        if (streaming()) {
            return vocab_close(false);
        }
        close();
        return true;
    }
    bool start_array(std::size_t) {
        if (streaming()) {
            return vocab_open(true);
        }
        if (at_model_vocab()) {
            // The vocabulary: its pairs go to `vocab`, not into the document.
            document_.vocab.emplace();
            document_.vocab_error.clear();
            vocab_state_ = VocabState::BetweenPairs;
            vocab_depth_ = 0;
            pair_index_ = 0;
            return true;
        }
        return open(Json::array());
    }
    bool end_array() {
        if (streaming()) {
            return vocab_close(true);
        }
        close();
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        error_ = error.what();
        return false;
    }

    [[nodiscard]] const std::string& error() const { return error_; }
    TokenizerJsonDocument take() { return std::move(document_); }

private:
    enum class VocabState : unsigned char {
        Off,
        BetweenPairs,
        ExpectPiece,
        ExpectScore,
        ExpectPairEnd,
        Skipping, // after a malformed entry, up to the end of the array
    };

    [[nodiscard]] bool streaming() const { return vocab_state_ != VocabState::Off; }

    // True when the next value is the member "vocab" of the root's "model".
    [[nodiscard]] bool at_model_vocab() const {
        return stack_.size() == 2 && stack_[1]->is_object() && key_ == "vocab" &&
               stack_keys_[1] == "model" && stack_[0]->is_object();
    }

    // Places a value in the open container (or as the root).
    Json* place(Json value) {
        if (stack_.empty()) {
            document_.root = std::move(value);
            return &document_.root;
        }
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        if (at_model_vocab() || (stack_.size() == 1 && key_ == "model")) {
            // A later "vocab" (or "model") replaces what was streamed before.
            document_.vocab.reset();
            document_.vocab_error.clear();
        }
        Json& slot = parent[key_];
        slot = std::move(value);
        return &slot;
    }

    bool add(Json value) {
        place(std::move(value));
        return true;
    }

    bool open(Json container) {
        if (stack_.size() >= max_depth) {
            error_ = fmt::format("JSON nested deeper than {} levels", max_depth);
            return false;
        }
        const bool in_object = !stack_.empty() && stack_.back()->is_object();
        std::string name = in_object ? key_ : std::string();
        stack_.push_back(place(std::move(container)));
        stack_keys_.push_back(std::move(name));
        return true;
    }

    void close() {
        stack_.pop_back();
        stack_keys_.pop_back();
    }

    bool vocab_malformed() {
        if (document_.vocab_error.empty()) {
            document_.vocab_error =
                fmt::format("model vocab entry {} is not a [piece, score] pair", pair_index_);
        }
        vocab_state_ = VocabState::Skipping;
        return true;
    }

    bool vocab_string(string_t& value) {
        if (vocab_state_ != VocabState::ExpectPiece) {
            return vocab_other();
        }
        piece_.assign(value); // a copy: the parser keeps its buffer for the next piece
        vocab_state_ = VocabState::ExpectScore;
        return true;
    }

    bool vocab_number(double value) {
        if (vocab_state_ != VocabState::ExpectScore) {
            return vocab_other();
        }
        document_.vocab->add(piece_, value);
        vocab_state_ = VocabState::ExpectPairEnd;
        return true;
    }

    bool vocab_other() { return vocab_state_ == VocabState::Skipping ? true : vocab_malformed(); }

    bool vocab_open(bool is_array) {
        if (vocab_depth_ + stack_.size() >= max_depth) {
            error_ = fmt::format("JSON nested deeper than {} levels", max_depth);
            return false;
        }
        ++vocab_depth_;
        if (vocab_state_ == VocabState::BetweenPairs && is_array) {
            vocab_state_ = VocabState::ExpectPiece;
            return true;
        }
        return vocab_other();
    }

    bool vocab_close(bool is_array) {
        if (vocab_depth_ == 0) {
            // The end of the vocabulary array itself.
            if (vocab_state_ == VocabState::Skipping || is_array) {
                vocab_state_ = VocabState::Off;
            }
            return true;
        }
        --vocab_depth_;
        if (vocab_state_ == VocabState::ExpectPairEnd && is_array && vocab_depth_ == 0) {
            vocab_state_ = VocabState::BetweenPairs;
            ++pair_index_;
            return true;
        }
        return vocab_other();
    }

    TokenizerJsonDocument document_;
    std::vector<Json*> stack_;            // the open containers, outermost first
    std::vector<std::string> stack_keys_; // the member name of each in its parent object
    std::string key_;                     // the name of the next member
    std::string error_;

    VocabState vocab_state_ = VocabState::Off;
    std::size_t vocab_depth_ = 0; // containers open inside the vocabulary array
    std::size_t pair_index_ = 0;
    std::string piece_;
};

} // namespace

std::expected<TokenizerJsonDocument, std::string> parse_tokenizer_json(std::string_view json_text) {
    DocumentBuilder builder;
    try {
        const bool ok =
            Json::sax_parse(json_text.data(), json_text.data() + json_text.size(), &builder);
        if (!ok) {
            return std::unexpected(
                fmt::format("tokenizer.json is not valid JSON: {}",
                            builder.error().empty() ? "parse error" : builder.error()));
        }
    } catch (const std::exception& error) {
        return std::unexpected(fmt::format("tokenizer.json is not valid JSON: {}", error.what()));
    }
    return builder.take();
}

} // namespace velk::embedding::detail
