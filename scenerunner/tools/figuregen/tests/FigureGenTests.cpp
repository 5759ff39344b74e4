// The models the build wrote, read back with the glTF library's own reader:
// the skin on the rig's joints at their rest places, weights and indices
// sound, the 52 face targets named and each moving its own part of the
// face, and every character looking different.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <tiny_gltf.h>

#include "scenerunner/rig/Names.h"
#include "scenerunner/rig/Rig.h"
#include "scenerunner/tools/figuregen/Look.h"

namespace {

namespace rig = lumora::scenerunner::rig;
namespace figuregen = lumora::scenerunner::figuregen;

// The list starts with the default model and goes on with one name per roster entry, built the way
// the generator builds its output names. Each entry needs a string id even when it has an assetId,
// because the id is read as the fallback before the choice is made. The roster must be an object
// with a characters list. The parameterised suite is made from this list too, so the roster is
// read while tests are being registered, before the first one runs.
std::vector<std::string> modelFiles() {
    std::ifstream in(std::string(FIGUREGEN_ROSTER));
    const nlohmann::json roster = nlohmann::json::parse(in);
    std::vector<std::string> files = {"default.glb"};
    // Named as the renderer is asked for them: by asset id.
    for (const auto& c : roster["characters"]) files.push_back(c.value("assetId", c["id"].get<std::string>()) + ".glb");
    return files;
}

// Uses EXPECT because gtest's ASSERT macros return without a value and so need a void function.
// After a failed read the caller still gets a model, perhaps an empty one, so tests check sizes
// and pointers before they index into it.
tinygltf::Model load(const std::string& file) {
    tinygltf::Model model;
    tinygltf::TinyGLTF reader;
    std::string error, warning;
    const std::string path = std::string(FIGUREGEN_DIR) + "/" + file;
    EXPECT_TRUE(reader.LoadBinaryFromFile(&model, &error, &warning, path)) << path << ": " << error;
    return model;
}

// Copies an accessor's data out as one flat array, components side by side: 10 positions with 3
// components give 30 floats. The caller must name the element type and component count that the
// file uses, since neither is compared with the accessor here. The elements are taken to lie
// tightly packed, with no stride between them.
template <typename T>
std::vector<T> values(const tinygltf::Model& m, int accessor, int components) {
    // An absent reference is -1 in tinygltf; the cast turns it into a huge index, so at() throws
    // instead of reading some other accessor.
    const tinygltf::Accessor& a = m.accessors.at(static_cast<std::size_t>(accessor));
    const tinygltf::BufferView& v = m.bufferViews.at(static_cast<std::size_t>(a.bufferView));
    const std::vector<unsigned char>& data = m.buffers.at(static_cast<std::size_t>(v.buffer)).data;
    std::vector<T> out(a.count * static_cast<std::size_t>(components));
    // Two offsets add up: where the view begins in the buffer, and where the accessor begins in
    // the view.
    const std::size_t offset = v.byteOffset + a.byteOffset;
    EXPECT_LE(offset + out.size() * sizeof(T), data.size());
    // The buffer is plain bytes, so the copy avoids reading a T through a pointer that may not be
    // aligned for it.
    std::memcpy(out.data(), data.data() + offset, out.size() * sizeof(T));
    return out;
}

// The result points into `m`, so the model must outlive it. The first mesh of that name wins, and
// null means there is none.
const tinygltf::Mesh* meshNamed(const tinygltf::Model& m, const std::string& name) {
    for (const auto& mesh : m.meshes)
        if (mesh.name == name) return &mesh;
    return nullptr;
}

// The parameter is a model's file name. Each test in the suite runs once per file and loads its
// own copy, so no state passes between tests.
class FigureModel : public testing::TestWithParam<std::string> {};

// The order of the skin's joints matters as much as their places: a vertex's JOINTS_0 values index
// this list, and the tests below read those values as rig joint numbers.
TEST_P(FigureModel, SkinJointsAreTheRigsAtTheirRestPlaces) {
    const tinygltf::Model m = load(GetParam());
    ASSERT_EQ(m.skins.size(), 1u);
    const tinygltf::Skin& skin = m.skins[0];
    ASSERT_EQ(skin.joints.size(), rig::jointCount);
    // glTF nodes list their children but not their parent, so the links are turned round here; -1
    // marks a root and ends the walk below.
    std::vector<int> parent(m.nodes.size(), -1);
    for (std::size_t n = 0; n < m.nodes.size(); ++n)
        for (const int c : m.nodes[n].children) parent[static_cast<std::size_t>(c)] = static_cast<int>(n);
    // The expected places come from the rig's own solver, so the models must be generated from the
    // same rest pose the tests are built with.
    const rig::Pose rest = rig::solve(rig::restFrame(), {});
    // One 4×4 matrix per joint, 16 floats each, stored column by column.
    const std::vector<float> inverseBinds = values<float>(m, skin.inverseBindMatrices, 16);
    for (std::size_t j = 0; j < rig::jointCount; ++j) {
        const int node = skin.joints[j];
        EXPECT_EQ(m.nodes[static_cast<std::size_t>(node)].name, rig::jointNames[j]);
        // Its place in the world: the translations down from the root (no rotations at rest).
        double x = 0, y = 0, z = 0;
        for (int n = node; n >= 0; n = parent[static_cast<std::size_t>(n)]) {
            const auto& t = m.nodes[static_cast<std::size_t>(n)].translation;
            // Summing translations gives the world place only while no node on the way up is
            // rotated, so this check carries the sum.
            EXPECT_TRUE(m.nodes[static_cast<std::size_t>(n)].rotation.empty());
            // A node without a translation has an empty array, which counts as no offset.
            if (t.size() == 3) x += t[0], y += t[1], z += t[2];
        }
        EXPECT_NEAR(x, rest.joints[j].x, 1e-5) << rig::jointNames[j];
        EXPECT_NEAR(y, rest.joints[j].y, 1e-5) << rig::jointNames[j];
        EXPECT_NEAR(z, rest.joints[j].z, 1e-5) << rig::jointNames[j];
        // The inverse bind matrix undoes that place.
        const float* ib = &inverseBinds[16 * j];
        // Of the first twelve values, 0, 5 and 10 are the diagonal and must be one; the rest must
        // be zero. The translation follows at 12 to 14, so a joint at (0.2, 1.4, 0) needs -0.2,
        // -1.4 and 0 there.
        for (int k = 0; k < 12; ++k) EXPECT_FLOAT_EQ(ib[k], (k % 5 == 0) ? 1.0f : 0.0f) << rig::jointNames[j];
        EXPECT_NEAR(ib[12], -x, 1e-5);
        EXPECT_NEAR(ib[13], -y, 1e-5);
        EXPECT_NEAR(ib[14], -z, 1e-5);
        EXPECT_FLOAT_EQ(ib[15], 1.0f);
    }
}

// Goes through all meshes, face included, since the vertex budget and the set of joints in use are
// about the whole figure.
TEST_P(FigureModel, WeightsSumToOneAndIndicesStayInRange) {
    const tinygltf::Model m = load(GetParam());
    std::size_t vertices = 0;
    // The joints that hold a positive weight on at least one vertex; a joint listed in a slot with
    // weight zero does not count.
    std::set<int> weighted;
    for (const auto& mesh : m.meshes) {
        for (const auto& p : mesh.primitives) {
            const std::size_t count = m.accessors[static_cast<std::size_t>(p.attributes.at("POSITION"))].count;
            vertices += count;
            const auto joints = values<std::uint16_t>(m, p.attributes.at("JOINTS_0"), 4);
            const auto weights = values<float>(m, p.attributes.at("WEIGHTS_0"), 4);
            ASSERT_EQ(joints.size(), 4 * count);
            ASSERT_EQ(weights.size(), 4 * count);
            for (std::size_t v = 0; v < count; ++v) {
                float sum = 0;
                for (std::size_t k = 0; k < 4; ++k) {
                    EXPECT_GE(weights[4 * v + k], 0.0f);
                    sum += weights[4 * v + k];
                    // Checked for unused slots too: a joint number must be valid even where its
                    // weight is zero.
                    EXPECT_LT(joints[4 * v + k], rig::jointCount);
                    if (weights[4 * v + k] > 0) weighted.insert(joints[4 * v + k]);
                }
                // ASSERT ends the test at the first bad vertex, where EXPECT could print thousands
                // of lines.
                ASSERT_NEAR(sum, 1.0f, 1e-5f) << mesh.name << " vertex " << v;
            }
            for (const std::uint32_t i : values<std::uint32_t>(m, p.indices, 1)) ASSERT_LT(i, count);
            // The indices form a plain triangle list, three to a face.
            EXPECT_EQ(m.accessors[static_cast<std::size_t>(p.indices)].count % 3, 0u);
        }
    }
    // A few thousand vertices: the renderer's frame and memory budget.
    EXPECT_GT(vertices, 2000u);
    // Both bounds apply to the sum over all primitives, so detail added to one part of the figure
    // uses up room for the others.
    EXPECT_LT(vertices, 12000u);
    // Every finger joint moves some of the hand (the leaves only extend a bone).
    for (const char* name : {"leftThumbProximal", "leftIndexIntermediate", "leftMiddleDistal", "rightRingIntermediate",
                             "rightLittleDistal", "leftLowerArm", "rightLowerLeg", "leftToes", "neck", "spine2"})
        EXPECT_TRUE(weighted.contains(static_cast<int>(*rig::jointNamed(name)))) << name;
}

// Near the elbow and the knee, vertices share their weight between the two bones.
TEST_P(FigureModel, JointsBlendSmoothlyAcrossTheElbowAndKnee) {
    // A hard switch from one bone to the next would crease the skin when the limb bends, so the
    // test looks for vertices that both bones hold firmly.
    const tinygltf::Model m = load(GetParam());
    const tinygltf::Mesh* body = meshNamed(m, "body");
    ASSERT_NE(body, nullptr);
    const rig::Pose rest = rig::solve(rig::restFrame(), {});
    for (const auto& [upper, lower] : {std::pair{"leftUpperArm", "leftLowerArm"}, std::pair{"rightUpperLeg", "rightLowerLeg"}}) {
        // The names must exist in the rig, as the lookups are dereferenced unchecked. The numbers
        // then serve both for the rest pose and for comparing with JOINTS_0.
        const std::size_t u = *rig::jointNamed(upper), l = *rig::jointNamed(lower);
        // The lower bone starts at the elbow or knee, so its own joint marks the place to search
        // around.
        const rig::Vec3 at = rest.joints[l];
        // Vertices within the joint's reach share it between the two bones.
        int shared = 0;
        for (const auto& p : body->primitives) {
            const auto pos = values<float>(m, p.attributes.at("POSITION"), 3);
            const auto joints = values<std::uint16_t>(m, p.attributes.at("JOINTS_0"), 4);
            const auto weights = values<float>(m, p.attributes.at("WEIGHTS_0"), 4);
            for (std::size_t v = 0; v < pos.size() / 3; ++v) {
                const float d = std::hypot(pos[3 * v] - at.x, pos[3 * v + 1] - at.y, pos[3 * v + 2] - at.z);
                if (d > 0.07f) continue;
                float wu = 0, wl = 0;
                // Weights are summed over the four slots because the bone may sit in any of them;
                // a bone that is in none keeps zero.
                for (std::size_t k = 0; k < 4; ++k) {
                    if (joints[4 * v + k] == u) wu += weights[4 * v + k];
                    if (joints[4 * v + k] == l) wl += weights[4 * v + k];
                }
                // A split of 0.6 and 0.4 counts as shared, one of 0.85 and 0.15 does not.
                if (wu > 0.2f && wl > 0.2f) ++shared;
            }
        }
        // At least nine such vertices are needed per joint, enough that a stray one or two cannot
        // pass for a blended ring.
        EXPECT_GT(shared, 8) << lower;
    }
}

// Target number c must be rig channel c. EachChannelMovesWhatItsNameSays picks targets by that
// number, so a shifted list would also fail there, with less telling messages.
TEST_P(FigureModel, TheFacesTargetsAreTheRigsChannels) {
    const tinygltf::Model m = load(GetParam());
    const tinygltf::Mesh* face = meshNamed(m, "face");
    ASSERT_NE(face, nullptr);
    // glTF has no field of its own for target names; by convention they sit in the mesh's extras
    // under this key.
    ASSERT_TRUE(face->extras.Has("targetNames"));
    const tinygltf::Value& names = face->extras.Get("targetNames");
    ASSERT_EQ(names.ArrayLen(), rig::faceFloats);
    for (std::size_t c = 0; c < rig::faceFloats; ++c) EXPECT_EQ(names.Get(static_cast<int>(c)).Get<std::string>(), rig::faceChannelNames[c]);
    // One default weight per target, as glTF asks of a mesh that gives weights at all.
    EXPECT_EQ(face->weights.size(), rig::faceFloats);
    for (const auto& p : face->primitives) {
        // Every primitive of the face carries the full list, even where a channel does not move
        // it, since a mesh's weights apply to all its primitives alike.
        ASSERT_EQ(p.targets.size(), rig::faceFloats);
        const std::size_t count = m.accessors[static_cast<std::size_t>(p.attributes.at("POSITION"))].count;
        // A target holds one offset per vertex, matched by position in the array, so the counts
        // must be equal.
        for (const auto& t : p.targets) EXPECT_EQ(m.accessors[static_cast<std::size_t>(t.at("POSITION"))].count, count);
    }
    for (const auto& p : meshNamed(m, "body")->primitives) EXPECT_TRUE(p.targets.empty());
}

// What each channel moves: the vertex it moves most lies in a band of
// height (from the head joint) on the figure's left (+1), right (-1) or
// anywhere (0), and moves along `direction`; a sided channel moves nothing
// past the face's middle on the other side.
struct Motion {
    // Must be a name the rig knows: the test dereferences the lookup without checking it.
    const char* channel;
    // Multiplied with a vertex's x, so that a positive product means the right side of the face
    // for either sign.
    int side;
    // Both ends belong to the band, and it binds just the vertex that moves most; the two still
    // bounds below hold for each moving vertex.
    float low, high;  // the band, above the head joint
    // Of unit length, because its dot product with the motion is compared with the motion's own
    // length.
    rig::Vec3 direction;
    float least;       // the largest motion is at least this
    float stillAbove;  // nothing above this height moves (1: no such bound)
    float stillBelow;  // nothing below it moves (-1: no such bound)
};

// Heights above the head joint. The eye and brow bands overlap between 0.12 and 0.14. eyeLow also
// tells the lid test where to look for the eye's white, so moving it affects both tests.
constexpr float eyeLow = 0.07f, eyeHigh = 0.14f;
constexpr float mouthLow = -0.01f, mouthHigh = 0.065f;
constexpr float browLow = 0.12f, browHigh = 0.20f;
// The axes as the figure sees them: its left is +x, and it faces +z.
constexpr rig::Vec3 up{0, 1, 0}, down{0, -1, 0}, toLeft{1, 0, 0}, toRight{-1, 0, 0}, forward{0, 0, 1}, back{0, 0, -1};

const std::vector<Motion> motions = {
    {"eyeBlinkLeft", 1, eyeLow, eyeHigh, down, 0.02f, 1, 0.05f},
    {"eyeLookDownLeft", 1, eyeLow, eyeHigh, down, 0.005f, 1, 0.05f},
    {"eyeLookInLeft", 1, eyeLow, eyeHigh, toRight, 0.005f, 1, 0.05f},
    {"eyeLookOutLeft", 1, eyeLow, eyeHigh, toLeft, 0.005f, 1, 0.05f},
    {"eyeLookUpLeft", 1, eyeLow, eyeHigh, up, 0.005f, 1, 0.05f},
    {"eyeSquintLeft", 1, eyeLow, eyeHigh, up, 0.01f, 1, 0.03f},
    {"eyeWideLeft", 1, eyeLow, eyeHigh, up, 0.01f, 1, 0.05f},
    {"eyeBlinkRight", -1, eyeLow, eyeHigh, down, 0.02f, 1, 0.05f},
    {"eyeLookDownRight", -1, eyeLow, eyeHigh, down, 0.005f, 1, 0.05f},
    {"eyeLookInRight", -1, eyeLow, eyeHigh, toLeft, 0.005f, 1, 0.05f},
    {"eyeLookOutRight", -1, eyeLow, eyeHigh, toRight, 0.005f, 1, 0.05f},
    {"eyeLookUpRight", -1, eyeLow, eyeHigh, up, 0.005f, 1, 0.05f},
    {"eyeSquintRight", -1, eyeLow, eyeHigh, up, 0.01f, 1, 0.03f},
    {"eyeWideRight", -1, eyeLow, eyeHigh, up, 0.01f, 1, 0.05f},
    {"jawForward", 0, -0.15f, 0.045f, forward, 0.005f, 0.08f, -1},
    {"jawLeft", 0, -0.15f, 0.045f, toLeft, 0.005f, 0.08f, -1},
    {"jawRight", 0, -0.15f, 0.045f, toRight, 0.005f, 0.08f, -1},
    {"jawOpen", 0, -0.15f, 0.045f, down, 0.025f, 0.08f, -1},
    {"mouthClose", 0, mouthLow, mouthHigh, up, 0.002f, 0.08f, -1},
    {"mouthFunnel", 0, mouthLow, mouthHigh, forward, 0.005f, 0.08f, -1},
    {"mouthPucker", 0, mouthLow, mouthHigh, forward, 0.008f, 0.08f, -1},
    {"mouthLeft", 0, mouthLow, mouthHigh, toLeft, 0.008f, 0.08f, -1},
    {"mouthRight", 0, mouthLow, mouthHigh, toRight, 0.008f, 0.08f, -1},
    {"mouthSmileLeft", 1, mouthLow, mouthHigh, up, 0.008f, 0.10f, -1},
    {"mouthSmileRight", -1, mouthLow, mouthHigh, up, 0.008f, 0.10f, -1},
    {"mouthFrownLeft", 1, mouthLow, mouthHigh, down, 0.008f, 0.10f, -1},
    {"mouthFrownRight", -1, mouthLow, mouthHigh, down, 0.008f, 0.10f, -1},
    {"mouthDimpleLeft", 1, mouthLow, mouthHigh, toLeft, 0.004f, 0.10f, -1},
    {"mouthDimpleRight", -1, mouthLow, mouthHigh, toRight, 0.004f, 0.10f, -1},
    {"mouthStretchLeft", 1, mouthLow, mouthHigh, toLeft, 0.006f, 0.10f, -1},
    {"mouthStretchRight", -1, mouthLow, mouthHigh, toRight, 0.006f, 0.10f, -1},
    {"mouthRollLower", 0, mouthLow, mouthHigh, back, 0.003f, 0.08f, -1},
    {"mouthRollUpper", 0, mouthLow, mouthHigh, back, 0.003f, 0.08f, -1},
    {"mouthShrugLower", 0, mouthLow, mouthHigh, up, 0.003f, 0.08f, -1},
    {"mouthShrugUpper", 0, mouthLow, mouthHigh, up, 0.003f, 0.08f, -1},
    {"mouthPressLeft", 1, mouthLow, mouthHigh, up, 0.0015f, 0.08f, -1},
    {"mouthPressRight", -1, mouthLow, mouthHigh, up, 0.0015f, 0.08f, -1},
    {"mouthLowerDownLeft", 1, mouthLow, mouthHigh, down, 0.008f, 0.08f, -1},
    {"mouthLowerDownRight", -1, mouthLow, mouthHigh, down, 0.008f, 0.08f, -1},
    {"mouthUpperUpLeft", 1, mouthLow, mouthHigh, up, 0.006f, 0.08f, -1},
    {"mouthUpperUpRight", -1, mouthLow, mouthHigh, up, 0.006f, 0.08f, -1},
    {"browDownLeft", 1, browLow, browHigh, down, 0.005f, 1, 0.08f},
    {"browDownRight", -1, browLow, browHigh, down, 0.005f, 1, 0.08f},
    {"browInnerUp", 0, browLow, browHigh, up, 0.007f, 1, 0.08f},
    {"browOuterUpLeft", 1, browLow, browHigh, up, 0.007f, 1, 0.08f},
    {"browOuterUpRight", -1, browLow, browHigh, up, 0.007f, 1, 0.08f},
    {"cheekPuff", 0, 0.0f, 0.10f, forward, 0.006f, 0.10f, -1},
    {"cheekSquintLeft", 1, 0.0f, 0.12f, up, 0.003f, 1, -1},
    {"cheekSquintRight", -1, 0.0f, 0.12f, up, 0.003f, 1, -1},
    {"noseSneerLeft", 1, 0.04f, 0.10f, up, 0.003f, 0.11f, -1},
    {"noseSneerRight", -1, 0.04f, 0.10f, up, 0.003f, 0.11f, -1},
    {"tongueOut", 0, -0.03f, mouthHigh, {0, -0.6f, 0.8f}, 0.008f, 0.08f, -1},
};

// The first loop catches a channel listed twice, since insert then reports false; the second
// catches one left out. A channel missing from the table would otherwise go untested without
// notice. It needs no model, so it runs once.
TEST(FigureFaceMotions, TheTableNamesEveryChannelOnce) {
    std::set<std::string> named;
    for (const Motion& m : motions) EXPECT_TRUE(named.insert(m.channel).second) << m.channel;
    for (const auto& c : rig::faceChannelNames) EXPECT_TRUE(named.contains(std::string(c))) << c;
}

// Finds the vertex that each channel moves most, over all the face's primitives, and judges the
// channel by that vertex's place and direction. Along the way it checks that nothing moves outside
// the channel's part of the face.
TEST_P(FigureModel, EachChannelMovesWhatItsNameSays) {
    const tinygltf::Model m = load(GetParam());
    const tinygltf::Mesh* face = meshNamed(m, "face");
    ASSERT_NE(face, nullptr);
    // Vertex heights count from the model's origin and the table's from the head joint, so this is
    // subtracted from each y.
    const float headY = rig::solve(rig::restFrame(), {}).joints[rig::head].y;
    for (const Motion& motion : motions) {
        SCOPED_TRACE(motion.channel);
        const std::size_t c = *rig::faceChannelNamed(motion.channel);
        float largest = 0;
        rig::Vec3 where{}, delta{};
        for (const auto& p : face->primitives) {
            const auto pos = values<float>(m, p.attributes.at("POSITION"), 3);
            const auto d = values<float>(m, p.targets[c].at("POSITION"), 3);
            ASSERT_EQ(d.size(), pos.size());
            for (std::size_t v = 0; v < pos.size() / 3; ++v) {
                const float length = std::hypot(d[3 * v], d[3 * v + 1], d[3 * v + 2]);
                const float x = pos[3 * v], y = pos[3 * v + 1] - headY;
                // Offsets up to 0.0001 count as still, so rounding and the faint end of a falloff
                // do not trip the bounds.
                if (length > 1e-4f) {
                    // A motion may spill 0.008 past the middle: for a right-hand channel a vertex
                    // at x = 0.005 passes and one at x = 0.01 fails.
                    if (motion.side != 0) EXPECT_GT(x * static_cast<float>(motion.side), -0.008f) << "moves the other side";
                    EXPECT_LT(y, motion.stillAbove) << "moves above its part";
                    EXPECT_GT(y, motion.stillBelow) << "moves below its part";
                }
                // If the channel moves nothing, `largest` stays zero and the check on the least
                // motion reports it.
                if (length > largest) {
                    largest = length;
                    where = {x, y, pos[3 * v + 2]};
                    delta = {d[3 * v], d[3 * v + 1], d[3 * v + 2]};
                }
            }
        }
        EXPECT_GE(largest, motion.least);
        EXPECT_GE(where.y, motion.low);
        EXPECT_LE(where.y, motion.high);
        if (motion.side != 0) EXPECT_GT(where.x * static_cast<float>(motion.side), 0.0f);
        // The part of the motion that goes the expected way: the dot product with a unit
        // direction.
        const float along = delta.x * motion.direction.x + delta.y * motion.direction.y + delta.z * motion.direction.z;
        // More than half the length means within 60 degrees of the expected direction. For a blink
        // with offset (0.003, -0.02, 0), about 0.0202 long, the share along `down` is 0.02, well
        // over the 0.0101 needed.
        EXPECT_GT(along, 0.5f * largest) << "moves (" << delta.x << ", " << delta.y << ", " << delta.z << ")";
    }
}

// The face as a person sees it from the front: the colour of the frontmost
// surface at (x, y), with the face's channels at `weights`.
class FrontView {
public:
    // From behind: the figure turned half round about Y.
    FrontView(const tinygltf::Model& m, const std::map<std::string, float>& weights, bool fromBehind = false) {
        // Flattens the model into one list of coloured triangles, with the channels already
        // applied. Skinning is left out: at rest each inverse bind matrix cancels its joint's
        // place, so stored positions are already the world's.
        for (const auto& mesh : m.meshes) {
            std::vector<std::string> names;
            if (mesh.extras.Has("targetNames"))
                for (int t = 0; t < static_cast<int>(mesh.extras.Get("targetNames").ArrayLen()); ++t)
                    names.push_back(mesh.extras.Get("targetNames").Get(t).Get<std::string>());
            for (const auto& p : mesh.primitives) {
                std::vector<float> pos = values<float>(m, p.attributes.at("POSITION"), 3);
                for (std::size_t t = 0; t < p.targets.size(); ++t) {
                    // Names and targets run in parallel, so a mesh with targets must name them
                    // all, or at() throws.
                    const auto w = weights.find(names.at(t));
                    // A channel that is not in `weights` stays at zero, so callers list just the
                    // ones they want.
                    if (w == weights.end()) continue;
                    const auto d = values<float>(m, p.targets[t].at("POSITION"), 3);
                    // Morph offsets add up linearly: a blink of 0.5 moves each lid vertex half its
                    // offset, and a second channel adds its own on top.
                    for (std::size_t k = 0; k < pos.size(); ++k) pos[k] += w->second * d[k];
                }
                const auto& colour = m.materials[static_cast<std::size_t>(p.material)].pbrMetallicRoughness.baseColorFactor;
                const auto indices = values<std::uint32_t>(m, p.indices, 1);
                for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
                    Triangle tri;
                    for (std::size_t k = 0; k < 3; ++k)
                        tri.v[k] = {pos[3 * indices[i + k]], pos[3 * indices[i + k] + 1], pos[3 * indices[i + k] + 2]};
                    // Negating x and z together is a rotation, not a mirror image. The back of the
                    // head then has the largest z, which colourAt takes as nearest.
                    if (fromBehind)
                        for (auto& v : tri.v) v.x = -v.x, v.z = -v.z;
                    tri.colour = colour;
                    triangles_.push_back(tri);
                }
            }
        }
    }

