/*
 * Turns a parsed program into a list of closures that compute it, checking on the way that names
 * resolve, operands fit and sizes stay bounded. Program::compile first has rows::Planner find how
 * many rows of each value are read, then lets Compiler translate the operations in order. The
 * handlers bind inputs to value ids, validate them, declare outputs and, except for const, append
 * steps that work on a Frame. Weights for gemm are packed during this pass. Releasing packed
 * constants and placing buffers in the scratch come last, as they need the complete record of
 * reads and steps.
 */
#include "motionsynth/mlmodel/Program.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>

#include "motionsynth/mlmodel/Gemm.h"
#include "motionsynth/mlmodel/Half.h"

namespace lum::mlmodel {

namespace {

using Shape = std::vector<int64_t>;
// The index arrays on the stack in copyBlock, runBroadcast and the reduce and pad steps have this
// size. checkShape refuses a higher rank, which keeps them from being overrun.
constexpr std::size_t kMaxRank = 8;

std::string shapeText(const Shape& shape) {
    std::string out = "[";
    for (std::size_t d = 0; d < shape.size(); ++d) out += (d ? ", " : "") + std::to_string(shape[d]);
    return out + "]";
}

// Multiplies the dimensions in [from, to), with `to` clamped to the rank and an empty range giving
// 1. For [2, 3, 4] and axis 1, the callers get 2 outer and 4 inner elements this way. Overflow is
// not checked, so the shape must have been bounded before.
int64_t product(const Shape& shape, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    int64_t n = 1;
    for (std::size_t d = from; d < std::min(to, shape.size()); ++d) n *= shape[d];
    return n;
}

// Row-major strides in elements: [2, 3, 4] gives [12, 4, 1]. Dimensions are at least 1 after
// checkShape, so there is no special case for 0 as in packedStrides.
Shape contiguousStrides(const Shape& shape) {
    Shape strides(shape.size(), 1);
    for (std::size_t d = shape.size(); d-- > 1;) strides[d - 1] = strides[d] * shape[d];
    return strides;
}

// Copies an n-dimensional block: dst[sum(idx*dstStrides)] = src[sum(idx*srcStrides)].
template <class T>
void copyBlock(const T* src, const Shape& srcStrides, T* dst, const Shape& dstStrides, const Shape& shape) {
    // The innermost dimension is copied as one run, and `index` counts through the outer
    // dimensions like an odometer. Strides may be zero or negative, provided the places they reach
    // lie inside the two buffers.
    const std::size_t rank = shape.size();
    if (rank == 0) {
        *dst = *src;
        return;
    }
    for (int64_t dim : shape)
        if (dim <= 0) return;
    const int64_t inner = shape[rank - 1];
    const int64_t si = srcStrides[rank - 1];
    const int64_t di = dstStrides[rank - 1];
    int64_t index[kMaxRank] = {};
    for (;;) {
        // Both offsets are rebuilt from the index for each run, so carrying needs no bookkeeping
        // of offsets.
        int64_t so = 0;
        int64_t doff = 0;
        for (std::size_t d = 0; d + 1 < rank; ++d) {
            so += index[d] * srcStrides[d];
            doff += index[d] * dstStrides[d];
        }
        const T* s = src + so;
        T* o = dst + doff;
        // Source and destination must not overlap, since memcpy has no defined result then.
        if (si == 1 && di == 1) std::memcpy(o, s, static_cast<std::size_t>(inner) * sizeof(T));
        else
            for (int64_t j = 0; j < inner; ++j) o[j * di] = s[j * si];
        // Carries from the dimension next to the innermost one outwards. Reaching d == 0 here
        // means that the outermost counter has wrapped, or that there is just one dimension, and
        // the copy is complete.
        std::size_t d = rank - 1;
        for (;;) {
            if (d == 0) return;
            --d;
            if (++index[d] < shape[d]) break;
            index[d] = 0;
        }
    }
}

// ---- rows that are read ----------------------------------------------------
//
// A value of shape [1, ..., 1, R, C] is R rows. A row-wise operation (linear,
// layer norm over the last axis, elementwise) reads of its row-shaped inputs
// only the rows of its output that are read, a slice along the rows only the
// rows up to its end; every other read, and a program output, reads all. So
// where a model keeps only its first rows (a head on the first tokens of a
// transformer), the row-wise steps before it compute only those rows: the
// same values, each row being computed on its own.
namespace rows {

// The largest integer, so that taking the maximum over several readers yields "all rows" as soon
// as one of them needs that.
constexpr int64_t kAll = std::numeric_limits<int64_t>::max();

// Declared shapes are not checked yet: no product of them.
bool rowShaped(const Shape& shape) {
    // The rank is tested first because end() - 2 would lie before begin() for a shorter shape.
    return shape.size() >= 2 && std::all_of(shape.begin(), shape.end() - 2, [](int64_t d) { return d == 1; });
}

// A name belongs here only if its step computes an element from the same element of x and honours
// rowsToCompute. Leaving one out costs time; adding one that reads other rows would let it read
// rows that were not computed.
bool isUnary(std::string_view t) {
    for (std::string_view u : {"sqrt", "rsqrt", "exp", "log", "sin", "cos", "tanh", "sigmoid", "relu", "silu", "gelu", "clip"})
        if (t == u) return true;
    return false;
}

bool isBinary(std::string_view t) {
    for (std::string_view b : {"add", "sub", "mul", "real_div", "maximum", "minimum", "pow"})
        if (t == b) return true;
    return false;
}

// Finds, per value name, how many leading rows later operations read. It works on declared shapes
// and constants before anything is compiled, so it reports no errors: whatever it cannot establish
// counts as reading all rows, and the Compiler does the real validation.
struct Planner {
    const ProgramSpec& program;
    std::map<std::string, Shape, std::less<>> shapes;
    std::map<std::string, const ValueSpec*, std::less<>> constants;
    std::map<std::string, int64_t, std::less<>> read;

    const Shape* shapeOf(const std::string& name) const {
        const auto it = shapes.find(name);
        return it == shapes.end() ? nullptr : &it->second;
    }

    // Constant integers bound to `name` (inline or a constant's); false when
    // absent or not known here.
    bool ints(const OperationSpec& op, std::string_view name, std::vector<int64_t>& out) const {
        for (const auto& [key, bindings] : op.inputs) {
            if (key != name || bindings.size() != 1) continue;
            const BindingSpec& b = bindings.front();
            const ValueSpec* value = &b.value;
            if (b.isName) {
                const auto it = constants.find(b.name);
                if (it == constants.end()) return false;
                value = it->second;
            }
            using Kind = ValueSpec::Kind;
            // Integers that are stored as raw bytes or in a blob file are not decoded here. The
            // callers then fall back to reading all rows, which costs work but not correctness.
            if (value->kind != Kind::Ints && value->kind != Kind::LongInts && value->kind != Kind::Bools) return false;
            out = value->ints;
            return true;
        }
        return false;
    }

    bool given(const OperationSpec& op, std::string_view name) const {
        for (const auto& [key, bindings] : op.inputs)
            if (key == name) return true;
        return false;
    }

    // The rows a plain slice along the rows reads: up to its end.
    int64_t sliceRows(const OperationSpec& op, const Shape& x) const {
        std::vector<int64_t> begin, end, values;
        // Each doubt in this method answers kAll. For x of [1, 100, 64] with begin [0, 5, 0] and
        // end [1, 10, 64] the answer is 10, not 5: rows are kept as a prefix, so the skipped ones
        // before `begin` count too.
        if (!rowShaped(x) || !ints(op, "begin", begin) || !ints(op, "end", end)) return kAll;
        const std::size_t rank = x.size();
        if (begin.size() != rank || end.size() != rank) return kAll;
        // A stride or mask that is present must be a known constant equal to its default, because
        // otherwise `end` might not be the end of what is read.
        if (given(op, "stride") && (!ints(op, "stride", values) || values != std::vector<int64_t>(rank, 1))) return kAll;
        for (const char* mask : {"begin_mask", "end_mask", "squeeze_mask"})
            if (given(op, mask) && (!ints(op, mask, values) || values != std::vector<int64_t>(rank, 0))) return kAll;
        const int64_t b = begin[rank - 2], e = end[rank - 2];
        // Negative or clamped bounds are left to sliceOp; here they simply mean all rows.
        return b >= 0 && b < e && e <= x[rank - 2] ? e : kAll;
    }

    bool lastAxisOnly(const OperationSpec& op, std::size_t rank) const {
        std::vector<int64_t> axes;
        // Without `axes` the normalization covers the whole shape, so one row would depend on the
        // others and the answer is false.
        if (!ints(op, "axes", axes) || axes.size() != 1) return false;
        return axes[0] == -1 || axes[0] == static_cast<int64_t>(rank) - 1;
    }

    // One pass forwards collects declared shapes and constants, then one pass backwards spreads
    // the row counts from readers to the values they read. Names are defined before they are used,
    // so going backwards an operation is reached after its readers have recorded what they need of
    // its output.
    void plan() {
        for (const auto& input : program.inputs)
            if (input.type.isTensor && input.type.shapeKnown) shapes.emplace(input.name, input.type.dims);
        for (const auto& op : program.operations) {
            for (const auto& out : op.outputs)
                if (out.type.isTensor && out.type.shapeKnown) shapes.emplace(out.name, out.type.dims);
            if (op.type == "const" && op.outputs.size() == 1)
                for (const auto& [key, value] : op.attributes)
                    if (key == "val") constants.emplace(op.outputs[0].name, &value);
        }
        // Outputs are copied out whole, so their rows are pinned to all before the backward pass
        // starts.
        for (const auto& name : program.outputs) read[name] = kAll;
        for (auto op = program.operations.rbegin(); op != program.operations.rend(); ++op) {
            const std::string& t = op->type;
            const Shape* out = op->outputs.size() == 1 ? shapeOf(op->outputs[0].name) : nullptr;
            int64_t outRows = kAll;
            if (out) {
                const auto it = read.find(op->outputs[0].name);
                if (it != read.end()) outRows = it->second;
            }
            // An output without a reader has no entry and stays at kAll, so it is treated as fully
            // computed. The handlers of the operations named here are the ones that cut their work
            // with rowsToCompute.
            const bool rowWise = out && rowShaped(*out) && outRows != kAll &&
                                 (t == "linear" || isUnary(t) || isBinary(t) ||
                                  (t == "layer_norm" && lastAxisOnly(*op, out->size())));
            for (const auto& [key, bindings] : op->inputs)
                for (const auto& b : bindings) {
                    // Inline constants have no name and nothing computes them, so there is nothing
                    // to record.
                    if (!b.isName) continue;
                    const Shape* in = shapeOf(b.name);
                    int64_t rows = kAll;
                    // Weights, biases, gamma and the like fall outside this test and are read
                    // whole. So does an operand that is broadcast, since its shape differs from
                    // the output's.
                    if (rowWise && in && (key == "x" || (isBinary(t) && key == "y"))) {
                        // linear's x has its own width; the others read x as their output is shaped.
                        const bool fits = t == "linear" ? in->size() == out->size() && (*in)[in->size() - 2] == (*out)[out->size() - 2]
                                                        : *in == *out;
                        if (fits) rows = outRows;
                    } else if (t == "slice_by_index" && key == "x" && in) {
                        rows = sliceRows(*op, *in);
                    }
                    // A value with several readers needs the largest of their counts. If a slice
                    // reads 10 rows of it and a matmul reads it whole, kAll wins.
                    auto& r = read.try_emplace(b.name, 0).first->second;
                    r = std::max(r, rows);
                }
        }
    }
};

}  // namespace rows

// The state of one compilation. Handlers return false or -1 after setting `error`, and success
// leaves ids, shapes and steps in `program`. The vectors storage, born and lastRead run parallel
// to program.values, so a value must be added through add() to keep the three in line with it.
struct Compiler {
    const ModelAsset::BlobMapping& blobs;
    std::string& error;
    Program& program;
    std::map<std::string, int, std::less<>> scope;
    std::string opType;
    // Per value name: the rows that later operations read (absent: all).
    std::map<std::string, int64_t, std::less<>> rowsRead;

    // The rows of `name` to compute: its first rows that are read, for a
    // row-shaped value; else every row (the product of all but the last
    // dimension).
    int64_t rowsToCompute(const std::string& name, const Shape& shape) const {
        // For [1, 100, 512] the rows number 100, and 10 when later operations read just the first
        // 10. For [4, 100, 512] the answer is 400 whatever is read, because the first rows of one
        // block would not be a prefix of what its readers need.
        const int64_t all = shape.empty() ? 1 : product(shape) / shape.back();
        if (!rows::rowShaped(shape)) return all;
        const auto it = rowsRead.find(name);
        return it != rowsRead.end() && it->second >= 1 && it->second < all ? it->second : all;
    }
    // Per value: how often an operation reads it, and how many of those reads
    // only take it into the operation's own form at load (a packed weight
    // matrix, a copy of a bias or a scale). A constant read only that way is
    // never needed again, so its floats are released once compiled.
    std::vector<int> reads;
    std::vector<int> packedReads;
    // Per value: the value whose buffer it is (itself, or the one a reshape
    // views), and the steps that write and last read that buffer.
    std::vector<int> storage;
    std::vector<int64_t> born;
    std::vector<int64_t> lastRead;
    std::vector<int> opReads;  // read by the operation being compiled

    bool fail(std::string why) {
        error = std::move(why);
        return false;
    }
    bool failOp(const std::string& why) { return fail("operation '" + opType + "': " + why); }

    // Establishes what the rest of the code leans on: rank at most 8, dimensions of at least 1,
    // and at most 2^26 elements, so later products and divisions need no checks of their own.
    bool checkShape(const Shape& shape, const std::string& name) {
        if (shape.size() > kMaxRank) return fail("value '" + name + "' has rank over 8");
        int64_t count = 1;
        for (int64_t dim : shape) {
            if (dim < 1) return fail("value '" + name + "' has a dimension below 1");
            // The dimension is tested by itself first. Both factors are then at most 2^26, and
            // their product at most 2^52 fits in 64 bits.
            if (dim > kMaxTensorElements || count * dim > kMaxTensorElements)
                return fail("value '" + name + "' has over 2^26 elements");
            count *= dim;
        }
        return true;
    }

