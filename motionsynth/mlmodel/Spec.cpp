/*
 * Turns the protobuf bytes of a model file into a ModelSpec by recursive descent. Control starts
 * in parseModelSpec, which reads the description as it meets it but descends into the program
 * (function, block, operations, values) only after the top-level fields are done. The Readers
 * share one error string, yet each has its own failed flag, and next() returns false both at the
 * end and on bad input, so a loop over a Reader needs a failed() check on that same Reader
 * afterwards. Strings and numbers are copied out, so the finished ModelSpec does not point into
 * the input bytes.
 */
#include "motionsynth/mlmodel/Spec.h"

#include <bit>
#include <cstring>

#include "motionsynth/mlmodel/Wire.h"

namespace lum::mlmodel {

using wire::Field;
using wire::Reader;
using wire::WireType;

// The pointer refers to an element of `inputs`, so it holds only until that vector changes. Null
// means no such name; of duplicates the first wins.
const FeatureDescription* ModelDescription::input(std::string_view name) const {
    for (const auto& feature : inputs)
        if (feature.name == name) return &feature;
    return nullptr;
}

const FeatureDescription* ModelDescription::output(std::string_view name) const {
    for (const auto& feature : outputs)
        if (feature.name == name) return &feature;
    return nullptr;
}

namespace {

// Every parse function reads one message through `r`; it returns false once
// the reader failed or the content is not what the field must hold.
bool text(Reader& r, const Field& f, std::string& out) {
    // Checked before the bytes are used: a field of another wire type carries an empty view and
    // would otherwise pass as an empty string.
    if (f.type != WireType::Bytes) return r.fail("string field of the wrong wire type");
    out.assign(f.bytes);
    return true;
}

bool number(Reader& r, const Field& f, uint64_t& out) {
    if (f.type != WireType::Varint) return r.fail("integer field of the wrong wire type");
    out = f.varint;
    return true;
}

// Repeated integers, packed or one per field.
bool integers(Reader& r, const Field& f, std::vector<int64_t>& out, std::string& error) {
    // The unpacked form carries one element per field, so the list grows over several calls. The
    // cast keeps the bits: a varint of 64 ones becomes -1.
    if (f.type == WireType::Varint) {
        out.push_back(static_cast<int64_t>(f.varint));
        return true;
    }
    if (f.type != WireType::Bytes) return r.fail("repeated integer field of the wrong wire type");
    if (!wire::unpackVarints(f.bytes, error, [&](uint64_t v) { out.push_back(static_cast<int64_t>(v)); }))
        return r.fail("truncated varint");
    return true;
}

bool parseFeatureType(Reader& r, FeatureDescription& out, std::string& error) {
    Field f;
    while (r.next(f)) {
        // Other feature types are skipped without an error and leave isMultiArray false.
        if (f.number != 5) continue;
        // This empty Reader is a placeholder: nested() replaces it with one over the field's
        // bytes, one level deeper. The functions below use the same pattern.
        Reader array(std::string_view{}, 0, error);
        if (!r.nested(f, array)) return false;
        out.isMultiArray = true;
        Field a;
        while (array.next(a)) {
            if (a.number == 1) {
                if (!integers(array, a, out.shape, error)) return false;
            } else if (a.number == 2) {
                uint64_t code = 0;
                if (!number(array, a, code)) return false;
                // The code is not checked against the enum, so users of dataType must cope with
                // unlisted values. 65568 (0x10020) gives Float32.
                out.dataType = static_cast<ArrayDataType>(static_cast<int32_t>(code));
            }
        }
        if (array.failed()) return false;
    }
    return !r.failed();
}

bool parseFeature(Reader& r, FeatureDescription& out, std::string& error) {
    Field f;
    while (r.next(f)) {
        if (f.number == 1) {
            if (!text(r, f, out.name)) return false;
        } else if (f.number == 3) {
            Reader type(std::string_view{}, 0, error);
            if (!r.nested(f, type) || !parseFeatureType(type, out, error)) return false;
        }
    }
    return !r.failed();
}

bool parseDescription(Reader& r, ModelDescription& out, std::string& error) {
    Field f;
    while (r.next(f)) {
        // Field 1 holds an input and field 10 an output; file order is kept within each list.
        if (f.number != 1 && f.number != 10) continue;
        Reader feature(std::string_view{}, 0, error);
        FeatureDescription description;
        if (!r.nested(f, feature) || !parseFeature(feature, description, error)) return false;
        (f.number == 1 ? out.inputs : out.outputs).push_back(std::move(description));
    }
    return !r.failed();
}

bool parseValueType(Reader& r, TensorTypeSpec& out, std::string& error) {
    Field f;
    while (r.next(f)) {
        if (f.number != 1) {
            // Fields 1 to 4 are alternatives, so the last one in the message decides isTensor. The
            // content of 2 to 4 is not read.
            if (f.number >= 2 && f.number <= 4) out.isTensor = false;
            continue;
        }
        Reader tensor(std::string_view{}, 0, error);
        if (!r.nested(f, tensor)) return false;
        out.isTensor = true;
        Field t;
        while (tensor.next(t)) {
            if (t.number == 1) {
                uint64_t code = 0;
                if (!number(tensor, t, code)) return false;
                out.dataType = static_cast<ValueDataType>(static_cast<int32_t>(code));
            } else if (t.number == 3) {
                Reader dimension(std::string_view{}, 0, error);
                if (!tensor.nested(t, dimension)) return false;
                Field d;
                bool constant = false;
                // Stays 0 when the constant's message has no size field, since protobuf may leave
                // out zeros. That is a known dimension of 0; `constant` tells it from an unknown
                // one.
                int64_t size = 0;
                while (dimension.next(d)) {
                    if (d.number == 1) {
                        Reader c(std::string_view{}, 0, error);
                        if (!dimension.nested(d, c)) return false;
                        constant = true;
                        Field s;
                        while (c.next(s))
                            if (s.number == 1) {
                                uint64_t v = 0;
                                if (!number(c, s, v)) return false;
                                size = static_cast<int64_t>(v);
                            }
                        if (c.failed()) return false;
                    } else if (d.number == 2) {
                        constant = false;
                    }
                }
                if (dimension.failed()) return false;
                // An unknown dimension still gets an entry, so dims has one per dimension: 1,
                // unknown, 64 gives {1, 0, 64} with shapeKnown false.
                if (!constant) out.shapeKnown = false;
                out.dims.push_back(size);
            }
        }
        if (tensor.failed()) return false;
    }
    return !r.failed();
}

bool parseTensorValue(Reader& r, ValueSpec& out, std::string& error) {
    using Kind = ValueSpec::Kind;
    Field f;
    while (r.next(f)) {
        if (f.number < 1 || f.number > 7) continue;
        Reader repeated(std::string_view{}, 0, error);
        if (!r.nested(f, repeated)) return false;
        // The seven lists are alternatives. When several occur the last replaces the earlier ones,
        // so every store is emptied before the new list is read.
        out.floats.clear();
        out.ints.clear();
        out.doubles.clear();
        out.strings.clear();
        out.bytes.clear();
        static constexpr Kind kinds[] = {Kind::Floats, Kind::Ints, Kind::Bools, Kind::Strings,
                                         Kind::LongInts, Kind::Doubles, Kind::Bytes};
        // The table follows the field numbers, so field 5 picks kinds[4], LongInts. The range
        // check at the top of the loop keeps the index within 0 to 6.
        out.kind = kinds[f.number - 1];
        Field v;
        while (repeated.next(v)) {
            if (v.number != 1) continue;
            switch (out.kind) {
            case Kind::Floats:
                if (v.type == WireType::Fixed32) {
                    // The Reader leaves the raw 32 bits in the low half of `varint`. They are
                    // reinterpreted, not converted: 0x3F800000 gives 1.0.
                    out.floats.push_back(std::bit_cast<float>(static_cast<uint32_t>(v.varint)));
                } else if (v.type == WireType::Bytes && v.bytes.size() % 4 == 0) {
                    const std::size_t n = v.bytes.size() / 4;
                    // An empty packed list is valid. Leaving the switch here avoids a memcpy to
                    // the null pointer that data() of an empty vector may return; the loop goes on
                    // with the next field.
                    if (n == 0) break;
                    const std::size_t at = out.floats.size();
                    out.floats.resize(at + n);
                    // Copied bytewise because the view need not be aligned for float. The values
                    // are taken in host byte order, which matches the wire on little-endian
                    // machines. Writing from `at` keeps the elements of earlier fields.
                    std::memcpy(out.floats.data() + at, v.bytes.data(), v.bytes.size());
                } else {
                    return repeated.fail("malformed float values");
                }
                break;
            case Kind::Doubles:
                // Same scheme as for floats with 8-byte elements: a packed field of 24 bytes
                // appends 3 values, one of 20 bytes is refused.
                if (v.type == WireType::Fixed64) {
                    out.doubles.push_back(std::bit_cast<double>(v.varint));
                } else if (v.type == WireType::Bytes && v.bytes.size() % 8 == 0) {
                    const std::size_t n = v.bytes.size() / 8;
                    if (n == 0) break;
                    const std::size_t at = out.doubles.size();
                    out.doubles.resize(at + n);
                    std::memcpy(out.doubles.data() + at, v.bytes.data(), v.bytes.size());
                } else {
                    return repeated.fail("malformed double values");
                }
                break;
            case Kind::Ints:
            case Kind::Bools:
            case Kind::LongInts: {
                // Marks where this field's elements begin, so only the new ones are narrowed
                // below: 4294967295 becomes -1.
                const std::size_t from = out.ints.size();
                if (!integers(repeated, v, out.ints, error)) return false;
                if (out.kind == Kind::Ints)  // int32 on the wire: keep the low 32 bits' value
                    for (std::size_t k = from; k < out.ints.size(); ++k) out.ints[k] = static_cast<int32_t>(out.ints[k]);
                break;
            }
            case Kind::Strings: {
                std::string s;
                if (!text(repeated, v, s)) return false;
                out.strings.push_back(std::move(s));
                break;
            }
            case Kind::Bytes:
                if (v.type != WireType::Bytes) return repeated.fail("malformed byte values");
                // Assigned, not appended: unlike the other kinds this one is a single value, and
                // its last occurrence stands.
                out.bytes.assign(v.bytes);
                break;
            default:
                break;
            }
        }
        if (repeated.failed()) return false;
    }
    return !r.failed();
}

bool parseValue(Reader& r, ValueSpec& out, std::string& error) {
    Field f;
    while (r.next(f)) {
        if (f.number == 2) {
            Reader type(std::string_view{}, 0, error);
            if (!r.nested(f, type) || !parseValueType(type, out.type, error)) return false;
        } else if (f.number == 3) {
            Reader immediate(std::string_view{}, 0, error);
            if (!r.nested(f, immediate)) return false;
            // Drops a kind set by an earlier field, so an immediate value without a tensor ends as
            // None rather than Blob.
            out.kind = ValueSpec::Kind::None;
            Field i;
            while (immediate.next(i)) {
                if (i.number != 1) continue;
                Reader tensor(std::string_view{}, 0, error);
                if (!immediate.nested(i, tensor) || !parseTensorValue(tensor, out, error)) return false;
            }
            if (immediate.failed()) return false;
        } else if (f.number == 5) {
            Reader blob(std::string_view{}, 0, error);
            if (!r.nested(f, blob)) return false;
            // Only the file name and offset are recorded; the blob itself is not opened here.
            // Lists from an earlier immediate value are not emptied, so `kind` alone tells which
            // members count.
            out.kind = ValueSpec::Kind::Blob;
            Field b;
            while (blob.next(b)) {
                if (b.number == 1) {
                    if (!text(blob, b, out.blobFile)) return false;
                } else if (b.number == 2) {
                    if (!number(blob, b, out.blobOffset)) return false;
                }
            }
            if (blob.failed()) return false;
        }
    }
    return !r.failed();
}

bool parseNamedType(Reader& r, NamedType& out, std::string& error) {
    Field f;
    while (r.next(f)) {
        if (f.number == 1) {
            if (!text(r, f, out.name)) return false;
        } else if (f.number == 2) {
            Reader type(std::string_view{}, 0, error);
            if (!r.nested(f, type) || !parseValueType(type, out.type, error)) return false;
        }
    }
    return !r.failed();
}

// A map entry: key (field 1, text) and the value message bytes (field 2).
bool mapEntry(Reader& r, const Field& f, std::string& key, Reader& value, std::string& error) {
    Reader entry(std::string_view{}, 0, error);
    if (!r.nested(f, entry)) return false;
    Field e;
    Field valueField;
    bool haveValue = false;
    key.clear();
    while (entry.next(e)) {
        if (e.number == 1) {
            if (!text(entry, e, key)) return false;
        } else if (e.number == 2) {
            // Kept until the loop ends, so key and value may come in either order and the last
            // value wins.
            valueField = e;
            haveValue = true;
        }
    }
    if (entry.failed()) return false;
    // An entry without a value stands for an empty message. The made-up field gives the caller a
    // Reader with no fields instead of an error.
    if (!haveValue) valueField = Field{2, WireType::Bytes, 0, {}};
    // The value's bytes lie in the input buffer, not in `entry`, so the Reader stays usable after
    // the return. It is two levels deeper than `r`, one for the entry and one for the value.
    return entry.nested(valueField, value);
}

bool parseOperation(Reader& r, OperationSpec& out, std::string& error) {
    Field f;
    while (r.next(f)) {
        switch (f.number) {
        case 1:
            if (!text(r, f, out.type)) return false;
            break;
        case 2: {
            std::string key;
            Reader argument(std::string_view{}, 0, error);
            if (!mapEntry(r, f, key, argument, error)) return false;
            // One argument may carry several bindings, kept in file order.
            std::vector<BindingSpec> bindings;
            Field a;
            while (argument.next(a)) {
                if (a.number != 1) continue;
                Reader binding(std::string_view{}, 0, error);
                if (!argument.nested(a, binding)) return false;
                BindingSpec b;
                Field bf;
                while (binding.next(bf)) {
                    if (bf.number == 1) {
                        if (!text(binding, bf, b.name)) return false;
                        b.isName = true;
                    } else if (bf.number == 2) {
                        Reader value(std::string_view{}, 0, error);
                        if (!binding.nested(bf, value) || !parseValue(value, b.value, error)) return false;
                        // Name and value are alternatives, and the flag follows whichever came
                        // last.
                        b.isName = false;
                    }
                }
                if (binding.failed()) return false;
                bindings.push_back(std::move(b));
            }
            if (argument.failed()) return false;
            // Appended without looking for the key, so a repeated argument gives a second entry
            // instead of replacing the first.
            out.inputs.emplace_back(std::move(key), std::move(bindings));
            break;
        }
        case 3: {
            Reader named(std::string_view{}, 0, error);
            NamedType output;
            if (!r.nested(f, named) || !parseNamedType(named, output, error)) return false;
            out.outputs.push_back(std::move(output));
            break;
        }
        case 4:
            // Nested blocks are only flagged, not read, so users of the operation can see that it
            // has content which is not in the spec.
            out.hasBlocks = true;
            break;
        case 5: {
            std::string key;
            Reader value(std::string_view{}, 0, error);
            ValueSpec v;
            if (!mapEntry(r, f, key, value, error) || !parseValue(value, v, error)) return false;
            out.attributes.emplace_back(std::move(key), std::move(v));
            break;
        }
        default:
            break;
        }
    }
    return !r.failed();
}

bool parseBlock(Reader& r, ProgramSpec& out, std::string& error) {
    Field f;
    while (r.next(f)) {
        if (f.number == 2) {
            std::string name;
            if (!text(r, f, name)) return false;
            // Block outputs are bare names; their types are found in the outputs of the
            // operations.
            out.outputs.push_back(std::move(name));
        } else if (f.number == 3) {
            Reader op(std::string_view{}, 0, error);
            OperationSpec operation;
            if (!r.nested(f, op) || !parseOperation(op, operation, error)) return false;
            out.operations.push_back(std::move(operation));
        }
    }
    return !r.failed();
}

bool parseFunction(Reader& r, ProgramSpec& out, bool& found, std::string& error) {
    std::string opset;
    // The opset may come after the blocks in the file, so the blocks wait here as unread Readers.
    // Only the chosen one is parsed, and errors inside the others go unreported.
    std::vector<std::pair<std::string, Reader>> blocks;
    Field f;
    while (r.next(f)) {
        if (f.number == 1) {
            Reader named(std::string_view{}, 0, error);
            NamedType input;
            if (!r.nested(f, named) || !parseNamedType(named, input, error)) return false;
            out.inputs.push_back(std::move(input));
        } else if (f.number == 2) {
            if (!text(r, f, opset)) return false;
        } else if (f.number == 3) {
            std::string key;
            Reader block(std::string_view{}, 0, error);
            if (!mapEntry(r, f, key, block, error)) return false;
            blocks.emplace_back(std::move(key), block);
        }
    }
    if (r.failed()) return false;
    // The active block is the one named by the opset (the last such entry, as
    // for any map field).
    found = false;
    // With blocks A, B, A and opset A, the third entry is parsed and the first ignored.
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
        if (it->first != opset) continue;
        found = true;
        return parseBlock(it->second, out, error);
    }
    // A missing block is not a parse failure here: `found` stays false and the caller words the
    // error.
    return true;
}

}  // namespace

