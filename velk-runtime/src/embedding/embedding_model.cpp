/*
 * Loads a text encoder from ONNX bytes and runs it over padded token batches. from_bytes creates
 * the session, gives each network input a role and chooses the output, all once; run then feeds
 * tensors in that stored order and checks what comes back before wrapping it in HiddenStates. ONNX
 * Runtime's C++ interface reports failures by throwing, so both entry points catch exceptions
 * around their session work and return the text as an error. Impl holds what runs share and is
 * const once built; buffers needed for one run are local to it.
 */
#include "embedding_model.hpp"

#include "onnx_env.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

namespace velk::embedding {

namespace {

// What to feed into a network input. Worked out from the names at load time, so that a run needs
// no string comparison.
enum class InputRole : std::uint8_t { Ids, Mask, TokenTypes };

// Used for error messages only. A type without its own case is shown by its enum number, so the
// message still identifies it.
std::string element_type_name(ONNXTensorElementDataType type) {
    switch (type) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT:
        return "float";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE:
        return "double";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16:
        return "float16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_BFLOAT16:
        return "bfloat16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8:
        return "int8";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8:
        return "uint8";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT16:
        return "int16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT16:
        return "uint16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32:
        return "int32";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT32:
        return "uint32";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64:
        return "int64";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT64:
        return "uint64";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL:
        return "bool";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_STRING:
        return "string";
    default:
        return fmt::format("element type {}", static_cast<int>(type));
    }
}

// A shape of 2, 7 and 384 gives "[2, 7, 384]".
std::string shape_text(const std::vector<std::int64_t>& shape) {
    return fmt::format("[{}]", fmt::join(shape, ", "));
}

// The element type of a tensor input or output; an error for other kinds.
std::expected<ONNXTensorElementDataType, std::string>
tensor_element_type(const Ort::TypeInfo& info, std::string_view what, std::string_view name) {
    // Asked first, because element type and shape exist only for tensors; a network may also
    // declare sequences or maps.
    if (info.GetONNXType() != ONNX_TYPE_TENSOR)
        return std::unexpected(fmt::format("{} '{}' is not a tensor", what, name));
    return info.GetTensorTypeAndShapeInfo().GetElementType();
}

} // namespace

// ---------------------------------------------------------------- TokenBatch

TokenBatch TokenBatch::padded(std::span<const std::vector<std::int64_t>> texts,
                              std::int64_t pad_id) {
    // Texts {5, 6, 7} and {8} with pad_id 0 give batch 2 and seq 3, ids 5 6 7 8 0 0 and mask 1 1 1
    // 1 0 0. No texts, or only empty ones, give a batch without elements, which run refuses.
    TokenBatch batch;
    batch.batch = texts.size();
    for (const auto& ids : texts)
        batch.seq = std::max(batch.seq, ids.size());
    // Both grids start out as pure padding, so the loop only has to overwrite the front of each
    // row.
    batch.ids.assign(batch.batch * batch.seq, pad_id);
    batch.mask.assign(batch.batch * batch.seq, 0);
    for (std::size_t row = 0; row < texts.size(); ++row) {
        const auto& ids = texts[row];
        const std::size_t offset = row * batch.seq;
        std::ranges::copy(ids, batch.ids.begin() + static_cast<std::ptrdiff_t>(offset));
        std::fill_n(batch.mask.begin() + static_cast<std::ptrdiff_t>(offset), ids.size(), 1);
    }
    return batch;
}

// ---------------------------------------------------------------- HiddenStates

HiddenStates::HiddenStates(Ort::Value tensor, std::size_t batch, std::size_t seq,
                           std::size_t hidden)
    : tensor_(std::move(tensor)), batch_(batch), seq_(seq), hidden_(hidden),
      values_(tensor_.GetTensorData<float>(), batch * seq * hidden) {}

// ---------------------------------------------------------------- EmbeddingModel

struct EmbeddingModel::Impl {
    std::shared_ptr<const Ort::Env> env; // outlives the session
    std::unique_ptr<Ort::Session> session;
    // Has no usable value until from_bytes sets it; run needs it to create its input tensors.
    Ort::MemoryInfo memory{nullptr};
    std::vector<InputRole> input_roles;   // in the network's input order
    std::vector<std::string> input_names; // same order
    // Points into the strings of input_names, which must not be changed or grown once this is
    // filled.
    std::vector<const char*> input_name_ptrs;
    std::string output_name;

    std::expected<HiddenStates, std::string> run(const TokenBatch& tokens) const;
};

