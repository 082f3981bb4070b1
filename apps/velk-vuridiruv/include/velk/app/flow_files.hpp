#pragma once

// Reading flow files, plain or sealed, into their text and their flow, and
// the one check that stands before any flow-language text is answered or
// written: that the text carries the whole flow.
//
// Every failure text here is localized (localized_error, texts.hpp) in the
// language of the configuration, read at each call. A failure leaves nothing
// behind; nothing is cached between calls.

#include "velk/app/app_env.hpp"
#include "velk/core/model.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace velk::app {

// The largest flow file that is read: 64 MiB, thousands of times a flow
// written by hand, and a size whose view and answer still fit in memory.
inline constexpr std::uint64_t flow_file_cap = std::uint64_t{64} << 20;

// The plain text of the flow file at `path`. A file whose whole content reads
// as an envelope record (read_envelope, envelope.hpp: the six members once
// each, as an object or a six-value array, only JSON white space around it)
// is opened with the installation's key (BuiltinKeyProvider, KeyUse::Open);
// any other file is plain text, answered byte for byte (no byte-order mark
// removed, no line end converted). Fails with
//   "err.fileRead"     the file cannot be read (missing, a folder, no access):
//                      "{message} (os error {number})"; a FIFO, socket or
//                      device (or a link to one) is refused without waiting:
//                      "not a regular file (fifo)", "... (character
//                      device)", ...; a file above flow_file_cap: "Datei zu
//                      groß (über 64 MiB)"
//   "err.fileUtf8"     plain content that is not UTF-8: "invalid utf-8
//                      sequence of {n} bytes from index {i}" or "incomplete
//                      utf-8 byte sequence from index {i}"
//   "err.decrypt"      the envelope cannot be opened: the CryptoError text,
//                      e.g. "Entschlüsselung fehlgeschlagen — falscher Key
//                      oder Datei beschädigt", "Unbekannter Algorithmus:
//                      {alg}", or the key error (no key file yet, a malformed
//                      one; envelope_key.hpp)
//   "err.decryptUtf8"  opened content that is not UTF-8 (texts as above)
[[nodiscard]] std::expected<std::string, std::string>
read_flow_file(const AppEnv& env, const std::filesystem::path& path);

// The flow of a flow file's text, for running and inspecting, without
// milestones. After leading Unicode white space, text that begins with
// exactly "flow " is flow language; any other text is read as a JSON flow
// (so "Flow ", "flow\t" and "flow" alone fail there). Fails with
//   "err.dslParse"  the flow language does not parse: the LoadError text
//   "err.parse"     the JSON flow does not load: the LoadError text
[[nodiscard]] std::expected<Flow, std::string> parse_flow_file_text(const AppEnv& env,
                                                                    std::string_view text);

// The flow-language text of `flow` as the writer renders it, when reading it
// back loses nothing the flow language carries (serialize_dsl_lossless,
// dsl_serializer.hpp: titles, docs, positions, read and written keys,
// schemas, derived element ids and milestone descriptions are not carried
// and do not count). Otherwise the detail
//   "the flow cannot be written as flow language without loss: {what}"
// where {what} names the first loss, e.g. "element 2 (builtin.let): no
// flow-language form" or "element 0 (x): value String(\"5 $\") written,
// Template(\"5 $\") read back". Never localized: callers put it into their
// own error key.
[[nodiscard]] std::expected<std::string, std::string>
write_flow_text_lossless(const FlowDocument& flow);

// Command "get_flow_dsl": the flow-language text of the flow file at `path`.
// The file is read with read_flow_file (its errors unchanged), loaded with
// the loader front that keeps milestones (after leading white space "flow "
// is flow language, "{" JSON, anything else is refused with "Format nicht
// erkennbar: erwartet 'flow ...' (DSL) oder '{' (JSON)") and written with
// write_flow_text_lossless. Fails with "err.parse" for any load failure
// (flow language included) and for a flow that cannot be written without
// loss (its detail).
[[nodiscard]] std::expected<std::string, std::string>
get_flow_dsl(const AppEnv& env, const std::filesystem::path& path);

} // namespace velk::app
