/*
 * Keeps a small skeleton, float properties and scene objects in memory and offers them to job code
 * through C functions looked up by name. JobEngine gives out streams carrying its own address and
 * handles naming a bone or property; the functions recover the engine from the stream, find the
 * item by the handle's index and read or write it. Rebinding or removing a bone raises the binding
 * version, after which handles need resolving again to pick up current indices. Poses are stored
 * relative to the parent, so world values are computed on demand up the parent chain. Allocation
 * counters, shared blocks and the name log are process-wide; temporary blocks belong to a thread.
 */
#include "engine/JobEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace jobkernels::engine {

// --- maths ------------------------------------------------------------------------------

namespace {

constexpr float kPi = 3.14159265358979323846f;



} // namespace

// Blends along the arc between two unit quaternions, with t clamped to 0..1. Halfway from identity
// to a 90 degree turn, cosine is 0.707 and angle is 0.785, so both weights are 0.383 / 0.707 =
// 0.541 and the result is a 45 degree turn.
Quaternion slerp(Quaternion a, Quaternion b, float t) {
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    float cosine = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    if (cosine < 0) { // the shorter arc
        // A quaternion and its negation are the same rotation, so flipping b changes the path
        // taken but not the end orientation.
        b = {-b.x, -b.y, -b.z, -b.w};
        cosine = -cosine;
    }
    float wa, wb;
    // For nearly equal rotations sin(angle) approaches zero and the division below would lose
    // precision or blow up, so plain linear weights are used; the final normalization restores
    // unit length.
    if (cosine > 0.9995f) {
        wa = 1 - t;
        wb = t;
    } else {
        const float angle = std::acos(std::min(cosine, 1.0f));
        const float s = std::sin(angle);
        wa = std::sin((1 - t) * angle) / s;
        wb = std::sin(t * angle) / s;
    }
    return normalized({wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w});
}

Quaternion inverse(Quaternion q) { return inverseQuaternion(q); }

// Gives the rotation that turns one direction onto another; the lengths of the inputs do not
// matter. From x to y the cross product is (0, 0, 1) and the dot product 0, so (0, 0, 1, 1)
// normalizes to 90 degrees about z.
Quaternion fromToRotation(Vector3 from, Vector3 to) {
    const float lf = std::sqrt(dot(from, from)), lt = std::sqrt(dot(to, to));
    // Written as negated comparisons so that NaN lengths also end here, along with zero vectors,
    // and yield the identity.
    if (!(lf > 1e-12f) || !(lt > 1e-12f)) return {0, 0, 0, 1};
    const Vector3 a{from.x / lf, from.y / lf, from.z / lf}, b{to.x / lt, to.y / lt, to.z / lt};
    const float d = dot(a, b);
    if (d < -0.999999f) { // opposite: any perpendicular axis
        Vector3 axis = cross({1, 0, 0}, a);
        // When a itself lies along x the first cross product vanishes, so y serves as the helper
        // axis instead.
        if (dot(axis, axis) < 1e-12f) axis = cross({0, 1, 0}, a);
        const float l = std::sqrt(dot(axis, axis));
        // A zero w is a half turn about the axis.
        return {axis.x / l, axis.y / l, axis.z / l, 0};
    }
    const Vector3 c = cross(a, b);
    // The cross product has length sin(angle) and 1 + d is 1 + cos(angle), which stand in the same
    // ratio as the sine and cosine of the half angle. Normalizing therefore gives the quaternion
    // without trigonometry; near opposite vectors both terms vanish, which is why that case is
    // split off above.
    return normalized({c.x, c.y, c.z, 1 + d});
}

// Normalizes its own copy of q first, so any nonzero length is accepted. A zero or NaN quaternion
// gives a zero axis, while a rotation too small to define an axis gives the x axis with angle 0.
void toAxisAngleRad(Quaternion q, Vector3& axis, float& angle) {
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(n > 0)) {
        axis = {0, 0, 0};
        angle = 0;
        return;
    }
    q = {q.x / n, q.y / n, q.z / n, q.w / n};
    const float s = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    if (s < 1e-7f) {
        axis = {1, 0, 0};
        angle = 0;
        return;
    }
    axis = {q.x / s, q.y / s, q.z / s};
    // Since s is not negative the angle falls in 0 to 2 pi, and a negative w gives more than pi,
    // not the equivalent shorter turn. For (0, 0, 0.707, 0.707) this is 2 * pi/4 = pi/2.
    angle = 2 * std::atan2(s, q.w);
}

