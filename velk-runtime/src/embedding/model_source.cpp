/*
 * Binds the three callbacks of a ModelSource to the running process.
 */
#include "model_source.hpp"

#include "model_files.hpp"
#include "velk/base/os/home_dir.hpp"

#include <cstdlib>

namespace velk::embedding {

ModelSource process_model_source() {
    ModelSource source;
    source.environment = [](std::string_view name) -> std::optional<std::string> {
        // getenv needs a terminated string, which a string_view does not promise. A variable set
        // to nothing yields an empty string, not none.
        const char* value = std::getenv(std::string(name).c_str());
        if (value == nullptr)
            return std::nullopt;
        return std::string(value);
    };
    source.home = [] { return home_dir(); };
    source.read_file = read_model_file;
    return source;
}

} // namespace velk::embedding