namespace {

// Appends one role and one name per network input, so equal positions in the two vectors belong
// together. On an error they may be partly filled; from_bytes then discards the whole Impl.
std::expected<void, std::string> read_inputs(const Ort::Session& session,
                                             std::vector<InputRole>& roles,
                                             std::vector<std::string>& names) {
    Ort::AllocatorWithDefaultOptions allocator;
    bool has_ids = false;
    for (std::size_t i = 0; i < session.GetInputCount(); ++i) {
        // The returned pointer owns the name and frees it at the end of this statement, hence the
        // copy into a string.
        std::string name = session.GetInputNameAllocated(i, allocator).get();
        InputRole role{};
        if (name == "input_ids") {
            role = InputRole::Ids;
            has_ids = true;
        } else if (name == "attention_mask") {
            role = InputRole::Mask;
        } else if (name == "token_type_ids") {
            role = InputRole::TokenTypes;
        } else {
            return std::unexpected(fmt::format("unsupported network input '{}'", name));
        }
        auto type = tensor_element_type(session.GetInputTypeInfo(i), "network input", name);
        if (!type)
            return std::unexpected(std::move(type.error()));
        // run creates each input as an int64 tensor, so another element type is refused at load
        // time rather than on the first batch.
        if (*type != ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64)
            return std::unexpected(fmt::format("network input '{}' has {} elements, expected int64",
                                               name, element_type_name(*type)));
        roles.push_back(role);
        names.push_back(std::move(name));
    }
    // Can only be decided after the loop, since the inputs may come in any order. The mask and the
    // token types may be absent.
    if (!has_ids)
        return std::unexpected(std::string("the network has no input 'input_ids'"));
    return {};
}

// The output named "last_hidden_state", or else the first. A declared
// element type other than float or a declared rank other than 3 is refused
// here; a rank left open (0 dimensions reported) is checked on every run.
std::expected<std::string, std::string> choose_output(const Ort::Session& session) {
    Ort::AllocatorWithDefaultOptions allocator;
    const std::size_t count = session.GetOutputCount();
    if (count == 0)
        return std::unexpected(std::string("the network has no output"));
    std::size_t chosen = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // The view refers to a temporary that lives until the comparison is done; it must not be
        // kept beyond it.
        if (std::string_view(session.GetOutputNameAllocated(i, allocator).get()) ==
            "last_hidden_state") {
            chosen = i;
            break;
        }
    }
    std::string name = session.GetOutputNameAllocated(chosen, allocator).get();
    const Ort::TypeInfo info = session.GetOutputTypeInfo(chosen);
    auto type = tensor_element_type(info, "network output", name);
    if (!type)
        return std::unexpected(std::move(type.error()));
    if (*type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
        return std::unexpected(fmt::format("network output '{}' has {} elements, expected float",
                                           name, element_type_name(*type)));
    const std::size_t rank = info.GetTensorTypeAndShapeInfo().GetDimensionsCount();
    if (rank != 0 && rank != 3)
        return std::unexpected(fmt::format(
            "network output '{}' has rank {}, expected 3 ([batch, seq, hidden])", name, rank));
    return name;
}

} // namespace