Quaternion angleAxis(float degrees, Vector3 axis) {
    const float l = std::sqrt(dot(axis, axis));
    if (!(l > 0)) return {0, 0, 0, 1};
    // Converts degrees to radians and halves in one step: 90 degrees becomes 0.785.
    const float half = degrees * kPi / 360.0f;
    // Dividing by the axis length here lets callers pass an axis that is not normalized.
    const float s = std::sin(half) / l;
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(half)};
}

// Builds a column-major matrix, element m[col * 4 + row], that scales first, then rotates, then
// translates. The rotation terms assume a unit quaternion, as q is not normalized here. A 90
// degree turn about z has zz = 1 and wz = 1, so m[0] is 0 and m[1] is 1: the x axis maps onto y.
Matrix4x4 trs(Vector3 t, Quaternion q, Vector3 s) {
    const float x = q.x * 2, y = q.y * 2, z = q.z * 2;
    const float xx = q.x * x, yy = q.y * y, zz = q.z * z, xy = q.x * y, xz = q.x * z, yz = q.y * z;
    const float wx = q.w * x, wy = q.w * y, wz = q.w * z;
    Matrix4x4 m{};
    m.m[0] = (1 - (yy + zz)) * s.x;
    m.m[1] = (xy + wz) * s.x;
    m.m[2] = (xz - wy) * s.x;
    m.m[4] = (xy - wz) * s.y;
    m.m[5] = (1 - (xx + zz)) * s.y;
    m.m[6] = (yz + wx) * s.y;
    m.m[8] = (xz + wy) * s.z;
    m.m[9] = (yz - wx) * s.z;
    m.m[10] = (1 - (xx + yy)) * s.z;
    m.m[12] = t.x;
    m.m[13] = t.y;
    m.m[14] = t.z;
    m.m[15] = 1;
    return m;
}

Quaternion matrixRotation(const Matrix4x4& m) {
    // Columns normalised, so a scaled matrix gives its pure rotation.
    Vector3 axes[3];
    for (int col = 0; col < 3; ++col) {
        const Vector3 c{m.m[col * 4], m.m[col * 4 + 1], m.m[col * 4 + 2]};
        const float l = length(c);
        // A column scaled to zero has no direction, so it is passed on as zero to avoid dividing
        // by zero.
        axes[col] = l > 0 ? c * (1 / l) : Vector3{0, 0, 0};
    }
    return quaternionFromBasis(axes[0], axes[1], axes[2]);
}

// Computes a * b for column-major matrices, so b acts first on a transformed point. The result is
// built in a separate matrix, which allows it to be assigned back over either input.
Matrix4x4 multiply(const Matrix4x4& a, const Matrix4x4& b) {
    Matrix4x4 r{};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a.m[k * 4 + row] * b.m[col * 4 + k];
            r.m[col * 4 + row] = sum;
        }
    return r;
}

Matrix4x4 inverse(const Matrix4x4& matrix) { return generalInverse(matrix); }

// --- the skeleton ---------------------------------------------------------------------------

JobEngine::JobEngine() = default;

// A negative parent makes a root. Since a parent must already be present, the parent index is
// lower than the bone's own, and this is what ends the recursion in localToWorld and
// worldRotation. With three bones stored the new one gets index 3, and a parent of 3 is refused.
int JobEngine::addBone(std::string name, int parent, Vector3 lp, Quaternion lr, Vector3 ls) {
    if (parent >= int(bones_.size())) throw std::invalid_argument("a bone's parent must come before it");
    bones_.push_back({std::move(name), parent, lp, lr, ls});
    return int(bones_.size()) - 1;
}

int JobEngine::addProperty(std::string name, int32_t bindType, float value) {
    properties_.push_back({std::move(name), bindType, value});
    return int(properties_.size()) - 1;
}

int JobEngine::addSceneObject(Vector3 position) {
    sceneObjects_.push_back({position, true});
    return int(sceneObjects_.size()) - 1;
}

void JobEngine::setSceneObjectPosition(int object, Vector3 position) { sceneObjects_.at(size_t(object)).position = position; }
// Only marks the object dead; the slot stays, so the indices held by other scene handles keep
// their meaning.
void JobEngine::destroySceneObject(int object) { sceneObjects_.at(size_t(object)).alive = false; }