bool parseModelSpec(std::string_view bytes, ModelSpec& out, std::string& error) {
    // Starts from a blank spec, so a reused object keeps nothing from an earlier parse.
    out = ModelSpec{};
    error.clear();
    Reader r(bytes, 0, error);
    Field f;
    std::string_view program;
    bool haveProgram = false;
    while (r.next(f)) {
        if (f.number == 1) {
            uint64_t version = 0;
            if (!number(r, f, version)) return false;
            out.specificationVersion = static_cast<int32_t>(version);
        } else if (f.number == 2) {
            Reader description(std::string_view{}, 0, error);
            if (!r.nested(f, description) || !parseDescription(description, out.description, error)) return false;
        } else if (f.number == 502) {
            // nested() is not used for this field, so its wire type check is made by hand.
            if (f.type != WireType::Bytes) return r.fail("message field of the wrong wire type");
            program = f.bytes;
            haveProgram = true;
        }
    }
    if (r.failed()) return false;
    // A model without a program is accepted, with its description filled and hasProgram false.
    if (!haveProgram) return true;

    // Depth 1 is what nested() would have given from the top-level Reader, so the nesting limit
    // counts alike.
    Reader p(program, 1, error);
    bool haveMain = false;
    while (p.next(f)) {
        if (f.number != 2) continue;
        std::string key;
        Reader function(std::string_view{}, 0, error);
        if (!mapEntry(p, f, key, function, error)) return false;
        if (key != "main") continue;
        // Fresh for each entry, so a second "main" replaces the first instead of adding to it.
        ProgramSpec spec;
        bool blockFound = false;
        if (!parseFunction(function, spec, blockFound, error)) return false;
        if (!blockFound) {
            error = "function main has no block for its opset";
            return false;
        }
        out.program = std::move(spec);
        haveMain = true;
    }
    if (p.failed()) return false;
    if (!haveMain) {
        error = "program has no function main";
        return false;
    }
    // Set last, so it is true only for a fully parsed program. After a false return `out` may be
    // partly filled.
    out.hasProgram = true;
    return true;
}

}  // namespace lum::mlmodel
