// The model loader on files built here with tinygltf's writer (a tiny rigged
// figure, then spoilt one way at a time), on the glTF models Debian ships for
// loaders, and on files that reach outside their folder.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "scenerunner/model/Loader.h"
#include "scenerunner/model/TinyGltf.h"
#include "scenerunner/rig/Names.h"

namespace lumora::scenerunner::model {
namespace {

namespace fs = std::filesystem;

// The figure's data before it is written: a quad of two triangles skinned to
// the rig's hips and spine, with face-named morph targets.
struct Figure {
    // Four corners with x from -1 to 1 and y from 0 to 2, at z 0, counter-clockwise when seen from
    // +Z.
    std::vector<float> positions = {-1, 0, 0, 1, 0, 0, 1, 2, 0, -1, 2, 0};
    std::vector<std::uint16_t> indices = {0, 1, 2, 0, 2, 3};
    // Four slots per vertex, counted within the skin: the bottom two corners follow joint 0
    // (hips), the top two joint 1 (spine). Each vertex has its whole weight in its first slot, so
    // joints[12] is the one that moves vertex 3.
    std::vector<std::uint8_t> joints = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::vector<float> weights = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::vector<std::string> targetNames = {"jawOpen", "eyeBlinkLeft", "notAFaceChannel"};
    // Kept apart from the position count so that a test can give the targets 3 or 5 vertices
    // against the quad's 4. It must be at least 1, as build() writes into the first vertex's
    // delta.
    std::size_t targetVertices = 4;
};

// Appends the bytes to buffer 0, which must exist, and describes them with one new view and one
// new accessor; returns the accessor's index. The buffer is first padded with zeros to a multiple
// of 4, since glTF wants accessor data aligned to its component size: after a single byte, the
// next view starts 3 bytes further on.
int addAccessor(tinygltf::Model& m, const void* data, std::size_t bytes, int componentType, int type, std::size_t count) {
    auto& buffer = m.buffers[0].data;
    while (buffer.size() % 4) buffer.push_back(0);
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = buffer.size();
    view.byteLength = bytes;
    buffer.insert(buffer.end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + bytes);
    m.bufferViews.push_back(view);
    tinygltf::Accessor accessor;
    accessor.bufferView = static_cast<int>(m.bufferViews.size() - 1);
    accessor.componentType = componentType;
    accessor.type = type;
    accessor.count = count;
    m.accessors.push_back(accessor);
    return static_cast<int>(m.accessors.size() - 1);
}

// Nodes in the file: 0 "spine" (the child, listed first), 1 "hips", 2 the mesh.
tinygltf::Model build(const Figure& f = {}) {
    tinygltf::Model m;
    m.asset.version = "2.0";
    m.buffers.emplace_back();
    // The order of these calls fixes the numbers that the spoilt files and their expected errors
    // use: accessor 0 is the positions, 1 the indices, 2 the joints, 3 the weights, 4 the inverse
    // binds, and the morph targets follow from 5. Each accessor has the buffer view of the same
    // number. A new call goes after the existing ones, or those tests spoil the wrong data.
    const int positions = addAccessor(m, f.positions.data(), f.positions.size() * 4, TINYGLTF_COMPONENT_TYPE_FLOAT,
                                      TINYGLTF_TYPE_VEC3, f.positions.size() / 3);
    const int indices = addAccessor(m, f.indices.data(), f.indices.size() * 2, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                                    TINYGLTF_TYPE_SCALAR, f.indices.size());
    const int joints = addAccessor(m, f.joints.data(), f.joints.size(), TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4,
                                   f.joints.size() / 4);
    const int weights = addAccessor(m, f.weights.data(), f.weights.size() * 4, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4,
                                    f.weights.size() / 4);
    // Inverse binds: the spine sits one up.
    const float binds[32] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1};
    const int inverseBinds = addAccessor(m, binds, sizeof binds, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_MAT4, 2);

