/*
 * Converts a glTF file into the module's own Model, or into a reason why it cannot be used.
 * loadModel has parseContainer frame and check the bytes, then runs a Converter over the result:
 * nodes ordered parents first, rig joints and face channels bound, skins, then primitives, and
 * last the bounds of the rest pose. Vertex data passes through Accessors, which checks type, count
 * and range before it copies. The file's node numbers differ from the model's, and Order
 * translates between them. A failed check throws Rejected, which loadModel turns into the reason
 * in its result.
 */
#include "scenerunner/model/Loader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <new>
#include <numeric>
#include <system_error>
#include <utility>

#include "scenerunner/model/Container.h"
#include "scenerunner/model/Transform.h"
#include "scenerunner/rig/Names.h"

namespace lumora::scenerunner::model {

namespace loader {

using detail::reject;

// How many numbers one element holds, or 0 for a type not listed. gather compares the accessor's
// type with the one its caller asks for before it uses this.
std::size_t componentsOf(int type) {
    switch (type) {
    case TINYGLTF_TYPE_SCALAR: return 1;
    case TINYGLTF_TYPE_VEC2: return 2;
    case TINYGLTF_TYPE_VEC3: return 3;
    case TINYGLTF_TYPE_VEC4: return 4;
    case TINYGLTF_TYPE_MAT2: return 4;
    case TINYGLTF_TYPE_MAT3: return 9;
    case TINYGLTF_TYPE_MAT4: return 16;
    default: return 0;
    }
}

// Serves error messages only; the types no reader here asks for share the last answer.
const char* typeName(int type) {
    switch (type) {
    case TINYGLTF_TYPE_SCALAR: return "SCALAR";
    case TINYGLTF_TYPE_VEC2: return "VEC2";
    case TINYGLTF_TYPE_VEC3: return "VEC3";
    case TINYGLTF_TYPE_VEC4: return "VEC4";
    case TINYGLTF_TYPE_MAT4: return "MAT4";
    default: return "another type";
    }
}

// Bytes in one component. 0 means the type is not known; gather refuses on it, so no element of
// size zero gets as far as the range checks.
std::size_t sizeOf(int componentType) {
    switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
    default: return 0;
    }
}

// The component types that can serve as indices: triangle corners, skin joints and the positions
// of sparse values.
bool isUnsigned(int componentType) {
    return componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE || componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ||
           componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
}

// Copies the bytes because file data may sit at any alignment, where reading through a cast
// pointer would be undefined. The caller must know that sizeof(T) bytes are there.
template <typename T>
T readAs(const std::uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// One component as a float: normalized integers map to [0, 1] or [-1, 1].
float decode(const std::uint8_t* at, int componentType, bool normalized) {
    switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return readAs<float>(at);
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
        const float v = readAs<std::int8_t>(at);
        // Signed integers have one more negative value than positive: -128 / 127 is about -1.008,
        // so it is clamped to -1. The 16-bit case below does the same.
        return normalized ? std::max(v / 127.0f, -1.0f) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: {
        const float v = readAs<std::uint8_t>(at);
        return normalized ? v / 255.0f : v;
    }
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
        const float v = readAs<std::int16_t>(at);
        return normalized ? std::max(v / 32767.0f, -1.0f) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        const float v = readAs<std::uint16_t>(at);
        return normalized ? v / 65535.0f : v;
    }
    // Only unsigned 32-bit integers are left here, because gather has refused the unknown types.
    // They are converted as they are, whether marked normalized or not.
    default: return static_cast<float>(readAs<std::uint32_t>(at));
    }
}

// The type must have passed isUnsigned: the default branch reads four bytes whatever it is given.
std::uint32_t decodeUnsigned(const std::uint8_t* at, int componentType) {
    switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return readAs<std::uint8_t>(at);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return readAs<std::uint16_t>(at);
    default: return readAs<std::uint32_t>(at);
    }
}

// Which component types an attribute may have.
enum class Numbers {
    any,                // floats or integers, normalized or not (quantized geometry)
    floatOrNormalized,  // floats, or normalized unsigned bytes and shorts (weights)
    floatOnly,          // matrices
};

// An accessor's elements, tightly packed, with its sparse values applied.
struct Raw {
    // No stride is left: component i starts at i times the component's size, so the readers walk
    // the data with a single counter.
    std::vector<std::uint8_t> bytes;
    std::size_t count = 0;
    std::size_t components = 0;
    int componentType = 0;
    bool normalized = false;
};

// Reads an accessor by its number into plain vectors. The public readers get packed bytes from
// gather, which gets checked ranges from view. `what` names the part being read and appears only
// in messages. The class borrows the tinygltf model, which must outlive it.
class Accessors {
public:
    explicit Accessors(const tinygltf::Model& gltf) : gltf_(gltf) {}

    // The result is flat: three VEC3 elements give nine floats. maxCount limits elements, not
    // floats.
    std::vector<float> floats(int index, int type, std::size_t maxCount, Numbers numbers, const std::string& what) const {
        const Raw raw = gather(index, type, maxCount, what);
        const bool isFloat = raw.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT;
        const bool normalizedUnsigned = raw.normalized && (raw.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                                                           raw.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
        // With Numbers::any neither condition applies, so quantized integers pass and are
        // converted below.
        if ((numbers == Numbers::floatOnly && !isFloat) ||
            (numbers == Numbers::floatOrNormalized && !isFloat && !normalizedUnsigned))
            reject(fmt::format("{}: accessor {} holds component type {}, not {}", what, index, raw.componentType,
                               numbers == Numbers::floatOnly ? "floats" : "floats or normalized unsigned integers"));
        const std::size_t size = sizeOf(raw.componentType);
        std::vector<float> out(raw.count * raw.components);
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = decode(raw.bytes.data() + i * size, raw.componentType, raw.normalized);
            // Stops NaN and infinity at the door, so the arithmetic on normals, weights and bounds
            // starts from finite numbers.
            if (!std::isfinite(out[i]))
                reject(fmt::format("{}: accessor {} holds a value that is not a finite float", what, index));
        }
        return out;
    }