bool JobEngine::sceneObjectAlive(int object) const {
    return object >= 0 && object < int(sceneObjects_.size()) && sceneObjects_[size_t(object)].alive;
}

Vector3 JobEngine::sceneObjectPosition(int object) const {
    return sceneObjectAlive(object) ? sceneObjects_[size_t(object)].position : Vector3{0, 0, 0};
}

// Returns the first bone with this name, so a later duplicate can't be reached by name. Removed
// names are tested first and report -1 even though the bone remains in the skeleton.
int JobEngine::boneIndex(std::string_view name) const {
    if (std::find(removed_.begin(), removed_.end(), name) != removed_.end()) return -1;
    for (size_t i = 0; i < bones_.size(); ++i)
        if (bones_[i].name == name) return int(i);
    return -1;
}

// Records the name and returns its position in the binding list as handleIndex. The entry is made
// even if no bone matches, leaving skeletonIndex at -1, so a later resolve can still find a bone
// added afterwards. Binding one name twice gives two separate handles.
TransformStreamHandle JobEngine::bindTransform(std::string_view boneName) {
    transformBindings_.emplace_back(boneName);
    return {bindingVersion_, int32_t(transformBindings_.size()) - 1, boneIndex(boneName)};
}

PropertyStreamHandle JobEngine::bindProperty(std::string_view propertyName) {
    propertyBindings_.emplace_back(propertyName);
    const int32_t handle = int32_t(propertyBindings_.size()) - 1;
    for (size_t i = 0; i < properties_.size(); ++i)
        if (properties_[i].name == propertyName) return {bindingVersion_, handle, int32_t(i), properties_[i].bindType};
    // The name stays recorded, so an unbound handle can be resolved once a property of that name
    // exists.
    return {bindingVersion_, handle, -1, kPropertyUnbound};
}

TransformSceneHandle JobEngine::sceneHandle(int object) const { return {1u, object}; }

// Leaves the binding lists alone, so existing handles keep a usable handleIndex and only their
// version falls behind.
void JobEngine::rebind() { ++bindingVersion_; }

// Hides the bone from lookup by name but leaves it in the hierarchy, so its children still take
// their world pose through it. A handle keeps its old skeletonIndex until it is resolved again,
// when it becomes -1.
void JobEngine::removeBoneFromStream(std::string_view boneName) {
    removed_.emplace_back(boneName);
    rebind();
}

AnimationStream JobEngine::stream() const {
    AnimationStream s{};
    s.bindingVersion = bindingVersion_;
    // The stream carries this object's raw address, which JobEngine::from casts back. The engine
    // must therefore stay at the same address for as long as the stream is used.
    s.data[0] = reinterpret_cast<uint64_t>(this);
    for (int i = 1; i < 6; ++i) s.data[i] = uint64_t(i);
    return s;
}

JobEngine* JobEngine::from(const AnimationStream* stream) {
    if (stream == nullptr || stream->bindingVersion < 2 || stream->data[0] == 0) return nullptr;
    return reinterpret_cast<JobEngine*>(stream->data[0]);
}

// Looks the bone up afresh by its recorded name and ignores the skeletonIndex cached in the
// handle, so the answer reflects removals made since binding.
int JobEngine::skeletonIndexOf(const TransformStreamHandle& handle) const {
    if (handle.handleIndex < 0 || handle.handleIndex >= int(transformBindings_.size())) return -1;
    return boneIndex(transformBindings_[size_t(handle.handleIndex)]);
}

int JobEngine::valueIndexOf(const PropertyStreamHandle& handle) const {
    if (handle.handleIndex < 0 || handle.handleIndex >= int(propertyBindings_.size())) return -1;
    for (size_t i = 0; i < properties_.size(); ++i)
        if (properties_[i].name == propertyBindings_[size_t(handle.handleIndex)]) return int(i);
    return -1;
}

Matrix4x4 JobEngine::localToWorld(int index) const {
    const Bone& b = bones_.at(size_t(index));
    const Matrix4x4 local = trs(b.localPosition, b.localRotation, b.localScale);
    // The parent's matrix goes on the left so that the local transform applies first. Nothing is
    // cached, so a change to an ancestor shows in the next read.
    return b.parent < 0 ? local : multiply(localToWorld(b.parent), local);
}