    tinygltf::Primitive primitive;
    // There is no NORMAL attribute, so the loader has to work the normals out itself.
    primitive.attributes = {{"POSITION", positions}, {"JOINTS_0", joints}, {"WEIGHTS_0", weights}};
    primitive.indices = indices;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    primitive.material = 0;
    for (std::size_t t = 0; t < f.targetNames.size(); ++t) {
        std::vector<float> deltas(f.targetVertices * 3, 0.0f);
        // Target 0 moves it by 0.1, target 1 by 0.2 and target 2 by 0.3, so targets that change
        // places show in their deltas.
        deltas[1] = 0.1f * static_cast<float>(t + 1);  // the first vertex moves up
        primitive.targets.push_back({{"POSITION", addAccessor(m, deltas.data(), deltas.size() * 4, TINYGLTF_COMPONENT_TYPE_FLOAT,
                                                              TINYGLTF_TYPE_VEC3, f.targetVertices)}});
    }
    tinygltf::Mesh mesh;
    mesh.primitives.push_back(primitive);
    mesh.weights.assign(f.targetNames.size(), 0.0);
    tinygltf::Value::Array names;
    for (const auto& name : f.targetNames) names.emplace_back(name);
    // The names stand in the same order as the primitive's targets, which is the only link between
    // the two.
    mesh.extras = tinygltf::Value(tinygltf::Value::Object{{"targetNames", tinygltf::Value(names)}});
    m.meshes.push_back(mesh);

    tinygltf::Material material;
    material.pbrMetallicRoughness.baseColorFactor = {0.8, 0.2, 0.4, 1.0};
    // The opposite of Material's default, so the round trip notices when the extras are not read.
    material.extras = tinygltf::Value(tinygltf::Value::Object{{"outlined", tinygltf::Value(false)}});
    m.materials.push_back(material);