    // A normalized integer stands for a fraction, which makes no sense as an index, so it is
    // refused along with signed and float types.
    std::vector<std::uint32_t> unsigneds(int index, int type, std::size_t maxCount, const std::string& what) const {
        const Raw raw = gather(index, type, maxCount, what);
        if (!isUnsigned(raw.componentType) || raw.normalized)
            reject(fmt::format("{}: accessor {} holds component type {}, not unsigned integers", what, index, raw.componentType));
        const std::size_t size = sizeOf(raw.componentType);
        std::vector<std::uint32_t> out(raw.count * raw.components);
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = decodeUnsigned(raw.bytes.data() + i * size, raw.componentType);
        return out;
    }

    // The count the accessor declares, without reading its data. Callers compare it with the
    // vertex count or the room left, and so can refuse with a message of their own before memory
    // is spent.
    std::size_t count(int index, const std::string& what) const {
        if (index < 0 || static_cast<std::size_t>(index) >= gltf_.accessors.size())
            reject(fmt::format("{}: accessor {} is not in the file", what, index));
        return gltf_.accessors[index].count;
    }

private:
    // A buffer view's bytes, once its range is checked against its buffer.
    std::span<const std::uint8_t> view(int index, const std::string& what) const {
        // An absent view is -1 in tinygltf, so the test for a negative index covers it too.
        if (index < 0 || static_cast<std::size_t>(index) >= gltf_.bufferViews.size())
            reject(fmt::format("{}: buffer view {} is not in the file", what, index));
        const auto& view = gltf_.bufferViews[index];
        if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= gltf_.buffers.size())
            reject(fmt::format("{}: buffer view {} names buffer {}, which is not in the file", what, index, view.buffer));
        const auto& data = gltf_.buffers[view.buffer].data;
        // Subtracts instead of adding, so a huge length cannot wrap around: with 100 bytes in the
        // buffer and an offset of 90, a length of 20 is compared with 10 and refused.
        if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset)
            reject(fmt::format("{}: buffer view {} reaches past the end of buffer {} ({} bytes)", what, index, view.buffer,
                               data.size()));
        // Points into the buffer without copying, so the span is valid only while the tinygltf
        // model is.
        return {data.data() + view.byteOffset, view.byteLength};
    }

    // Builds the elements in two layers: first the buffer view's values, or zeros, then the sparse
    // values written over them. Each count and range is checked before the bytes it covers are
    // touched.
    Raw gather(int index, int type, std::size_t maxCount, const std::string& what) const {
        if (index < 0 || static_cast<std::size_t>(index) >= gltf_.accessors.size())
            reject(fmt::format("{}: accessor {} is not in the file", what, index));
        const auto& accessor = gltf_.accessors[index];
        if (accessor.type != type)
            reject(fmt::format("{}: accessor {} is {}, not {}", what, index, typeName(accessor.type), typeName(type)));
        Raw raw;
        raw.components = componentsOf(type);
        raw.componentType = accessor.componentType;
        raw.normalized = accessor.normalized;
        const std::size_t size = sizeOf(accessor.componentType);
        if (size == 0)
            reject(fmt::format("{}: accessor {} has the unknown component type {}", what, index, accessor.componentType));
        if (accessor.count == 0) reject(fmt::format("{}: accessor {} holds no elements", what, index));
        // Must come before the allocation below, whose size the file otherwise decides.
        if (accessor.count > maxCount)
            reject(fmt::format("{}: accessor {} holds {} elements, more than the {} allowed", what, index, accessor.count,
                               maxCount));
        raw.count = accessor.count;
        const std::size_t element = raw.components * size;
        raw.bytes.assign(raw.count * element, 0);  // an accessor without a buffer view holds zeros

        if (accessor.bufferView >= 0) {
            const auto bytes = view(accessor.bufferView, what);
            // A stride of 0 means the elements lie back to back. One shorter than an element would
            // make them overlap, and glTF allows at most 252.
            const std::size_t declared = gltf_.bufferViews[accessor.bufferView].byteStride;
            if (declared != 0 && (declared < element || declared > 252))
                reject(fmt::format("{}: buffer view {} has a stride of {} bytes for elements of {}", what, accessor.bufferView,
                                   declared, element));
            const std::size_t stride = declared ? declared : element;
            // count ≤ maxCount and stride ≤ 252 keep the product far from overflow.
            const std::size_t span = stride * (raw.count - 1) + element;
            // The last element needs only its own bytes, not a whole stride: three elements of 12
            // bytes at a stride of 16 take 16 * 2 + 12 = 44. The count is at least 1 here, so
            // `count - 1` cannot wrap.
            if (accessor.byteOffset > bytes.size() || span > bytes.size() - accessor.byteOffset)
                reject(fmt::format("{}: accessor {} reaches past the end of buffer view {} ({} bytes)", what, index,
                                   accessor.bufferView, bytes.size()));
            for (std::size_t i = 0; i < raw.count; ++i)
                std::memcpy(raw.bytes.data() + i * element, bytes.data() + accessor.byteOffset + i * stride, element);
        } else if (!accessor.sparse.isSparse) {
            // The zeros filled in above are accepted only as a base for sparse values.
            reject(fmt::format("{}: accessor {} has neither a buffer view nor sparse values", what, index));
        }

        if (accessor.sparse.isSparse) {
            const auto& sparse = accessor.sparse;
            // The count is signed in tinygltf, so the test for zero or less must come before the
            // cast.
            if (sparse.count <= 0 || static_cast<std::size_t>(sparse.count) > raw.count)
                reject(fmt::format("{}: accessor {} has {} sparse values for {} elements", what, index, sparse.count, raw.count));
            const std::size_t n = static_cast<std::size_t>(sparse.count);
            const std::size_t indexSize = sizeOf(sparse.indices.componentType);
            if (!isUnsigned(sparse.indices.componentType))
                reject(fmt::format("{}: accessor {}'s sparse indices are not unsigned integers", what, index));
            const auto indices = view(sparse.indices.bufferView, what);
            const auto values = view(sparse.values.bufferView, what);
            // Indices and values are read back to back; no stride applies to them. Negative
            // offsets are tested first, because the casts that follow would turn them into huge
            // numbers.
            if (sparse.indices.byteOffset < 0 || sparse.values.byteOffset < 0 ||
                static_cast<std::size_t>(sparse.indices.byteOffset) > indices.size() ||
                n * indexSize > indices.size() - sparse.indices.byteOffset ||
                static_cast<std::size_t>(sparse.values.byteOffset) > values.size() ||
                n * element > values.size() - sparse.values.byteOffset)
                reject(fmt::format("{}: accessor {}'s sparse values reach past their buffer views", what, index));
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint32_t at =
                    decodeUnsigned(indices.data() + sparse.indices.byteOffset + i * indexSize, sparse.indices.componentType);
                if (at >= raw.count)
                    reject(fmt::format("{}: accessor {}'s sparse index {} is past its {} elements", what, index, at, raw.count));
                // The index counts whole elements: index 5 in an accessor of three floats
                // overwrites bytes 60 to 71. If an index comes twice, the later value stays.
                std::memcpy(raw.bytes.data() + at * element, values.data() + sparse.values.byteOffset + i * element, element);
            }
        }
        return raw;
    }

    const tinygltf::Model& gltf_;
};

