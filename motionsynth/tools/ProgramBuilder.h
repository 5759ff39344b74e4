// Writes ML programs in the public model format, value by value: function
// inputs, constants (inline or in one fp16 weight blob file), operations and
// outputs, with the model description beside them. Used by the pack tool and
// by tests that need small programs.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "motionsynth/mlmodel/Half.h"
#include "motionsynth/mlmodel/Spec.h"
#include "motionsynth/mlmodel/Wire.h"

namespace lum::packgen {

// Each weight's file reference is this path after "@model_path/", so the bytes of blob() have to
// be stored under it to be found.
inline constexpr const char* kWeightPath = "weights/weight.bin";

using mlmodel::ArrayDataType;
using mlmodel::ValueDataType;
using mlmodel::wire::Writer;
using Shape = std::vector<int64_t>;

// The rank goes in field 2 and one entry per dimension in field 3, each wrapped twice because the
// format also allows dimensions of unknown size. Shape {2, 3} gives rank 2 and the entries 2 and
// 3; an empty shape gives rank 0 and no entries, which is a scalar.
inline Writer tensorType(ValueDataType type, const Shape& shape) {
    Writer tensor;
    tensor.varint(1, static_cast<uint64_t>(type));
    tensor.varint(2, shape.size());
    for (int64_t dim : shape) {
        Writer constant;
        constant.varint(1, static_cast<uint64_t>(dim));
        Writer dimension;
        dimension.message(1, constant);
        tensor.message(3, dimension);
    }
    Writer valueType;
    valueType.message(1, tensor);
    return valueType;
}

inline Writer namedType(const std::string& name, ValueDataType type, const Shape& shape) {
    Writer named;
    named.bytes(1, name);
    named.message(2, tensorType(type, shape));
    return named;
}

// Builds one ML program: named values, weights in one fp16 blob file.
class ProgramBuilder {
public:
    // The same seed with the same sequence of weight() calls gives the same weights.
    explicit ProgramBuilder(uint32_t seed) : random_(seed) {
        // The blob opens with a 64-byte header: the number of weights at byte 0, zero until
        // weightFrom() raises it, and the version at byte 4.
        blob_.assign(64, '\0');
        const uint32_t version = 2;
        std::memcpy(blob_.data() + 4, &version, 4);
    }

    // An input of function main; `describe` false leaves it out of the
    // model description (a faulty model, for tests).
    std::string input(const std::string& name, const Shape& shape, bool fp16, bool describe = true) {
        functionInputs_.push_back(namedType(name, fp16 ? ValueDataType::Float16 : ValueDataType::Float32, shape));
        if (describe) descriptionInputs_.push_back({name, fp16 ? ArrayDataType::Float16 : ArrayDataType::Float32, shape});
        // Half-precision inputs are widened at once, so later operations work on fp32 under the
        // cast's generated name; callers must go on with the returned name, not their own. The
        // dtype constant is built while the arguments are evaluated, so it lands in the program
        // before the cast that reads it.
        if (fp16) return op("cast", {{"x", {name}}, {"dtype", {constString("fp32")}}}, shape);
        return name;
    }

    void output(const std::string& value, const std::string& name, ArrayDataType type, const Shape& shape) {
        // The program's output carries the feature's name.
        const std::string named = rename(value, name, type == ArrayDataType::Int32, shape);
        blockOutputs_.push_back(named);
        descriptionOutputs_.push_back({name, type, shape});
    }

    // A weight of random values scaled by 1/sqrt(fan-in).
    std::string weight(const Shape& shape, int64_t fanIn) {
        int64_t count = 1;
        for (int64_t d : shape) count *= d;
        std::vector<float> values(static_cast<std::size_t>(count));
        // A uniform spread of ±a has variance a²/3, so this scale gives the weights variance
        // 1/fanIn. A fan-in of 48 gives a scale of 0.25. The fan-in must be above zero.
        const float scale = std::sqrt(3.0f / static_cast<float>(fanIn));
        for (auto& v : values) v = (static_cast<float>(random_()) / 4294967296.0f * 2.0f - 1.0f) * scale;
        return weightFrom(shape, values);
    }

