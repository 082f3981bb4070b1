// Connect blocks: "connect <effect>", the field lines of the effect in a
// fixed order (optional ones only when present, the http_call method only
// when it is not get, the embed mode only when it is not query), then the
// target line "-> <key>". Key fields are written "$key", text fields between
// quotes as they stand, the other fields as they are.

#include "dsl_writer/writer_parts.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velk::dsl {

namespace {

// Compares without regard to ASCII case, so "GET" and "Get" count as well. The length test comes
// first and keeps the three index reads in range.
bool is_get(std::string_view method) {
    return method.size() == 3 && (method[0] == 'g' || method[0] == 'G') &&
           (method[1] == 'e' || method[1] == 'E') && (method[2] == 't' || method[2] == 'T');
}

// Appends one complete line per call to the caller's string. It keeps a reference to that string,
// so the string must outlive it, and the order of calls is the order of lines.
class FieldLines {
public:
    // Takes the indent of the connect line and stores that of its fields, two deeper: 2 for a
    // connect line at 0.
    FieldLines(std::string& out, std::size_t indent) : out_(out), indent_(indent + 2) {}

    void key(std::string_view name, std::string_view key) {
        begin(name);
        out_ += '$';
        out_ += key;
        out_ += '\n';
    }
    // Presence decides, not content: an optional holding an empty text still gets its line. The
    // parameter cannot be named `key`, as that would hide the method called here.
    void key_if(std::string_view name, const std::optional<std::string>& key_field) {
        if (key_field)
            key(name, *key_field);
    }
    void text(std::string_view name, std::string_view text) {
        begin(name);
        append_quoted(out_, text);
        out_ += '\n';
    }
    void text_if(std::string_view name, const std::optional<std::string>& text_field) {
        if (text_field)
            text(name, *text_field);
    }
    void word(std::string_view name, std::string_view word) {
        begin(name);
        out_ += word;
        out_ += '\n';
    }
    void word_if(std::string_view name, const std::optional<std::string>& word_field) {
        if (word_field)
            word(name, *word_field);
    }
    // Does without begin() because the arrow stands in place of a field name, and the key follows
    // without a dollar sign.
    void target(std::string_view key) {
        append_indent(out_, indent_);
        out_ += "-> ";
        out_ += key;
        out_ += '\n';
    }

private:
    void begin(std::string_view name) {
        append_indent(out_, indent_);
        out_ += name;
        out_ += ' ';
    }

    std::string& out_;
    std::size_t indent_;
};

// The visitor for std::visit, with one overload per effect type. An effect type that no overload
// accepts stops the build, so a new one needs its field lines written here. Each overload ends
// with the target line.
struct FieldWriter {
    FieldLines& lines;

    // Can be const although it writes, since the member is a reference and only the object behind
    // it changes.
    void operator()(const effect::FileRead& call) const {
        lines.key("source", call.source);
        lines.word_if("encoding", call.encoding);
        lines.target(call.target);
    }
    void operator()(const effect::FileWrite& call) const {
        lines.key("content", call.content);
        lines.word_if("encoding", call.encoding);
        lines.target(call.target);
    }
    void operator()(const effect::LlmCall& call) const {
        lines.key("prompt", call.prompt);
        lines.text("model", call.model);
        lines.text_if("base_url", call.base_url);
        lines.target(call.target);
    }
    void operator()(const effect::Whisper& call) const {
        lines.key("audio", call.audio);
        lines.word_if("language", call.language);
        lines.text_if("base_url", call.base_url);
        lines.target(call.target);
    }
    void operator()(const effect::HttpCall& call) const {
        lines.key("url", call.url);
        if (!is_get(call.method))
            lines.text("method", call.method);
        lines.key_if("body", call.body);
        lines.text_if("content_type", call.content_type);
        lines.target(call.target);
    }
    void operator()(const effect::ShellCall& call) const {
        lines.key("cmd", call.cmd);
        lines.key_if("args", call.args);
        lines.key_if("cwd", call.cwd);
        lines.target(call.target);
    }
    // The three database effects have the same fields and share this body. It has a name of its
    // own instead of being a generic operator(), so that other effect types are not drawn in.
    template <class DbCall>
    void database(const DbCall& call) const {
        lines.text("db", call.database);
        lines.text("sql", call.sql);
        lines.key_if("params", call.params);
        lines.target(call.target);
    }
    void operator()(const effect::DbQueryOne& call) const { database(call); }
    void operator()(const effect::DbQuery& call) const { database(call); }
    void operator()(const effect::DbExec& call) const { database(call); }
    void operator()(const effect::VectorQuery& call) const {
        lines.text("index", call.index);
        lines.key("vector", call.vector);
        // The count is a number and goes out as bare digits, with neither quotes nor a dollar
        // sign.
        lines.word("k", std::to_string(call.k));
        lines.target(call.target);
    }
    void operator()(const effect::Embed& call) const {
        lines.key("text", call.text);
        // An exact comparison, unlike that of the HTTP method: "Query" would be written out.
        if (call.mode != "query")
            lines.word("mode", call.mode);
        lines.target(call.target);
    }
};

} // namespace

// Leaves the line open, without a line break, so ending it is up to the caller before the body is
// appended.
void append_connect_head(std::string& out, const EffectCall& call) {
    out += "connect ";
    out += effect_name(call);
}

// Here `indent` is that of the connect line itself, not of its fields.
void append_connect_body(std::string& out, const EffectCall& call, std::size_t indent) {
    FieldLines lines(out, indent);
    std::visit(FieldWriter{lines}, call);
}

} // namespace velk::dsl
