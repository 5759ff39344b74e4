// The parsed form of a model file ("model.mlmodel"): the model's
// description (named inputs and outputs with shapes and element types) and
// its ML program (the block of function "main"). Only structure is checked
// here; the program is validated when a model is loaded from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lum::mlmodel {

// Element types of multi-array features, with their Core ML codes.
enum class ArrayDataType : int32_t {
    Invalid = 0,
    Int64 = 4,
    Float16 = 0x10010,
    Float32 = 0x10020,
    Double = 0x10040,
    Int32 = 0x20020,
};

struct FeatureDescription {
    std::string name;
    bool isMultiArray = false;
    ArrayDataType dataType = ArrayDataType::Invalid;
    std::vector<int64_t> shape;
};

struct ModelDescription {
    std::vector<FeatureDescription> inputs;
    std::vector<FeatureDescription> outputs;
    const FeatureDescription* input(std::string_view name) const;
    const FeatureDescription* output(std::string_view name) const;
};

// Element types of program values (the program's own numbering).
enum class ValueDataType : int32_t {
    Unused = 0, Bool = 1, String = 2, Float16 = 10, Float32 = 11, Float64 = 12,
    Int8 = 21, Int16 = 22, Int32 = 23, Int64 = 24, UInt8 = 31,
};

struct TensorTypeSpec {
    bool isTensor = false;  // lists, tuples and dictionaries are not tensors
    ValueDataType dataType = ValueDataType::Unused;
    bool shapeKnown = true;  // false when a dimension is unknown
    std::vector<int64_t> dims;
};

// A constant: inline values or a reference into a weight blob file.
struct ValueSpec {
    TensorTypeSpec type;
    enum class Kind { None, Floats, Ints, Bools, Strings, LongInts, Doubles, Bytes, Blob } kind = Kind::None;
    std::vector<float> floats;
    std::vector<int64_t> ints;  // ints, bools and long ints
    std::vector<double> doubles;
    std::vector<std::string> strings;
    std::string bytes;
    std::string blobFile;
    uint64_t blobOffset = 0;
};

struct BindingSpec {
    bool isName = false;
    std::string name;
    ValueSpec value;
};

struct NamedType {
    std::string name;
    TensorTypeSpec type;
};

struct OperationSpec {
    std::string type;
    std::vector<std::pair<std::string, std::vector<BindingSpec>>> inputs;
    std::vector<NamedType> outputs;
    std::vector<std::pair<std::string, ValueSpec>> attributes;
    bool hasBlocks = false;
};

struct ProgramSpec {
    std::vector<NamedType> inputs;
    std::vector<std::string> outputs;
    std::vector<OperationSpec> operations;
};

struct ModelSpec {
    int32_t specificationVersion = 0;
    ModelDescription description;
    bool hasProgram = false;
    ProgramSpec program;  // function "main", the block of its opset
};

// Parses the bytes of a model file; false with the reason on bad input.
bool parseModelSpec(std::string_view bytes, ModelSpec& out, std::string& error);

}  // namespace lum::mlmodel