Vector3 JobEngine::worldPosition(int index) const {
    const Bone& b = bones_.at(size_t(index));
    return b.parent < 0 ? b.localPosition : transformPoint(localToWorld(b.parent), b.localPosition);
}

// Multiplies only the rotations up the chain, so scale in the ancestors has no effect on the
// result.
Quaternion JobEngine::worldRotation(int index) const {
    const Bone& b = bones_.at(size_t(index));
    return b.parent < 0 ? b.localRotation : worldRotation(b.parent) * b.localRotation;
}

// Stores the local position that yields the wanted world position under the parent's current pose.
// With an unrotated, unscaled parent at (1, 0, 0), a target of (3, 0, 0) is stored as (2, 0, 0).
// Moving the parent afterwards moves this bone too, so set parents before children.
void JobEngine::setWorldPosition(int index, Vector3 position) {
    Bone& b = bones_.at(size_t(index));
    b.localPosition = b.parent < 0 ? position : transformPoint(inverse(localToWorld(b.parent)), position);
}

void JobEngine::setWorldRotation(int index, Quaternion rotation) {
    Bone& b = bones_.at(size_t(index));
    // World rotation is parent * local, so the parent's inverse must multiply from the left to
    // isolate the local part.
    b.localRotation = b.parent < 0 ? rotation : inverse(worldRotation(b.parent)) * rotation;
}

float JobEngine::propertyValue(std::string_view name) const {
    for (const auto& p : properties_)
        if (p.name == name) return p.value;
    throw std::out_of_range("no such property");
}

// --- tracked allocation -------------------------------------------------------------------

namespace {

constexpr int kCountedLabels = 1024;

struct Counters {
    std::atomic<int64_t> allocations[kCountedLabels]{};
    std::atomic<int64_t> frees[kCountedLabels]{};
};

Counters& counters() {
    static Counters instance;
    return instance;
}

void count(std::atomic<int64_t>* table, int32_t label) {
    // Labels outside 0..1023 go uncounted so they can't index past the tables. Relaxed ordering is
    // enough because the totals don't publish other data between threads.
    if (label >= 0 && label < kCountedLabels) table[label].fetch_add(1, std::memory_order_relaxed);
}

// The per-thread temporary arena: blocks live until the execution ends.
struct TempArena {
    std::vector<void*> blocks;
    ~TempArena() {
        for (void* b : blocks) std::free(b);
    }
};
// Each thread owns its own list, and the destructor frees whatever remains when the thread ends.
thread_local TempArena t_arena;

// Returns a block for std::free, or null if the alignment isn't a power of two. Zero or negative
// alignment means 16, and smaller values are first raised to pointer size, so on a 64-bit platform
// 3 becomes 8 and is accepted.
void* alignedBlock(int64_t size, int32_t alignment) {
    size_t align = alignment > 0 ? size_t(alignment) : 16;
    if (align < sizeof(void*)) align = sizeof(void*);
    if ((align & (align - 1)) != 0) return nullptr;
    // Rounds the size up to a multiple of the alignment, as aligned_alloc expects: 20 bytes at
    // alignment 16 become 32. A size of zero counts as 1 and so still gets a real block.
    const size_t bytes = (size_t(std::max<int64_t>(size, 1)) + align - 1) / align * align;
    return std::aligned_alloc(align, bytes);
}

// The context is not an address: it holds the label number itself, put there by
// installTableAllocator, and is turned back into an integer to choose the counter.
void* tableAllocate(void* context, int64_t size, int32_t alignment) {
    count(counters().allocations, int32_t(reinterpret_cast<intptr_t>(context)));
    return alignedBlock(size, alignment);
}

void tableFree(void* context, void* block) {
    count(counters().frees, int32_t(reinterpret_cast<intptr_t>(context)));
    std::free(block);
}

struct SharedBlocks {
    std::mutex mutex;
    std::map<std::array<uint32_t, 4>, void*> blocks;
};

// Process-wide like the engine's own: blocks live until the process ends.
SharedBlocks& sharedBlocks() {
    // The instance is deliberately not destroyed, so the map and its blocks remain usable while
    // static objects are torn down at exit.
    static SharedBlocks* const instance = new SharedBlocks;
    return *instance;
}

} // namespace