    // Appends a value and returns its index, which steps capture as the value's id. Computed
    // values count towards runtimeElements with their full shape, even if fewer rows get computed
    // or the value turns out to be a view.
    int add(ValueInfo info) {
        info.count = product(info.shape);
        if (!info.isConst) {
            program.runtimeElements += info.count;
        }
        program.values.push_back(std::move(info));
        const int id = static_cast<int>(program.values.size() - 1);
        // Written by the next step: an operation declares each output just
        // before the step that fills it.
        const auto step = static_cast<int64_t>(program.steps.size());
        // A value starts as the owner of its own buffer; reshapeLikeOp redirects it afterwards.
        // With lastRead equal to born, a value without readers still holds its place during the
        // step that writes it.
        storage.push_back(id);
        born.push_back(step);
        lastRead.push_back(step);
        return id;
    }

    // After an operation: what it read is read until its last step.
    void noteReads() {
        // The operation's last step is used because split appends several steps that read the same
        // x. Going through `storage` makes a read of a reshaped view extend the life of the buffer
        // behind it.
        const auto last = static_cast<int64_t>(program.steps.size()) - 1;
        for (int id : opReads) lastRead[storage[id]] = std::max(lastRead[storage[id]], last);
        opReads.clear();
    }

    void planScratch(const std::vector<int>& outputIds);

    // ---- constants -------------------------------------------------------

    bool constFromSpec(const ValueSpec& spec, ValueInfo& out) {
        using Kind = ValueSpec::Kind;
        // Decodes a constant into one of the element types that steps work with: the float types
        // become 32-bit floats, the listed integer types 32-bit integers. The number of stored
        // values must equal the number of elements, so steps can index a constant by its shape.
        if (!spec.type.isTensor) return fail("constant is not a tensor");
        if (!spec.type.shapeKnown) return fail("constant has an unknown dimension");
        out.shape = spec.type.dims;
        out.isConst = true;
        if (!checkShape(out.shape, out.name.empty() ? "constant" : out.name)) return false;
        const int64_t count = product(out.shape);
        const auto n = static_cast<std::size_t>(count);
        switch (spec.type.dataType) {
        case ValueDataType::Float16:
        case ValueDataType::Float32:
        case ValueDataType::Float64:
            out.dtype = DType::F32;
            break;
        case ValueDataType::Int8:
        case ValueDataType::Int16:
        case ValueDataType::Int32:
        case ValueDataType::Int64:
        case ValueDataType::UInt8:
            out.dtype = DType::I32;
            break;
        case ValueDataType::Bool:
            out.dtype = DType::Bool;
            break;
        case ValueDataType::String:
            out.dtype = DType::Str;
            break;
        default:
            return fail("constant of an unsupported data type");
        }
        const auto mismatch = [&] { return fail("constant holds " "a number of values that does not fit its shape"); };
        switch (spec.kind) {
        case Kind::Floats:
            if (out.dtype != DType::F32 || spec.floats.size() != n) return mismatch();
            out.f = spec.floats;
            return true;
        case Kind::Doubles:
            if (out.dtype != DType::F32 || spec.doubles.size() != n) return mismatch();
            out.f.assign(spec.doubles.begin(), spec.doubles.end());
            return true;
        case Kind::Ints:
        case Kind::LongInts:
        case Kind::Bools:
            if (spec.ints.size() != n) return mismatch();
            // Integer literals may fill a float tensor, where they are converted one by one.
            if (out.dtype == DType::F32) {
                out.f.assign(spec.ints.begin(), spec.ints.end());
                return true;
            }
            if (out.dtype != DType::I32 && out.dtype != DType::Bool) return mismatch();
            out.i.resize(n);
            for (std::size_t k = 0; k < n; ++k) {
                const int64_t v = spec.ints[k];
                // The declared type may be 64-bit, but values are held in 32 bits. A constant such
                // as 3000000000 is refused instead of wrapping to a negative number.
                if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
                    return fail("integer constant out of the 32-bit range");
                out.i[k] = out.dtype == DType::Bool ? (v != 0) : static_cast<int32_t>(v);
            }
            return true;
        case Kind::Strings:
            if (out.dtype != DType::Str || spec.strings.size() != n) return mismatch();
            out.s = spec.strings;
            return true;
        case Kind::Bytes:
            return bytesConst(spec.type.dataType, spec.bytes, n, out);
        case Kind::Blob:
            return blobConst(spec, n, out);
        default:
            return fail("constant without a value");
        }
    }

    // Decodes raw bytes by the type they are stored in. For a blob that is the type in its record,
    // which may differ from the declared one: half floats can fill a tensor declared as 32-bit. A
    // wrong length leaves the switch and reaches the failure at the end.
    bool bytesConst(ValueDataType type, std::string_view bytes, std::size_t n, ValueInfo& out) {
        const auto* raw = reinterpret_cast<const uint8_t*>(bytes.data());
        switch (type) {
        case ValueDataType::Float16:
            if (bytes.size() != n * 2) break;
            out.f.resize(n);
            for (std::size_t k = 0; k < n; ++k) {
                uint16_t h = 0;
                // Copied out because the bytes may start at an address that is not aligned for 16
                // bits.
                std::memcpy(&h, raw + 2 * k, 2);
                out.f[k] = halfToFloat(h);
            }
            return true;
        case ValueDataType::Float32:
            if (bytes.size() != n * 4) break;
            out.f.resize(n);
            std::memcpy(out.f.data(), raw, n * 4);
            return true;
        case ValueDataType::Int8:
            if (bytes.size() != n) break;
            out.i.resize(n);
            for (std::size_t k = 0; k < n; ++k) out.i[k] = static_cast<int8_t>(raw[k]);
            return true;
        case ValueDataType::UInt8:
            if (bytes.size() != n) break;
            out.i.resize(n);
            for (std::size_t k = 0; k < n; ++k) out.i[k] = raw[k];
            return true;
        default:
            break;
        }
        return fail("constant bytes do not fit its type and shape");
    }

    bool blobConst(const ValueSpec& spec, std::size_t n, ValueInfo& out) {
        static constexpr std::string_view kPrefix = "@model_path/";
        std::string_view file = spec.blobFile;
        // The prefix is optional: the mapping's keys are the paths after it.
        if (file.substr(0, kPrefix.size()) == kPrefix) file.remove_prefix(kPrefix.size());
        const auto it = blobs.find(std::string(file));
        if (it == blobs.end() || !it->second) return fail("blob file '" + spec.blobFile + "' is not in the model");
        const std::string& data = *it->second;
        // The public blob-storage layout: a 64-byte header, then per blob a
        // 64-byte record (sentinel, type, size, data offset) at the given offset.
        if (data.size() < 64) return fail("blob file '" + spec.blobFile + "' has no storage header");
        uint32_t version = 0;
        std::memcpy(&version, data.data() + 4, 4);
        if (version != 2) return fail("blob file '" + spec.blobFile + "' is not blob storage version 2");
        const uint64_t at = spec.blobOffset;
        // `at` is compared with the size before subtracting, since the unsigned difference would
        // wrap for an offset past the end.
        if (at > data.size() || data.size() - at < 64) return fail("blob range outside its file");
        uint32_t sentinel = 0;
        uint32_t blobType = 0;
        uint64_t size = 0;
        uint64_t offset = 0;
        std::memcpy(&sentinel, data.data() + at, 4);
        std::memcpy(&blobType, data.data() + at + 4, 4);
        std::memcpy(&size, data.data() + at + 8, 8);
        std::memcpy(&offset, data.data() + at + 16, 8);
        // The sentinel catches an offset that points into the file but not at the start of a
        // record.
        if (sentinel != 0xDEADBEEFu) return fail("blob record without its sentinel");
        // The data offset counts from the start of the file, not from the record. The remaining
        // length is compared by subtraction because offset + size could wrap.
        if (offset > data.size() || size > data.size() - offset) return fail("blob range outside its file");
        const std::string_view bytes(data.data() + offset, static_cast<std::size_t>(size));
        ValueDataType stored;
        switch (blobType) {
        case 1: stored = ValueDataType::Float16; break;
        case 2: stored = ValueDataType::Float32; break;
        case 3: stored = ValueDataType::UInt8; break;
        case 4: stored = ValueDataType::Int8; break;
        default: return fail("blob of an unsupported data type");
        }
        const bool floatValue = out.dtype == DType::F32;
        const bool floatBlob = stored == ValueDataType::Float16 || stored == ValueDataType::Float32;
        // Float blobs go to float values and 8-bit integer blobs to integer values. Without this
        // match bytesConst would fill the vector of the other type and leave the one that steps
        // read empty. Bool and text values cannot come from a blob.
        if (floatValue != floatBlob || (out.dtype != DType::F32 && out.dtype != DType::I32))
            return fail("blob type does not match its value");
        return bytesConst(stored, bytes, n, out);
    }

    // ---- names and arguments ---------------------------------------------

    int lookup(const std::string& name) {
        // Names enter the scope as their operations are compiled, so a use before the definition
        // fails here like an unknown name.
        const auto it = scope.find(name);
        if (it == scope.end()) {
            fail("undefined name '" + name + "'");
            return -1;
        }
        return it->second;
    }

    // Resolves an argument to a value id and records the read. An inline constant becomes a new
    // nameless value at each use. Arguments must be bound through here: the read counts decide
    // which constants are released, and opReads decides how long buffers live.
    int binding(const BindingSpec& b) {
        int id = -1;
        if (b.isName) {
            id = lookup(b.name);
        } else {
            ValueInfo info;
            if (!constFromSpec(b.value, info)) return -1;
            id = add(std::move(info));
        }
        if (id >= 0) {
            // Grown on demand, so `reads` may be shorter than the list of values when later
            // constants have no reader.
            if (reads.size() <= static_cast<std::size_t>(id)) reads.resize(id + 1, 0);
            ++reads[id];
            opReads.push_back(id);
        }
        return id;
    }

    // To be called once for a binding whose floats the operation has copied or packed. If the step
    // also read frame.f for that constant, it would find the floats released.
    void readOnlyToPack(int id) {
        if (packedReads.size() <= static_cast<std::size_t>(id)) packedReads.resize(id + 1, 0);
        ++packedReads[id];
    }

    // Frees the floats of constants that live on only in packed form.
    void releasePackedConstants(const std::vector<int>& outputIds) {
        for (std::size_t id = 0; id < packedReads.size(); ++id) {
            auto& v = program.values[id];
            // A constant that one linear packs and an add also reads has two reads but one packed
            // read, so it is kept. The lookup in `reads` stays in range because binding() grew
            // that vector for each id counted here.
            if (!v.isConst || v.dtype != DType::F32 || packedReads[id] == 0 || reads[id] != packedReads[id]) continue;
            // An output of the model is copied out after a run, so its floats must stay even if
            // the operations just packed them.
            if (std::find(outputIds.begin(), outputIds.end(), static_cast<int>(id)) != outputIds.end()) continue;
            // Swapping with an empty vector gives the memory back, which clear() would not do.
            std::vector<float>().swap(v.f);
        }
    }

    const std::vector<BindingSpec>* arg(const OperationSpec& op, std::string_view name) {
        for (const auto& [key, bindings] : op.inputs)
            if (key == name) return &bindings;
        return nullptr;
    }

    // The one value bound to input `name`; -1 (error set) when absent and required.
    int input(const OperationSpec& op, std::string_view name, bool required = true) {
        const auto* bindings = arg(op, name);
        if (!bindings || bindings->empty()) {
            // An absent optional input returns -1 with an empty error. Callers use exactly that to
            // tell it from an input that was given but could not be bound, which also returns -1.
            if (required) failOp("missing input '" + std::string(name) + "'");
            else error.clear();
            return -1;
        }
        if (bindings->size() != 1) {
            failOp("input '" + std::string(name) + "' takes one value");
            return -1;
        }
        return binding(bindings->front());
    }

    bool constInts(int id, std::vector<int64_t>& out, const char* what) {
        const auto& v = program.values[id];
        // Shapes, axes and the like must be known at load because every shape is fixed then; a
        // computed tensor cannot supply them.
        if (!v.isConst || (v.dtype != DType::I32 && v.dtype != DType::Bool))
            return failOp(std::string(what) + " must be constant integers");
        out.assign(v.i.begin(), v.i.end());
        return true;
    }

    // Optional constant integers; `present` tells whether the input was given.
    bool optionalInts(const OperationSpec& op, std::string_view name, std::vector<int64_t>& out, bool& present) {
        // When the input is absent, `out` keeps what the caller put there, so callers fill in the
        // default beforehand. The number of values is not checked here and remains the caller's
        // task.
        present = false;
        if (!arg(op, name)) return true;
        const int id = input(op, name);
        if (id < 0) return false;
        present = true;
        return constInts(id, out, std::string(name).c_str());
    }

    bool optionalInt(const OperationSpec& op, std::string_view name, int64_t& out) {
        std::vector<int64_t> values;
        bool present = false;
        if (!optionalInts(op, name, values, present)) return false;
        if (!present) return true;
        if (values.size() != 1) return failOp(std::string(name) + " must be one integer");
        out = values[0];
        return true;
    }

    bool optionalBool(const OperationSpec& op, std::string_view name, bool& out) {
        // The caller's default travels through optionalInt as 0 or 1 and comes back unchanged when
        // the input is absent.
        int64_t value = out ? 1 : 0;
        if (!optionalInt(op, name, value)) return false;
        out = value != 0;
        return true;
    }

    bool optionalFloat(const OperationSpec& op, std::string_view name, float& out) {
        if (!arg(op, name)) return true;
        const int id = input(op, name);
        if (id < 0) return false;
        const auto& v = program.values[id];
        if (!v.isConst || v.count != 1) return failOp(std::string(name) + " must be one constant number");
        // An integer constant is accepted where a float is expected, so an alpha written as 6
        // works like 6.0.
        if (v.dtype == DType::F32) out = v.f[0];
        else if (v.dtype == DType::I32) out = static_cast<float>(v.i[0]);
        else return failOp(std::string(name) + " must be one constant number");
        return true;
    }