    // Looks straight along z without perspective and tests each triangle in turn, keeping the one
    // with the largest z at the point. Returns an empty colour where there is no surface.
    std::vector<double> colourAt(float x, float y) const {
        float nearest = -1e9f;
        std::vector<double> colour;
        for (const Triangle& t : triangles_) {
            const auto& [a, b, c] = t.v;
            // Twice the triangle's signed area as seen from the front; the sign depends on the
            // winding.
            const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
            // A triangle seen edge-on covers nothing and would divide by almost zero below.
            if (std::fabs(area) < 1e-12f) continue;
            // Barycentric weights, one per corner. Dividing by the signed area makes them positive
            // inside for either winding, so triangles facing away count too. For corners (0,0),
            // (1,0), (0,1) and the point (0.25, 0.25) they are 0.5, 0.25 and 0.25.
            const float w0 = ((b.x - x) * (c.y - y) - (b.y - y) * (c.x - x)) / area;
            const float w1 = ((c.x - x) * (a.y - y) - (c.y - y) * (a.x - x)) / area;
            const float w2 = 1 - w0 - w1;
            // A weight of exactly zero is kept, so a point on an edge shared by two triangles does
            // not fall between them.
            if (w0 < 0 || w1 < 0 || w2 < 0) continue;
            const float z = w0 * a.z + w1 * b.z + w2 * c.z;
            if (z > nearest) {
                nearest = z;
                colour = t.colour;
            }
        }
        return colour;
    }

private:
    // Corners as seen by the viewer, after the channels and the half turn, with the base colour of
    // the material.
    struct Triangle {
        std::array<rig::Vec3, 3> v;
        std::vector<double> colour;
    };
    std::vector<Triangle> triangles_;
};