// A JSON number as a float; false past a float's range (where the cast itself
// would be undefined) or for a value that is not finite.
bool toFloat(double value, float& out) {
    // `out` is left untouched on failure. 1e39 is a finite double but more than a float holds, so
    // it is refused.
    if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) return false;
    out = static_cast<float>(value);
    return true;
}

// The length must match exactly: a missing number is not filled in, and an extra one is not
// dropped.
template <std::size_t N>
std::array<float, N> finiteArray(const std::vector<double>& values, const std::string& what) {
    if (values.size() != N) reject(fmt::format("{} has {} numbers, not {}", what, values.size(), N));
    std::array<float, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        if (!toFloat(values[i], out[i])) reject(fmt::format("{} holds a value that is not a finite float", what));
    }
    return out;
}

// The rest transform of a glTF node as translation, rotation and scale.
void restOf(const tinygltf::Node& in, int index, Node& out) {
    // Properties the file leaves out keep the defaults of Node.
    const std::string what = fmt::format("node {}", index);
    // A matrix replaces the three separate properties: once it is decomposed they are not looked
    // at.
    if (!in.matrix.empty()) {
        const auto matrix = finiteArray<16>(in.matrix, what + "'s matrix");
        if (!decompose(matrix, out.translation, out.rotation, out.scale))
            reject(what + "'s matrix is degenerate (a scale of zero)");
        return;
    }
    if (!in.translation.empty()) out.translation = finiteArray<3>(in.translation, what + "'s translation");
    if (!in.scale.empty()) out.scale = finiteArray<3>(in.scale, what + "'s scale");
    if (!in.rotation.empty()) {
        auto q = finiteArray<4>(in.rotation, what + "'s rotation");
        const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        // Written as "not greater" so that NaN fails as well. Very large components can overflow
        // the sum of squares, hence the second test.
        if (!(length > 1e-6f) || !std::isfinite(length)) reject(what + "'s rotation is no rotation (a zero quaternion)");
        // Scales to unit length: (0, 0, 0, 2) becomes (0, 0, 0, 1), so files that store a rotation
        // loosely still load.
        for (auto& c : q) c /= length;
        out.rotation = q;
    }
}

// The order the model's nodes take (parents first) and each file node's place in it.
struct Order {
    std::vector<int> fileNodes;  // model index → file index
    std::vector<int> placeOf;    // file index → model index
    std::vector<int> parentOf;   // file index → file index of its parent, -1 for a root
};

// Finds each node's parent, then lists the nodes breadth first. If node 2 is the root with the
// child 0, and 0 has the child 1, then fileNodes is {2, 0, 1}, placeOf is {1, 2, 0} and parentOf
// is {2, 0, -1}.
Order orderNodes(const tinygltf::Model& gltf) {
    const std::size_t n = gltf.nodes.size();
    Order order;
    order.parentOf.assign(n, -1);
    for (std::size_t node = 0; node < n; ++node) {
        for (const int child : gltf.nodes[node].children) {
            if (child < 0 || static_cast<std::size_t>(child) >= n)
                reject(fmt::format("node {} has the child {}, which is not in the file", node, child));
            if (static_cast<std::size_t>(child) == node) reject(fmt::format("node {} is its own child", node));
            // Also catches a node that lists the same child twice. With one parent at most, a node
            // enters the list below at most once, so that loop ends.
            if (order.parentOf[child] != -1)
                reject(fmt::format("node {} is a child of both node {} and node {}", child, order.parentOf[child], node));
            order.parentOf[child] = static_cast<int>(node);
        }
    }
    // Breadth first from the roots: a node in a cycle is never reached.
    order.placeOf.assign(n, -1);
    for (std::size_t node = 0; node < n; ++node)
        if (order.parentOf[node] == -1) order.fileNodes.push_back(static_cast<int>(node));
    // The list is the queue as well as the result: it grows while it is walked, so the loop goes
    // by index, because push_back may invalidate iterators.
    for (std::size_t next = 0; next < order.fileNodes.size(); ++next) {
        const int node = order.fileNodes[next];
        order.placeOf[node] = static_cast<int>(next);
        for (const int child : gltf.nodes[node].children) order.fileNodes.push_back(child);
    }
    if (order.fileNodes.size() < n)
        for (std::size_t node = 0; node < n; ++node)
            if (order.placeOf[node] == -1)
                reject(fmt::format("node {} is its own ancestor: the nodes' children form a cycle", node));
    return order;
}