    bool optionalString(const OperationSpec& op, std::string_view name, std::string& out) {
        if (!arg(op, name)) return true;
        const int id = input(op, name);
        if (id < 0) return false;
        const auto& v = program.values[id];
        if (!v.isConst || v.dtype != DType::Str || v.s.size() != 1) return failOp(std::string(name) + " must be a constant text");
        out = v.s[0];
        return true;
    }

    bool tensor(int id, DType dtype, const char* what) {
        const auto& v = program.values[id];
        if (v.dtype != dtype) return failOp(std::string(what) + " has the wrong element type");
        return true;
    }

    bool numeric(int id, const char* what) {
        const auto dtype = program.values[id].dtype;
        if (dtype != DType::F32 && dtype != DType::I32) return failOp(std::string(what) + " must be a numeric tensor");
        return true;
    }

    bool axis(int64_t& axis, std::size_t rank, bool allowEnd = false) {
        const auto r = static_cast<int64_t>(rank) + (allowEnd ? 1 : 0);
        // Accepts [-rank, rank) and rewrites a negative axis in place: for rank 4, -1 becomes 3
        // and -5 is refused. Callers may index with the axis afterwards.
        if (axis < -r || axis >= r) return failOp("axis out of range");
        if (axis < 0) axis += r;
        return true;
    }

    // Declares output `index` of the operation; checks its declared type.
    int output(const OperationSpec& op, std::size_t index, DType dtype, const Shape& shape) {
        if (index >= op.outputs.size()) {
            failOp("declares too few outputs");
            return -1;
        }
        const NamedType& declared = op.outputs[index];
        if (declared.name.empty()) {
            failOp("output without a name");
            return -1;
        }
        if (scope.count(declared.name)) {
            fail("duplicate name '" + declared.name + "'");
            return -1;
        }
        if (!checkShape(shape, declared.name)) return -1;
        // The shape worked out from the operands is what counts. A declared shape is optional, but
        // when it is given it must agree; the row planner relied on declared shapes, so a silent
        // difference would make its counts wrong.
        if (declared.type.isTensor && declared.type.shapeKnown && declared.type.dims != shape) {
            failOp("output '" + declared.name + "' is declared " + shapeText(declared.type.dims) + " but is " +
                   shapeText(shape));
            return -1;
        }
        ValueInfo info;
        info.name = declared.name;
        info.dtype = dtype;
        info.shape = shape;
        // The step that fills the value must be pushed right after this, with no other step in
        // between, as the value's birth is taken from the current number of steps.
        const int id = add(std::move(info));
        scope.emplace(declared.name, id);
        return id;
    }

