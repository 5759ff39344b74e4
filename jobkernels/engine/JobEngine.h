// The reference engine the kernels run on in tests, benchmarks and the stand-in renderer:
// one posed skeleton with float properties and scene objects behind a versioned stream,
// the engine's maths, tracked allocation counted per label with a temporary arena, shared
// memory by key, work-stealing ranges, and the abort that ends a job.
#pragma once

#include "jobkernels/EngineApi.h"
#include "jobkernels/VectorMath.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <csetjmp>
#include <string>
#include <string_view>
#include <vector>

namespace jobkernels {

// The ranges record of a parallel job: [0, count) handed out in batches.
struct JobRanges {
    std::atomic<int32_t> next{0};
    int32_t count = 0;
    int32_t batch = 1;
};

namespace engine {

struct Bone {
    std::string name;
    int parent = -1;
    Vector3 localPosition{0, 0, 0};
    Quaternion localRotation{0, 0, 0, 1};
    Vector3 localScale{1, 1, 1};
};

struct Property {
    std::string name;
    int32_t bindType = kPropertyBindFloat;
    float value = 0;
};

class JobEngine {
public:
    JobEngine();
    JobEngine(const JobEngine&) = delete;
    JobEngine& operator=(const JobEngine&) = delete;

    // The skeleton; a bone's parent must come before it.
    int addBone(std::string name, int parent, Vector3 localPosition = {0, 0, 0},
                Quaternion localRotation = {0, 0, 0, 1}, Vector3 localScale = {1, 1, 1});
    int addProperty(std::string name, int32_t bindType = kPropertyBindFloat, float value = 0);
    int addSceneObject(Vector3 position);
    void setSceneObjectPosition(int object, Vector3 position);
    void destroySceneObject(int object);

    // Handles as the engine creates them for this stream, resolved at creation.
    TransformStreamHandle bindTransform(std::string_view boneName);
    PropertyStreamHandle bindProperty(std::string_view propertyName);
    TransformSceneHandle sceneHandle(int object) const;

    // A new binding version: every handle made before is resolved again on each access.
    void rebind();
    // Removes a bone from the stream (its handles no longer resolve).
    void removeBoneFromStream(std::string_view boneName);

    AnimationStream stream() const;
    void setDeltaTime(float seconds) { deltaTime_ = seconds; }
    float deltaTime() const { return deltaTime_; }

    Bone& bone(int index) { return bones_.at(size_t(index)); }
    const Bone& bone(int index) const { return bones_.at(size_t(index)); }
    int boneCount() const { return int(bones_.size()); }
    int boneIndex(std::string_view name) const;
    Vector3 worldPosition(int index) const;
    Quaternion worldRotation(int index) const;
    Matrix4x4 localToWorld(int index) const;
    void setWorldPosition(int index, Vector3 position);
    void setWorldRotation(int index, Quaternion rotation);
    Property& property(int index) { return properties_.at(size_t(index)); }
    float propertyValue(std::string_view name) const;

    // Engine-side bookkeeping of the kernels' calls.
    int resolveCalls() const { return resolveCalls_.load(); }

    // Maps an engine function name to its address, noting each name asked for.
    static void* resolve(const char* name);
    static std::vector<std::string> resolvedNames();
    static void clearResolvedNames();

    // Used by the engine functions, which reach the engine through the stream.
    static JobEngine* from(const AnimationStream* stream);
    int skeletonIndexOf(const TransformStreamHandle& handle) const;
    int valueIndexOf(const PropertyStreamHandle& handle) const;
    void noteResolve() { resolveCalls_.fetch_add(1); }
    bool sceneObjectAlive(int object) const;
    Vector3 sceneObjectPosition(int object) const;
    uint32_t bindingVersion() const { return bindingVersion_; }

private:
    struct SceneObject {
        Vector3 position;
        bool alive = true;
    };

    std::vector<Bone> bones_;
    std::vector<Property> properties_;
    std::vector<SceneObject> sceneObjects_;
    std::vector<std::string> removed_;
    std::vector<std::string> transformBindings_;
    std::vector<std::string> propertyBindings_;
    uint32_t bindingVersion_ = 2;
    float deltaTime_ = 1.0f / 60.0f;
    std::atomic<int> resolveCalls_{0};
};

// --- engine maths, as the engine functions compute them -----------------------------------

Quaternion slerp(Quaternion a, Quaternion b, float t);
Quaternion inverse(Quaternion q);
Quaternion fromToRotation(Vector3 from, Vector3 to);
void toAxisAngleRad(Quaternion q, Vector3& axis, float& angle);
Quaternion angleAxis(float degrees, Vector3 axis);
Matrix4x4 trs(Vector3 t, Quaternion r, Vector3 s);
Quaternion matrixRotation(const Matrix4x4& m);
Matrix4x4 inverse(const Matrix4x4& m);
Matrix4x4 multiply(const Matrix4x4& a, const Matrix4x4& b);

// --- tracked allocation -------------------------------------------------------------------

struct AllocationCounts {
    int64_t allocations = 0;
    int64_t frees = 0;
    int64_t live() const { return allocations - frees; }
};

class TrackedAllocations {
public:
    static AllocationCounts counts(int32_t label);
    // Registers a counted allocator for a label of the shared allocator table (64 and above).
    static void installTableAllocator(int32_t label);
    // Frees the calling thread's temporary arena (label 2); the loader calls it after each execution.
    static void resetTempArena();
};

void* sharedMemory(const Hash128& key, uint32_t size, uint32_t alignment);

// Tracked blocks as the engine hands them to the kernels: labels below 64 directly, labels of
// the shared allocator table through its entry. Records built outside the kernels use these.
void* allocateTracked(int64_t size, int32_t alignment, int32_t label);
void freeTracked(void* block, int32_t label);

// --- the abort --------------------------------------------------------------------------

struct AbortRecord {
    std::string kind;
    std::string message;
};

enum class AbortMode {
    // The engine's behaviour: the job never continues.
    Jump,
    // The abort returns, so the entry's own return path is exercised.
    Return,
};

} // namespace engine
} // namespace jobkernels
