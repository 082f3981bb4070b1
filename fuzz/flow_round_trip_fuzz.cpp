// The writer against the readers: every flow that loads is written with
// serialize_dsl (which must never fail); when the writer's own check says the
// text reads back to the same model, loading that text must give an equal
// model, and writing it again must give the same text.

#include "dsl_writer/model_compare.hpp"
#include "fuzz_check.hpp"
#include "velk/parser/dsl_serializer.hpp"
#include "velk/parser/load_flow.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto document = velk::load_flow(text);
    if (!document)
        return 0;

    const std::string written = velk::serialize_dsl(*document);
    const auto checked = velk::serialize_dsl_checked(*document);
    if (!checked)
        return 0;
    velk::fuzz::check(*checked == written, "serialize_dsl_checked wrote another text");

    const auto read_back = velk::load_flow(written);
    if (!read_back)
        velk::fuzz::fail("the checked text does not load", read_back.error().message());
    if (const auto difference = velk::dsl::flow_difference(*document, *read_back))
        velk::fuzz::fail("the checked text loads to another model", *difference);

    const std::string rewritten = velk::serialize_dsl(*read_back);
    velk::fuzz::check(rewritten == written, "writing the read-back model gives another text",
                      written + "\n----\n" + rewritten);
    return 0;
}