// The size check comes first, so the empty colour of a point with no surface is not white and is
// not indexed.
bool white(const std::vector<double>& c) { return c.size() >= 3 && c[0] > 0.95 && c[1] > 0.95 && c[2] > 0.95; }

// Checking just the two ends of a blink would miss eyeballs poking through a lid half way down, so
// partial blinks are looked at as well, also with the eye turned up, where its white is hardest to
// cover.
TEST_P(FigureModel, ALidCoversTheEyeAllThroughItsBlink) {
    const tinygltf::Model m = load(GetParam());
    const float headY = rig::solve(rig::restFrame(), {}).joints[rig::head].y;
    // Each eye's white, at rest: the white vertices at eye height on its side.
    for (const float side : {1.0f, -1.0f}) {
        SCOPED_TRACE(side > 0 ? "left eye" : "right eye");
        const std::string blink = side > 0 ? "eyeBlinkLeft" : "eyeBlinkRight";
        const std::string lookUp = side > 0 ? "eyeLookUpLeft" : "eyeLookUpRight";
        // Starts inside out, so the first vertex found sets all four bounds.
        float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
        for (const auto& p : meshNamed(m, "face")->primitives) {
            if (!white(m.materials[static_cast<std::size_t>(p.material)].pbrMetallicRoughness.baseColorFactor)) continue;
            const auto pos = values<float>(m, p.attributes.at("POSITION"), 3);
            for (std::size_t v = 0; v < pos.size() / 3; ++v) {
                // Leaves out the other eye, anything within 0.01 of the face's middle, and white
                // parts lower in the face.
                if (pos[3 * v] * side < 0.01f || pos[3 * v + 1] < headY + eyeLow) continue;
                x0 = std::min(x0, pos[3 * v]), x1 = std::max(x1, pos[3 * v]);
                y0 = std::min(y0, pos[3 * v + 1]), y1 = std::max(y1, pos[3 * v + 1]);
            }
        }
        // Also fails when no white vertex was found, as the bounds are then still inside out.
        ASSERT_LT(x0, x1);
        const float cy = (y0 + y1) / 2, half = (y1 - y0) / 2;
        // What shows white in the eye's box above `above` (a share of its half height).
        const auto whites = [&](const std::map<std::string, float>& weights, float above) {
            // The channels are built into the triangles, so each set of weights needs a view of
            // its own.
            const FrontView view(m, weights);
            int count = 0;
            for (int i = 1; i < 12; ++i)
                for (int j = 1; j < 12; ++j) {
                    // Samples 11 by 11 points strictly inside the box, 121 in all, leaving out its
                    // border.
                    const float x = x0 + (x1 - x0) * static_cast<float>(i) / 12, y = y0 + (y1 - y0) * static_cast<float>(j) / 12;
                    // `above` runs from -1 at the bottom of the box through 0 at its centre to 1
                    // at the top, so -1 counts the whole box.
                    if (y > cy + above * half && white(view.colourAt(x, y))) ++count;
                }
            return count;
        };
        EXPECT_GT(whites({}, -1), 20) << "the open eye shows its white";
        EXPECT_EQ(whites({{blink, 1.0f}}, -1), 0) << "the closed eye shows none";
        // The limit falls as the lid closes. Looking up it is 0.39, 0.05 and -0.29 of the half
        // height for the three parts; looking straight ahead it is 0.2 lower each time.
        for (const float part : {0.3f, 0.5f, 0.7f}) {
            // The lid's edge at a partial blink, looking up, is at most this high.
            EXPECT_EQ(whites({{blink, part}, {lookUp, 1.0f}}, 0.9f - 1.7f * part), 0) << "at " << part;
            EXPECT_EQ(whites({{blink, part}}, 0.7f - 1.7f * part), 0) << "at " << part;
        }
    }
}