AllocationCounts TrackedAllocations::counts(int32_t label) {
    if (label < 0 || label >= kCountedLabels) return {};
    // The two totals are loaded separately, so while other threads allocate they may not describe
    // the same instant.
    return {counters().allocations[label].load(), counters().frees[label].load()};
}

// Registers the counting allocator for one label in the shared table, which allocateTracked and
// freeTracked consult. The upper bound is the smaller of the table and counter sizes, so an
// installed label has both an entry and a counter. The entry is written without a lock, so install
// it before other threads use the label.
void TrackedAllocations::installTableAllocator(int32_t label) {
    if (label < kFirstTableAllocatorLabel || label >= std::min(kAllocatorTableEntries, kCountedLabels))
        throw std::invalid_argument("allocator label out of the table's range");
    auto* table =
        static_cast<AllocatorTableEntry*>(sharedMemory(kAllocatorTableKey, kAllocatorTableSize, kAllocatorTableAlignment));
    table[label] = {&tableAllocate, &tableFree, reinterpret_cast<void*>(intptr_t(label)), nullptr};
}

// Frees the calling thread's temporary blocks only. The list is cleared as well, otherwise the
// next reset or the thread's exit would free them a second time.
void TrackedAllocations::resetTempArena() {
    for (void* b : t_arena.blocks) std::free(b);
    t_arena.blocks.clear();
}

// Returns the block for a key, creating it zeroed on first use. The first caller fixes size and
// alignment; later callers get that same block whatever they ask for.
void* sharedMemory(const Hash128& key, uint32_t size, uint32_t alignment) {
    auto& shared = sharedBlocks();
    // Held over both the search and the insertion, so two threads asking for a new key at once end
    // up with one block.
    std::lock_guard lock(shared.mutex);
    const std::array<uint32_t, 4> k{key.words[0], key.words[1], key.words[2], key.words[3]};
    auto it = shared.blocks.find(k);
    if (it != shared.blocks.end()) return it->second;
    void* block = alignedBlock(size, int32_t(alignment));
    // A failed allocation is not stored under the key, so a later call can try again.
    if (block == nullptr) return nullptr;
    std::memset(block, 0, size);
    shared.blocks.emplace(k, block);
    return block;
}

// --- the engine functions the resolver hands out ------------------------------------------