std::expected<EmbeddingModel, std::string> EmbeddingModel::from_bytes(std::string_view onnx_bytes) {
    auto env = onnx_env();
    if (!env)
        return std::unexpected(std::move(env.error()));
    try {
        auto impl = std::make_unique<Impl>();
        impl->env = std::move(*env);
        // Default options: ONNX Runtime's CPU execution provider, full graph
        // optimisation, its own thread pools.
        const Ort::SessionOptions options;
        impl->session = std::make_unique<Ort::Session>(*impl->env, onnx_bytes.data(),
                                                       onnx_bytes.size(), options);
        if (auto ok = read_inputs(*impl->session, impl->input_roles, impl->input_names); !ok)
            return std::unexpected(std::move(ok.error()));
        // Taken only after read_inputs has finished: growing the vector would move the strings and
        // could leave earlier pointers dangling. Impl stays at one heap address, so moving an
        // EmbeddingModel keeps them valid.
        for (const std::string& name : impl->input_names)
            impl->input_name_ptrs.push_back(name.c_str());
        auto output = choose_output(*impl->session);
        if (!output)
            return std::unexpected(std::move(output.error()));
        impl->output_name = std::move(*output);
        // Describes plain CPU memory, which is where the token vectors wrapped by run live.
        impl->memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
        return EmbeddingModel(std::move(impl));
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

EmbeddingModel::EmbeddingModel(std::unique_ptr<const Impl> impl) noexcept
    : impl_(std::move(impl)) {}
// Defaulted here and not in the header, because deleting the Impl needs its complete type.
EmbeddingModel::EmbeddingModel(EmbeddingModel&&) noexcept = default;
EmbeddingModel& EmbeddingModel::operator=(EmbeddingModel&&) noexcept = default;
EmbeddingModel::~EmbeddingModel() = default;

// Forwards to Impl::run and turns whatever it throws into an error text. A moved-from model has no
// Impl and must not be run.
std::expected<HiddenStates, std::string> EmbeddingModel::run(const TokenBatch& tokens) const {
    try {
        return impl_->run(tokens);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

std::expected<HiddenStates, std::string> EmbeddingModel::Impl::run(const TokenBatch& tokens) const {
    // The tensors below wrap raw pointers with this count, so vectors of another length must be
    // stopped here: batch 2 and seq 3 need exactly 6 ids and 6 mask values. An empty batch is
    // refused as well.
    const std::size_t count = tokens.batch * tokens.seq;
    if (count == 0 || tokens.ids.size() != count || tokens.mask.size() != count)
        return std::unexpected(fmt::format("token batch [{}, {}] holds {} ids and {} mask values",
                                           tokens.batch, tokens.seq, tokens.ids.size(),
                                           tokens.mask.size()));

    const std::array<std::int64_t, 2> shape{static_cast<std::int64_t>(tokens.batch),
                                            static_cast<std::int64_t>(tokens.seq)};
    // ONNX Runtime only reads input tensors; the casts drop nothing it relies on.
    auto* ids = const_cast<std::int64_t*>(tokens.ids.data());
    auto* mask = const_cast<std::int64_t*>(tokens.mask.data());
    // Declared outside the loop because the tensor only borrows the memory, which must last until
    // Run returns. It stays empty when the network takes no token types.
    std::vector<std::int64_t> token_types;

    std::vector<Ort::Value> inputs;
    inputs.reserve(input_roles.size());
    for (const InputRole role : input_roles) {
        std::int64_t* data = nullptr;
        switch (role) {
        case InputRole::Ids:
            data = ids;
            break;
        case InputRole::Mask:
            data = mask;
            break;
        case InputRole::TokenTypes:
            token_types.assign(count, 0);
            data = token_types.data();
            break;
        }
        // Wraps the buffer without copying it. The order of the pushes follows input_roles and so
        // matches input_name_ptrs, by which Run pairs names with values.
        inputs.push_back(Ort::Value::CreateTensor<std::int64_t>(memory, data, count, shape.data(),
                                                                shape.size()));
    }

    const char* output = output_name.c_str();
    // One output name is requested, so one value is expected back.
    std::vector<Ort::Value> outputs = session->Run(Ort::RunOptions{nullptr}, input_name_ptrs.data(),
                                                   inputs.data(), inputs.size(), &output, 1);
    if (outputs.size() != 1 || !outputs[0].IsTensor())
        return std::unexpected(fmt::format("network output '{}' is not a tensor", output_name));

    const Ort::TensorTypeAndShapeInfo info = outputs[0].GetTensorTypeAndShapeInfo();
    if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
        return std::unexpected(fmt::format("network output '{}' has {} elements, expected float",
                                           output_name, element_type_name(info.GetElementType())));
    const std::vector<std::int64_t> out_shape = info.GetShape();
    // The rank is tested first, which makes the indexing valid. For an input of [2, 3], an output
    // of [2, 3, 384] passes and [2, 384] is refused. The hidden size is taken from the output, as
    // nothing in the input fixes it.
    if (out_shape.size() != 3 || out_shape[0] != shape[0] || out_shape[1] != shape[1] ||
        out_shape[2] <= 0)
        return std::unexpected(
            fmt::format("network output '{}' has shape {}, expected [{}, {}, hidden] for the input",
                        output_name, shape_text(out_shape), shape[0], shape[1]));
    const auto hidden = static_cast<std::size_t>(out_shape[2]);
    // HiddenStates views batch * seq * hidden floats, here 2 * 3 * 384 = 2304; the tensor must
    // hold exactly that many for the view to stay in bounds.
    if (info.GetElementCount() != count * hidden)
        return std::unexpected(fmt::format("network output '{}' holds {} values for shape {}",
                                           output_name, info.GetElementCount(),
                                           shape_text(out_shape)));
    // The tensor moves into the result, so its values stay alive there without being copied.
    return HiddenStates(std::move(outputs[0]), tokens.batch, tokens.seq, hidden);
}

} // namespace velk::embedding