// Gives null for a missing key and also for a value that is no object, so lookups can be chained
// without testing types at each step. The pointer is valid as long as the document is unchanged.
const nlohmann::json* member(const nlohmann::json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// Null when the file has no VRM data. Joints are then bound by node names alone, and no expression
// binds a morph target.
const nlohmann::json* vrmOf(const nlohmann::json& json) {
    const auto* extensions = member(json, "extensions");
    return extensions ? member(*extensions, "VRMC_vrm") : nullptr;
}

// Reads the number as 64 bits and checks its range before narrowing; cutting it to int first could
// turn a huge number into a valid index.
int nodeIndexIn(const nlohmann::json& object, std::size_t nodeCount, const std::string& what) {
    const auto* node = member(object, "node");
    if (!node || !node->is_number_integer()) reject(what + " names no node");
    const auto index = node->get<std::int64_t>();
    if (index < 0 || static_cast<std::size_t>(index) >= nodeCount)
        reject(fmt::format("{} names node {}, which is not in the file", what, index));
    return static_cast<int>(index);
}

// Each file node's rig joint, from the humanoid bone map and then the nodes' names.
std::vector<int> bindJoints(const tinygltf::Model& gltf, const nlohmann::json& json, bool strict) {
    // rigOf and nodeOf are inverse maps kept in step by `bind`, so a joint has at most one node
    // and a node at most one joint. The humanoid map is read first, and names then fill only what
    // it left open.
    std::vector<int> rigOf(gltf.nodes.size(), -1);
    std::vector<int> nodeOf(rig::jointCount, -1);
    auto bind = [&](int node, std::size_t joint) {
        // The first binding of a node stands: a node the humanoid map has bound is not bound again
        // by its name, even when that names another joint.
        if (nodeOf[joint] == node || rigOf[node] != -1) return;
        if (nodeOf[joint] != -1) {
            // When two nodes claim one joint, strict loading refuses the file; otherwise the first
            // one keeps it and the second stays unbound.
            if (strict)
                reject(fmt::format("nodes {} and {} are both the rig's \"{}\"", nodeOf[joint], node, rig::jointNames[joint]));
            return;
        }
        rigOf[node] = static_cast<int>(joint);
        nodeOf[joint] = node;
    };
    if (const auto* vrm = vrmOf(json)) {
        const auto* humanoid = member(*vrm, "humanoid");
        const auto* bones = humanoid ? member(*humanoid, "humanBones") : nullptr;
        if (bones && bones->is_object())
            for (const auto& [bone, entry] : bones->items()) {
                // The node is checked even for a bone the rig lacks, so a wrong number is refused
                // either way.
                const int node = nodeIndexIn(entry, gltf.nodes.size(), fmt::format("the humanoid bone \"{}\"", bone));
                // Bones the rig lacks (the eyes, the jaw, the upper chest) follow their parents.
                if (const auto joint = rig::jointNamed(bone)) bind(node, *joint);
            }
    }
    for (std::size_t node = 0; node < gltf.nodes.size(); ++node)
        if (const auto joint = rig::jointNamed(gltf.nodes[node].name)) bind(static_cast<int>(node), *joint);
    return rigOf;
}

// An expression's face channel: the channel of its name, or of the preset that is one channel.
std::optional<std::size_t> channelOfExpression(std::string_view name) {
    // Only presets that match a single channel are translated: "aa" opens the jaw. Other names are
    // looked up unchanged, and one that is no channel gives nothing.
    if (name == "blinkLeft") return rig::faceChannelNamed("eyeBlinkLeft");
    if (name == "blinkRight") return rig::faceChannelNamed("eyeBlinkRight");
    if (name == "aa") return rig::faceChannelNamed("jawOpen");
    return rig::faceChannelNamed(name);
}

// `weight` is how far the expression moves the target at its full strength. The converter
// multiplies it into the target's deltas, so it is not needed after loading.
struct Bound {
    int channel;
    float weight;
};

// The face channel each (mesh, morph target) is bound to by the file's expressions.
std::map<std::pair<int, std::size_t>, Bound> bindExpressions(const tinygltf::Model& gltf, const nlohmann::json& json) {
    // Keyed by mesh rather than by node, so nodes that place the same mesh share its bindings. The
    // map stays empty when the file has no expressions.
    std::map<std::pair<int, std::size_t>, Bound> bound;
    const auto* vrm = vrmOf(json);
    const auto* expressions = vrm ? member(*vrm, "expressions") : nullptr;
    if (!expressions) return bound;
    for (const char* group : {"preset", "custom"}) {
        const auto* entries = member(*expressions, group);
        if (!entries || !entries->is_object()) continue;
        for (const auto& [name, expression] : entries->items()) {
            const auto channel = channelOfExpression(name);
            const auto* binds = member(expression, "morphTargetBinds");
            // An expression that is no face channel is skipped before its binds are looked at, so
            // mistakes in them do not refuse the file.
            if (!channel || !binds || !binds->is_array()) continue;
            for (const auto& bind : *binds) {
                const std::string what = fmt::format("the expression \"{}\"", name);
                const int node = nodeIndexIn(bind, gltf.nodes.size(), what);
                const int mesh = gltf.nodes[node].mesh;
                if (mesh < 0 || static_cast<std::size_t>(mesh) >= gltf.meshes.size())
                    reject(fmt::format("{} binds node {}, which has no mesh", what, node));
                const auto* index = member(bind, "index");
                // The first primitive speaks for the whole mesh; Converter::mesh later refuses a
                // mesh whose primitives differ in their number of targets.
                const std::size_t targets =
                    gltf.meshes[mesh].primitives.empty() ? 0 : gltf.meshes[mesh].primitives[0].targets.size();
                // Negative and fractional numbers are not unsigned in the JSON, so they fail here
                // as well as those past the last target.
                if (!index || !index->is_number_unsigned() || index->get<std::uint64_t>() >= targets)
                    reject(fmt::format("{} binds a morph target that mesh {} does not have", what, mesh));
                // A bind with no weight, or one that is not a number, moves the target fully.
                float weight = 1;
                if (const auto* w = member(bind, "weight"); w && w->is_number() && !toFloat(w->get<double>(), weight))
                    reject(what + "'s weight is not a finite float");
                // emplace keeps the entry that is already there. Presets are read before custom
                // expressions, so a preset wins when both bind the same target.
                bound.emplace(std::pair{mesh, index->get<std::size_t>()}, Bound{static_cast<int>(*channel), weight});
            }
        }
    }
    return bound;
}

// Area-weighted vertex normals, for a primitive that has none.
std::vector<float> normalsOf(const std::vector<float>& positions, const std::vector<std::uint32_t>& indices) {
    // Needs indices that are in range and come in threes; the caller has checked both. Corners
    // that share a vertex add up in it, which smooths the surface across its triangles.
    std::vector<float> normals(positions.size(), 0.0f);
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        const float* a = &positions[indices[t] * 3];
        const float* b = &positions[indices[t + 1] * 3];
        const float* c = &positions[indices[t + 2] * 3];
        const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        // The cross product is as long as twice the triangle's area, so adding it without
        // normalizing gives large triangles more say. The corners (0,0,0), (1,0,0), (0,1,0) give
        // (0,0,1): counterclockwise corners face the viewer.
        const float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        for (int k = 0; k < 3; ++k)
            for (const auto corner : {indices[t], indices[t + 1], indices[t + 2]}) normals[corner * 3 + k] += n[k];
    }
    for (std::size_t v = 0; v < normals.size(); v += 3) {
        const float length =
            std::sqrt(normals[v] * normals[v] + normals[v + 1] * normals[v + 1] + normals[v + 2] * normals[v + 2]);
        if (length > 0 && std::isfinite(length)) {
            for (int k = 0; k < 3; ++k) normals[v + k] /= length;
        } else {
            // A vertex in no triangle, or one whose triangles cancel out, has no direction to
            // normalize. It gets a fixed unit normal, because dividing by zero would give NaN.
            normals[v] = normals[v + 1] = 0;
            normals[v + 2] = 1;
        }
    }
    return normals;
}

