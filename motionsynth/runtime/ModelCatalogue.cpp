/*
 * Describes each model by id and supplies the functions that open, run and warm it up.
 * get_model_ops picks a row of function pointers, and its create function accepts a loaded model
 * only if it has the features its catalogue entry names. A run then packs the caller's tensors in
 * catalogue order, predicts into the record's reusable output list and extracts the requested
 * features into the record's output slots. The catalogue and the operations table are separate, so
 * a new id needs an entry in both as well as a place in the range check.
 */
#include "motionsynth/runtime/ModelCatalogue.h"

#include <cstring>

#include "motionsynth/mlmodel/Model.h"
#include "motionsynth/runtime/MultiArrayConversions.h"

namespace lum::coreml {

// Compares the characters, since the wanted name usually comes from the caller and has a different
// address. It must not be null. The result points into this entry and lives as long as it does.
const CatalogueOutput* CatalogueEntry::output(const char* wanted) const {
    for (const auto& candidate : outputs)
        if (std::strcmp(candidate.name, wanted) == 0) return &candidate;
    return nullptr;
}

const std::vector<CatalogueEntry>& modelCatalogue() {
    // Built on the first call and never changed afterwards, so pointers to entries can be kept in
    // wrappers. The last string of an entry must repeat one of its output names, because run looks
    // it up like any other name when the caller gives none.
    static const std::vector<CatalogueEntry> catalogue = {
        {201, "audio_proc", "apr", {{"audio", {1, 18250}}}, {{"mel_spec", false}}, "mel_spec"},
        {202, "body_dec", "bdc", {{"z", {1, 9, 32}}, {"prefix_tokens", {1, 8, 256}}}, {{"decoded_body", false}},
         "decoded_body"},
        {203, "body_embedding", "bem", {{"body_pose_vec", {1, 4, 558}}}, {{"history_embed", false}}, "history_embed"},
        {204, "body_denoiser", "bdn",
         {{"x_t", {1, 9, 32}}, {"t", {1}}, {"prefix_tokens", {1, 8, 256}}, {"q_hubert", {1, 18, 256}},
          {"q_beats", {1, 18, 256}}, {"style_one_hot", {1, 83}}, {"cmd_root_xz", {1, 2}}, {"cmd_root_yaw", {1, 1}},
          {"cmd_strength", {1, 2}}},
         {{"velocity", false}}, "velocity"},
        {205, "face_denoiser", "fdn",
         {{"x_t", {1, 12, 52}}, {"t", {1}}, {"history_feats", {1, 4, 52}}, {"q_hubert", {1, 18, 256}},
          {"q_beats", {1, 18, 256}}, {"style_one_hot", {1, 97}}},
         {{"velocity", false}}, "velocity"},
        {207, "audio_enc", "aen", {{"mel_spec", {1, 80, 72}}},
         {{"q_acoustic", false}, {"q_hubert", false}, {"q_beats", false}, {"idx_acoustic", true},
          {"idx_hubert", true}, {"idx_beats", true}},
         "q_acoustic"},
        {208, "body_prefix_pooler", "bpp", {{"history_embed", {1, 4, 8, 256}}}, {{"prefix_tokens", false}},
         "prefix_tokens"},
        {209, "inbetween_c2", "ib2",
         {{"x", {1, 18, 32}}, {"root_cond", {1, 3}}, {"start_window_cond", {1, 8, 256}},
          {"end_window_cond", {1, 8, 256}}},
         {{"latents", false}}, "latents"},
        {210, "inbetween_c5", "ib5",
         {{"x", {1, 45, 32}}, {"root_cond", {1, 3}}, {"start_window_cond", {1, 8, 256}},
          {"end_window_cond", {1, 8, 256}}},
         {{"latents", false}}, "latents"},
        {211, "body_enc", "ben", {{"body_feats", {1, 12, 558}}, {"prefix_tokens", {1, 8, 256}}}, {{"z", false}}, "z"},
    };
    return catalogue;
}

const CatalogueEntry* catalogueEntry(int32_t id) {
    for (const auto& entry : modelCatalogue())
        if (entry.id == id) return &entry;
    return nullptr;
}

const char* modelName(int32_t id) {
    const auto* entry = catalogueEntry(id);
    return entry ? entry->name : nullptr;
}

std::string packFileName(int32_t id) {
    const auto* entry = catalogueEntry(id);
    // Id 201 gives "apr.bundle", while 206 gives an empty string.
    return entry ? std::string(entry->shortName) + ".bundle" : std::string();
}

namespace {

// Keeps a message from ending at its colon when the prediction failed without a reason.
std::string described(const std::string& why) { return why.empty() ? "unknown" : why; }

std::shared_ptr<ModelWrapper> createWrapper(const std::shared_ptr<mlmodel::Model>& model, int32_t id) {
    const auto* entry = catalogueEntry(id);
    if (!model || !entry) return nullptr;
    // The typed wrapper of a model needs every feature of its catalogue entry.
    const auto& description = model->description();
    // Only the presence of each name is checked, not its shape or type, and extra features in the
    // model do no harm. A single missing name gives null, which createBridgeModel reports as a
    // failed wrapper.
    for (const auto& input : entry->inputs)
        if (!description.input(input.name)) return nullptr;
    for (const auto& output : entry->outputs)
        if (!description.output(output.name)) return nullptr;
    auto wrapper = std::make_shared<ModelWrapper>();
    wrapper->model = model;
    wrapper->entry = entry;
    return wrapper;
}

// The create pointer in ModelOps takes a model and no id, so the id is fixed at compile time, with
// one function for each.
template <int32_t Id>
std::shared_ptr<ModelWrapper> create(const std::shared_ptr<mlmodel::Model>& model) {
    return createWrapper(model, Id);
}

std::shared_ptr<mlmodel::Model> underlyingModel(const ModelWrapper& wrapper) { return wrapper.model; }

// Steps 1 to 3 of a run: the inputs in catalogue order, one prediction.
bool predict(LumCoreMLBridgeModel* model, const LumCoreMLBridgeTensorF* floats, size_t floatCount,
             mlmodel::FeatureMap& outputs, std::string& error) {
    // These pointers are followed without checks, so callers must have passed valid first.
    const ModelWrapper& wrapper = *model->wrapper;
    const CatalogueEntry& entry = *wrapper.entry;
    mlmodel::FeatureMap& inputs = model->runInputs;
    // However the run ends, the list lets its arrays go and the views point
    // at nothing: the tensors are the caller's for this call only.
    struct Release {
        // Being a destructor, this runs on the early returns and on an exception as well as on
        // success.
        LumCoreMLBridgeModel* model;
        ~Release() {
            model->runInputs.clear();
            ma::release_input_views(model);
        }
    } release{model};
    inputs.clear();
    inputs.reserve(entry.inputs.size());
    for (const auto& input : entry.inputs) {
        // The first input that yields no array ends the run before any prediction, with the text
        // set by the lookup.
        auto value = ma::lookup_or_pack_input(model, floats, floatCount, input.name, error);
        if (!value) return false;
        inputs.emplace_back(input.name, std::move(value));
    }
    std::string why;
    if (!wrapper.model->predict(inputs, outputs, why)) {
        // The catalogue name tells which model failed, for example "coreml body_dec: unknown" when
        // no reason was given.
        error = std::string("coreml ") + entry.name + ": " + described(why);
        return false;
    }
    return true;
}

ma::Array outputArray(const mlmodel::FeatureMap& outputs, const char* name) {
    // Compares a std::string key with the name by content. A feature that the prediction did not
    // return comes back as a null array, which extractInto has to deal with.
    for (const auto& [key, value] : outputs)
        if (key == name) return value;
    return nullptr;
}

bool extractInto(lum::coreml::BridgeOutputSlot& slot, const CatalogueOutput& output, const mlmodel::FeatureMap& outputs,
                 std::string& error) {
    auto array = outputArray(outputs, output.name);
    // The catalogue flag, not the array's own type, decides which vector of the slot is filled.
    // The other vector is not touched here.
    if (output.isInteger) {
        if (!array) {
            error = "coreml: nil int output array";
            return false;
        }
        return ma::extract_output_int64(array, slot.intValues, slot.shape, error);
    }
    return ma::extract_output(array, slot.floatValues, slot.shape, error);
}

bool valid(const LumCoreMLBridgeModel* model, std::string& error) {
    // Covers each pointer that predict and the operations follow, so they can use the wrapper,
    // entry and model without further tests.
    if (model && model->wrapper && model->wrapper->entry && model->wrapper->model) return true;
    error = "coreml bridge: model is null";
    return false;
}

// Integer tensors are accepted and ignored by every model.
bool run(LumCoreMLBridgeModel* model, const LumCoreMLBridgeTensorF* floats, size_t floatCount,
         const LumCoreMLBridgeTensorI64*, size_t, const char* outputName, std::string& error) {
    if (!valid(model, error)) return false;
    const CatalogueEntry& entry = *model->wrapper->entry;
    mlmodel::FeatureMap& outputs = model->runOutputs;
    if (!predict(model, floats, floatCount, outputs, error)) return false;
    // The name is resolved after the prediction, so an unknown one fails with the output slots
    // still as they were.
    const char* name = outputName ? outputName : entry.defaultOutput;
    const CatalogueOutput* output = entry.output(name);
    if (!output) {
        error = std::string("coreml ") + entry.name + ": unknown output '" + name + "'";
        return false;
    }
    // Only slot 0 is used. It is created on the first run and refilled later, and slots left by a
    // larger run_multi stay in place.
    if (model->outputSlots.empty()) model->outputSlots.emplace_back();
    return extractInto(model->outputSlots[0], *output, outputs, error);
}

bool runMulti(LumCoreMLBridgeModel* model, const LumCoreMLBridgeTensorF* floats, size_t floatCount,
              const LumCoreMLBridgeTensorI64*, size_t, const char* const* names, size_t nameCount,
              std::string& error) {
    if (!valid(model, error)) return false;
    const CatalogueEntry& entry = *model->wrapper->entry;
    mlmodel::FeatureMap& outputs = model->runOutputs;
    // One prediction serves every requested name. If it fails, the slots still hold the previous
    // results.
    if (!predict(model, floats, floatCount, outputs, error)) return false;
    // The slots of the last run are emptied and refilled, their capacity kept.
    model->outputSlots.resize(nameCount);
    // Clearing both vectors matters because a slot can hold floats in one run and integers in the
    // next. Without it, the getter of the other kind would return old values.
    for (auto& slot : model->outputSlots) {
        slot.floatValues.clear();
        slot.intValues.clear();
        slot.shape.clear();
    }
    for (size_t k = 0; k < nameCount; ++k) {
        // Unlike in run, a null name is an error here and does not select the default output.
        const CatalogueOutput* output = names && names[k] ? entry.output(names[k]) : nullptr;
        if (!output) {
            error = std::string("coreml ") + entry.name + ": unknown output '" + (names && names[k] ? names[k] : "") + "'";
            return false;
        }
        // A failure at position k leaves the slots before it filled with new results and those
        // after it empty.
        if (!extractInto(model->outputSlots[k], *output, outputs, error)) return false;
    }
    return true;
}

bool warmup(LumCoreMLBridgeModel* model, std::string& error) {
    if (!valid(model, error)) return false;
    const ModelWrapper& wrapper = *model->wrapper;
    const CatalogueEntry& entry = *wrapper.entry;
    // Local lists keep the warm-up out of runInputs, runOutputs and the output slots, so results
    // of an earlier run stay readable.
    mlmodel::FeatureMap inputs;
    for (const auto& input : entry.inputs) {
        // Each input is made from zeros in its catalogue shape, so no caller data is needed; audio
        // for id 201 is {1, 18250}, or 18250 zeros.
        auto value = ma::alloc_zero_for_input(model, input.name, input.warmupShape, error);
        if (!value) return false;
        inputs.emplace_back(input.name, std::move(value));
    }
    mlmodel::FeatureMap outputs;
    std::string why;
    if (!wrapper.model->predict(inputs, outputs, why)) {
        error = std::string("coreml ") + entry.name + " warmup: " + described(why);
        return false;
    }
    return true;
}

constexpr ModelOps opsFor(std::shared_ptr<ModelWrapper> (*make)(const std::shared_ptr<mlmodel::Model>&),
                          bool multi) {
    // A null run_multi is meaningful: the bridge reads it as a request to call run once per name.
    return ModelOps{make, underlyingModel, run, multi ? runMulti : nullptr, warmup};
}

// A row's position is its id minus 201. The empty row stands in for 206 and must stay, or 207 and
// later ids would each reach the operations of their neighbour.
constexpr ModelOps kOps[] = {
    opsFor(create<201>, false), opsFor(create<202>, false), opsFor(create<203>, false),
    opsFor(create<204>, false), opsFor(create<205>, false), ModelOps{},
    opsFor(create<207>, true),  opsFor(create<208>, false), opsFor(create<209>, false),
    opsFor(create<210>, false), opsFor(create<211>, false),
};

}  // namespace

const ModelOps* get_model_ops(int id) noexcept {
    return barrier<const ModelOps*>(nullptr, [&]() -> const ModelOps* {
        // Id 206 is refused by name because its row exists but holds null function pointers, which
        // the bridge would call after seeing a non-null row. The highest id, 211, maps to index
        // 10, the last row.
        if (id < 201 || id > 211 || id == 206) return nullptr;
        return &kOps[id - 201];
    });
}

}  // namespace lum::coreml