// Looks at the head from behind and counts the points where skin, not hair, is frontmost.
TEST_P(FigureModel, HairCoversTheBackOfTheHead) {
    const tinygltf::Model m = load(GetParam());
    // The head's skin: the face mesh's one outlined primitive.
    const tinygltf::Primitive* skin = nullptr;
    for (const auto& p : meshNamed(m, "face")->primitives) {
        const auto& extras = m.materials[static_cast<std::size_t>(p.material)].extras;
        if (extras.Has("outlined") && extras.Get("outlined").Get<bool>()) skin = &p;
    }
    ASSERT_NE(skin, nullptr);
    // glTF requires the least and greatest position on this accessor, so the head's size is known
    // without reading its vertices.
    const auto& accessor = m.accessors[static_cast<std::size_t>(skin->attributes.at("POSITION"))];
    const auto skinColour = m.materials[static_cast<std::size_t>(skin->material)].pbrMetallicRoughness.baseColorFactor;
    const float rx = static_cast<float>(accessor.maxValues[0] - accessor.minValues[0]) / 2;
    const float ry = static_cast<float>(accessor.maxValues[1] - accessor.minValues[1]) / 2;
    const float cy = static_cast<float>(accessor.maxValues[1] + accessor.minValues[1]) / 2;
    // No channels are set, so this is the resting face. The sample grid is symmetric in x, so the
    // half turn does not change which columns are tested.
    const FrontView back(m, {}, true);
    int bare = 0;
    // Nine columns reach 0.48 of the half width to each side, and twelve rows run from 0.3 of the
    // half height below the centre to 0.8 above it. The nape and the outline stay out of it.
    for (int i = -4; i <= 4; ++i)
        for (int j = -3; j <= 8; ++j)
            if (back.colourAt(0.12f * rx * static_cast<float>(i), cy + 0.1f * ry * static_cast<float>(j)) == skinColour) ++bare;
    EXPECT_EQ(bare, 0);
}