// Builds one Model from one parsed file. The private counters run on across all its meshes, so an
// object is good for a single run(). It holds references to the parsed file and the options, and
// both must outlive it.
class Converter {
public:
    Converter(const detail::Parsed& parsed, const LoadOptions& options)
        : gltf_(parsed.gltf), json_(parsed.json), options_(options), limits_(options.limits), accessors_(gltf_) {}

    // The order of the steps matters: skins need the node order, primitives need the skins and
    // expressions_, and the checks at the end need the whole model.
    Model run() {
        Model model;
        const auto order = orderNodes(gltf_);
        const auto rigOf = bindJoints(gltf_, json_, options_.rigJointsOnly);
        expressions_ = bindExpressions(gltf_, json_);

        model.nodes.resize(gltf_.nodes.size());
        for (std::size_t place = 0; place < order.fileNodes.size(); ++place) {
            const int file = order.fileNodes[place];
            auto& node = model.nodes[place];
            node.name = gltf_.nodes[file].name;
            // Translates the parent from file numbering to model numbering. Parents come first in
            // the order, so a node's parent has a smaller index than the node itself.
            node.parent = order.parentOf[file] == -1 ? -1 : order.placeOf[order.parentOf[file]];
            node.rigJoint = rigOf[file];
            restOf(gltf_.nodes[file], file, node);
        }

        // Skins keep their file numbers, so a node's skin number can index model.skins directly.
        for (std::size_t s = 0; s < gltf_.skins.size(); ++s) model.skins.push_back(skin(s, order));

        // Goes by node, not by mesh: a mesh that two nodes place is converted twice, each copy
        // tied to its own node, and counts twice against the limits. A mesh no node places is left
        // out.
        for (std::size_t place = 0; place < order.fileNodes.size(); ++place) {
            const auto& node = gltf_.nodes[order.fileNodes[place]];
            if (node.mesh < 0) continue;
            if (static_cast<std::size_t>(node.mesh) >= gltf_.meshes.size())
                reject(fmt::format("node {} places mesh {}, which is not in the file", order.fileNodes[place], node.mesh));
            if (node.skin >= 0 && static_cast<std::size_t>(node.skin) >= gltf_.skins.size())
                reject(fmt::format("node {} names skin {}, which is not in the file", order.fileNodes[place], node.skin));
            mesh(node.mesh, static_cast<int>(place), node.skin, model);
        }

        if (options_.rigJointsOnly) checkRig(model);
        bounds(model);
        return model;
    }

private:
    Skin skin(std::size_t index, const Order& order) {
        const auto& in = gltf_.skins[index];
        const std::string what = fmt::format("skin {}", index);
        if (in.joints.empty()) reject(what + " has no joints");
        if (in.joints.size() > limits_.jointsPerSkin)
            reject(
                fmt::format("{} has {} joints, more than the {} a skin may have", what, in.joints.size(), limits_.jointsPerSkin));
        Skin out;
        // Indexed by file node, to find a joint listed twice without searching the list each time.
        std::vector<bool> seen(gltf_.nodes.size(), false);
        for (const int joint : in.joints) {
            if (joint < 0 || static_cast<std::size_t>(joint) >= gltf_.nodes.size())
                reject(fmt::format("{} names node {} as a joint, which is not in the file", what, joint));
            if (seen[joint]) reject(fmt::format("{} names node {} as a joint twice", what, joint));
            seen[joint] = true;
            // Stored as a model index, since the file's numbers mean nothing once the nodes are
            // reordered.
            out.joints.push_back(order.placeOf[joint]);
        }
        // Identity is what glTF prescribes for a skin without matrices; those in the file
        // overwrite it below.
        out.inverseBinds.assign(in.joints.size(), identity);
        if (in.inverseBindMatrices >= 0) {
            const auto values = accessors_.floats(in.inverseBindMatrices, TINYGLTF_TYPE_MAT4, limits_.jointsPerSkin,
                                                  Numbers::floatOnly, what + "'s inverse bind matrices");
            // Sixteen floats to a matrix: 20 joints need exactly 320. More or fewer are refused,
            // because matrix j belongs to joint j.
            if (values.size() != 16 * in.joints.size())
                reject(fmt::format("{} has {} inverse bind matrices for {} joints", what, values.size() / 16, in.joints.size()));
            for (std::size_t j = 0; j < in.joints.size(); ++j)
                std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(16 * j), 16, out.inverseBinds[j].begin());
        }
        return out;
    }

    // Appends one Primitive to the model for each of the mesh's, then gives its morph targets
    // their names, default weights and face channels.
    void mesh(int index, int node, int skinIndex, Model& model) {
        const auto& in = gltf_.meshes[index];
        const std::size_t targetCount = in.primitives.empty() ? 0 : in.primitives[0].targets.size();
        // Without weights in the file the targets start at 0, which is the undeformed shape.
        std::vector<float> defaults(targetCount, 0.0f);
        if (!in.weights.empty()) {
            if (in.weights.size() != targetCount)
                reject(fmt::format("mesh {} has {} default weights for {} morph targets", index, in.weights.size(), targetCount));
            for (std::size_t t = 0; t < targetCount; ++t) {
                if (!toFloat(in.weights[t], defaults[t]))
                    reject(fmt::format("mesh {}'s default weights hold a value that is not a finite float", index));
            }
        }
        // Names from the mesh's extras, as exporters write them.
        std::vector<std::string> names(targetCount);
        // The names are read from the JSON document, where the mesh has the same number. A list
        // that is too short, or an entry that is no string, leaves those targets unnamed.
        const auto* meshes = member(json_, "meshes");
        if (meshes && meshes->is_array() && static_cast<std::size_t>(index) < meshes->size()) {
            const auto* extras = member((*meshes)[index], "extras");
            const auto* targetNames = extras ? member(*extras, "targetNames") : nullptr;
            if (targetNames && targetNames->is_array())
                for (std::size_t t = 0; t < std::min(targetCount, targetNames->size()); ++t)
                    if ((*targetNames)[t].is_string()) names[t] = (*targetNames)[t].get<std::string>();
        }

        for (std::size_t p = 0; p < in.primitives.size(); ++p) {
            // Counted before the primitive is converted, so the first one past the limit costs no
            // work. The count covers the whole file, not one mesh.
            if (++primitives_ > limits_.primitives)
                reject(fmt::format("the file draws more than the {} primitives a model may have", limits_.primitives));
            const auto& prim = in.primitives[p];
            const std::string where = fmt::format("mesh {} primitive {}", index, p);
            // Default weights, names and expression bindings are kept per mesh and indexed by
            // target, so each primitive must have the same number.
            if (prim.targets.size() != targetCount)
                reject(fmt::format("{} has {} morph targets, the mesh's first primitive {}", where, prim.targets.size(),
                                   targetCount));
            model.primitives.push_back(primitive(prim, where, node, skinIndex, model));
            // This reference holds only until the next push_back, which may move the vector's
            // contents; it is taken anew for each primitive.
            auto& out = model.primitives.back();
            out.defaultWeights = defaults;
            for (std::size_t t = 0; t < targetCount; ++t) {
                auto& target = out.targets[t];
                target.name = names[t];
                // The target's own name comes first and the file's expression second, so an
                // expression overrides the name.
                if (const auto channel = rig::faceChannelNamed(target.name)) target.faceChannel = static_cast<int>(*channel);
                if (const auto found = expressions_.find({index, t}); found != expressions_.end()) {
                    target.faceChannel = found->second.channel;
                    if (found->second.weight != 1.0f) {
                        // The expression's weight is worked into the deltas: with a weight of 0.5
                        // a delta of 0.02 becomes 0.01, and the channel at 1 then gives just what
                        // the expression asks for.
                        for (auto& d : target.positions) d *= found->second.weight;
                        for (auto& d : target.normals) d *= found->second.weight;
                    }
                }
            }
        }
    }

    // Gives the accessor number by pointer, so that null can mean "no such attribute". The number
    // itself is checked later, in Accessors.
    const int* attribute(const std::map<std::string, int>& attributes, const char* name) {
        const auto found = attributes.find(name);
        return found == attributes.end() ? nullptr : &found->second;
    }

    // Positions are read first because they set the vertex count, which normals, joints, weights
    // and morph targets must all match. Skins must already be in the model.
    Primitive primitive(const tinygltf::Primitive& in, const std::string& where, int node, int skinIndex, const Model& model) {
        // -1 is a mode that was not set, and it counts as triangles, the default in glTF.
        if (in.mode != -1 && in.mode != TINYGLTF_MODE_TRIANGLES)
            reject(fmt::format("{} draws mode {}; only triangles are read", where, in.mode));
        Primitive out;
        out.node = node;
        const int* position = attribute(in.attributes, "POSITION");
        if (!position) reject(where + " has no positions");
        // What the earlier primitives left of the file's total: with a limit of 1000 and 900 used,
        // 100 remain. vertices_ grows only by counts that fit, so the subtraction cannot wrap.
        const std::size_t vertexRoom = limits_.vertices - vertices_;
        if (accessors_.count(*position, where) > vertexRoom)
            reject(fmt::format("the file has more than the {} vertices a model may have", limits_.vertices));
        out.positions = accessors_.floats(*position, TINYGLTF_TYPE_VEC3, vertexRoom, Numbers::any, where + " positions");
        const std::size_t vertexCount = out.vertexCount();
        vertices_ += vertexCount;

        if (in.indices >= 0) {
            const std::size_t indexRoom = limits_.indices - indices_;
            if (accessors_.count(in.indices, where) > indexRoom)
                reject(fmt::format("the file has more than the {} indices a model may have", limits_.indices));
            out.indices = accessors_.unsigneds(in.indices, TINYGLTF_TYPE_SCALAR, indexRoom, where + " indices");
            // normalsOf looks positions up by these numbers without a check of its own, so a bad
            // one must stop here.
            for (std::size_t i = 0; i < out.indices.size(); ++i)
                if (out.indices[i] >= vertexCount)
                    reject(fmt::format("{}: index {} (at {}) is past its {} vertices", where, out.indices[i], i, vertexCount));
        } else {
            // Without indices the vertices are drawn in order, 0 1 2, then 3 4 5; writing this out
            // gives later code a single case to handle.
            out.indices.resize(vertexCount);
            std::iota(out.indices.begin(), out.indices.end(), 0u);
        }
        indices_ += out.indices.size();
        if (out.indices.size() % 3 != 0)
            reject(fmt::format("{} has {} indices, which make no whole triangles", where, out.indices.size()));

        if (const int* normal = attribute(in.attributes, "NORMAL")) {
            if (accessors_.count(*normal, where) != vertexCount)
                reject(fmt::format("{} has {} normals for {} vertices", where, accessors_.count(*normal, where), vertexCount));
            out.normals = accessors_.floats(*normal, TINYGLTF_TYPE_VEC3, vertexCount, Numbers::any, where + " normals");
        } else {
            // Must stay after the index checks, on which normalsOf depends.
            out.normals = normalsOf(out.positions, out.indices);
        }

        const int* joints = attribute(in.attributes, "JOINTS_0");
        // Joints are ignored when the node has no skin. A primitive without them stays unskinned
        // even under a skinned node and moves with the node.
        if (skinIndex >= 0 && joints) {
            out.skin = skinIndex;
            const std::size_t jointCount = model.skins[skinIndex].joints.size();
            if (accessors_.count(*joints, where) != vertexCount)
                reject(fmt::format("{} has joints for {} vertices, not its {}", where, accessors_.count(*joints, where),
                                   vertexCount));
            const auto values = accessors_.unsigneds(*joints, TINYGLTF_TYPE_VEC4, vertexCount, where + " joints");
            out.joints.resize(values.size());
            for (std::size_t i = 0; i < values.size(); ++i) {
                // Four joints belong to each vertex, so value 10 is in vertex 2. The test comes
                // before the cast to 16 bits, which could otherwise turn a large number into a
                // valid one.
                if (values[i] >= jointCount)
                    reject(fmt::format("{}: vertex {} names joint {}, past the skin's {} joints", where, i / 4, values[i],
                                       jointCount));
                out.joints[i] = static_cast<std::uint16_t>(values[i]);
            }
            const int* weights = attribute(in.attributes, "WEIGHTS_0");
            if (!weights) reject(where + " has joints but no weights");
            if (accessors_.count(*weights, where) != vertexCount)
                reject(fmt::format("{} has weights for {} vertices, not its {}", where, accessors_.count(*weights, where),
                                   vertexCount));
            out.weights =
                accessors_.floats(*weights, TINYGLTF_TYPE_VEC4, vertexCount, Numbers::floatOrNormalized, where + " weights");
            // Weights need not add up to 1 here; bounds() divides by their sum. With negative ones
            // that sum could be zero or less while joints still pull on the vertex.
            if (std::any_of(out.weights.begin(), out.weights.end(), [](float w) { return w < 0; }))
                reject(where + " has a negative weight");
        }

        if (in.targets.size() > limits_.targetsPerPrimitive)
            reject(fmt::format("{} has {} morph targets, more than the {} a primitive may have", where, in.targets.size(),
                               limits_.targetsPerPrimitive));
        // Targets are stored in full, a delta for each vertex, so the cost is the product: 50
        // targets on 4000 vertices count as 200000. It is checked before the first target is read.
        morphVertices_ += in.targets.size() * vertexCount;
        if (morphVertices_ > limits_.morphVertices)
            reject(
                fmt::format("the file's morph targets move more than the {} vertices a model may have", limits_.morphVertices));
        for (std::size_t t = 0; t < in.targets.size(); ++t) {
            MorphTarget target;
            const std::string what = fmt::format("{} morph target {}", where, t);
            if (const int* deltas = attribute(in.targets[t], "POSITION")) {
                if (accessors_.count(*deltas, where) != vertexCount)
                    reject(fmt::format("{} moves {} vertices, the primitive has {}", what, accessors_.count(*deltas, where),
                                       vertexCount));
                target.positions = accessors_.floats(*deltas, TINYGLTF_TYPE_VEC3, vertexCount, Numbers::any, what);
            } else {
                // A target that moves no positions gets zeros, so its positions are as long as the
                // primitive's. Normals stay empty when the file gives none.
                target.positions.assign(out.positions.size(), 0.0f);
            }
            if (const int* deltas = attribute(in.targets[t], "NORMAL")) {
                if (accessors_.count(*deltas, where) != vertexCount)
                    reject(fmt::format("{} turns {} normals, the primitive has {}", what, accessors_.count(*deltas, where),
                                       vertexCount));
                target.normals = accessors_.floats(*deltas, TINYGLTF_TYPE_VEC3, vertexCount, Numbers::any, what);
            }
            out.targets.push_back(std::move(target));
        }

        if (in.material >= 0) {
            if (static_cast<std::size_t>(in.material) >= gltf_.materials.size())
                reject(fmt::format("{} names material {}, which is not in the file", where, in.material));
            // tinygltf fills in opaque white when the file names no base colour, so four numbers
            // are there unless the file gives a different count.
            out.material.baseColor = finiteArray<4>(gltf_.materials[in.material].pbrMetallicRoughness.baseColorFactor,
                                                    fmt::format("material {}'s base colour", in.material));
            // Features drawn on a surface (a face's eyes and mouth) carry no outline of their own.
            const tinygltf::Value& extras = gltf_.materials[in.material].extras;
            // Without the entry the material keeps its default for the outline.
            if (extras.IsObject() && extras.Has("outlined")) {
                const tinygltf::Value& outlined = extras.Get("outlined");
                if (!outlined.IsBool()) reject(fmt::format("material {}'s extras.outlined is not true or false", in.material));
                out.material.outlined = outlined.Get<bool>();
            }
        }
        return out;
    }

    // Every skin joint is a rig joint or hangs below one.
    void checkRig(const Model& model) const {
        if (std::none_of(model.nodes.begin(), model.nodes.end(), [](const Node& n) { return n.rigJoint >= 0; }))
            reject("no node is a joint of the rig (the nodes are named after none of its joints)");
        for (std::size_t s = 0; s < model.skins.size(); ++s)
            for (const int joint : model.skins[s].joints) {
                // Climbs from the joint to the nearest ancestor the rig moves. It ends at a root
                // at the latest, because orderNodes has refused cycles. A joint with nothing of
                // the rig above it would not follow any pose.
                int up = joint;
                while (up >= 0 && model.nodes[up].rigJoint < 0) up = model.nodes[up].parent;
                if (up < 0)
                    reject(fmt::format("skin {} binds node \"{}\", which is no joint of the rig nor below one", s,
                                       model.nodes[joint].name));
            }
    }

    // Measures the rest pose as it is drawn: a skinned vertex goes through its joints, the others
    // through their node. The raw positions would not do, since joints and nodes may scale or
    // shift them.
    void bounds(Model& model) const {
        const auto world = worldMatrices(model.nodes);
        std::array<float, 3> lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
        for (const auto& prim : model.primitives) {
            std::vector<Matrix> joints;
            if (prim.skin >= 0) {
                const auto& skin = model.skins[prim.skin];
                // One matrix for each joint, taking a vertex from the bind pose to the joint's
                // rest position. The list stays empty for an unskinned primitive, and the loop
                // below relies on that.
                for (std::size_t j = 0; j < skin.joints.size(); ++j)
                    joints.push_back(multiply(world[skin.joints[j]], skin.inverseBinds[j]));
            }
            for (std::size_t v = 0; v < prim.vertexCount(); ++v) {
                const std::array<float, 3> p{prim.positions[3 * v], prim.positions[3 * v + 1], prim.positions[3 * v + 2]};
                std::array<float, 3> placed{0, 0, 0};
                float total = 0;
                // An unskinned primitive has no weights to read, so the empty joint list must end
                // this loop before its first step.
                for (std::size_t k = 0; k < 4 && !joints.empty(); ++k) {
                    const float w = prim.weights[4 * v + k];
                    if (w == 0) continue;
                    const auto q = transformPoint(joints[prim.joints[4 * v + k]], p);
                    for (int c = 0; c < 3; ++c) placed[c] += w * q[c];
                    total += w;
                }
                if (total > 0) {
                    // Makes up for weights that do not add up to 1: with 0.5 and 0.25 the sum is
                    // divided by 0.75. Otherwise the vertex would be drawn toward the origin.
                    for (auto& c : placed) c /= total;
                } else {
                    // Also the fallback for a skinned vertex whose weights are all zero.
                    placed = transformPoint(world[prim.node], p);
                }
                for (int c = 0; c < 3; ++c) {
                    lo[c] = std::min(lo[c], placed[c]);
                    hi[c] = std::max(hi[c], placed[c]);
                }
            }
        }
        // `lo` starts above `hi`, so the first test fails when no vertex was measured. An infinity
        // or NaN among the six numbers makes their sum non-finite, so one test covers them. A
        // model without primitives keeps its default bounds.
        if (lo[0] <= hi[0] && std::isfinite(lo[0] + lo[1] + lo[2] + hi[0] + hi[1] + hi[2])) {
            model.boundsMin = lo;
            model.boundsMax = hi;
        } else if (!model.primitives.empty()) {
            reject("the model's rest pose places vertices at no finite position");
        }
    }

    // These four refer to the constructor's arguments and own nothing. Members are set up in the
    // order they are declared, so gltf_ has to stay above accessors_, which is built from it.
    const tinygltf::Model& gltf_;
    const nlohmann::json& json_;
    const LoadOptions& options_;
    const Limits& limits_;
    Accessors accessors_;
    // Filled by run() before the first mesh is converted; mesh() only looks entries up.
    std::map<std::pair<int, std::size_t>, Bound> expressions_;
    // Totals over the whole file so far, so that many small meshes are held to the same limits as
    // one large one.
    std::size_t primitives_ = 0, vertices_ = 0, indices_ = 0, morphVertices_ = 0;
};