    std::string weightFrom(const Shape& shape, const std::vector<float>& values) {
        while (blob_.size() % 64) blob_.push_back('\0');
        // Each weight is a 64-byte record followed by its data, both on 64-byte boundaries. A
        // first weight of 10 values has its record at 64, its data at 128 and ends at 148; padding
        // then puts the next record at 192 and its data at 256.
        const uint64_t at = blob_.size();
        const uint64_t size = values.size() * 2;
        const uint64_t dataOffset = at + 64;
        std::string record(64, '\0');
        const uint32_t sentinel = 0xDEADBEEFu;
        const uint32_t type = 1;  // fp16
        std::memcpy(record.data(), &sentinel, 4);
        std::memcpy(record.data() + 4, &type, 4);
        std::memcpy(record.data() + 8, &size, 8);
        std::memcpy(record.data() + 16, &dataOffset, 8);
        blob_ += record;
        std::vector<uint16_t> halves(values.size());
        mlmodel::floatsToHalves(values.data(), halves.data(), values.size());
        blob_.append(reinterpret_cast<const char*>(halves.data()), halves.size() * 2);
        ++blobCount_;
        const uint32_t count = blobCount_;
        // The header count is renewed with each weight, so blob() is complete between any two
        // calls.
        std::memcpy(blob_.data(), &count, 4);

        Writer file;
        file.bytes(1, std::string("@model_path/") + kWeightPath);
        // The reference points at the record, not at the values; the record's own dataOffset leads
        // on to them.
        file.varint(2, at);
        Writer value;
        value.message(2, tensorType(ValueDataType::Float16, shape));
        value.message(5, file);
        return constOp(value, ValueDataType::Float16, shape);
    }

    std::string constInts(const Shape& values, bool scalar = false) {
        Writer repeated;
        repeated.packedVarints(1, values.data(), values.size());
        // A single value can be a list or a scalar: constInts({3}) has shape {1}, while
        // constInt(3) has the empty shape.
        return immediate(2, repeated, ValueDataType::Int32, scalar ? Shape{} : Shape{static_cast<int64_t>(values.size())});
    }
    std::string constInt(int64_t value) { return constInts({value}, true); }
    std::string constBool(bool value) {
        Writer repeated;
        const int64_t v = value;
        repeated.packedVarints(1, &v, 1);
        return immediate(3, repeated, ValueDataType::Bool, {});
    }
    std::string constFloat(float value) { return constFloats({value}, {}); }
    std::string constFloats(const std::vector<float>& values, const Shape& shape) {
        Writer repeated;
        repeated.packedFloats(1, values.data(), values.size());
        return immediate(1, repeated, ValueDataType::Float32, shape);
    }
    std::string constString(const std::string& text) {
        Writer repeated;
        repeated.bytes(1, text);
        return immediate(4, repeated, ValueDataType::String, {});
    }

    using Inputs = std::vector<std::pair<std::string, std::vector<std::string>>>;

    std::string op(const std::string& type, const Inputs& inputs, const Shape& shape,
                   ValueDataType dtype = ValueDataType::Float32) {
        return opMulti(type, inputs, {shape}, dtype).front();
    }

    // Appends one operation and returns a fresh name for each shape, in the same order; the
    // results all share one dtype. Input names are written as given, so each must already be a
    // function input or the result of an earlier call.
    std::vector<std::string> opMulti(const std::string& type, const Inputs& inputs, const std::vector<Shape>& shapes,
                                     ValueDataType dtype = ValueDataType::Float32) {
        Writer operation;
        operation.bytes(1, type);
        for (const auto& [key, names] : inputs) {
            Writer argument;
            // Several names under one key become a list argument, in the order given.
            for (const auto& name : names) {
                Writer binding;
                binding.bytes(1, name);
                argument.message(1, binding);
            }
            Writer entry;
            entry.bytes(1, key);
            entry.message(2, argument);
            operation.message(2, entry);
        }
        std::vector<std::string> names;
        for (const auto& shape : shapes) {
            names.push_back(fresh());
            operation.message(3, namedType(names.back(), dtype, shape));
        }
        operations_.push_back(operation);
        return names;
    }

