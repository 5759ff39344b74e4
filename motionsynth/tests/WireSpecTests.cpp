// The model file reader on hand-made wire bytes: malformed input is a
// clear error, never a read past the buffer.
#include <gtest/gtest.h>

#include "motionsynth/mlmodel/Model.h"
#include "motionsynth/mlmodel/Spec.h"
#include "motionsynth/mlmodel/Wire.h"
#include "motionsynth/tools/PackBuilder.h"

namespace lum::mlmodel {
namespace {

using wire::Writer;

// Success becomes the text "(parsed)", so a table can hold good and bad input in one expected
// column.
std::string specError(const std::string& bytes) {
    ModelSpec spec;
    std::string error;
    return parseModelSpec(bytes, spec, error) ? "(parsed)" : error;
}

// Wraps a function the way the reader looks for it: model field 502 holds the program, whose field
// 2 is a map entry with the name in field 1 and the function in field 2.
std::string programOf(const Writer& function) {
    Writer entry;
    entry.bytes(1, "main");
    entry.message(2, function);
    Writer program;
    program.message(2, entry);
    Writer model;
    model.message(502, program);
    return model.data();
}

TEST(SpecReader, MalformedWire) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string error;
    };
    // The function names its opset but carries no block, so the lookup by opset must fail.
    Writer noBlock;
    noBlock.bytes(2, "CoreML6");
    Writer otherFunction;
    {
        Writer entry;
        entry.bytes(1, "helper");
        Writer program;
        program.message(2, entry);
        Writer model;
        model.message(502, program);
        otherFunction = model;
    }
    // A key byte is the field number times 8 plus the wire type. So 08 80 is field 1 as a varint
    // whose continuation bit promises a byte that is not there, and 12 05 0a is field 2 claiming 5
    // bytes with 1 left. The field number 0 case passes its length because a C string would end at
    // the zero byte. In the ten-byte case the tenth byte still has its continuation bit set, which
    // is an error although another byte follows.
    const std::vector<Case> cases = {
        {"empty", "", "(parsed)"},
        {"truncated varint", "\x08\x80", "truncated varint"},
        {"length past the buffer", "\x12\x05\x0a", "length past the buffer"},
        {"fixed64 past the buffer", "\x09\x01\x02", "length past the buffer"},
        {"field number 0", std::string("\x00\x01", 2), "invalid field number"},
        {"unsupported wire type", "\x0b", "unsupported wire type"},
        {"description of the wrong wire type", "\x10\x01", "message field of the wrong wire type"},
        {"ten-byte varint", "\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", "truncated varint"},
        {"no block for the opset", programOf(noBlock), "function main has no block for its opset"},
        {"no function main", otherFunction.data(), "program has no function main"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(specError(c.bytes), c.error);
    }
}

TEST(SpecReader, DeepNestingIsBounded) {
    wire::Field field;
    std::string error;
    std::string bytes = "\x0a\x00";
    // 40 layers are more than the limit of 32, so the walk must be stopped by the reader and not
    // by running out of data.
    for (int depth = 0; depth < 40; ++depth) {
        Writer outer;
        outer.bytes(1, bytes);
        bytes = outer.data();
    }
    // Walk as deep as the reader lets us.
    wire::Reader reader(bytes, 0, error);
    int depth = 0;
    while (reader.next(field)) {
        wire::Reader inner(std::string_view{}, 0, error);
        if (!reader.nested(field, inner)) break;
        reader = inner;
        // Counted after nested has agreed, so depth is the number of levels really entered.
        ++depth;
    }
    EXPECT_EQ(depth, wire::kMaxNesting);
    EXPECT_EQ(error, "nesting over 32");
}

TEST(SpecReader, ReadsTheGeneratedDescription) {
    const auto files = packgen::buildModel(207, {});
    ModelSpec spec;
    std::string error;
    ASSERT_TRUE(parseModelSpec(files.modelFile, spec, error)) << error;
    ASSERT_EQ(spec.description.inputs.size(), 1u);
    EXPECT_EQ(spec.description.inputs[0].name, "mel_spec");
    EXPECT_EQ(spec.description.inputs[0].shape, (std::vector<int64_t>{1, 80, 72}));
    EXPECT_EQ(spec.description.inputs[0].dataType, ArrayDataType::Float32);
    std::vector<std::string> outputs;
    // The order matters too: the three q_ outputs come before the three idx_ outputs.
    for (const auto& o : spec.description.outputs) outputs.push_back(o.name);
    EXPECT_EQ(outputs, (std::vector<std::string>{"q_acoustic", "q_hubert", "q_beats", "idx_acoustic", "idx_hubert",
                                                 "idx_beats"}));
    EXPECT_EQ(spec.description.output("idx_beats")->dataType, ArrayDataType::Int32);
    EXPECT_TRUE(spec.hasProgram);
    EXPECT_FALSE(spec.program.operations.empty());
    // Any prefix of a good model file is rejected or read, never overrun.
    for (std::size_t n = 0; n < files.modelFile.size(); n += 97) {
        // A fresh spec for each cut keeps one attempt from seeing what the last one left behind.
        // The result is ignored, as a cut may parse: n = 0 is the empty file, which does.
        ModelSpec partial;
        parseModelSpec(std::string_view(files.modelFile).substr(0, n), partial, error);
    }
}

TEST(SpecReader, AssetNeedsFeatures) {
    std::string error;
    // An empty file gets through parseModelSpec, as the "empty" case above shows, so it is
    // ModelAsset::create that has to insist on inputs and outputs.
    EXPECT_FALSE(ModelAsset::create("", {}, error));
    EXPECT_EQ(error, "the model description declares no inputs or no outputs");
}

}  // namespace
}  // namespace lum::mlmodel