// An empty model together with a reason marks a refusal; a success carries a model and an empty
// text.
LoadResult failure(std::string why) { return LoadResult{std::nullopt, std::move(why)}; }

}  // namespace loader

// Loads from memory; `folder` is where buffer files may be found, and an empty one allows none.
LoadResult loadModel(std::span<const std::uint8_t> bytes, const std::filesystem::path& folder, const LoadOptions& options) {
    try {
        const auto parsed = detail::parseContainer(bytes, folder, options.limits);
        return LoadResult{loader::Converter(parsed, options).run(), {}};
    } catch (const detail::Rejected& rejected) {
        // Rejected does not derive from std::exception, so it needs a handler of its own to keep
        // its reason.
        return loader::failure(rejected.why);
    } catch (const std::bad_alloc&) {
        // Must stand before the handler for std::exception, its base class, which would otherwise
        // take it and give the general message.
        return loader::failure("the file asks for more memory than there is");
    } catch (const std::exception& error) {
        return loader::failure(fmt::format("the file could not be read: {}", error.what()));
    } catch (...) {
        return loader::failure("the file could not be read");
    }
}

// Reads the whole file into memory and passes it to the overload above, with the file's own folder
// as the place for its buffers.
LoadResult loadModel(const std::filesystem::path& file, const LoadOptions& options) {
    try {
        std::error_code error;
        const auto size = std::filesystem::file_size(file, error);
        if (error) return loader::failure(fmt::format("the file cannot be opened: {}", error.message()));
        // parseContainer makes the same check, but only once the bytes are in memory; here it
        // comes before the allocation.
        if (size > options.limits.fileBytes)
            return loader::failure(
                fmt::format("the file has {} bytes, more than the {} a model may have", size, options.limits.fileBytes));
        std::vector<std::uint8_t> bytes(size);
        std::ifstream in(file, std::ios::binary);
        // Fails when fewer bytes arrive than the size promised, for example if the file shrank in
        // between.
        if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
            return loader::failure("the file cannot be read");
        // A bare name such as "fox.glb" has an empty parent path. Passed on as it is, that would
        // mean "no files at all" to parseContainer, so the working folder takes its place.
        return loadModel(bytes, file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path(), options);
    } catch (...) {
        return loader::failure("the file cannot be read");
    }
}

}  // namespace lumora::scenerunner::model