    std::string modelFile(const std::string& extraOperationType = {}) {
        // The extra operation goes last and its result is not a block output, so the rest of the
        // program does not depend on it. It is added to the builder itself, so a second call with
        // the same argument would write it twice.
        if (!extraOperationType.empty()) op(extraOperationType, {}, {1});
        Writer block;
        for (const auto& name : blockOutputs_) block.bytes(2, name);
        for (const auto& operation : operations_) block.message(3, operation);
        Writer blockEntry;
        blockEntry.bytes(1, "CoreML6");
        blockEntry.message(2, block);
        Writer function;
        for (const auto& input : functionInputs_) function.message(1, input);
        // This names the operation set, and a reader picks the block stored under that key, so it
        // must equal the key in blockEntry. Maps in this format are repeated messages with the key
        // in field 1 and the value in field 2, hence the two entry messages.
        function.bytes(2, "CoreML6");
        function.message(3, blockEntry);
        Writer functionEntry;
        functionEntry.bytes(1, "main");
        functionEntry.message(2, function);
        Writer program;
        program.varint(1, 1);
        program.message(2, functionEntry);

        Writer description;
        for (const auto& feature : descriptionInputs_) description.message(1, feature.write());
        for (const auto& feature : descriptionOutputs_) description.message(10, feature.write());
        Writer model;
        model.varint(1, 7);
        model.message(2, description);
        model.message(502, program);
        return model.data();
    }

    const std::string& blob() const { return blob_; }

    struct Feature {
        std::string name;
        ArrayDataType type;
        Shape shape;
        Writer write() const {
            Writer array;
            array.packedVarints(1, shape.data(), shape.size());
            array.varint(2, static_cast<uint64_t>(type));
            Writer featureType;
            featureType.message(5, array);
            Writer feature;
            feature.bytes(1, name);
            feature.message(3, featureType);
            return feature;
        }
    };
    // Changes made through this reference before modelFile() alter the description alone; the
    // program keeps the shapes given to output(), so the two can be made to disagree.
    std::vector<Feature>& descriptionOutputs() { return descriptionOutputs_; }

private:
    // Constants and operations share one counter, giving v0, v1 and so on. Input and output names
    // chosen by callers must not take that form, or two values would have one name.
    std::string fresh() { return "v" + std::to_string(next_++); }

    std::string constOp(const Writer& value, ValueDataType type, const Shape& shape) {
        const std::string name = fresh();
        Writer operation;
        operation.bytes(1, "const");
        operation.message(3, namedType(name, type, shape));
        Writer entry;
        entry.bytes(1, "val");
        entry.message(2, value);
        // A const carries its value as an attribute in field 5, not as an input binding in field
        // 2.
        operation.message(5, entry);
        operations_.push_back(operation);
        return name;
    }

    // `field` picks the list that holds the values: 1 for floats, 2 for ints, 3 for bools, 4 for
    // strings. It has to agree with `type`, and the dimensions of `shape` have to multiply to the
    // number of values.
    std::string immediate(uint32_t field, const Writer& repeated, ValueDataType type, const Shape& shape) {
        Writer tensorValue;
        tensorValue.message(field, repeated);
        Writer immediateValue;
        immediateValue.message(1, tensorValue);
        Writer value;
        value.message(2, tensorType(type, shape));
        value.message(3, immediateValue);
        return constOp(value, type, shape);
    }

    // An identity cast that gives a value the name of an output feature.
    std::string rename(const std::string& value, const std::string& name, bool integer, const Shape& shape) {
        Writer operation;
        operation.bytes(1, "cast");
        const auto bind = [&](const char* key, const std::string& bound) {
            Writer binding;
            binding.bytes(1, bound);
            Writer argument;
            argument.message(1, binding);
            Writer entry;
            entry.bytes(1, key);
            entry.message(2, argument);
            operation.message(2, entry);
        };
        // This call appends the constant to operations_ at once, so it has to run before the cast
        // is appended below; otherwise the cast would read a value defined after it.
        const std::string dtype = constString(integer ? "int32" : "fp32");
        bind("x", value);
        bind("dtype", dtype);
        operation.message(3, namedType(name, integer ? ValueDataType::Int32 : ValueDataType::Float32, shape));
        operations_.push_back(operation);
        return name;
    }

    std::mt19937 random_;
    std::string blob_;
    uint32_t blobCount_ = 0;
    int next_ = 0;
    std::vector<Writer> functionInputs_;
    std::vector<Feature> descriptionInputs_;
    std::vector<Feature> descriptionOutputs_;
    std::vector<std::string> blockOutputs_;
    // Kept in program order: an operation reads function inputs or results of entries before its
    // own, so entries must not be reordered.
    std::vector<Writer> operations_;
};

}  // namespace lum::packgen