// The suffix names each test after its model: the four characters of ".glb" are cut off and
// hyphens become underscores, as gtest takes just letters, digits and underscores. "char-x.glb"
// gives "char_x". Names must stay distinct after that change, so two ids may not differ merely in
// hyphen and underscore.
INSTANTIATE_TEST_SUITE_P(Roster, FigureModel, testing::ValuesIn(modelFiles()), [](const auto& info) {
    std::string name = info.param.substr(0, info.param.size() - 4);
    for (char& ch : name)
        if (ch == '-') ch = '_';
    return name;
});

// The colours of a model's materials, as a set.
std::set<std::vector<double>> colours(const tinygltf::Model& m) {
    // A set, so a colour used by several materials counts once.
    std::set<std::vector<double>> out;
    for (const auto& material : m.materials) out.insert(material.pbrMetallicRoughness.baseColorFactor);
    return out;
}

TEST(FigureRoster, EveryCharacterLooksDifferent) {
    const std::vector<std::string> files = modelFiles();
    // The default and at least two characters; with fewer, the comparison would say little about
    // the roster.
    ASSERT_GE(files.size(), 3u);
    std::vector<tinygltf::Model> models;
    for (const auto& f : files) models.push_back(load(f));
    for (std::size_t a = 0; a < models.size(); ++a) {
        // Starts past `a`, so each pair is compared once and no model with itself. The default
        // model takes part too.
        for (std::size_t b = a + 1; b < models.size(); ++b) {
            // At least two of the colours differ (the jumper and one more).
            const auto ca = colours(models[a]), cb = colours(models[b]);
            // Counts the colours of the first model that the second lacks: {A, B, C} against {A,
            // D, E} gives 2 and passes.
            std::size_t only = 0;
            for (const auto& c : ca) only += cb.contains(c) ? 0 : 1;
            EXPECT_GE(only, 2u) << files[a] << " and " << files[b];
        }
    }
}