    bool compileOperation(const OperationSpec& op);
    bool constOp(const OperationSpec& op);
    bool unaryOp(const OperationSpec& op);
    bool binaryOp(const OperationSpec& op);
    bool linearOp(const OperationSpec& op);
    bool matmulOp(const OperationSpec& op);
    bool convOp(const OperationSpec& op);
    bool softmaxOp(const OperationSpec& op);
    bool layerNormOp(const OperationSpec& op);
    bool reduceOp(const OperationSpec& op);
    bool argOp(const OperationSpec& op);
    bool castOp(const OperationSpec& op);
    bool reshapeLikeOp(const OperationSpec& op);
    bool transposeOp(const OperationSpec& op);
    bool concatOp(const OperationSpec& op);
    bool splitOp(const OperationSpec& op);
    bool sliceOp(const OperationSpec& op);
    bool padOp(const OperationSpec& op);
    bool gatherOp(const OperationSpec& op);
    // A strided view of x (offset and per-output-dimension strides) copied out.
    bool viewCopy(const OperationSpec& op, int x, const Shape& outShape, int64_t offset, const Shape& strides);
};

// ---- operations ------------------------------------------------------------

bool Compiler::constOp(const OperationSpec& op) {
    // The value sits in the attribute "val", not among the inputs. A constant appends no step: its
    // data goes into program.values at load.
    const ValueSpec* val = nullptr;
    for (const auto& [key, value] : op.attributes)
        if (key == "val") val = &value;
    if (!val) return failOp("has no value");
    if (op.outputs.size() != 1 || op.outputs[0].name.empty()) return failOp("must declare one named output");
    const std::string& name = op.outputs[0].name;
    if (scope.count(name)) return fail("duplicate name '" + name + "'");
    ValueInfo info;
    info.name = name;
    if (!constFromSpec(*val, info)) return false;
    scope.emplace(name, add(std::move(info)));
    return true;
}

// erf as a ratio of two polynomials in x on [-4, 4] (erf is +-1 in floats
// beyond), within 5e-7 of the library's: no branch and no library call, so
// a loop of it runs in vectors.
inline float polynomialErf(float a) {
    // With the arguments in this order a NaN passes both comparisons unchanged and comes out as
    // NaN instead of as a limit.
    const float x = std::min(std::max(a, -4.0f), 4.0f);
    const float x2 = x * x;
    float p = -2.72614225801306e-10f;
    p = p * x2 + 2.77068142495902e-08f;
    p = p * x2 + -2.10102402082508e-06f;
    p = p * x2 + -5.69250639462346e-05f;
    p = p * x2 + -7.34990630326855e-04f;
    p = p * x2 + -2.95459980854025e-03f;
    p = p * x2 + -1.60960333262415e-02f;
    float q = -1.45660718464996e-05f;
    q = q * x2 + -2.13374055278905e-04f;
    q = q * x2 + -1.68282697438203e-03f;
    q = q * x2 + -7.37332916720468e-03f;
    q = q * x2 + -1.42647390514189e-02f;
    return x * p / q;
}

// Mode 1 is the tanh approximation and mode 2 the sigmoid one, as numbered by unaryOp. Mode 0 has
// its own step in unaryOp, so this per-element function serves the other two there.
float gelu(float x, int mode) {
    switch (mode) {
    case 1: return 0.5f * x * (1.0f + std::tanh(0.7978845608f * (x + 0.044715f * x * x * x)));
    case 2: return x / (1.0f + std::exp(-1.702f * x));
    default: return 0.5f * x * (1.0f + polynomialErf(x * 0.70710678118f));
    }
}

// The exact GELU of the feed-forward layers, the widest elementwise step: one
// copy per instruction set, AVX2 without FMA so that both give the same bits.
[[gnu::always_inline]] inline void exactGelu(const float* in, float* out, int64_t n) {
    for (int64_t k = 0; k < n; ++k) out[k] = 0.5f * in[k] * (1.0f + polynomialErf(in[k] * 0.70710678118f));
}
// May be called only after the processor has been asked for AVX2. The shared body is forced inline
// so that it is compiled again under this target; a plain call would run the baseline code.
[[gnu::target("avx2")]] void exactGeluWide(const float* in, float* out, int64_t n) { exactGelu(in, out, n); }
void exactGeluPlain(const float* in, float* out, int64_t n) { exactGelu(in, out, n); }

// Compiles the elementwise functions of one float operand. Parameters are read at load and
// captured as plain numbers, so a run makes one indirect call per element, except for the exact
// GELU, which has a loop of its own.
bool Compiler::unaryOp(const OperationSpec& op) {
    const int x = input(op, "x");
    if (x < 0 || !tensor(x, DType::F32, "x")) return false;
    // The default depends on the operation. Just rsqrt and log add epsilon to the operand; for
    // sqrt, exp and the others the value is passed along and ignored.
    float epsilon = op.type == "rsqrt" ? 1e-12f : 1e-45f;
    float alpha = 0.0f;
    float beta = 0.0f;
    int mode = 0;
    if (op.type == "rsqrt" || op.type == "log") {
        if (!optionalFloat(op, "epsilon", epsilon)) return false;
    } else if (op.type == "clip") {
        // Both bounds are required: the defaults of 0 would otherwise clamp everything to [0, 0].
        if (!arg(op, "alpha") || !arg(op, "beta")) return failOp("needs alpha and beta");
        if (!optionalFloat(op, "alpha", alpha) || !optionalFloat(op, "beta", beta)) return false;
    } else if (op.type == "gelu") {
        std::string text = "EXACT";
        if (!optionalString(op, "mode", text)) return false;
        if (text == "EXACT") mode = 0;
        else if (text == "TANH_APPROXIMATION") mode = 1;
        else if (text == "SIGMOID_APPROXIMATION") mode = 2;
        else return failOp("unknown mode '" + text + "'");
    }
    const Shape shape = program.values[x].shape;
    const int out = output(op, 0, DType::F32, shape);
    if (out < 0) return false;
    // Whole rows, and only those that are read: [1, 100, 512] with 10 rows read gives n = 5120. A
    // scalar counts as one row of one element.
    const int64_t n = rowsToCompute(program.values[out].name, shape) * (shape.empty() ? 1 : shape.back());
    const std::string& t = op.type;
    using Fn = float (*)(float, float, float, int);
    // The lambdas capture nothing, so they convert to one plain function type. Each takes all four
    // arguments and ignores those it does not need.
    Fn fn = nullptr;
    if (t == "sqrt") fn = [](float v, float, float, int) { return std::sqrt(v); };
    else if (t == "rsqrt") fn = [](float v, float e, float, int) { return 1.0f / std::sqrt(v + e); };
    else if (t == "exp") fn = [](float v, float, float, int) { return std::exp(v); };
    else if (t == "log") fn = [](float v, float e, float, int) { return std::log(v + e); };
    else if (t == "sin") fn = [](float v, float, float, int) { return std::sin(v); };
    else if (t == "cos") fn = [](float v, float, float, int) { return std::cos(v); };
    else if (t == "tanh") fn = [](float v, float, float, int) { return std::tanh(v); };
    else if (t == "sigmoid") fn = [](float v, float, float, int) { return 1.0f / (1.0f + std::exp(-v)); };
    else if (t == "relu") fn = [](float v, float, float, int) { return v > 0.0f ? v : 0.0f; };
    else if (t == "silu") fn = [](float v, float, float, int) { return v / (1.0f + std::exp(-v)); };
    else if (t == "gelu") fn = [](float v, float, float, int m) { return gelu(v, m); };
    else if (t == "clip") fn = [](float v, float a, float b, int) { return std::min(std::max(v, a), b); };
    // The second argument is shared: it carries the lower bound for clip and epsilon for the rest.
    const float p1 = t == "clip" ? alpha : epsilon;
    if (t == "gelu" && mode == 0) {
        // Asked once and kept for the life of the process; the step captures nothing for it, since
        // a static is reachable from the lambda.
        static const bool wide = __builtin_cpu_supports("avx2");
        program.steps.push_back([=](Frame& frame) {
            const float* in = frame.f[x];
            float* o = frame.sizedF(out, n);
            if (wide) {
                exactGeluWide(in, o, n);
            } else {
                exactGeluPlain(in, o, n);
            }
            return true;
        });
        return true;
    }
    program.steps.push_back([=](Frame& frame) {
        const float* in = frame.f[x];
        float* o = frame.sizedF(out, n);
        for (int64_t k = 0; k < n; ++k) o[k] = fn(in[k], p1, beta, mode);
        return true;
    });
    return true;
}

// Broadcast of two operands onto one output, dimensions collapsed where both
// operands run contiguously.
struct Broadcast {
    Shape dims;
    Shape sa;
    Shape sb;
};

// Computes the broadcast shape and a shorter loop plan for it. Shapes are aligned at their last
// dimension, and a missing or unit dimension gets stride 0, which repeats the operand along it.
// For a of [2, 3, 4] and b of [4] the strides are [12, 4, 1] and [0, 0, 1], and the plan collapses
// to dims [6, 4] with strides [4, 1] and [0, 1].
bool broadcastShapes(const Shape& a, const Shape& b, Shape& out, Broadcast& plan) {
    const std::size_t rank = std::max(a.size(), b.size());
    out.assign(rank, 1);
    Shape sa(rank, 0);
    Shape sb(rank, 0);
    const Shape ca = contiguousStrides(a);
    const Shape cb = contiguousStrides(b);
    for (std::size_t d = 0; d < rank; ++d) {
        const std::size_t ia = d + a.size() - rank;  // wraps when absent
        const std::size_t ib = d + b.size() - rank;
        const int64_t da = d + a.size() >= rank ? a[ia] : 1;
        const int64_t db = d + b.size() >= rank ? b[ib] : 1;
        // Sizes must be equal or one of them 1, so the maximum below is the broadcast size.
        if (da != db && da != 1 && db != 1) return false;
        out[d] = std::max(da, db);
        sa[d] = (d + a.size() >= rank && da != 1) ? ca[ia] : 0;
        sb[d] = (d + b.size() >= rank && db != 1) ? cb[ib] : 0;
    }
    plan = {};
    for (std::size_t d = 0; d < rank; ++d) {
        // Unit dimensions move neither operand and would only stand in the way of merging their
        // neighbours.
        if (out[d] == 1) continue;
        // The outer dimension can absorb this one if a step along it equals a full pass over this
        // one in both operands. A repeated operand satisfies this with 0 == 0 * size.
        if (!plan.dims.empty() && plan.sa.back() == sa[d] * out[d] && plan.sb.back() == sb[d] * out[d]) {
            plan.dims.back() *= out[d];
            plan.sa.back() = sa[d];
            plan.sb.back() = sb[d];
            continue;
        }
        plan.dims.push_back(out[d]);
        plan.sa.push_back(sa[d]);
        plan.sb.push_back(sb[d]);
    }
    // Scalars and all-ones shapes leave no dimension, but runBroadcast needs an innermost one, so
    // they become a loop of one element.
    if (plan.dims.empty()) {
        plan.dims = {1};
        plan.sa = {0};
        plan.sb = {0};
    }
    return true;
}

// Applies fn over the plan and writes the output densely in row-major order, which is why it has
// no strides for the output. The plan must have at least one dimension, as broadcastShapes
// ensures.
template <class T, class F>
void runBroadcast(const Broadcast& plan, const T* a, const T* b, T* out, F fn) {
    const std::size_t rank = plan.dims.size();
    const int64_t inner = plan.dims[rank - 1];
    const int64_t ia = plan.sa[rank - 1];
    const int64_t ib = plan.sb[rank - 1];
    int64_t index[kMaxRank] = {};
    for (;;) {
        int64_t oa = 0;
        int64_t ob = 0;
        for (std::size_t d = 0; d + 1 < rank; ++d) {
            oa += index[d] * plan.sa[d];
            ob += index[d] * plan.sb[d];
        }
        const T* pa = a + oa;
        const T* pb = b + ob;
        // The common stride pairs get loops of their own, where the compiler can see constant
        // strides and vectorize. The last branch handles the rest, such as both operands
        // repeating.
        if (ia == 1 && ib == 1)
            for (int64_t j = 0; j < inner; ++j) out[j] = fn(pa[j], pb[j]);
        else if (ia == 1 && ib == 0)
            for (int64_t j = 0; j < inner; ++j) out[j] = fn(pa[j], pb[0]);
        else if (ia == 0 && ib == 1)
            for (int64_t j = 0; j < inner; ++j) out[j] = fn(pa[0], pb[j]);
        else
            for (int64_t j = 0; j < inner; ++j) out[j] = fn(pa[j * ia], pb[j * ib]);
        out += inner;
        // Advances the outer index as copyBlock does, returning once the outermost dimension has
        // wrapped.
        std::size_t d = rank - 1;
        for (;;) {
            if (d == 0) return;
            --d;
            if (++index[d] < plan.dims[d]) break;
            index[d] = 0;
        }
    }
}

// The integer kinds of binaryOp, with the same numbers: add, sub, mul, maximum, minimum. Division
// and power do not get here, since binaryOp refuses them for integers.
template <class T>
T applyBinary(int kind, T a, T b) {
    switch (kind) {
    case 0: return a + b;
    case 1: return a - b;
    case 2: return a * b;
    case 3: return a > b ? a : b;
    case 4: return a < b ? a : b;
    default: return a;
    }
}

// Compiles the elementwise operations of two operands of one element type. Shapes and strides are
// settled at load; the run walks the captured plan.
bool Compiler::binaryOp(const OperationSpec& op) {
    const int x = input(op, "x");
    // The second input is not bound once the first has failed, so the first error message is kept.
    const int y = x < 0 ? -1 : input(op, "y");
    if (x < 0 || y < 0 || !numeric(x, "x") || !numeric(y, "y")) return false;
    const auto& vx = program.values[x];
    const auto& vy = program.values[y];
    if (vx.dtype != vy.dtype) return failOp("operands of different element types");
    Shape shape;
    Broadcast plan;
    if (!broadcastShapes(vx.shape, vy.shape, shape, plan))
        return failOp("operands " + shapeText(vx.shape) + " and " + shapeText(vy.shape) + " do not broadcast");
    const std::string& t = op.type;
    // Numbers from 5 on need floats. The order matters: the tests below on `kind` and applyBinary
    // rely on it.
    int kind = t == "add" ? 0 : t == "sub" ? 1 : t == "mul" ? 2 : t == "maximum" ? 3 : t == "minimum" ? 4
             : t == "real_div" ? 5 : 6;
    const DType dtype = vx.dtype;
    if (dtype == DType::I32 && kind >= 5) return failOp("needs floating-point operands");
    const int out = output(op, 0, dtype, shape);
    if (out < 0) return false;
    int64_t n = product(shape);
    // Integer results are computed in full; the row saving is made just for floats.
    const int64_t rowsKept = dtype == DType::F32 ? rowsToCompute(program.values[out].name, shape) : 0;
    if (dtype == DType::F32 && rows::rowShaped(shape) && rowsKept < shape[shape.size() - 2]) {
        // The first rows only: each operand's row dimension, where it has the
        // output's, cut to them (a prefix of it, the dimensions before being 1).
        const std::size_t rank = shape.size();
        // With an output of [1, 100, 64] and 10 rows kept, an operand of [1, 100, 64] becomes [1,
        // 10, 64], while [64] and [1, 1, 64] stay as they are and keep repeating. Rows are being
        // dropped, so the output has at least 2 and a unit row dimension cannot match by accident.
        const auto cut = [&](Shape s) {
            if (s.size() >= 2 && s[s.size() - 2] == shape[rank - 2]) s[s.size() - 2] = rowsKept;
            return s;
        };
        Shape cutShape;
        if (!broadcastShapes(cut(vx.shape), cut(vy.shape), cutShape, plan)) return failOp("operands do not broadcast");
        n = product(cutShape);
    }
    if (dtype == DType::F32) {
        program.steps.push_back([=](Frame& frame) {
            float* o = frame.sizedF(out, n);
            const float* a = frame.f[x];
            const float* b = frame.f[y];
            // The switch stands outside the loops: each case instantiates runBroadcast with its
            // own function, which can then be inlined.
            switch (kind) {
            case 0: runBroadcast(plan, a, b, o, [](float p, float q) { return p + q; }); break;
            case 1: runBroadcast(plan, a, b, o, [](float p, float q) { return p - q; }); break;
            case 2: runBroadcast(plan, a, b, o, [](float p, float q) { return p * q; }); break;
            case 3: runBroadcast(plan, a, b, o, [](float p, float q) { return p > q ? p : q; }); break;
            case 4: runBroadcast(plan, a, b, o, [](float p, float q) { return p < q ? p : q; }); break;
            case 5: runBroadcast(plan, a, b, o, [](float p, float q) { return p / q; }); break;
            default: runBroadcast(plan, a, b, o, [](float p, float q) { return std::pow(p, q); }); break;
            }
            return true;
        });
    } else {
        program.steps.push_back([=](Frame& frame) {
            int32_t* o = frame.newI(out, n);
            // Wrapping arithmetic: computed unsigned, so overflow is defined.
            runBroadcast(plan, frame.i[x], frame.i[y], o, [kind](int32_t p, int32_t q) {
                // maximum and minimum compare, so they must see the signed values: as unsigned, -1
                // would be larger than 1.
                if (kind >= 3) return applyBinary(kind, p, q);
                const auto up = static_cast<uint32_t>(p);
                const auto uq = static_cast<uint32_t>(q);
                return static_cast<int32_t>(applyBinary<uint32_t>(kind, up, uq));
            });
            return true;
        });
    }
    return true;
}

// Computes x times the transposed weight plus bias over the last dimension, treating the other
// dimensions of x as rows. The weight must be constant because it is packed for gemm once, at
// load.
bool Compiler::linearOp(const OperationSpec& op) {
    const int x = input(op, "x");
    const int w = x < 0 ? -1 : input(op, "weight");
    if (x < 0 || w < 0 || !tensor(x, DType::F32, "x") || !tensor(w, DType::F32, "weight")) return false;
    const int b = input(op, "bias", false);
    // A -1 without an error means that there is no bias; with one, binding the bias failed.
    if (b < 0 && !error.empty()) return false;
    const auto& vx = program.values[x];
    const auto& vw = program.values[w];
    if (!vw.isConst || vw.shape.size() != 2) return failOp("weight must be a constant matrix");
    if (vx.shape.empty() || vx.shape.back() != vw.shape[1])
        return failOp("x " + shapeText(vx.shape) + " does not fit weight " + shapeText(vw.shape));
    const int64_t dout = vw.shape[0];
    const int64_t din = vw.shape[1];
    std::shared_ptr<std::vector<float>> bias;
    if (b >= 0) {
        const auto& vb = program.values[b];
        if (!vb.isConst || vb.dtype != DType::F32 || vb.count != dout) return failOp("bias does not fit the weight");
        // The step owns this copy, so the constant's own floats can be released after compilation.
        bias = std::make_shared<std::vector<float>>(vb.f);
        readOnlyToPack(b);
    }
    auto packed = std::make_shared<PackedMatrix>();
    // The weight is stored as [dout, din], but gemm wants din rows by dout columns. A row stride
    // of 1 and a column stride of din read it transposed without rearranging it first.
    packed->packWeights(vw.f.data(), din, dout, 1, din);
    readOnlyToPack(w);
    Shape shape = vx.shape;
    shape.back() = dout;
    const int out = output(op, 0, DType::F32, shape);
    if (out < 0) return false;
    // x may itself have been computed for these rows alone: the planner passed the same count on
    // to it, and row r of the result needs nothing but row r of x.
    const int64_t rows = rowsToCompute(program.values[out].name, shape);
    program.steps.push_back([=](Frame& frame) {
        float* o = frame.sizedF(out, rows * dout);
        gemm(frame.f[x], rows, din, *packed, bias ? bias->data() : nullptr, o, dout);
        return true;
    });
    return true;
}

// Multiplies batches of matrices, with broadcasting over the dimensions before the last two. Batch
// offsets are worked out at load and each run loops over them. A constant y is packed at load, a
// computed one in each run.
bool Compiler::matmulOp(const OperationSpec& op) {
    const int x = input(op, "x");
    const int y = x < 0 ? -1 : input(op, "y");
    if (x < 0 || y < 0 || !tensor(x, DType::F32, "x") || !tensor(y, DType::F32, "y")) return false;
    bool tx = false;
    bool ty = false;
    if (!optionalBool(op, "transpose_x", tx) || !optionalBool(op, "transpose_y", ty)) return false;
    const Shape sx = program.values[x].shape;
    const Shape sy = program.values[y].shape;
    if (sx.size() < 2 || sy.size() < 2) return failOp("operands need at least two dimensions");
    const std::size_t rx = sx.size();
    const std::size_t ry = sy.size();
    // The logical sizes after transposing: x is M by K and y is K by N. With transpose_y, a y of
    // [6, 5] acts as K = 5, N = 6.
    const int64_t M = tx ? sx[rx - 1] : sx[rx - 2];
    const int64_t K = tx ? sx[rx - 2] : sx[rx - 1];
    const int64_t K2 = ty ? sy[ry - 1] : sy[ry - 2];
    const int64_t N = ty ? sy[ry - 2] : sy[ry - 1];
    if (K != K2) return failOp("x " + shapeText(sx) + " does not fit y " + shapeText(sy));
    Shape bx(sx.begin(), sx.end() - 2);
    Shape by(sy.begin(), sy.end() - 2);
    Shape batch;
    Broadcast plan;
    if (!broadcastShapes(bx, by, batch, plan)) return failOp("batch dimensions do not broadcast");
    // Per output batch: the batch offsets of x and y.
    const int64_t batches = product(batch);
    std::vector<int64_t> offX(static_cast<std::size_t>(batches));
    std::vector<int64_t> offY(static_cast<std::size_t>(batches));
    {
        const Shape cx = contiguousStrides(bx);
        const Shape cy = contiguousStrides(by);
        for (int64_t n = 0; n < batches; ++n) {
            // Unravels the batch number into indices, last dimension first, and adds up each
            // operand's own strides. For batch shape [2, 3], n = 4 gives indices 1 and 1, so x
            // with the same batch shape is at its matrix 4, while an operand without batch
            // dimensions stays at 0.
            int64_t rest = n;
            int64_t ox = 0;
            int64_t oy = 0;
            for (std::size_t d = batch.size(); d-- > 0;) {
                const int64_t index = rest % batch[d];
                rest /= batch[d];
                const std::size_t dx = d + bx.size() - batch.size();
                const std::size_t dy = d + by.size() - batch.size();
                // The left comparison skips dimensions this operand lacks, for which dx has
                // wrapped, and it must come before bx[dx] is read.
                if (d + bx.size() >= batch.size() && bx[dx] != 1) ox += index * cx[dx];
                if (d + by.size() >= batch.size() && by[dy] != 1) oy += index * cy[dy];
            }
            // From a matrix number to an element offset. The size is the same whether or not the
            // matrix is transposed.
            offX[n] = ox * M * K;
            offY[n] = oy * K * N;
        }
    }
    Shape shape = batch;
    shape.push_back(M);
    shape.push_back(N);
    const int out = output(op, 0, DType::F32, shape);
    if (out < 0) return false;
    const auto& vy = program.values[y];
    std::shared_ptr<std::vector<PackedMatrix>> constY;
    const int64_t yBatches = product(by);
    // Strides of the logical K by N matrix inside y. Transposed, y is stored N by K, so
    // neighbouring rows lie 1 apart and neighbouring columns K apart.
    const int64_t rowStride = ty ? 1 : N;
    const int64_t colStride = ty ? K : 1;
    if (vy.isConst) {
        // One packed matrix for each of y's own batches, not for each output batch: a y that is
        // broadcast over many batches is packed once.
        constY = std::make_shared<std::vector<PackedMatrix>>(static_cast<std::size_t>(yBatches));
        for (int64_t n = 0; n < yBatches; ++n)
            (*constY)[n].packWeights(vy.f.data() + n * K * N, K, N, rowStride, colStride);
        readOnlyToPack(y);
    }
    program.steps.push_back([=](Frame& frame) {
        float* o = frame.sizedF(out, batches * M * N);
        // Kept per thread from step to step and prediction to prediction: once
        // they have grown, a product allocates nothing.
        thread_local PackedMatrix packed;
        thread_local std::vector<float> transposed;
        for (int64_t n = 0; n < batches; ++n) {
            const float* a = frame.f[x] + offX[n];
            if (tx) {
                // x has no strided form in gemm, so a transposed one is written out as M by K
                // first.
                transposed.resize(static_cast<std::size_t>(M * K));
                for (int64_t m = 0; m < M; ++m)
                    for (int64_t k = 0; k < K; ++k) transposed[m * K + k] = a[k * M + m];
                a = transposed.data();
            }
            const PackedMatrix* b = nullptr;
            if (constY) {
                // Dividing the element offset by the matrix size gives back the batch number,
                // which indexes the packed matrices.
                b = &(*constY)[offY[n] / std::max<int64_t>(1, K * N)];
            } else {
                // A computed y differs from run to run and is packed again for each output batch,
                // including batches that repeat the same matrix.
                packed.pack(frame.f[y] + offY[n], K, N, rowStride, colStride);
                b = &packed;
            }
            gemm(a, M, K, *b, nullptr, o + n * M * N, N);
        }
        return true;
    });
    return true;
}

// Compiles one- and two-dimensional convolutions as matrix products. For each batch and group, the
// input patch under the kernel at each output position becomes one row, and gemm multiplies these
// rows with the group's filters. One dimension is treated as two with height 1.
bool Compiler::convOp(const OperationSpec& op) {
    const int x = input(op, "x");
    const int w = x < 0 ? -1 : input(op, "weight");
    if (x < 0 || w < 0 || !tensor(x, DType::F32, "x") || !tensor(w, DType::F32, "weight")) return false;
    const int b = input(op, "bias", false);
    if (b < 0 && !error.empty()) return false;
    const Shape sx = program.values[x].shape;
    const auto& vw = program.values[w];
    // Batch, channels, then the spatial dimensions.
    if (sx.size() != 3 && sx.size() != 4) return failOp("supports one or two spatial dimensions");
    if (!vw.isConst || vw.shape.size() != sx.size()) return failOp("weight must be a constant of the input's rank");
    const std::size_t spatial = sx.size() - 2;
    int64_t groups = 1;
    if (!optionalInt(op, "groups", groups)) return false;
    const int64_t C = sx[1];
    const int64_t Cout = vw.shape[0];
    // groups < 1 is tested first, since the remainders after it divide by groups.
    if (groups < 1 || C % groups != 0 || Cout % groups != 0 || vw.shape[1] != C / groups)
        return failOp("weight " + shapeText(vw.shape) + " does not fit x " + shapeText(sx));
    std::vector<int64_t> strides(spatial, 1);
    std::vector<int64_t> dilations(spatial, 1);
    // Padding is a begin and end pair per spatial dimension, and it takes effect with pad_type
    // "custom" alone.
    std::vector<int64_t> pad(2 * spatial, 0);
    bool present = false;
    if (!optionalInts(op, "strides", strides, present)) return false;
    if (!optionalInts(op, "dilations", dilations, present)) return false;
    std::string padType = "valid";
    if (!optionalString(op, "pad_type", padType)) return false;
    if (strides.size() != spatial || dilations.size() != spatial) return failOp("strides or dilations do not fit");
    // Spatial sizes as height and width (height 1 for one dimension).
    const int64_t H = spatial == 2 ? sx[2] : 1;
    const int64_t W = sx.back();
    const int64_t KH = spatial == 2 ? vw.shape[2] : 1;
    const int64_t KW = vw.shape.back();
    const int64_t SH = spatial == 2 ? strides[0] : 1;
    const int64_t SW = strides.back();
    const int64_t DH = spatial == 2 ? dilations[0] : 1;
    const int64_t DW = dilations.back();
    // Limits on strides, dilations, kernel and pads keep the extents and the output sizes computed
    // from them far below overflow.
    for (int64_t v : {SH, SW, DH, DW})
        if (v < 1 || v > 4096) return failOp("strides and dilations must be between 1 and 4096");
    if (KH > 4096 || KW > 4096) return failOp("kernel too large");
    int64_t padTop = 0, padBottom = 0, padLeft = 0, padRight = 0;
    // The span a dilated kernel covers: 3 taps with dilation 2 reach over (3 - 1) * 2 + 1 = 5
    // elements.
    const int64_t extentH = (KH - 1) * DH + 1;
    const int64_t extentW = (KW - 1) * DW + 1;
    if (padType == "custom") {
        if (!optionalInts(op, "pad", pad, present)) return false;
        if (pad.size() != 2 * spatial) return failOp("pad does not fit");
        for (int64_t v : pad)
            if (v < 0 || v > 4096) return failOp("pad must be between 0 and 4096");
        if (spatial == 2) {
            padTop = pad[0];
            padBottom = pad[1];
        }
        // The last pair belongs to the width in both cases: entries 2 and 3 with two spatial
        // dimensions, entries 0 and 1 with one.
        padLeft = pad[2 * spatial - 2];
        padRight = pad[2 * spatial - 1];
    } else if (padType == "same") {
        const auto same = [](int64_t in, int64_t stride, int64_t extent, int64_t& begin, int64_t& end) {
            // The output has the input size divided by the stride, rounded up. For input 6, stride
            // 2 and extent 3 that is 3, and the total padding is 2 * 2 + 3 - 6 = 1. An odd total
            // puts the extra element at the end, here 0 before and 1 after.
            const int64_t outSize = (in + stride - 1) / stride;
            const int64_t total = std::max<int64_t>(0, (outSize - 1) * stride + extent - in);
            begin = total / 2;
            end = total - begin;
        };
        if (spatial == 2) same(H, SH, extentH, padTop, padBottom);
        same(W, SW, extentW, padLeft, padRight);
    } else if (padType != "valid") {
        return failOp("unknown pad_type '" + padType + "'");
    }
    const int64_t OH = (H + padTop + padBottom - extentH) / SH + 1;
    const int64_t OW = (W + padLeft + padRight - extentW) / SW + 1;
    // The extents are compared directly because division truncates towards zero: a padded size of
    // 3 with extent 4 and stride 2 would still give (3 - 4) / 2 + 1 = 1 position.
    if (H + padTop + padBottom < extentH || W + padLeft + padRight < extentW || OH < 1 || OW < 1)
        return failOp("kernel larger than the padded input");
    std::shared_ptr<std::vector<float>> bias;
    if (b >= 0) {
        const auto& vb = program.values[b];
        if (!vb.isConst || vb.dtype != DType::F32 || vb.count != Cout) return failOp("bias does not fit the weight");
        bias = std::make_shared<std::vector<float>>(vb.f);
        readOnlyToPack(b);
    }
    // With 8 input channels, 6 output channels and 2 groups, a group reads 4 channels and writes
    // 3. Under a 3 by 3 kernel its patch has 4 * 3 * 3 = 36 elements.
    const int64_t Cg = C / groups;
    const int64_t Coutg = Cout / groups;
    const int64_t patch = Cg * KH * KW;
    // Bounds the matrix of patches, which can be far larger than the input or the output.
    if (patch * OH * OW > kMaxTensorElements) return failOp("too large to run");
    auto packed = std::make_shared<std::vector<PackedMatrix>>(static_cast<std::size_t>(groups));
    // A filter is one stored row of `patch` weights, and a group's filters follow one another. As
    // for linear, the strides 1 and `patch` read them transposed, giving patch rows by Coutg
    // columns.
    for (int64_t g = 0; g < groups; ++g) (*packed)[g].packWeights(vw.f.data() + g * Coutg * patch, patch, Coutg, 1, patch);
    readOnlyToPack(w);
    Shape shape = {sx[0], Cout};
    if (spatial == 2) shape.push_back(OH);
    shape.push_back(OW);
    const int out = output(op, 0, DType::F32, shape);
    if (out < 0) return false;
    const int64_t batches = sx[0];
    program.steps.push_back([=](Frame& frame) {
        float* o = frame.newF(out, batches * Cout * OH * OW);
        // Kept per thread, as a product's are: every element is written
        // before it is read.
        thread_local std::vector<float> columns;
        thread_local std::vector<float> result;
        // The buffers only grow, so after a larger convolution on the same thread they hold more
        // than this one uses. The code below must go by its own sizes and not by size().
        if (columns.size() < static_cast<std::size_t>(OH * OW * patch)) columns.resize(static_cast<std::size_t>(OH * OW * patch));
        if (result.size() < static_cast<std::size_t>(OH * OW * Coutg)) result.resize(static_cast<std::size_t>(OH * OW * Coutg));
        for (int64_t n = 0; n < batches; ++n) {
            for (int64_t g = 0; g < groups; ++g) {
                const float* in = frame.f[x] + (n * C + g * Cg) * H * W;
                // Rows: output positions; columns: (channel, kernel row, kernel column).
                for (int64_t oh = 0; oh < OH; ++oh)
                    for (int64_t ow = 0; ow < OW; ++ow) {
                        float* row = columns.data() + (oh * OW + ow) * patch;
                        for (int64_t c = 0; c < Cg; ++c)
                            for (int64_t kh = 0; kh < KH; ++kh) {
                                // The input row under this kernel row. Padding is not stored
                                // anywhere: positions before 0 or past the end are found by the
                                // test below and read as 0.
                                const int64_t ih = oh * SH + kh * DH - padTop;
                                for (int64_t kw = 0; kw < KW; ++kw) {
                                    const int64_t iw = ow * SW + kw * DW - padLeft;
                                    const bool inside = ih >= 0 && ih < H && iw >= 0 && iw < W;
                                    // The order of channel, kernel row and kernel column must
                                    // match the layout of the weights, or filters and inputs would
                                    // pair up wrongly.
                                    row[(c * KH + kh) * KW + kw] = inside ? in[(c * H + ih) * W + iw] : 0.0f;
                                }
                            }
                    }
                gemm(columns.data(), OH * OW, patch, (*packed)[g], bias ? bias->data() + g * Coutg : nullptr,
                     result.data(), Coutg);
                // gemm returns the channels of one position side by side, while the output keeps
                // each channel as a plane, so the result is transposed on the way out.
                for (int64_t co = 0; co < Coutg; ++co) {
                    float* dst = o + (n * Cout + g * Coutg + co) * OH * OW;
                    for (int64_t p = 0; p < OH * OW; ++p) dst[p] = result[p * Coutg + co];
                }
            }
        }
        return true;
    });
    return true;
}

// Normalizes along one axis. `outer` and `inner` count the elements before and after it, so the
// members of one group lie `inner` apart.
bool Compiler::softmaxOp(const OperationSpec& op) {
    const int x = input(op, "x");
    if (x < 0 || !tensor(x, DType::F32, "x")) return false;
    const Shape shape = program.values[x].shape;
    int64_t ax = -1;
    if (!optionalInt(op, "axis", ax) || !axis(ax, shape.size())) return false;
    const int out = output(op, 0, DType::F32, shape);
    if (out < 0) return false;
    const int64_t outer = product(shape, 0, static_cast<std::size_t>(ax));
    const int64_t size = shape[ax];
    const int64_t inner = product(shape, static_cast<std::size_t>(ax) + 1);
    program.steps.push_back([=](Frame& frame) {
        const float* in = frame.f[x];
        float* o = frame.newF(out, outer * size * inner);
        for (int64_t a = 0; a < outer; ++a)
            for (int64_t c = 0; c < inner; ++c) {
                const float* p = in + a * size * inner + c;
                float* q = o + a * size * inner + c;
                float peak = -std::numeric_limits<float>::infinity();
                // With the peak subtracted the largest exponent is 0, so exp cannot overflow for
                // large finite inputs. For 1000 and 1001 the terms are 0.368 and 1, and the
                // results 0.269 and 0.731; exp(1000) itself would be infinite.
                for (int64_t k = 0; k < size; ++k) peak = std::max(peak, p[k * inner]);
                float sum = 0.0f;
                for (int64_t k = 0; k < size; ++k) {
                    q[k * inner] = std::exp(p[k * inner] - peak);
                    sum += q[k * inner];
                }
                const float scale = 1.0f / sum;
                for (int64_t k = 0; k < size; ++k) q[k * inner] *= scale;
            }
        return true;
    });
    return true;
}

// A sum in eight running lanes, folded in a fixed tree: it runs in vectors,
// and every instruction set gives the same bits.
[[gnu::always_inline]] inline float laneSum(const float* p, int64_t n, float mean, bool squares) {
    // Element k goes to lane k mod 8, and the tail continues in the same lanes: with n = 10 the
    // last two elements go to lanes 0 and 1. Changing the number of lanes or the folding order
    // changes the rounding of the results.
    float lanes[8] = {};
    int64_t k = 0;
    for (; k + 8 <= n; k += 8)
        for (int j = 0; j < 8; ++j) {
            const float v = p[k + j] - mean;
            lanes[j] += squares ? v * v : v;
        }
    for (int j = 0; k + j < n; ++j) {
        const float v = p[k + j] - mean;
        lanes[j] += squares ? v * v : v;
    }
    return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
}

[[gnu::always_inline]] inline void normalizeRows(const float* in, float* out, int64_t rows, int64_t size,
                                                 const float* gamma, const float* beta, float epsilon) {
    // Two passes for the statistics, the mean first and then the squared distances from it, and a
    // third for the output. The variance divides by the full size, and epsilon keeps a constant
    // row from dividing by 0. gamma and beta may be null and are then skipped.
    for (int64_t r = 0; r < rows; ++r) {
        const float* p = in + r * size;
        float* q = out + r * size;
        const float mean = laneSum(p, size, 0.0f, false) / static_cast<float>(size);
        const float var = laneSum(p, size, mean, true) / static_cast<float>(size);
        const float scale = 1.0f / std::sqrt(var + epsilon);
        for (int64_t k = 0; k < size; ++k) {
            float v = (p[k] - mean) * scale;
            if (gamma) v *= gamma[k];
            if (beta) v += beta[k];
            q[k] = v;
        }
    }
}
// Like the GELU pair: the same inlined body under two targets, so the wide form needs the
// processor check made in layerNormOp.
[[gnu::target("avx2")]] void normalizeRowsWide(const float* in, float* out, int64_t rows, int64_t size, const float* gamma,
                                               const float* beta, float epsilon) {
    normalizeRows(in, out, rows, size, gamma, beta, epsilon);
}
void normalizeRowsPlain(const float* in, float* out, int64_t rows, int64_t size, const float* gamma, const float* beta,
                        float epsilon) {
    normalizeRows(in, out, rows, size, gamma, beta, epsilon);
}

// Normalizes over trailing dimensions, which makes the normalized elements one contiguous run of
// `size`. The remaining dimensions are counted as rows.
bool Compiler::layerNormOp(const OperationSpec& op) {
    const int x = input(op, "x");
    if (x < 0 || !tensor(x, DType::F32, "x")) return false;
    const Shape shape = program.values[x].shape;
    std::vector<int64_t> axes;
    bool present = false;
    if (!optionalInts(op, "axes", axes, present)) return false;
    if (!present) {
        // Without axes the whole tensor is one run.
        axes.resize(shape.size());
        std::iota(axes.begin(), axes.end(), 0);
    }
    for (auto& a : axes)
        if (!axis(a, shape.size())) return false;
    // Sorted, the axes must be the last ones in sequence: for rank 3, axes {2, 1} pass as {1, 2}
    // and {0, 2} fail. A repeated axis breaks the sequence and fails as well.
    std::sort(axes.begin(), axes.end());
    for (std::size_t k = 0; k < axes.size(); ++k)
        if (axes[k] != static_cast<int64_t>(shape.size() - axes.size() + k))
            return failOp("normalizes only trailing dimensions");
    const int64_t size = product(shape, shape.size() - axes.size());
    const int64_t allRows = product(shape) / size;
    float epsilon = 1e-5f;
    if (!optionalFloat(op, "epsilon", epsilon)) return false;
    std::shared_ptr<std::vector<float>> gamma;
    std::shared_ptr<std::vector<float>> beta;
    // gamma and beta are optional, and an absent one is told by its empty error. They need one
    // value per normalized element, and the step keeps a copy of its own.
    for (const char* name : {"gamma", "beta"}) {
        const int id = input(op, name, false);
        if (id < 0) {
            if (!error.empty()) return false;
            continue;
        }
        const auto& v = program.values[id];
        if (!v.isConst || v.dtype != DType::F32 || v.count != size) return failOp(std::string(name) + " does not fit");
        (std::string(name) == "gamma" ? gamma : beta) = std::make_shared<std::vector<float>>(v.f);
        readOnlyToPack(id);
    }
    const int out = output(op, 0, DType::F32, shape);
    if (out < 0) return false;
    // A row as rowsToCompute counts it is a run over the last dimension. It matches the rows here
    // just when a single axis is normalized, which is also the condition the planner uses.
    const int64_t rows = axes.size() == 1 ? rowsToCompute(program.values[out].name, shape) : allRows;
    static const bool wide = __builtin_cpu_supports("avx2");
    program.steps.push_back([=](Frame& frame) {
        float* o = frame.sizedF(out, rows * size);
        const float* g = gamma ? gamma->data() : nullptr;
        const float* b = beta ? beta->data() : nullptr;
        if (wide) {
            normalizeRowsWide(frame.f[x], o, rows, size, g, b, epsilon);
        } else {
            normalizeRowsPlain(frame.f[x], o, rows, size, g, b, epsilon);
        }
        return true;
    });
    return true;
}

// Sums or averages over a set of axes in one pass over the input, adding each element to the place
// of the output it belongs to.
bool Compiler::reduceOp(const OperationSpec& op) {
    const int x = input(op, "x");
    if (x < 0 || !tensor(x, DType::F32, "x")) return false;
    const Shape shape = program.values[x].shape;
    std::vector<int64_t> axes;
    bool present = false;
    bool keep = false;
    if (!optionalInts(op, "axes", axes, present) || !optionalBool(op, "keep_dims", keep)) return false;
    // Without axes all dimensions are reduced.
    std::vector<bool> reduced(shape.size(), !present);
    for (auto a : axes) {
        if (!axis(a, shape.size())) return false;
        reduced[a] = true;
    }
    Shape kept;
    Shape outShape;
    for (std::size_t d = 0; d < shape.size(); ++d) {
        // `kept` has the input's rank with 1 in place of reduced dimensions. It holds as many
        // elements as the output, so its strides address the output whether or not keep_dims drops
        // the ones.
        kept.push_back(reduced[d] ? 1 : shape[d]);
        if (!reduced[d]) outShape.push_back(shape[d]);
        else if (keep) outShape.push_back(1);
    }
    const int out = output(op, 0, DType::F32, outShape);
    if (out < 0) return false;
    // Output strides in the input's index space: 0 along reduced dimensions.
    Shape ostr = contiguousStrides(kept);
    // Stride 0 sends all elements along a reduced dimension to one place. Reducing axis 1 of [2,
    // 3, 4] gives strides [4, 0, 1].
    for (std::size_t d = 0; d < shape.size(); ++d)
        if (reduced[d]) ostr[d] = 0;
    const bool mean = op.type == "reduce_mean";
    const int64_t n = product(shape);
    const int64_t m = product(kept);
    // The number of inputs behind one output; the division is exact, as m is the product of some
    // of the dimensions whose product is n.
    const float divisor = static_cast<float>(n / m);
    program.steps.push_back([=](Frame& frame) {
        const float* in = frame.f[x];
        // The loops below add to what the buffer holds, so this step needs it to start at zero.
        float* o = frame.newF(out, m);
        // The inputs in order, the output's place kept up as the index moves
        // (only the innermost dimension moves on most elements).
        const std::size_t rank = shape.size();
        const int64_t inner = rank ? shape[rank - 1] : 1;
        const int64_t step = rank ? ostr[rank - 1] : 0;
        int64_t index[kMaxRank] = {};
        int64_t base = 0;
        for (int64_t k = 0; k < n; k += inner) {
            float* row = o + base;
            if (step == 0) {
                // The innermost dimension is reduced, so the run goes to one element. It may
                // already hold the sum of earlier runs, hence the start from row[0].
                float sum = row[0];
                for (int64_t j = 0; j < inner; ++j) sum += in[k + j];
                row[0] = sum;
            } else {
                for (int64_t j = 0; j < inner; ++j) row[j * step] += in[k + j];
            }
            // Moves `base` along with the index. When a dimension wraps, its whole contribution is
            // taken back before the next outer one advances, so the offset is not recomputed for
            // each run.
            for (std::size_t d = rank > 0 ? rank - 1 : 0; d-- > 0;) {
                base += ostr[d];
                if (++index[d] < shape[d]) break;
                base -= shape[d] * ostr[d];
                index[d] = 0;
            }
        }
        if (mean)
            for (int64_t k = 0; k < m; ++k) o[k] /= divisor;
        return true;
    });
    return true;
}

// Finds the position of the smallest or largest element along one axis, as a 32-bit index. The
// result is integer even though x is float.
bool Compiler::argOp(const OperationSpec& op) {
    const int x = input(op, "x");
    if (x < 0 || !tensor(x, DType::F32, "x")) return false;
    const Shape shape = program.values[x].shape;
    int64_t ax = -1;
    bool keep = false;
    if (!optionalInt(op, "axis", ax) || !axis(ax, shape.size()) || !optionalBool(op, "keep_dims", keep)) return false;
    Shape outShape;
    for (std::size_t d = 0; d < shape.size(); ++d) {
        if (static_cast<int64_t>(d) != ax) outShape.push_back(shape[d]);
        else if (keep) outShape.push_back(1);
    }
    const int out = output(op, 0, DType::I32, outShape);
    if (out < 0) return false;
    const bool smallest = op.type == "reduce_argmin";
    const int64_t outer = product(shape, 0, static_cast<std::size_t>(ax));
    const int64_t size = shape[ax];
    const int64_t inner = product(shape, static_cast<std::size_t>(ax) + 1);
    program.steps.push_back([=](Frame& frame) {
        const float* in = frame.f[x];
        int32_t* o = frame.newI(out, outer * inner);
        for (int64_t a = 0; a < outer; ++a)
            for (int64_t c = 0; c < inner; ++c) {
                const float* p = in + a * size * inner + c;
                // Strict comparisons keep the first of equal elements: for 3, 7, 7 the largest is
                // at 1. A NaN loses to a number, since the second test moves on from a NaN as soon
                // as a number turns up; if all are NaN the answer is 0.
                int64_t best = 0;
                for (int64_t k = 1; k < size; ++k) {
                    const float v = p[k * inner];
                    const float b = p[best * inner];
                    if (smallest ? v < b : v > b) best = k;
                    else if (std::isnan(b) && !std::isnan(v)) best = k;
                }
                o[a * inner + c] = static_cast<int32_t>(best);
            }
        return true;
    });
    return true;
}

// Converts between the two numeric forms that values are held in, floats and 32-bit integers. A
// missing dtype leaves the text empty and ends in the unsupported failure.
bool Compiler::castOp(const OperationSpec& op) {
    const int x = input(op, "x");
    if (x < 0 || !numeric(x, "x")) return false;
    std::string dtype;
    if (!optionalString(op, "dtype", dtype)) return false;
    const auto from = program.values[x].dtype;
    const Shape shape = program.values[x].shape;
    const int64_t n = product(shape);
    if (dtype == "fp32" || dtype == "fp16" || dtype == "fp64") {
        // There is no 16-bit storage for computed values. A cast to fp16 rounds each value to half
        // precision and widens it again, so the precision is lost as asked while the buffer stays
        // 32-bit.
        const bool half = dtype == "fp16";
        const int out = output(op, 0, DType::F32, shape);
        if (out < 0) return false;
        program.steps.push_back([=](Frame& frame) {
            float* o = frame.newF(out, n);
            if (from == DType::F32)
                for (int64_t k = 0; k < n; ++k) o[k] = half ? halfToFloat(floatToHalf(frame.f[x][k])) : frame.f[x][k];
            else
                for (int64_t k = 0; k < n; ++k) {
                    const auto v = static_cast<float>(frame.i[x][k]);
                    o[k] = half ? halfToFloat(floatToHalf(v)) : v;
                }
            return true;
        });
        return true;
    }
    if (dtype == "int32" || dtype == "int64" || dtype == "int16" || dtype == "int8" || dtype == "uint8") {
        const int out = output(op, 0, DType::I32, shape);
        if (out < 0) return false;
        program.steps.push_back([=](Frame& frame) {
            int32_t* o = frame.newI(out, n);
            // The values already have the target form and are copied as they are.
            if (from == DType::I32) {
                std::memcpy(o, frame.i[x], static_cast<std::size_t>(n) * 4);
                return true;
            }
            // Truncation toward zero, saturated; NaN becomes 0.
            for (int64_t k = 0; k < n; ++k) {
                // 2147483647 has no float of its own and rounds up to 2147483648, so the
                // comparison catches 2^31 and above. The next lower float, 2147483520, converts
                // without overflow. Converting a value outside the range would be undefined.
                const float v = frame.f[x][k];
                if (std::isnan(v)) o[k] = 0;
                else if (v >= 2147483647.0f) o[k] = std::numeric_limits<int32_t>::max();
                else if (v <= -2147483648.0f) o[k] = std::numeric_limits<int32_t>::min();
                else o[k] = static_cast<int32_t>(v);
            }
            return true;
        });
        return true;
    }
    return failOp("unsupported dtype '" + dtype + "'");
}

// reshape, expand_dims and squeeze: the same values under another shape.
bool Compiler::reshapeLikeOp(const OperationSpec& op) {
    const int x = input(op, "x");
    if (x < 0 || !numeric(x, "x")) return false;
    const Shape in = program.values[x].shape;
    const DType dtype = program.values[x].dtype;
    Shape shape;
    // The target must be constant. A 0 copies the input's dimension at the same place, and one -1
    // takes what remains: [2, 3, 4] with target [0, -1] becomes [2, 12].
    if (op.type == "reshape") {
        const int s = input(op, "shape");
        std::vector<int64_t> target;
        if (s < 0 || !constInts(s, target, "shape")) return false;
        int infer = -1;
        int64_t known = 1;
        for (std::size_t d = 0; d < target.size(); ++d) {
            int64_t dim = target[d];
            if (dim == 0) {
                if (d >= in.size()) return failOp("copies a dimension the input does not have");
                dim = in[d];
            }
            if (dim == -1) {
                if (infer >= 0) return failOp("infers more than one dimension");
                infer = static_cast<int>(d);
                // A placeholder that keeps the positions aligned; it is filled in once the product
                // of the others is known.
                shape.push_back(1);
                continue;
            }
            if (dim < 1 || dim > kMaxTensorElements) return failOp("invalid target dimension");
            // Both factors are at most 2^26 here, so the product fits before it is tested.
            known *= dim;
            if (known > kMaxTensorElements) return failOp("target too large");
            shape.push_back(dim);
        }
        const int64_t count = product(in);
        if (infer >= 0) {
            // `known` is at least 1, so the remainder is defined.
            if (count % known != 0) return failOp("cannot infer a dimension");
            shape[infer] = count / known;
        }
        if (product(shape) != count) return failOp(shapeText(in) + " cannot become " + shapeText(shape));
    } else if (op.type == "expand_dims") {
        std::vector<int64_t> axes;
        const int a = input(op, "axes");
        if (a < 0 || !constInts(a, axes, "axes")) return false;
        const std::size_t rank = in.size() + axes.size();
        if (rank > kMaxRank) return failOp("rank over 8");
        // Axes count in the output's rank: [3, 4] with axes {0, -1} has output rank 4, inserts at
        // 0 and 3 and becomes [1, 3, 4, 1].
        std::vector<bool> inserted(rank, false);
        for (auto v : axes) {
            if (v < -static_cast<int64_t>(rank) || v >= static_cast<int64_t>(rank)) return failOp("axis out of range");
            if (v < 0) v += static_cast<int64_t>(rank);
            if (inserted[v]) return failOp("repeats an axis");
            inserted[v] = true;
        }
        std::size_t next = 0;
        // Repeats were refused above, so exactly in.size() places are left for the input's
        // dimensions and `next` ends at the input's rank.
        for (std::size_t d = 0; d < rank; ++d) shape.push_back(inserted[d] ? 1 : in[next++]);
    } else {
        std::vector<int64_t> axes;
        bool present = false;
        if (!optionalInts(op, "axes", axes, present)) return false;
        std::vector<bool> drop(in.size(), false);
        // Without axes each dimension of size 1 is dropped. With axes, naming a dimension of
        // another size is an error, because dropping it would lose elements.
        if (!present)
            for (std::size_t d = 0; d < in.size(); ++d) drop[d] = in[d] == 1;
        for (auto v : axes) {
            if (!axis(v, in.size())) return false;
            if (in[v] != 1) return failOp("squeezes a dimension that is not 1");
            drop[v] = true;
        }
        for (std::size_t d = 0; d < in.size(); ++d)
            if (!drop[d]) shape.push_back(in[d]);
    }
    const int out = output(op, 0, dtype, shape);
    if (out < 0) return false;
    // The output has no buffer of its own. Pointing at the root of x, not at x, keeps chains of
    // reshapes on one entry, so a later read of the view keeps the original buffer from being
    // reused too early.
    storage[out] = storage[x];
    program.steps.push_back([=](Frame& frame) {
        // Just one of the two pointers matters for a given element type; copying both saves a
        // branch. It has to happen in each run, because the frame's pointers belong to that run.
        frame.f[out] = frame.f[x];
        frame.i[out] = frame.i[x];
        return true;
    });
    return true;
}

// The shared end of transpose and slice: both describe their result as an offset and strides into
// x, and this copies it out densely. The caller vouches that the strided places lie inside x, as
// copyBlock does not check.
bool Compiler::viewCopy(const OperationSpec& op, int x, const Shape& outShape, int64_t offset, const Shape& strides) {
    const DType dtype = program.values[x].dtype;
    const int out = output(op, 0, dtype, outShape);
    if (out < 0) return false;
    const int64_t n = product(outShape);
    const Shape dst = contiguousStrides(outShape);
    program.steps.push_back([=](Frame& frame) {
        if (dtype == DType::F32) copyBlock(frame.f[x] + offset, strides, frame.newF(out, n), dst, outShape);
        else copyBlock(frame.i[x] + offset, strides, frame.newI(out, n), dst, outShape);
        return true;
    });
    return true;
}

bool Compiler::transposeOp(const OperationSpec& op) {
    const int x = input(op, "x");
    if (x < 0 || !numeric(x, "x")) return false;
    const Shape in = program.values[x].shape;
    std::vector<int64_t> perm;
    const int p = input(op, "perm");
    if (p < 0 || !constInts(p, perm, "perm")) return false;
    if (perm.size() != in.size()) return failOp("perm does not fit the rank");
    std::vector<bool> seen(in.size(), false);
    const Shape src = contiguousStrides(in);
    Shape shape;
    Shape strides;
    // Output dimension d walks along input dimension perm[d]. For [2, 3] with perm {1, 0} the
    // source strides {3, 1} are reordered to {1, 3} under shape [3, 2].
    for (auto v : perm) {
        if (!axis(v, in.size())) return false;
        // With equal length and no repeats, perm is a true permutation and the output has as many
        // elements as x.
        if (seen[v]) return failOp("perm repeats an axis");
        seen[v] = true;
        shape.push_back(in[v]);
        strides.push_back(src[v]);
    }
    return viewCopy(op, x, shape, 0, strides);
}

// Reduces both slice forms to a start, step and count per dimension and passes the resulting view
// to viewCopy. The bounds are constants, so they are checked once, at load.
bool Compiler::sliceOp(const OperationSpec& op) {
    const int x = input(op, "x");
    if (x < 0 || !numeric(x, "x")) return false;
    const Shape in = program.values[x].shape;
    const std::size_t rank = in.size();
    std::vector<int64_t> begin;
    const int b = input(op, "begin");
    // An error set by input or constInts is kept; the message about the rank is added just when
    // those succeeded and the length was wrong.
    if (b < 0 || !constInts(b, begin, "begin") || begin.size() != rank) return error.empty() ? failOp("begin does not fit the rank") : false;
    std::vector<int64_t> start(rank), step(rank, 1), count(rank);
    std::vector<bool> squeeze(rank, false);
    if (op.type == "slice_by_size") {
        std::vector<int64_t> size;
        const int s = input(op, "size");
        if (s < 0 || !constInts(s, size, "size") || size.size() != rank)
            return error.empty() ? failOp("size does not fit the rank") : false;
        for (std::size_t d = 0; d < rank; ++d) {
            // A negative begin counts from the end, and a size of -1 takes the rest. In a
            // dimension of 10, begin -4 with size -1 starts at 6 and takes 4. Nothing is clamped
            // in this form.
            const int64_t at = begin[d] < 0 ? begin[d] + in[d] : begin[d];
            if (at < 0 || at >= in[d]) return failOp("begin out of range");
            const int64_t len = size[d] == -1 ? in[d] - at : size[d];
            if (len < 1 || len > in[d] - at) return failOp("size out of range");
            start[d] = at;
            count[d] = len;
        }
    } else {
        std::vector<int64_t> end;
        const int e = input(op, "end");
        if (e < 0 || !constInts(e, end, "end") || end.size() != rank)
            return error.empty() ? failOp("end does not fit the rank") : false;
        std::vector<int64_t> stride(rank, 1), beginMask(rank, 0), endMask(rank, 0), squeezeMask(rank, 0);
        bool present = false;
        // The four optional lists start at their defaults above, so an absent one passes the
        // length test unchanged.
        for (auto [name, target] : {std::pair{"stride", &stride}, std::pair{"begin_mask", &beginMask},
                                    std::pair{"end_mask", &endMask}, std::pair{"squeeze_mask", &squeezeMask}}) {
            if (!optionalInts(op, name, *target, present)) return false;
            if (target->size() != rank) return failOp(std::string(name) + " does not fit the rank");
        }
        for (std::size_t d = 0; d < rank; ++d) {
            const int64_t n = in[d];
            const int64_t s = stride[d];
            if (s == 0) return failOp("invalid stride");
            // Python-style bounds: negative indices count from the end, then clamp.
            const auto clampIndex = [&](int64_t v) {
                if (v < 0) v += n;
                // The limits differ by direction. Walking backwards, an exclusive end of -1 is
                // needed to include element 0, and a start can be n - 1 at most.
                return s > 0 ? std::clamp<int64_t>(v, 0, n) : std::clamp<int64_t>(v, -1, n - 1);
            };
            // A mask replaces its bound with the full range in the direction of the walk, whatever
            // begin or end says.
            int64_t lo = beginMask[d] ? (s > 0 ? 0 : n - 1) : clampIndex(begin[d]);
            int64_t hi = endMask[d] ? (s > 0 ? n : -1) : clampIndex(end[d]);
            // The distance divided by the step, rounded up. From 1 to 8 by 3 gives (7 + 2) / 3 = 3
            // elements: 1, 4, 7. In a dimension of 5, from 4 down by 2 with the end masked gives
            // (5 + 1) / 2 = 3: 4, 2, 0.
            int64_t len = s > 0 ? (hi - lo + s - 1) / s : (lo - hi + (-s) - 1) / (-s);
            // A squeezed dimension picks the one element at begin and ignores end. Its start has
            // to be a real index, since clamping may have moved it to n or -1.
            if (squeezeMask[d]) {
                len = 1;
                if (lo < 0 || lo >= n) return failOp("squeezed index out of range");
            }
            if (len < 1) return failOp("selects no elements");
            start[d] = lo;
            step[d] = s;
            count[d] = len;
            squeeze[d] = squeezeMask[d] != 0;
        }
    }
    const Shape src = contiguousStrides(in);
    int64_t offset = 0;
    Shape shape;
    Shape strides;
    for (std::size_t d = 0; d < rank; ++d) {
        // The start counts for squeezed dimensions as well, even though they add no output
        // dimension.
        offset += start[d] * src[d];
        if (squeeze[d]) continue;
        shape.push_back(count[d]);
        strides.push_back(step[d] * src[d]);
    }
    // Negative strides: copyBlock takes signed strides, the offset points at the first element.
    return viewCopy(op, x, shape, offset, strides);
}

// Joins values along one axis by copying each into its own region of the output. `values` takes a
// list, so it is bound here item by item and not through input().
bool Compiler::concatOp(const OperationSpec& op) {
    const auto* values = arg(op, "values");
    if (!values || values->empty()) return failOp("missing input 'values'");
    int64_t ax = 0;
    bool interleave = false;
    if (!optionalInt(op, "axis", ax) || !optionalBool(op, "interleave", interleave)) return false;
    if (interleave) return failOp("interleave is not supported");
    std::vector<int> ids;
    for (const auto& b : *values) {
        const int id = binding(b);
        if (id < 0 || !numeric(id, "values")) return false;
        ids.push_back(id);
    }
    const Shape first = program.values[ids[0]].shape;
    const DType dtype = program.values[ids[0]].dtype;
    if (!axis(ax, first.size())) return false;
    Shape shape = first;
    // The first value's shape is the pattern for the other dimensions; the joined one starts at 0
    // and is summed up.
    shape[ax] = 0;
    for (int id : ids) {
        const auto& v = program.values[id];
        if (v.dtype != dtype || v.shape.size() != first.size()) return failOp("values do not fit together");
        for (std::size_t d = 0; d < first.size(); ++d)
            if (static_cast<int64_t>(d) != ax && v.shape[d] != first[d]) return failOp("values do not fit together");
        shape[ax] += v.shape[ax];
        // Tested after each addition, so a long list cannot push the sum towards overflow.
        if (shape[ax] > kMaxTensorElements) return failOp("too large");
    }
    const int out = output(op, 0, dtype, shape);
    if (out < 0) return false;
    const Shape dst = contiguousStrides(shape);
    struct Part {
        int64_t offset;  // in the output
        Shape shape;
        Shape strides;
    };
    std::vector<Part> parts;
    int64_t along = 0;
    for (int id : ids) {
        const Shape& part = program.values[id].shape;
        // A part starts after the parts before it along the axis. Joining [2, 3] and [2, 5] on
        // axis 1 gives strides [8, 1], and the second part starts at offset 3. The parts are
        // written with the output's strides, which leaves room for the others between their rows.
        parts.push_back(Part{along * dst[ax], part, contiguousStrides(part)});
        along += part[ax];
    }
    const int64_t n = product(shape);
    program.steps.push_back([=](Frame& frame) {
        if (dtype == DType::F32) {
            float* o = frame.newF(out, n);
            for (std::size_t k = 0; k < ids.size(); ++k)
                copyBlock(frame.f[ids[k]], parts[k].strides, o + parts[k].offset, dst, parts[k].shape);
        } else {
            int32_t* o = frame.newI(out, n);
            for (std::size_t k = 0; k < ids.size(); ++k)
                copyBlock(frame.i[ids[k]], parts[k].strides, o + parts[k].offset, dst, parts[k].shape);
        }
        return true;
    });
    return true;
}

// Cuts x along one axis into one output per size, each filled by a step of its own.
bool Compiler::splitOp(const OperationSpec& op) {
    const int x = input(op, "x");
    if (x < 0 || !numeric(x, "x")) return false;
    const Shape in = program.values[x].shape;
    const DType dtype = program.values[x].dtype;
    int64_t ax = 0;
    if (!optionalInt(op, "axis", ax) || !axis(ax, in.size())) return false;
    std::vector<int64_t> sizes;
    bool present = false;
    if (!optionalInts(op, "split_sizes", sizes, present)) return false;
    // split_sizes wins when both are given; num_splits must then divide the axis evenly, so 12
    // elements in 3 splits give sizes 4, 4 and 4.
    if (!present) {
        int64_t parts = 0;
        if (!optionalInt(op, "num_splits", parts)) return false;
        if (parts < 1 || parts > in[ax] || in[ax] % parts != 0) return failOp("num_splits does not divide the axis");
        sizes.assign(static_cast<std::size_t>(parts), in[ax] / parts);
    }
    int64_t total = 0;
    for (auto s : sizes) {
        if (s < 1 || s > in[ax]) return failOp("invalid split size");
        total += s;
    }
    // The sizes have to cover the axis exactly, and there must be one declared output for each.
    if (total != in[ax] || sizes.size() != op.outputs.size()) return failOp("split sizes do not fit");
    const Shape src = contiguousStrides(in);
    int64_t along = 0;
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        Shape shape = in;
        shape[ax] = sizes[k];
        // Declared inside the loop, directly before its step, so that each output's lifetime
        // starts at the step that writes it and not at the first of the group.
        const int out = output(op, k, dtype, shape);
        if (out < 0) return false;
        const int64_t offset = along * src[ax];
        along += sizes[k];
        const int64_t n = product(shape);
        const Shape dst = contiguousStrides(shape);
        program.steps.push_back([=](Frame& frame) {
            if (dtype == DType::F32) copyBlock(frame.f[x] + offset, src, frame.newF(out, n), dst, shape);
            else copyBlock(frame.i[x] + offset, src, frame.newI(out, n), dst, shape);
            return true;
        });
    }
    return true;
}

// Pads the trailing dimensions of a float tensor. The output is walked element by element, and
// each position is mapped back to the input element it takes its value from.
bool Compiler::padOp(const OperationSpec& op) {
    const int x = input(op, "x");
    if (x < 0 || !tensor(x, DType::F32, "x")) return false;
    const Shape in = program.values[x].shape;
    std::vector<int64_t> pad;
    const int p = input(op, "pad");
    if (p < 0 || !constInts(p, pad, "pad")) return false;
    if (pad.size() % 2 != 0 || pad.size() / 2 > in.size()) return failOp("pad does not fit the rank");
    std::string mode = "constant";
    float value = 0.0f;
    if (!optionalString(op, "mode", mode) || !optionalFloat(op, "constant_val", value)) return false;
    if (mode != "constant" && mode != "reflect" && mode != "replicate") return failOp("unknown mode '" + mode + "'");
    const std::size_t rank = in.size();
    // `pad` holds a before and after pair for each of the last dimensions. For [1, 3, 8] and pad
    // {2, 1}, only the last one is padded and the result is [1, 3, 11].
    const std::size_t first = rank - pad.size() / 2;
    std::vector<int64_t> before(rank, 0);
    Shape shape = in;
    for (std::size_t d = first; d < rank; ++d) {
        const int64_t b = pad[2 * (d - first)];
        const int64_t a = pad[2 * (d - first) + 1];
        // The upper limit keeps the sum below from overflowing before checkShape sees it.
        if (b < 0 || a < 0 || b > kMaxTensorElements || a > kMaxTensorElements) return failOp("invalid pad");
        // Mirroring reaches at most in[d] - 1 elements inward. A wider pad would map to an index
        // outside the input again.
        if (mode == "reflect" && (b >= in[d] || a >= in[d])) return failOp("reflect pad wider than the input");
        before[d] = b;
        shape[d] = in[d] + b + a;
    }
    if (!checkShape(shape, "pad")) return false;
    const int out = output(op, 0, DType::F32, shape);
    if (out < 0) return false;
    const int64_t n = product(shape);
    const int modeKind = mode == "constant" ? 0 : mode == "reflect" ? 1 : 2;
    const Shape src = contiguousStrides(in);
    program.steps.push_back([=](Frame& frame) {
        const float* inData = frame.f[x];
        float* o = frame.newF(out, n);
        int64_t index[kMaxRank] = {};
        for (int64_t k = 0; k < n; ++k) {
            int64_t at = 0;
            bool outside = false;
            for (std::size_t d = 0; d < rank; ++d) {
                int64_t i = index[d] - before[d];
                if (i < 0 || i >= in[d]) {
                    // A position outside in constant mode is just marked. Reflection mirrors
                    // around the border element without repeating it: in a dimension of 4, -2 maps
                    // to 2 and 4 maps to 2 * 3 - 4 = 2. Replication repeats the border element.
                    if (modeKind == 0) outside = true;
                    else if (modeKind == 1) i = i < 0 ? -i : 2 * (in[d] - 1) - i;
                    else i = i < 0 ? 0 : in[d] - 1;
                }
                at += i * src[d];
            }
            // In constant mode `at` can lie outside the input, so `outside` must be tested before
            // inData is read.
            o[k] = outside ? value : inData[at];
            for (std::size_t d = rank; d-- > 0;) {
                if (++index[d] < shape[d]) break;
                index[d] = 0;
            }
        }
        return true;
    });
    return true;
}

// Picks slices of x along one axis by index. The index values are known only in a run, so unlike
// the other handlers its step can fail.
bool Compiler::gatherOp(const OperationSpec& op) {
    const int x = input(op, "x");
    const int ind = x < 0 ? -1 : input(op, "indices");
    if (x < 0 || ind < 0 || !numeric(x, "x") || !tensor(ind, DType::I32, "indices")) return false;
    const Shape in = program.values[x].shape;
    const Shape is = program.values[ind].shape;
    const DType dtype = program.values[x].dtype;
    int64_t ax = 0;
    if (!optionalInt(op, "axis", ax) || !axis(ax, in.size())) return false;
    // The shape of the indices takes the place of the axis: x of [5, 8] with indices of [2, 3] on
    // axis 0 gives [2, 3, 8].
    Shape shape(in.begin(), in.begin() + ax);
    shape.insert(shape.end(), is.begin(), is.end());
    shape.insert(shape.end(), in.begin() + ax + 1, in.end());
    if (shape.size() > kMaxRank) return failOp("rank over 8");
    if (!checkShape(shape, "gather")) return false;
    const int out = output(op, 0, dtype, shape);
    if (out < 0) return false;
    const int64_t outer = product(in, 0, static_cast<std::size_t>(ax));
    const int64_t size = in[ax];
    const int64_t inner = product(in, static_cast<std::size_t>(ax) + 1);
    const int64_t count = product(is);
    program.steps.push_back([=](Frame& frame) {
        const int32_t* idx = frame.i[ind];
        // All indices are tested before anything is copied. From -size to -1 they count from the
        // end, so with 5 entries -1 means 4, and -6 or 5 ends the run with an error.
        for (int64_t k = 0; k < count; ++k)
            if (idx[k] < -size || idx[k] >= size) {
                frame.error = "gather index " + std::to_string(idx[k]) + " out of range";
                return false;
            }
        const auto run = [&](auto* o, const auto* src) {
            for (int64_t a = 0; a < outer; ++a)
                for (int64_t k = 0; k < count; ++k) {
                    const int64_t i = idx[k] < 0 ? idx[k] + size : idx[k];
                    // The elements behind the axis are contiguous for one index, so they are
                    // copied as one block of `inner`.
                    std::memcpy(o + (a * count + k) * inner, src + (a * size + i) * inner,
                                static_cast<std::size_t>(inner) * sizeof(*o));
                }
        };
        if (dtype == DType::F32) run(frame.newF(out, outer * count * inner), frame.f[x]);
        else run(frame.newI(out, outer * count * inner), frame.i[x]);
        return true;
    });
    return true;
}

// Places every computed buffer in one scratch: largest first, each at the
// lowest place clear of those already placed whose lifetimes overlap its own
// (a step's inputs and outputs overlap at that step, so none shares with
// another). Program outputs live to the end, where they are copied out.
void Compiler::planScratch(const std::vector<int>& outputIds) {
    const auto end = static_cast<int64_t>(program.steps.size());
    // One past the last step, so no buffer written during the run can take the place of an output.
    // For an output that is a view, the buffer behind it is what must last.
    for (int id : outputIds) lastRead[storage[id]] = end;
    constexpr int64_t kAlign = 16;  // elements: 64 bytes, a cache line
    struct Buffer {
        int id;
        int64_t size;
        int64_t place;
    };
    std::vector<Buffer> buffers;
    // Inputs of the program are not constants, so they get places as well. Constants keep their
    // own memory, and views follow the buffer they share. Sizes are rounded up, for example 100 to
    // 112, so each place stays a multiple of 16.
    for (std::size_t id = 0; id < program.values.size(); ++id)
        if (!program.values[id].isConst && storage[id] == static_cast<int>(id))
            buffers.push_back({static_cast<int>(id), (program.values[id].count + kAlign - 1) / kAlign * kAlign, 0});
    // Equal sizes are ordered by id, which makes the layout the same at every load.
    std::sort(buffers.begin(), buffers.end(),
              [](const Buffer& a, const Buffer& b) { return a.size != b.size ? a.size > b.size : a.id < b.id; });
    std::vector<const Buffer*> overlapping;
    for (std::size_t k = 0; k < buffers.size(); ++k) {
        Buffer& buffer = buffers[k];
        overlapping.clear();
        for (std::size_t j = 0; j < k; ++j)
            if (born[buffers[j].id] <= lastRead[buffer.id] && born[buffer.id] <= lastRead[buffers[j].id])
                overlapping.push_back(&buffers[j]);
        std::sort(overlapping.begin(), overlapping.end(),
                  [](const Buffer* a, const Buffer* b) { return a->place < b->place; });
        int64_t place = 0;
        // Walks up past the neighbours until a gap is wide enough. With neighbours at 0 to 64 and
        // 128 to 192, a buffer of 64 moves to 64 and stops there, because the next neighbour
        // starts at 128. This needs the list sorted by place.
        for (const Buffer* other : overlapping) {
            if (other->place >= place + buffer.size) break;
            place = std::max(place, other->place + other->size);
        }
        buffer.place = place;
        program.scratchElements = std::max(program.scratchElements, place + buffer.size);
    }
    // -1 marks values without a place in the scratch: constants, and views whose underlying buffer
    // is a constant. Views take over the place of the buffer they share.
    program.places.assign(program.values.size(), -1);
    for (const Buffer& buffer : buffers) program.places[buffer.id] = buffer.place;
    for (std::size_t id = 0; id < program.values.size(); ++id)
        if (!program.values[id].isConst) program.places[id] = program.places[storage[id]];
}

// Sends an operation to its handler by type name. A new elementwise type has to be added here and
// in its handler; adding it to the planner's lists as well lets it skip unread rows.
bool Compiler::compileOperation(const OperationSpec& op) {
    opType = op.type;
    // The handlers read an empty error as "optional input absent", so a leftover text would make a
    // valid operation fail.
    error.clear();
    const std::string& t = op.type;
    if (op.hasBlocks) return fail("unsupported operation '" + t + "'");
    if (t == "const") return constOp(op);
    if (t == "sqrt" || t == "rsqrt" || t == "exp" || t == "log" || t == "sin" || t == "cos" || t == "tanh" ||
        t == "sigmoid" || t == "relu" || t == "silu" || t == "gelu" || t == "clip")
        return unaryOp(op);
    if (t == "add" || t == "sub" || t == "mul" || t == "real_div" || t == "maximum" || t == "minimum" || t == "pow")
        return binaryOp(op);
    if (t == "linear") return linearOp(op);
    if (t == "matmul") return matmulOp(op);
    if (t == "conv") return convOp(op);
    if (t == "softmax") return softmaxOp(op);
    if (t == "layer_norm") return layerNormOp(op);
    if (t == "reduce_mean" || t == "reduce_sum") return reduceOp(op);
    if (t == "reduce_argmin" || t == "reduce_argmax") return argOp(op);
    if (t == "cast") return castOp(op);
    if (t == "reshape" || t == "expand_dims" || t == "squeeze") return reshapeLikeOp(op);
    if (t == "transpose") return transposeOp(op);
    if (t == "concat") return concatOp(op);
    if (t == "split") return splitOp(op);
    if (t == "slice_by_index" || t == "slice_by_size") return sliceOp(op);
    if (t == "pad") return padOp(op);
    if (t == "gather") return gatherOp(op);
    return fail("unsupported operation '" + t + "'");
}

// The element form in which a feature of the model is computed. Half and double arrays map to the
// same 32-bit floats, so such a feature matches a float value of the program.
bool dtypeOfFeature(ArrayDataType type, DType& out) {
    switch (type) {
    case ArrayDataType::Float32:
    case ArrayDataType::Float16:
    case ArrayDataType::Double: out = DType::F32; return true;
    case ArrayDataType::Int32: out = DType::I32; return true;
    default: return false;
    }
}

}  // namespace

