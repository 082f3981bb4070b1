#include "model_directory.hpp"

#include "velk/core/text.hpp"

#include <system_error>

namespace velk::embedding {

std::filesystem::path find_model_directory(const FlowSpace& space, const ModelSource& source) {
    const std::filesystem::path model(kModelId);
    if (const auto variable = source.environment("VELK_MODELS_DIR");
        variable && is_valid_utf8(*variable))
        return std::filesystem::path(*variable) / model;

    const std::filesystem::path in_space = space.root / "models";
    std::error_code ec;
    if (std::filesystem::is_directory(in_space, ec))
        return in_space / model;

    const std::filesystem::path documents = std::filesystem::path("Documents") / "VELK" / "models";
    if (const auto home = source.home())
        return *home / documents / model;
    return documents / model;
}

} // namespace velk::embedding