TEST(FigureLooks, ComeFromTheRecordAndItsSeed) {
    // The record's own colours dress it; a theme's artwork colours win over them.
    const auto record = nlohmann::json::parse(
        R"({"id":"char-x","bio":{"tags":[{"text":"a","backgroundColor":"#2E7D32"}],
            "sections":[{"type":"highlight","labelColor":"#FF8800"}]}})");
    const figuregen::Look look = figuregen::lookOf(record);
    // The top takes the tag's background colour, and the shoes take the section's label colour.
    EXPECT_EQ(look.top, 0x2E7D32u);
    EXPECT_EQ(look.shoes, 0xFF8800u);
    // A copy, because the plain record is used again below for the check that looks repeat.
    auto themed = record;
    themed["theme"] = {{"id", "halloween"}, {"outfit", {{"defaultHair", "hair-bun"}}}};
    // The theme's colour replaces the tag's green although the tag is still in the record.
    EXPECT_EQ(figuregen::lookOf(themed).top, 0xFF7A1Au);
    // The outfit's hair name decides the style.
    EXPECT_EQ(figuregen::lookOf(themed).hairStyle, figuregen::Hair::Bun);
    // The same id always looks the same.
    const figuregen::Look again = figuregen::lookOf(record);
    // Two values that the record does not give stand for the rest: they must come out equal on a
    // second call.
    EXPECT_EQ(again.hair, look.hair);
    EXPECT_EQ(again.headScale, look.headScale);
    // Malformed colours are passed over, not misread.
    const auto odd = nlohmann::json::parse(R"({"id":"char-y","bio":{"tags":[{"backgroundColor":"#12"},{"backgroundColor":"#GG0000"}]}})");
    const auto plain = nlohmann::json::parse(R"({"id":"char-y"})");
    // "#12" is too short and "#GG0000" has the right length but no hex digits, so each breaks a
    // different rule. The plain record shares the id, so both must fall back to the same colour.
    EXPECT_EQ(figuregen::lookOf(odd).top, figuregen::lookOf(plain).top);
    // A record without an id is refused.
    for (const char* bad : {R"({"title":"x"})", R"({"id":""})", R"({"id":7})", R"([])"})
        EXPECT_THROW(figuregen::lookOf(nlohmann::json::parse(bad)), std::invalid_argument) << bad;
}

}  // namespace