namespace {

extern "C" {

void engineResolveTransform(TransformStreamHandle* handle, const AnimationStream* stream) {
    JobEngine* e = JobEngine::from(stream);
    if (e == nullptr || handle == nullptr) return;
    e->noteResolve();
    handle->skeletonIndex = e->skeletonIndexOf(*handle);
    // The version is stamped only on success; a handle whose bone is hidden or unknown keeps its
    // old version together with index -1.
    if (handle->skeletonIndex >= 0) handle->bindingVersion = e->bindingVersion();
}

// The bone a checked handle names, or null when it names none.
Bone* boneOf(const TransformStreamHandle* handle, const AnimationStream* stream, JobEngine** engineOut = nullptr) {
    // Checks the index range but not the binding version, so resolving stale handles is up to the
    // caller. Getters built on this fall back to zero or identity when it returns null, and
    // setters do nothing.
    JobEngine* e = JobEngine::from(stream);
    if (e == nullptr || handle == nullptr || handle->skeletonIndex < 0 || handle->skeletonIndex >= e->boneCount())
        return nullptr;
    // Written only on success, so callers may use the engine pointer only after a non-null result.
    if (engineOut != nullptr) *engineOut = e;
    return &e->bone(handle->skeletonIndex);
}

void engineGetLocalPosition(const TransformStreamHandle* h, const AnimationStream* s, Vector3* out) {
    Bone* b = boneOf(h, s);
    *out = b ? b->localPosition : Vector3{0, 0, 0};
}
void engineGetLocalRotation(const TransformStreamHandle* h, const AnimationStream* s, Quaternion* out) {
    Bone* b = boneOf(h, s);
    *out = b ? b->localRotation : Quaternion{0, 0, 0, 1};
}
void engineSetLocalPosition(const TransformStreamHandle* h, const AnimationStream* s, const Vector3* v) {
    if (Bone* b = boneOf(h, s)) b->localPosition = *v;
}
void engineSetLocalRotation(const TransformStreamHandle* h, const AnimationStream* s, const Quaternion* v) {
    if (Bone* b = boneOf(h, s)) b->localRotation = *v;
}
void engineSetLocalScale(const TransformStreamHandle* h, const AnimationStream* s, const Vector3* v) {
    if (Bone* b = boneOf(h, s)) b->localScale = *v;
}
void engineGetPosition(const TransformStreamHandle* h, const AnimationStream* s, Vector3* out) {
    JobEngine* e = nullptr;
    *out = boneOf(h, s, &e) ? e->worldPosition(h->skeletonIndex) : Vector3{0, 0, 0};
}
void engineGetRotation(const TransformStreamHandle* h, const AnimationStream* s, Quaternion* out) {
    JobEngine* e = nullptr;
    *out = boneOf(h, s, &e) ? e->worldRotation(h->skeletonIndex) : Quaternion{0, 0, 0, 1};
}
void engineSetPosition(const TransformStreamHandle* h, const AnimationStream* s, const Vector3* v) {
    JobEngine* e = nullptr;
    // Goes through the engine because the world position must be converted into the parent's space
    // before it is stored.
    if (boneOf(h, s, &e)) e->setWorldPosition(h->skeletonIndex, *v);
}
void engineSetRotation(const TransformStreamHandle* h, const AnimationStream* s, const Quaternion* v) {
    JobEngine* e = nullptr;
    if (boneOf(h, s, &e)) e->setWorldRotation(h->skeletonIndex, *v);
}
void engineLocalToWorld(const TransformStreamHandle* h, const AnimationStream* s, Matrix4x4* out) {
    JobEngine* e = nullptr;
    *out = boneOf(h, s, &e) ? e->localToWorld(h->skeletonIndex) : trs({0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1});
}
void engineLocalToParent(const TransformStreamHandle* h, const AnimationStream* s, Matrix4x4* out) {
    Bone* b = boneOf(h, s);
    *out = b ? trs(b->localPosition, b->localRotation, b->localScale) : trs({0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1});
}

// Works like engineResolveTransform: the index is refreshed by name, and the version moves forward
// only if the property was found.
void engineResolveProperty(PropertyStreamHandle* handle, const AnimationStream* stream) {
    JobEngine* e = JobEngine::from(stream);
    if (e == nullptr || handle == nullptr) return;
    e->noteResolve();
    handle->valueArrayIndex = e->valueIndexOf(*handle);
    if (handle->valueArrayIndex >= 0) handle->bindingVersion = e->bindingVersion();
}

Property* propertyOf(const PropertyStreamHandle* h, const AnimationStream* s) {
    JobEngine* e = JobEngine::from(s);
    if (e == nullptr || h == nullptr || h->valueArrayIndex < 0) return nullptr;
    try {
        return &e->property(h->valueArrayIndex);
    } catch (const std::out_of_range&) {
        return nullptr;
    }
}

float engineGetFloat(const PropertyStreamHandle* h, const AnimationStream* s) {
    Property* p = propertyOf(h, s);
    return p ? p->value : 0.0f;
}
void engineSetFloat(const PropertyStreamHandle* h, const AnimationStream* s, float value) {
    if (Property* p = propertyOf(h, s)) p->value = value;
}

// True only while the object exists and has not been destroyed; the engine's own index check
// covers out of range handles.
bool engineSceneValid(const TransformSceneHandle* h, const AnimationStream* s) {
    JobEngine* e = JobEngine::from(s);
    return e != nullptr && h != nullptr && e->sceneObjectAlive(h->handleIndex);
}
void engineScenePosition(const TransformSceneHandle* h, const AnimationStream* s, Vector3* out) {
    JobEngine* e = JobEngine::from(s);
    *out = (e != nullptr && h != nullptr) ? e->sceneObjectPosition(h->handleIndex) : Vector3{0, 0, 0};
}

float engineDeltaTime(const AnimationStream* s) {
    JobEngine* e = JobEngine::from(s);
    return e ? e->deltaTime() : 0.0f;
}

void engineSlerp(const Quaternion* a, const Quaternion* b, float t, Quaternion* out) { *out = slerp(*a, *b, t); }
void engineQuaternionInverse(const Quaternion* q, Quaternion* out) { *out = inverse(*q); }
void engineFromTo(const Vector3* a, const Vector3* b, Quaternion* out) { *out = fromToRotation(*a, *b); }
void engineToAxisAngle(const Quaternion* q, Vector3* axis, float* angle) { toAxisAngleRad(*q, *axis, *angle); }
void engineAngleAxis(float degrees, const Vector3* axis, Quaternion* out) { *out = angleAxis(degrees, *axis); }
void engineTRS(const Vector3* t, const Quaternion* r, const Vector3* s, Matrix4x4* out) { *out = trs(*t, *r, *s); }
void engineMatrixRotation(const Matrix4x4* m, Quaternion* out) { *out = matrixRotation(*m); }
void engineMatrixInverse(const Matrix4x4* m, Matrix4x4* out) { *out = inverse(*m); }

void* engineMallocTracked(int64_t size, int32_t alignment, int32_t label) {
    if (size < 0) return nullptr;
    void* block = alignedBlock(size, alignment);
    if (block == nullptr) return nullptr;
    // Counted only once the block exists, so failed requests do not raise the total.
    count(counters().allocations, label);
    // Temporary blocks are handed to the arena of the allocating thread, which alone releases
    // them.
    if (label == kTempAllocatorLabel) t_arena.blocks.push_back(block);
    return block;
}

void engineFreeTracked(void* block, int32_t label) {
    // Freeing a temporary block here would leave its pointer in the arena and free it twice; the
    // call also leaves the free counter unchanged.
    if (block == nullptr || label == kTempAllocatorLabel) return; // the arena frees at the end
    count(counters().frees, label);
    std::free(block);
}

void* engineSharedMemory(const Hash128* key, uint32_t size, uint32_t alignment) {
    return key ? sharedMemory(*key, size, alignment) : nullptr;
}

// Claims the next batch of indices for the calling worker. With count 10 and batch 4 successive
// calls give 0 to 4, 4 to 8 and 8 to 10, the end being exclusive, and then false. On false, begin
// and end are left untouched.
bool engineWorkStealingRange(JobRanges* ranges, int32_t, int32_t* begin, int32_t* end) {
    if (ranges == nullptr) return false;
    // At least 1, because a zero batch would leave next where it is and hand out the same start
    // repeatedly.
    const int32_t batch = std::max(ranges->batch, 1);
    // The atomic add returns the old value, so two workers can't receive the same start.
    const int32_t first = ranges->next.fetch_add(batch);
    if (first >= ranges->count) return false;
    *begin = first;
    *end = std::min(ranges->count, first + batch);
    return true;
}


} // extern "C"

struct NamedFunction {
    EngineFunction function;
    void* address;
};

// Connects each enum value to its address; the text name comes from kEngineFunctionNames by the
// same value. Casting to void* drops the signature, so the compiler won't notice when a changed
// parameter list no longer matches the code that calls through the address.
const NamedFunction kFunctions[] = {
    {EngineFunction::TransformResolve, reinterpret_cast<void*>(&engineResolveTransform)},
    {EngineFunction::TransformGetLocalPosition, reinterpret_cast<void*>(&engineGetLocalPosition)},
    {EngineFunction::TransformGetLocalRotation, reinterpret_cast<void*>(&engineGetLocalRotation)},
    {EngineFunction::TransformSetLocalPosition, reinterpret_cast<void*>(&engineSetLocalPosition)},
    {EngineFunction::TransformSetLocalRotation, reinterpret_cast<void*>(&engineSetLocalRotation)},
    {EngineFunction::TransformSetLocalScale, reinterpret_cast<void*>(&engineSetLocalScale)},
    {EngineFunction::TransformGetPosition, reinterpret_cast<void*>(&engineGetPosition)},
    {EngineFunction::TransformGetRotation, reinterpret_cast<void*>(&engineGetRotation)},
    {EngineFunction::TransformSetPosition, reinterpret_cast<void*>(&engineSetPosition)},
    {EngineFunction::TransformSetRotation, reinterpret_cast<void*>(&engineSetRotation)},
    {EngineFunction::TransformGetLocalToWorld, reinterpret_cast<void*>(&engineLocalToWorld)},
    {EngineFunction::TransformGetLocalToParent, reinterpret_cast<void*>(&engineLocalToParent)},
    {EngineFunction::PropertyResolve, reinterpret_cast<void*>(&engineResolveProperty)},
    {EngineFunction::PropertyGetFloat, reinterpret_cast<void*>(&engineGetFloat)},
    {EngineFunction::PropertySetFloat, reinterpret_cast<void*>(&engineSetFloat)},
    {EngineFunction::SceneHasValidTransform, reinterpret_cast<void*>(&engineSceneValid)},
    {EngineFunction::SceneGetPosition, reinterpret_cast<void*>(&engineScenePosition)},
    {EngineFunction::StreamGetDeltaTime, reinterpret_cast<void*>(&engineDeltaTime)},
    {EngineFunction::QuaternionSlerp, reinterpret_cast<void*>(&engineSlerp)},
    {EngineFunction::QuaternionInverse, reinterpret_cast<void*>(&engineQuaternionInverse)},
    {EngineFunction::QuaternionFromToRotation, reinterpret_cast<void*>(&engineFromTo)},
    {EngineFunction::QuaternionToAxisAngleRad, reinterpret_cast<void*>(&engineToAxisAngle)},
    {EngineFunction::QuaternionAngleAxis, reinterpret_cast<void*>(&engineAngleAxis)},
    {EngineFunction::MatrixTRS, reinterpret_cast<void*>(&engineTRS)},
    {EngineFunction::MatrixGetRotation, reinterpret_cast<void*>(&engineMatrixRotation)},
    {EngineFunction::MatrixInverse, reinterpret_cast<void*>(&engineMatrixInverse)},
    {EngineFunction::MallocTracked, reinterpret_cast<void*>(&engineMallocTracked)},
    {EngineFunction::FreeTracked, reinterpret_cast<void*>(&engineFreeTracked)},
    {EngineFunction::GetOrCreateSharedMemory, reinterpret_cast<void*>(&engineSharedMemory)},
    {EngineFunction::GetWorkStealingRange, reinterpret_cast<void*>(&engineWorkStealingRange)},
};

struct ResolverLog {
    std::mutex mutex;
    std::vector<std::string> names;
};

// One log serves the whole process, so names from all engines and threads collect in it until
// cleared.
ResolverLog& resolverLog() {
    static ResolverLog log;
    return log;
}

} // namespace