// Compiles the function main and ties its inputs and outputs to the model description. Inputs are
// given ids first, then the operations follow in order, then outputs are resolved; a failure at
// some point returns false with the reason and leaves the program partly filled.
bool Program::compile(const ModelSpec& spec, const ModelAsset::BlobMapping& blobs, std::string& error) {
    Compiler c{blobs, error, *this, {}, {}};
    const auto& program = spec.program;
    // Run before anything is compiled, since the handlers ask for row counts as soon as they
    // declare an output.
    rows::Planner planner{program, {}, {}, {}};
    planner.plan();
    c.rowsRead = std::move(planner.read);
    for (const auto& input : program.inputs) {
        if (input.name.empty()) return c.fail("function input without a name");
        if (c.scope.count(input.name)) return c.fail("duplicate name '" + input.name + "'");
        if (!input.type.isTensor || !input.type.shapeKnown) return c.fail("input '" + input.name + "' has no fixed shape");
        ValueInfo info;
        info.name = input.name;
        info.shape = input.type.dims;
        // Fewer types are accepted for inputs than for constants: values computed in a run are
        // held as floats or 32-bit integers.
        switch (input.type.dataType) {
        case ValueDataType::Float16:
        case ValueDataType::Float32: info.dtype = DType::F32; break;
        case ValueDataType::Int32: info.dtype = DType::I32; break;
        default: return c.fail("input '" + input.name + "' has an unsupported element type");
        }
        if (!c.checkShape(info.shape, info.name)) return false;
        c.scope.emplace(input.name, c.add(std::move(info)));
    }
    // inputIds follows the order of the description, not that of the function's own input list. An
    // empty shape in the description means that it states none.
    for (const auto& feature : spec.description.inputs) {
        const auto it = c.scope.find(feature.name);
        if (it == c.scope.end()) return c.fail("input '" + feature.name + "' is not an input of function main");
        const auto& v = values[it->second];
        DType dtype;
        if (!feature.isMultiArray || !dtypeOfFeature(feature.dataType, dtype)) return c.fail("input '" + feature.name + "' is not a supported multi-array");
        if (dtype != v.dtype) return c.fail("input '" + feature.name + "' is declared with another element type");
        if (!feature.shape.empty() && feature.shape != v.shape)
            return c.fail("input '" + feature.name + "' is declared " + shapeText(feature.shape) + " but main takes " +
                          shapeText(v.shape));
        inputIds.push_back(it->second);
    }
    // An input of main that the description does not declare would have no value.
    for (const auto& input : program.inputs)
        if (!spec.description.input(input.name))
            return c.fail("input '" + input.name + "' of function main is not an input of the model");
    for (const auto& op : program.operations) {
        if (!c.compileOperation(op)) {
            if (error.empty()) error = "operation '" + op.type + "' is invalid";
            return false;
        }
        // Called after each operation, once its steps are in place, so that the reads just
        // collected are tied to its last step.
        c.noteReads();
        // Checked as the program grows, so an oversized one is refused before the remaining
        // operations are compiled and their weights packed.
        if (runtimeElements > kMaxProgramElements) return c.fail("program needs over 2^27 elements");
    }
    // Each output name is known to be in scope after this, which the lookup with at() below
    // depends on.
    for (const auto& name : program.outputs)
        if (!c.scope.count(name)) return c.fail("undefined name '" + name + "'");
    for (const auto& feature : spec.description.outputs) {
        if (std::find(program.outputs.begin(), program.outputs.end(), feature.name) == program.outputs.end())
            return c.fail("output '" + feature.name + "' is not an output of function main");
        const int id = c.scope.at(feature.name);
        const auto& v = values[id];
        DType dtype;
        if (!feature.isMultiArray || !dtypeOfFeature(feature.dataType, dtype))
            return c.fail("output '" + feature.name + "' is not a supported multi-array");
        if (dtype != v.dtype) return c.fail("output '" + feature.name + "' is declared with another element type");
        if (!feature.shape.empty() && feature.shape != v.shape)
            return c.fail("output '" + feature.name + "' is declared " + shapeText(feature.shape) + " but is " +
                          shapeText(v.shape));
        outputIds.push_back(id);
    }
    // Waits until all operations are compiled: an earlier release could free floats that a later
    // operation still reads or packs.
    c.releasePackedConstants(outputIds);
    // Needs the final number of steps and the complete lifetimes, so no step may be added after
    // it.
    c.planScratch(outputIds);
    error.clear();
    return true;
}

}  // namespace lum::mlmodel
