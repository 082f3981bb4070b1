#pragma once

// Saving flow files: "save_flow_model" writes the page's flow-language text,
// "save_flow" copies a flow file. Both write plain or sealed, and both
// replace the target atomically (atomic_file.hpp): a failed save leaves the
// file that stood there whole, and a target that is a symbolic link keeps
// being one (the file it points to is replaced).
//
// Plain or sealed, by the optional format argument, compared exactly:
//   "envelope"   sealed;
//   "plaintext"  plain;
//   anything else or none: sealed when the target is a demo target, plain
//                otherwise.
// Sealed content is the envelope record of the text's bytes, type "flow",
// sealed with the installation's key (BuiltinKeyProvider, KeyUse::Seal: the
// first seal creates the key file), as compact JSON without a line end. Each
// seal draws a fresh nonce, so two seals of one text differ. Plain content
// is the text's bytes as they are.
//
// Nothing here writes flow-language text that loses part of a flow: such
// text is refused or the source is copied unchanged (see each command).

#include "velk/app/app_env.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velk::app {

// Whether the last component of `target` is valid UTF-8 and exactly one of
// the demo flows' names, "hello-velk.velm" or "hello-velk-en.velm"
// (case-sensitive; the folder does not matter).
[[nodiscard]] bool is_demo_target(const std::filesystem::path& target);

// The sealed file content of `text` (see above). Fails with "err.encrypt"
// and the CryptoError text, e.g. "Key-Fehler: Ungültiges Key-Format: ..."
// for a malformed key file or "Key-Fehler: IO-Fehler: ..." when the key file
// cannot be created.
[[nodiscard]] std::expected<std::string, std::string> seal_flow_text(const AppEnv& env,
                                                                     std::string_view text);

// Command "save_flow_model": writes `dsl_text` to `target_path` (its parent
// folder must exist; it is not created) and answers `target_path` unchanged.
// The text is written only when it loads as a flow with the loader front
// that keeps milestones (load_flow); and flow-language text is not written
// over a JSON flow that flow language cannot express without loss (a target
// that holds one, read with read_flow_file, is kept; a target that cannot be
// read or does not load as a flow is replaced). Fails, leaving the target
// untouched, with "err.save" and
//   the loader's LoadError text, for text that does not load;
//   "{target} is kept: it holds a JSON flow and {detail}" for flow-language
//   text over a JSON flow that cannot be written without loss ({detail} as
//   write_flow_text_lossless gives it);
//   the system's error of the write, "{message} (os error {number})";
// or with "err.encrypt" (seal_flow_text).
[[nodiscard]] std::expected<std::string, std::string>
save_flow_model(const AppEnv& env, std::string_view dsl_text, std::string_view target_path,
                const std::optional<std::string>& format);

// Command "save_flow": copies the flow file at `source_path` (read with
// read_flow_file: a sealed one is opened; its errors unchanged) to
// `target_path`, or, without one, into the flows folder (flows_dir, created
// with its missing parents when it does not exist) under the source's file
// name (malformed UTF-8 in it replaced by U+FFFD). What is written: with
// "envelope" the source text sealed; with "plaintext" the source text plain
// and unchanged; otherwise the source text sealed on a demo target, and
// elsewhere, plain, the writer's rendering of flow-language text (after
// leading Unicode white space, "flow ") when it loads and loses nothing
// (write_flow_text_lossless), else the source text unchanged, which is also
// what JSON gets. Answers `target_path` unchanged, or the joined path as
// text. Fails with
//   the read errors of read_flow_file;
//   the system's error alone, "{message} (os error {number})", when the
//   flows folder cannot be created;
//   "Dateiname nicht ermittelbar" when the source path has no file name;
//   "err.encrypt" (seal_flow_text);
//   "err.save" with the system's error of the write.
// The source is read before the target is worked out, and the flows folder
// is created before the source's file name is examined.
[[nodiscard]] std::expected<std::string, std::string>
save_flow(const AppEnv& env, std::string_view source_path,
          const std::optional<std::string>& target_path, const std::optional<std::string>& format);

} // namespace velk::app