// Low labels go straight to the built-in allocator, higher ones through the shared table. The
// block holding the table starts zeroed, so a label without an installed allocator has a null
// function and yields null.
void* allocateTracked(int64_t size, int32_t alignment, int32_t label) {
    if (label < kFirstTableAllocatorLabel) return engineMallocTracked(size, alignment, label);
    auto* table =
        static_cast<AllocatorTableEntry*>(sharedMemory(kAllocatorTableKey, kAllocatorTableSize, kAllocatorTableAlignment));
    if (label >= kAllocatorTableEntries || table[label].allocate == nullptr) return nullptr;
    return table[label].allocate(table[label].context, size, alignment);
}

void freeTracked(void* block, int32_t label) {
    // The label must be the one used to allocate, since it selects both the route and the counter.
    if (label < kFirstTableAllocatorLabel) return engineFreeTracked(block, label);
    auto* table =
        static_cast<AllocatorTableEntry*>(sharedMemory(kAllocatorTableKey, kAllocatorTableSize, kAllocatorTableAlignment));
    if (label < kAllocatorTableEntries && table[label].free != nullptr) table[label].free(table[label].context, block);
}

void* burstAbortAddress();

// Finds a function address by its text name, or returns null for an unknown one. The abort
// function has no entry in kFunctions and is matched separately.
void* JobEngine::resolve(const char* name) {
    if (name == nullptr) return nullptr;
    {
        auto& log = resolverLog();
        std::lock_guard lock(log.mutex);
        // Logged before the lookup, so names that match nothing are recorded too, and repeated
        // requests appear repeatedly. The enclosing block releases the lock before the search
        // starts.
        log.names.emplace_back(name);
    }
    const std::string_view wanted(name);
    if (wanted == kEngineFunctionNames[int(EngineFunction::BurstAbort)]) return burstAbortAddress();
    for (const auto& f : kFunctions)
        if (wanted == kEngineFunctionNames[int(f.function)]) return f.address;
    return nullptr;
}

std::vector<std::string> JobEngine::resolvedNames() {
    auto& log = resolverLog();
    std::lock_guard lock(log.mutex);
    // Returns a copy made under the lock, so the caller can read it while other threads keep
    // logging.
    return log.names;
}

void JobEngine::clearResolvedNames() {
    auto& log = resolverLog();
    std::lock_guard lock(log.mutex);
    log.names.clear();
}

} // namespace jobkernels::engine
