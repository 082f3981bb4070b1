#include "model_directory.hpp"

#include "confined/open_beneath.hpp"
#include "confined/space_files.hpp"
#include "velk/base/text/text.hpp"

#include <fcntl.h>

namespace velk::embedding {

namespace {

// Whether "models" is a directory in the flow root, examined beneath the root
// held open. One that leads out of the root counts as found: reading its
// files then fails with the guard's outside message rather than quietly
// taking the model from elsewhere.
bool models_in_root(const FlowSpace& space) {
    const auto root = confined::root_of(space);
    if (!root)
        return false;
    const auto models = confined::open_beneath((*root)->fd(), "models", O_PATH | O_DIRECTORY);
    return models.has_value() || confined::leads_outside(models.error());
}

} // namespace

ModelLocation locate_model_directory(const FlowSpace& space, const ModelSource& source) {
    const std::filesystem::path model(kModelId);
    if (const auto variable = source.environment("VELK_MODELS_DIR");
        variable && is_valid_utf8(*variable))
        return {std::filesystem::path(*variable) / model, false};

    if (models_in_root(space))
        return {space.root / "models" / model, true};

    const std::filesystem::path documents = std::filesystem::path("Documents") / "VELK" / "models";
    if (const auto home = source.home())
        return {*home / documents / model, false};
    return {documents / model, false};
}

std::filesystem::path find_model_directory(const FlowSpace& space, const ModelSource& source) {
    return locate_model_directory(space, source).directory;
}

} // namespace velk::embedding