    tinygltf::Node spine, hips, body;
    spine.name = "spine";
    // Local to the hips, so at rest the spine stands at 0.5 + 1 = 1.5.
    spine.translation = {0, 1, 0};
    hips.name = "hips";
    // The inverse binds put the hips at the origin, so the rest pose differs from the bind pose by
    // this half unit, and bounds taken from the raw positions would come out wrong.
    hips.translation = {0, 0.5, 0};
    hips.children = {0};
    body.name = "body";
    body.mesh = 0;
    body.skin = 0;
    m.nodes = {spine, hips, body};
    tinygltf::Skin skin;
    // This order gives the vertex joints their meaning: 0 is node 1 and 1 is node 0. The inverse
    // binds follow the same order.
    skin.joints = {1, 0};  // hips, spine
    skin.inverseBindMatrices = inverseBinds;
    m.skins.push_back(skin);
    m.scenes.push_back({});
    // Roots only; the spine is reached as a child of the hips.
    m.scenes[0].nodes = {1, 2};
    m.defaultScene = 0;
    return m;
}

std::vector<std::uint8_t> glb(const tinygltf::Model& m) {
    std::ostringstream out;
    tinygltf::TinyGLTF writer;
    // The last two arguments turn indented JSON off and the binary container on.
    EXPECT_TRUE(writer.WriteGltfSceneToStream(&m, out, false, true));
    const std::string text = out.str();
    return {text.begin(), text.end()};
}

// The JSON form, with the buffers embedded as data URIs.
nlohmann::json gltfJson(const tinygltf::Model& m) {
    std::ostringstream out;
    tinygltf::TinyGLTF writer;
    EXPECT_TRUE(writer.WriteGltfSceneToStream(&m, out, false, false));
    return nlohmann::json::parse(out.str());
}

// The empty folder means that no buffer file can be read, so the bytes must carry all their data.
// With strict false, skin joints need not belong to the rig.
LoadResult load(std::span<const std::uint8_t> bytes, bool strict = true) {
    LoadOptions options;
    options.rigJointsOnly = strict;
    return loadModel(bytes, {}, options);
}

LoadResult loadJson(const nlohmann::json& json) {
    // Held in a named string because the span only points into it, and the characters must live
    // until load() returns.
    const std::string text = json.dump();
    return load({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

TEST(ModelLoader, RoundTripBindsRigJointsAndFaceChannels) {
    const auto loaded = load(glb(build()));
    ASSERT_TRUE(loaded) << loaded.error;
    const Model& model = *loaded.model;
    // Parents first, though the file lists the spine before the hips.
    ASSERT_EQ(model.nodes.size(), 3u);
    EXPECT_EQ(model.nodes[0].name, "hips");
    EXPECT_EQ(model.nodes[0].rigJoint, static_cast<int>(*rig::jointNamed("hips")));
    EXPECT_EQ(model.nodes[0].parent, -1);
    // Found by name: parents first puts the hips before the spine, but the spine and the mesh node
    // may follow in either order.
    const auto spine = std::find_if(model.nodes.begin(), model.nodes.end(), [](const Node& n) { return n.name == "spine"; });
    ASSERT_NE(spine, model.nodes.end());
    EXPECT_EQ(spine->parent, 0);
    EXPECT_EQ(spine->rigJoint, static_cast<int>(*rig::jointNamed("spine")));
    EXPECT_FLOAT_EQ(spine->translation[1], 1.0f);
    const int spineIndex = static_cast<int>(spine - model.nodes.begin());

    ASSERT_EQ(model.skins.size(), 1u);
    // The file's {1, 0} is rewritten to the new node indices while the order within the skin
    // stays, so each joint keeps its inverse bind and the vertex joints stay valid.
    EXPECT_EQ(model.skins[0].joints, (std::vector<int>{0, spineIndex}));
    EXPECT_FLOAT_EQ(model.skins[0].inverseBinds[1][13], -1.0f);

    ASSERT_EQ(model.primitives.size(), 1u);
    const Primitive& p = model.primitives[0];
    EXPECT_EQ(p.vertexCount(), 4u);
    EXPECT_EQ(p.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(p.normals.size(), 12u);
    // From vertex 0 the edges (2, 0, 0) and (2, 2, 0) have the cross product (0, 0, 4), which
    // points along +Z.
    EXPECT_FLOAT_EQ(p.normals[2], 1.0f);  // computed: the quad faces +Z
    EXPECT_EQ(p.skin, 0);
    // Slot 8 is the first of vertex 2 (2 * 4), a top corner that follows the spine.
    EXPECT_EQ(p.joints[8], 1);
    EXPECT_FLOAT_EQ(p.material.baseColor[0], 0.8f);
    EXPECT_FALSE(p.material.outlined);  // the file's extras say so
    ASSERT_EQ(p.targets.size(), 3u);
    EXPECT_EQ(p.targets[0].faceChannel, static_cast<int>(rig::jawOpen));
    EXPECT_EQ(p.targets[1].faceChannel, static_cast<int>(rig::blinkLeft));
    // A name that is no face channel is not an error; the target is kept, unbound.
    EXPECT_EQ(p.targets[2].faceChannel, -1);
    EXPECT_FLOAT_EQ(p.targets[1].positions[1], 0.2f);
    EXPECT_EQ(p.defaultWeights, (std::vector<float>{0, 0, 0}));
    // The rest pose: the hips at 0.5 lift the quad (bound at the origin) by half.
    EXPECT_FLOAT_EQ(model.boundsMin[1], 0.5f);
    // The top corners follow the spine, whose 1.5 at rest less the 1 in its inverse bind also
    // gives 0.5, so y 2 ends at 2.5.
    EXPECT_FLOAT_EQ(model.boundsMax[1], 2.5f);
}

TEST(ModelLoader, HumanoidBoneMapAndExpressionsBindThroughTheirNames) {
    // With empty target names, and node names below that are not the rig's, the extension is the
    // only thing left to bind by.
    auto m = build({.targetNames = {"", "", ""}});
    m.nodes[0].name = "J_Bip_C_Spine";
    m.nodes[1].name = "J_Bip_C_Hips";
    auto json = gltfJson(m);
    json["extensionsUsed"] = {"VRMC_vrm"};
    // Node numbers are the file's: 0 the spine, 1 the hips, 2 the mesh node. In a bind, index
    // picks a morph target of that node's mesh. The additional braces round each bind make
    // morphTargetBinds an array of one object.
    json["extensions"]["VRMC_vrm"] = {
        {"specVersion", "1.0"},
        {"humanoid", {{"humanBones", {{"hips", {{"node", 1}}}, {"spine", {{"node", 0}}}, {"upperChest", {{"node", 2}}}}}}},
        {"expressions",
         {{"preset", {{"blinkLeft", {{"morphTargetBinds", {{{"node", 2}, {"index", 1}, {"weight", 0.5}}}}}}}},
          {"custom", {{"mouthSmileLeft", {{"morphTargetBinds", {{{"node", 2}, {"index", 2}, {"weight", 1.0}}}}}}}}}},
    };
    const auto loaded = loadJson(json);
    ASSERT_TRUE(loaded) << loaded.error;
    const Model& model = *loaded.model;
    EXPECT_EQ(model.nodes[0].name, "J_Bip_C_Hips");
    EXPECT_EQ(model.nodes[0].rigJoint, static_cast<int>(*rig::jointNamed("hips")));
    const auto spine =
        std::find_if(model.nodes.begin(), model.nodes.end(), [](const Node& n) { return n.name == "J_Bip_C_Spine"; });
    EXPECT_EQ(spine->rigJoint, static_cast<int>(*rig::jointNamed("spine")));
    const auto& targets = model.primitives[0].targets;
    // Target 0 has an empty name and no expression refers to it.
    EXPECT_EQ(targets[0].faceChannel, -1);
    EXPECT_EQ(targets[1].faceChannel, static_cast<int>(rig::blinkLeft));
    EXPECT_FLOAT_EQ(targets[1].positions[1], 0.1f);  // 0.2 at half the expression's weight
    // A custom expression binds through its own name, just as a preset does.
    EXPECT_EQ(targets[2].faceChannel, static_cast<int>(*rig::faceChannelNamed("mouthSmileLeft")));
}

// One way to spoil a file and the error it must give. The bytes come from a function so that the
// file is built while its own test runs, where a failed write is reported, and not when the table
// is initialized.
struct BadFile {
    const char* name;
    std::function<std::vector<std::uint8_t>()> bytes;
    const char* error;  // a part of the one line
};

// Spoils the figure at one of two stages. Changes made by `figure` come before the accessors are
// written, so counts and lengths follow them; changes made by `model` come after, so the
// description can contradict the data. Either function may be empty and is then skipped.
std::vector<std::uint8_t> with(const std::function<void(Figure&)>& figure,
                               const std::function<void(tinygltf::Model&)>& model = {}) {
    Figure f;
    if (figure) figure(f);
    auto m = build(f);
    if (model) model(m);
    return glb(m);
}

// Some rows also pin down which check comes first. The absurd vertex count, 2^30, would run far
// past its 48-byte view as well, yet the limit must be the error. Byte offset 40 in that view
// leaves 8 bytes for 48 bytes of positions. The translation 1e39 is a valid double but lies above
// the largest float, about 3.4e38.
const BadFile badFiles[] = {
    {"Truncated",
     [] {
         // A .glb states its total length in its header, so half the bytes no longer match it.
         auto b = glb(build());
         b.resize(b.size() / 2);
         return b;
     },
     "the file is truncated"},
    {"TruncatedHeader",
     [] {
         auto b = glb(build());
         // Enough for the 12-byte header and 2 bytes of the 8-byte chunk header that follows.
         b.resize(14);
         return b;
     },
     "the file is truncated"},
    {"NotGltf",
     [] {
         return std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'};
     },
     "does not parse"},
    {"JointTheRigLacks",
     [] {
         return with({}, [](tinygltf::Model& m) {
             tinygltf::Node tail;
             tail.name = "tail";
             m.nodes.push_back(tail);
             // Node 3 is the new tail, which makes it the skin's third joint.
             m.skins[0].joints.push_back(3);
             m.accessors[4].count = 2;  // (the inverse binds stay two: the count check comes first)
             // Without an accessor the skin cannot fail for having two matrices for three joints,
             // which leaves the unknown joint as the error.
             m.skins[0].inverseBindMatrices = -1;
         });
     },
     "binds node \"tail\", which is no joint of the rig nor below one"},
    {"NoRigJointAtAll",
     [] {
         // Hips and spine are the only nodes whose names bind to the rig; "body" is no joint of it
         // either.
         return with({}, [](tinygltf::Model& m) {
             m.nodes[0].name = "a";
             m.nodes[1].name = "b";
         });
     },
     "no node is a joint of the rig"},
    {"TwoNodesOneRigJoint", [] { return with({}, [](tinygltf::Model& m) { m.nodes[0].name = "hips"; }); },
     "nodes 0 and 1 are both the rig's \"hips\""},
    {"MorphTargetTooShort", [] { return with([](Figure& f) { f.targetVertices = 3; }); },
     "morph target 0 moves 3 vertices, the primitive has 4"},
    {"MorphTargetTooLong", [] { return with([](Figure& f) { f.targetVertices = 5; }); },
     "morph target 0 moves 5 vertices, the primitive has 4"},
    {"IndexOutOfRange", [] { return with([](Figure& f) { f.indices[4] = 9; }); }, "index 9 (at 4) is past its 4 vertices"},
    {"JointIndexOutOfRange", [] { return with([](Figure& f) { f.joints[12] = 5; }); },
     "vertex 3 names joint 5, past the skin's 2 joints"},
    {"AbsurdVertexCount", [] { return with({}, [](tinygltf::Model& m) { m.accessors[0].count = std::size_t{1} << 30; }); },
     "more than the 1048576 vertices a model may have"},
    {"AbsurdNodeCount", [] { return with({}, [](tinygltf::Model& m) { m.nodes.resize(5000); }); },
     "5000 nodes, more than the 1024"},
    {"AbsurdTargetCount", [] { return with([](Figure& f) { f.targetNames.assign(300, "x"); }); },
     "300 morph targets, more than the 256"},
    {"AccessorPastItsView", [] { return with({}, [](tinygltf::Model& m) { m.accessors[0].byteOffset = 40; }); },
     "accessor 0 reaches past the end of buffer view 0"},
    {"ViewPastItsBuffer", [] { return with({}, [](tinygltf::Model& m) { m.bufferViews[1].byteOffset = 1 << 20; }); },
     "buffer view 1 reaches past the end of buffer 0"},
    {"CyclicParents", [] { return with({}, [](tinygltf::Model& m) { m.nodes[0].children = {1}; }); }, "is its own ancestor"},
    {"OwnChild", [] { return with({}, [](tinygltf::Model& m) { m.nodes[2].children = {2}; }); }, "node 2 is its own child"},
    {"TwoParents", [] { return with({}, [](tinygltf::Model& m) { m.nodes[2].children = {0}; }); },
     "node 0 is a child of both node 1 and node 2"},
    {"ChildNotInFile", [] { return with({}, [](tinygltf::Model& m) { m.nodes[2].children = {7}; }); },
     "node 2 has the child 7, which is not in the file"},
    {"NaNPosition", [] { return with([](Figure& f) { f.positions[4] = std::numeric_limits<float>::quiet_NaN(); }); },
     "positions: accessor 0 holds a value that is not a finite float"},
    {"TranslationPastAFloat", [] { return with({}, [](tinygltf::Model& m) { m.nodes[0].translation[0] = 1e39; }); },
     "node 0's translation holds a value that is not a finite float"},
    {"NotTriangles", [] { return with({}, [](tinygltf::Model& m) { m.meshes[0].primitives[0].mode = TINYGLTF_MODE_LINE; }); },
     "draws mode 1; only triangles are read"},
    {"WeightsAsIntegers",
     [] { return with({}, [](tinygltf::Model& m) { m.accessors[3].componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT; }); },
     "weights: accessor 3 holds component type 5125, not floats or normalized unsigned integers"},
    {"OutlinedNotABool",
     [] {
         return with({}, [](tinygltf::Model& m) {
             // An integer 1 is not taken for true.
             m.materials[0].extras = tinygltf::Value(tinygltf::Value::Object{{"outlined", tinygltf::Value(1)}});
         });
     },
     "material 0's extras.outlined is not true or false"},
    {"CompressedGeometry",
     [] { return with({}, [](tinygltf::Model& m) { m.extensionsRequired = {"KHR_draco_mesh_compression"}; }); },
     "needs the extension \"KHR_draco_mesh_compression\""},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in BadFile's namespace.
// Without it, a failure would print the row as raw bytes.
void PrintTo(const BadFile& file, std::ostream* out) { *out << file.name; }

class ModelLoaderBadFile : public testing::TestWithParam<BadFile> {};

// Looks for a part of the message only, so its wording round that part may change; the message
// must still be a single line.
TEST_P(ModelLoaderBadFile, GivesOneClearError) {
    const auto loaded = load(GetParam().bytes());
    EXPECT_FALSE(loaded.model.has_value());
    EXPECT_NE(loaded.error.find(GetParam().error), std::string::npos) << loaded.error;
    EXPECT_EQ(loaded.error.find('\n'), std::string::npos) << loaded.error;
}

// The row names become test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, ModelLoaderBadFile, testing::ValuesIn(badFiles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ModelLoader, NestingPastTheLimitIsRefusedBeforeParsing) {
    // 200000 bytes is far below the default file limit of 64 MiB, so the depth is what gets this
    // refused.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const auto loaded = load({reinterpret_cast<const std::uint8_t*>(deep.data()), deep.size()});
    EXPECT_NE(loaded.error.find("nests deeper than the 64 levels"), std::string::npos) << loaded.error;
}

TEST(ModelLoader, SparseAndNormalizedAccessorsReadAsTheySay) {
    auto m = build();
    // Target 0's deltas: zeros with a sparse value for vertex 2; the weights as normalized bytes.
    const std::uint8_t sparseIndex[4] = {2, 0, 0, 0};
    const float sparseValue[3] = {0, 0, 0.75f};
    // Used here only to place the bytes and get a buffer view for them; the two accessors it makes
    // are dropped again below, while their views stay.
    addAccessor(m, sparseIndex, 1, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_SCALAR, 1);
    const int indexView = m.accessors.back().bufferView;
    addAccessor(m, sparseValue, sizeof sparseValue, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 1);
    const int valueView = m.accessors.back().bufferView;
    m.accessors.resize(m.accessors.size() - 2);
    // Taken after the resize and finished with before the next addAccessor, whose push_back may
    // move the accessors and leave this reference dangling.
    auto& target = m.accessors[m.meshes[0].primitives[0].targets[0].at("POSITION")];
    // With no view of its own a sparse accessor starts from zeros, so the 0.1 that build() gave
    // vertex 0 must be gone from the result.
    target.bufferView = -1;
    target.sparse.isSparse = true;
    target.sparse.count = 1;
    // The offset comes before the view here, but after it in `values` below.
    target.sparse.indices = {0, indexView, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE};
    target.sparse.values = {valueView, 0};
    // A normalized byte stands for its value divided by 255, so vertex 2 has 51 / 255 = 0.2 and
    // 204 / 255 = 0.8, which add up to 1.
    const std::uint8_t weights[16] = {255, 0, 0, 0, 255, 0, 0, 0, 51, 204, 0, 0, 0, 255, 0, 0};
    m.meshes[0].primitives[0].attributes["WEIGHTS_0"] =
        addAccessor(m, weights, sizeof weights, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4, 4);
    // addAccessor leaves this false, so it is set on the accessor just added.
    m.accessors.back().normalized = true;

    const auto loaded = load(glb(m));
    ASSERT_TRUE(loaded) << loaded.error;
    const auto& p = loaded.model->primitives[0];
    // Vertex 2's z is element 2 * 3 + 2 = 8.
    EXPECT_EQ(p.targets[0].positions, (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 0, 0.75f, 0, 0, 0}));
    EXPECT_FLOAT_EQ(p.weights[8], 0.2f);
    EXPECT_FLOAT_EQ(p.weights[9], 0.8f);
}

fs::path temporaryFolder(const char* name) {
    // The process id keeps test processes that run side by side apart, and `name` does the same
    // for tests within one process. An old folder under the same name is emptied first.
    const auto folder = fs::temp_directory_path() / fmt::format("model-loader-{}-{}", name, ::getpid());
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// The stream is a temporary, so the file is flushed and closed by the end of the statement and can
// be read on the next line.
void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

TEST(ModelLoader, BufferFilesResolveInsideTheModelsFolderOnly) {
    const auto root = temporaryFolder("folder");
    fs::create_directories(root / "character");
    const auto figure = build();
    auto json = gltfJson(figure);
    // The buffer as a file: beside the model it loads; outside its folder it does not exist.
    const std::string data(figure.buffers[0].data.begin(), figure.buffers[0].data.end());
    // The same bytes go inside and outside the folder, so when a load is refused, the place is the
    // reason and not the content.
    write(root / "character" / "body.bin", data);
    write(root / "outside.bin", data);
    // The link itself lies in the model's folder; only following it shows that the data lies
    // outside.
    fs::create_symlink(root / "outside.bin", root / "character" / "link.bin");

    // The refused ones are a parent path, the same path with its dots percent-encoded, an absolute
    // path and the link.
    for (const auto& [where, loads] : std::vector<std::pair<std::string, bool>>{
             {"body.bin", true},
             {"../outside.bin", false},
             {"%2e%2e/outside.bin", false},
             {(root / "outside.bin").string(), false},
             {"link.bin", false},
         }) {
        json["buffers"][0]["uri"] = where;
        write(root / "character" / "figure.gltf", json.dump());
        const auto loaded = loadModel(root / "character" / "figure.gltf");
        EXPECT_EQ(loaded.model.has_value(), loads) << where << ": " << loaded.error;
        if (!loads) EXPECT_NE(loaded.error.find("the glTF parser refused it"), std::string::npos) << loaded.error;
    }
    // From bytes with no folder, no file is read at all.
    json["buffers"][0]["uri"] = "body.bin";
    // The same URI loaded above when the model's folder was known.
    EXPECT_FALSE(loadJson(json));
    // The checks above are EXPECTs, which do not end the test, so a failed one still gets to this
    // clean-up.
    fs::remove_all(root);
}

TEST(ModelLoader, MissingFileAndOversizedFileGiveOneLine) {
    EXPECT_NE(loadModel("/nonexistent/figure.glb").error.find("cannot be opened"), std::string::npos);
    const auto root = temporaryFolder("size");
    // Spaces are no glTF at all, so an error that names the size shows that the size is checked
    // before the content.
    write(root / "big.glb", std::string(2000, ' '));
    LoadOptions options;
    options.limits.fileBytes = 1000;
    EXPECT_NE(loadModel(root / "big.glb", options).error.find("2000 bytes, more than the 1000"), std::string::npos);
    fs::remove_all(root);
}

LoadResult loadShipped(const char* relative) {
    const fs::path file = fs::path(GLTF_TEST_MODELS) / relative;
    // A model that is not installed gives a result with neither model nor error; the caller's
    // ASSERT_TRUE then fails with its hint about the package.
    if (!fs::exists(file)) return {};
    LoadOptions options;
    options.rigJointsOnly = false;
    return loadModel(file, options);
}

TEST(ModelLoaderShippedModels, AnimatedMorphCubeHasItsTwoTargetsAndWeights) {
    const auto loaded = loadShipped("glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf");
    ASSERT_TRUE(loaded) << loaded.error << " (assimp-testmodels installed?)";
    const Model& model = *loaded.model;
    ASSERT_EQ(model.primitives.size(), 1u);
    const auto& p = model.primitives[0];
    // A cube of 6 faces with 4 vertices each, drawn as 12 triangles.
    EXPECT_EQ(p.vertexCount(), 24u);
    EXPECT_EQ(p.indices.size(), 36u);
    ASSERT_EQ(p.targets.size(), 2u);
    EXPECT_EQ(p.defaultWeights, (std::vector<float>{0, 0}));
    // Each target lifts the top: its POSITION accessor's max, as the file gives it.
    for (const auto& [t, maxY] : {std::pair{0, 0.01893253f}, std::pair{1, 0.0198908355f}}) {
        // Starting from 0 is enough, as both expected maxima are above it.
        float highest = 0;
        for (std::size_t v = 0; v < 24; ++v) highest = std::max(highest, p.targets[t].positions[3 * v + 1]);
        EXPECT_NEAR(highest, maxY, 1e-7f) << "target " << t;
        EXPECT_EQ(p.targets[t].normals.size(), 72u);
        EXPECT_EQ(p.targets[t].faceChannel, -1);
    }
    EXPECT_NEAR(p.material.baseColor[0], 0.6038274f, 1e-6f);
    EXPECT_FLOAT_EQ(model.nodes[0].scale[0], 100.0f);
    // Not a character of the rig.
    LoadOptions strict;
    // The default options ask for rig joints, so the file that loaded above is now refused.
    EXPECT_NE(loadModel(fs::path(GLTF_TEST_MODELS) / "glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf", strict)
                  .error.find("no node is a joint of the rig"),
              std::string::npos);
}

TEST(ModelLoaderShippedModels, SimpleSkinHasItsTwoJointsAndInverseBinds) {
    const auto loaded = loadShipped("simple_skin/simple_skin.gltf");
    ASSERT_TRUE(loaded) << loaded.error << " (assimp-testmodels installed?)";
    const Model& model = *loaded.model;
    // A chain in which each node is the parent of the next; the last two are the skin's joints.
    ASSERT_EQ(model.nodes.size(), 3u);
    EXPECT_EQ(model.nodes[1].parent, 0);
    EXPECT_EQ(model.nodes[2].parent, 1);
    EXPECT_FLOAT_EQ(model.nodes[1].translation[1], 1.0f);
    ASSERT_EQ(model.skins.size(), 1u);
    EXPECT_EQ(model.skins[0].joints, (std::vector<int>{1, 2}));
    const Matrix bind = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -0.5f, -1, 0, 1};
    EXPECT_EQ(model.skins[0].inverseBinds, (std::vector<Matrix>{bind, bind}));
    ASSERT_EQ(model.primitives.size(), 1u);
    const auto& p = model.primitives[0];
    EXPECT_EQ(p.vertexCount(), 10u);
    EXPECT_EQ(p.skin, 0);
    // Ten vertices in five pairs make four quads, or 8 triangles.
    EXPECT_EQ(p.indices.size(), 24u);
    // The third vertex pair is shared half and half; the top pair is the second joint's.
    EXPECT_EQ((std::vector<float>(p.weights.begin() + 16, p.weights.begin() + 20)), (std::vector<float>{0.5f, 0.5f, 0, 0}));
    // Slots 16 and 17 are the first two of vertex 4, which opens the third pair.
    EXPECT_EQ(p.joints[16], 0);
    EXPECT_EQ(p.joints[17], 1);
    // Slot 36 is the first of vertex 9, the last one: nothing from the first joint, everything
    // from the second.
    EXPECT_FLOAT_EQ(p.weights[36], 0.0f);
    EXPECT_FLOAT_EQ(p.weights[37], 1.0f);
    EXPECT_FLOAT_EQ(model.boundsMax[1], 2.0f);
}

}  // namespace
}  // namespace lumora::scenerunner::model
