/*
 * Turns a model into binary glTF and puts it on disk. Writer packs vertex, index and matrix data
 * into one buffer and hands back the indices by which glTF's parts refer to each other; toGlb
 * fills in nodes, skins, meshes and the scene around it, and writeGlb saves the bytes. The
 * figure's nodes go in first, so that parent and joint numbers stay valid as they are, and the
 * mesh nodes follow them. The macro makes this source file hold tinygltf's function bodies, so no
 * other one in the program may define it.
 */
#define TINYGLTF_IMPLEMENTATION
#include "GlbWriter.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <tiny_gltf.h>

namespace lumora::scenerunner::figuregen {

namespace {

// Collects the glTF document. Its methods only append, so an index they have returned stays valid.
class Writer {
public:
    tinygltf::Model gltf;

    // The empty buffer has to exist before the first accessor call, which writes to buffers[0].
    Writer() {
        gltf.asset.version = "2.0";
        gltf.asset.generator = "figuregen";
        gltf.buffers.emplace_back();
    }

    // Appends the values to the buffer under a view and an accessor of their own, and returns the
    // accessor's index. `components` has to agree with `type`, as it sets the count: 12 floats as
    // VEC3 make 4 elements.
    template <typename T>
    int accessor(const std::vector<T>& values, int componentType, int type, int components, int target,
                 bool bounds = false) {
        // glTF wants data aligned to its component size; padding to 4 covers floats and 32-bit
        // indices, so 10 bytes would grow to 12 first.
        auto& data = gltf.buffers[0].data;
        while (data.size() % 4 != 0) data.push_back(0);
        tinygltf::BufferView view;
        view.buffer = 0;
        view.byteOffset = data.size();
        view.byteLength = values.size() * sizeof(T);
        view.target = target;
        const auto* bytes = reinterpret_cast<const unsigned char*>(values.data());
        data.insert(data.end(), bytes, bytes + view.byteLength);
        gltf.bufferViews.push_back(view);

        tinygltf::Accessor a;
        a.bufferView = static_cast<int>(gltf.bufferViews.size() - 1);
        a.componentType = componentType;
        a.type = type;
        a.count = values.size() / static_cast<std::size_t>(components);
        // The lowest and highest value of each component, which glTF demands for positions: (1, 5,
        // 2) and (-3, 4, 8) give (-3, 4, 2) and (1, 5, 8). With no elements both are 0.
        if (bounds) {
            a.minValues.assign(static_cast<std::size_t>(components), 0.0);
            a.maxValues.assign(static_cast<std::size_t>(components), 0.0);
            for (std::size_t c = 0; c < static_cast<std::size_t>(components); ++c) {
                double lo = a.count ? 1e300 : 0, hi = a.count ? -1e300 : 0;
                for (std::size_t i = 0; i < a.count; ++i) {
                    const double v = static_cast<double>(values[i * static_cast<std::size_t>(components) + c]);
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
                a.minValues[c] = lo;
                a.maxValues[c] = hi;
            }
        }
        gltf.accessors.push_back(a);
        return static_cast<int>(gltf.accessors.size() - 1);
    }

    int vec3(const std::vector<float>& v, bool bounds) {
        return accessor(v, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 3, TINYGLTF_TARGET_ARRAY_BUFFER, bounds);
    }

    // Adds a new material on each call without looking for an equal one. Metallic is set to 0
    // because glTF's default is 1, full metal.
    int material(const model::Material& m) {
        tinygltf::Material out;
        out.name = "material" + std::to_string(gltf.materials.size());
        out.pbrMetallicRoughness.baseColorFactor = {m.baseColor[0], m.baseColor[1], m.baseColor[2], m.baseColor[3]};
        out.pbrMetallicRoughness.metallicFactor = 0;
        out.pbrMetallicRoughness.roughnessFactor = 1;
        tinygltf::Value::Object extras;
        extras["outlined"] = tinygltf::Value(m.outlined);
        out.extras = tinygltf::Value(std::move(extras));
        gltf.materials.push_back(out);
        return static_cast<int>(gltf.materials.size() - 1);
    }

    // `joints` and `weights` are written only for a skinned primitive. Component types must match
    // the element types of the vectors, since the bytes are copied raw. Target positions go out as
    // they are, and glTF reads them as offsets from the base positions.
    tinygltf::Primitive primitive(const model::Primitive& p) {
        tinygltf::Primitive out;
        out.mode = TINYGLTF_MODE_TRIANGLES;
        out.attributes["POSITION"] = vec3(p.positions, true);
        out.attributes["NORMAL"] = vec3(p.normals, false);
        if (p.skin >= 0) {
            out.attributes["JOINTS_0"] = accessor(p.joints, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_VEC4, 4,
                                                  TINYGLTF_TARGET_ARRAY_BUFFER);
            out.attributes["WEIGHTS_0"] =
                accessor(p.weights, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, 4, TINYGLTF_TARGET_ARRAY_BUFFER);
        }
        out.indices = accessor(p.indices, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR, 1,
                               TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
        out.material = material(p.material);
        for (const model::MorphTarget& t : p.targets) out.targets.push_back({{"POSITION", vec3(t.positions, true)}});
        return out;
    }
};

}  // namespace

std::vector<unsigned char> toGlb(const model::Model& figure) {
    Writer w;
    for (const model::Node& n : figure.nodes) {
        tinygltf::Node node;
        node.name = n.name;
        node.translation = {n.translation[0], n.translation[1], n.translation[2]};
        // Rotation and scale are left out when they equal glTF's defaults: no turn, and a scale of
        // 1.
        if (n.rotation != std::array<float, 4>{0, 0, 0, 1})
            node.rotation = {n.rotation[0], n.rotation[1], n.rotation[2], n.rotation[3]};
        if (n.scale != std::array<float, 3>{1, 1, 1}) node.scale = {n.scale[0], n.scale[1], n.scale[2]};
        w.gltf.nodes.push_back(node);
    }
    tinygltf::Scene scene;
    // A second pass, since a parent may stand after its child in the list. Nodes without a parent
    // become roots of the scene.
    for (std::size_t i = 0; i < figure.nodes.size(); ++i) {
        const int parent = figure.nodes[i].parent;
        if (parent < 0) scene.nodes.push_back(static_cast<int>(i));
        else w.gltf.nodes[static_cast<std::size_t>(parent)].children.push_back(static_cast<int>(i));
    }
    for (const model::Skin& s : figure.skins) {
        tinygltf::Skin skin;
        skin.joints = s.joints;
        // glTF expects a common root of the joints here, so the list has to begin with one.
        if (!s.joints.empty()) skin.skeleton = s.joints.front();
        std::vector<float> matrices;
        for (const model::Matrix& m : s.inverseBinds) matrices.insert(matrices.end(), m.begin(), m.end());
        // Sixteen floats per joint, so two joints give 32 floats and a count of 2. Target 0
        // because matrices are neither vertex nor index data.
        skin.inverseBindMatrices = w.accessor(matrices, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_MAT4, 16, 0);
        w.gltf.skins.push_back(skin);
    }
    // The body, then the face: glTF gives every primitive of a mesh the same targets.
    for (const bool morphed : {false, true}) {
        tinygltf::Mesh mesh;
        mesh.name = morphed ? "face" : "body";
        int skin = -1;
        // Any primitive of the morphed mesh can name the targets, as all of them must have the
        // same ones in the same order; the last one seen is used.
        const model::Primitive* named = nullptr;
        for (const model::Primitive& p : figure.primitives) {
            // The first pass skips primitives with targets, the second those without.
            if (p.targets.empty() == morphed) continue;
            mesh.primitives.push_back(w.primitive(p));
            skin = std::max(skin, p.skin);
            named = &p;
        }
        // glTF allows no mesh without primitives. Past this check `named` is set.
        if (mesh.primitives.empty()) continue;
        if (morphed) {
            tinygltf::Value::Array names;
            for (const model::MorphTarget& t : named->targets) names.emplace_back(t.name);
            tinygltf::Value::Object extras;
            extras["targetNames"] = tinygltf::Value(std::move(names));
            mesh.extras = tinygltf::Value(std::move(extras));
            // All targets start at zero, so the face opens in its base shape.
            mesh.weights.assign(named->targets.size(), 0.0);
        }
        w.gltf.meshes.push_back(mesh);
        tinygltf::Node node;
        node.name = mesh.name;
        node.mesh = static_cast<int>(w.gltf.meshes.size() - 1);
        node.skin = skin;
        w.gltf.nodes.push_back(node);
        // A root of the scene rather than a child of a joint: the skin alone places the vertices.
        scene.nodes.push_back(static_cast<int>(w.gltf.nodes.size() - 1));
    }
    w.gltf.scenes.push_back(scene);
    w.gltf.defaultScene = 0;

    tinygltf::TinyGLTF writer;
    std::ostringstream out;
    // The last two arguments ask for no pretty printing and for the binary form.
    if (!writer.WriteGltfSceneToStream(&w.gltf, out, false, true)) throw std::runtime_error("the glTF writer failed");
    const std::string bytes = out.str();
    return {bytes.begin(), bytes.end()};
}

// The bytes are complete before a file is opened, so a failure in toGlb leaves the disk untouched.
void writeGlb(const model::Model& figure, const std::string& path) {
    const std::vector<unsigned char> bytes = toGlb(figure);
    const std::string partial = path + ".partial";
    {
        // The block closes the stream before the rename. A partial file left by an earlier run is
        // overwritten.
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!file) throw std::runtime_error("cannot write " + partial);
    }
    std::error_code error;
    std::filesystem::rename(partial, path, error);
    if (error) throw std::runtime_error("cannot write " + path + ": " + error.message());
}

}  // namespace lumora::scenerunner::figuregen
