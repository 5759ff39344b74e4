// The frame every kernel shares: what the bundle exports and imports, the binding order, the
// entry forms and method index, the stream checks and the way an abort ends a job.
#include "tests/KernelHarness.h"
#include "jobkernels/BodyPlayback.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>

namespace jobkernels::testing {
namespace {

using engine::AbortMode;
using engine::AbortRecord;
using F = EngineFunction;

// --- the dynamic symbol table of the built library --------------------------------------

struct DynamicSymbols {
    std::set<std::string> defined;
    std::map<std::string, std::string> undefined; // name → library it is versioned against ("" if none)
};

DynamicSymbols readDynamicSymbols(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DynamicSymbols result;
    if (bytes.size() < sizeof(Elf64_Ehdr)) return result;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + header->e_shoff);
    const Elf64_Shdr *dynsym = nullptr, *versym = nullptr, *verneed = nullptr;
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type == SHT_DYNSYM) dynsym = &sections[i];
        if (sections[i].sh_type == SHT_GNU_versym) versym = &sections[i];
        if (sections[i].sh_type == SHT_GNU_verneed) verneed = &sections[i];
    }
    if (dynsym == nullptr) return result;
    const char* strings = bytes.data() + sections[dynsym->sh_link].sh_offset;
    std::map<int, std::string> versionLibrary;
    if (verneed != nullptr) {
        const char* base = bytes.data() + verneed->sh_offset;
        const char* vstrings = bytes.data() + sections[verneed->sh_link].sh_offset;
        const char* need = base;
        for (size_t n = 0; n < verneed->sh_info; ++n) {
            const auto* vn = reinterpret_cast<const Elf64_Verneed*>(need);
            const char* aux = need + vn->vn_aux;
            for (int a = 0; a < vn->vn_cnt; ++a) {
                const auto* va = reinterpret_cast<const Elf64_Vernaux*>(aux);
                versionLibrary[va->vna_other] = vstrings + vn->vn_file;
                aux += va->vna_next;
            }
            need += vn->vn_next;
        }
    }
    const auto* symbols = reinterpret_cast<const Elf64_Sym*>(bytes.data() + dynsym->sh_offset);
    const size_t count = dynsym->sh_size / sizeof(Elf64_Sym);
    const auto* versions = versym ? reinterpret_cast<const Elf64_Half*>(bytes.data() + versym->sh_offset) : nullptr;
    for (size_t i = 1; i < count; ++i) {
        const std::string name = strings + symbols[i].st_name;
        if (symbols[i].st_shndx == SHN_UNDEF) {
            const int version = versions ? (versions[i] & 0x7fff) : 0;
            result.undefined[name] = versionLibrary.count(version) ? versionLibrary[version] : "";
        } else {
            result.defined.insert(name);
        }
    }
    return result;
}

TEST(Exports, ExactlyTheEntriesTheirInitialisersAndTheBlendShapeCount) {
    const DynamicSymbols symbols = readDynamicSymbols(JOBKERNELS_LIBRARY);
    std::set<std::string> expected{"CharacterAnimationData::BLEND_SHAPES_COUNT"};
    for (const auto& entry : kEntries) {
        expected.insert(std::string(entry.hash));
        expected.insert("burst.initialize.externals." + std::string(entry.hash));
        expected.insert("burst.initialize.statics." + std::string(entry.hash));
    }
    ASSERT_EQ(expected.size(), 73u);
    EXPECT_EQ(symbols.defined, expected);
    EXPECT_EQ(bundle().blendShapesCount(), 52);
}

TEST(Exports, ImportsComeFromTheCAndCppRuntimesOnly) {
    const std::set<std::string> runtimes{"libc.so.6", "libm.so.6", "libstdc++.so.6", "libgcc_s.so.1"};
    for (const auto& [name, library] : readDynamicSymbols(JOBKERNELS_LIBRARY).undefined) {
        if (library.empty()) {
            // Unversioned: the loader's weak hooks, or the sanitizer runtime of an instrumented tree.
            const bool hook = name == "__gmon_start__" || name.starts_with("_ITM_") || name == "__cxa_finalize";
            const bool sanitizer = JOBKERNELS_SANITIZED && (name.starts_with("__tsan") || name.starts_with("__asan") ||
                                                           name.starts_with("__ubsan") || name.starts_with("__sanitizer"));
            EXPECT_TRUE(hook || sanitizer) << name;
        } else {
            EXPECT_TRUE(runtimes.count(library)) << name << " from " << library;
        }
    }
}

// --- binding lists ------------------------------------------------------------------------

const std::map<std::string_view, std::vector<F>>& bindingLists() {
    static const std::map<std::string_view, std::vector<F>> lists{
        {"TransformHandleDriverJob",
         {F::BurstAbort, F::TransformResolve, F::TransformSetLocalPosition, F::QuaternionSlerp,
          F::TransformSetLocalRotation, F::MatrixTRS, F::MatrixGetRotation, F::QuaternionInverse}},
        {"CharacterAnimationJob",
         {F::BurstAbort, F::TransformResolve, F::TransformSetLocalPosition, F::QuaternionSlerp,
          F::TransformSetLocalRotation, F::MatrixTRS, F::MatrixGetRotation, F::QuaternionInverse, F::MallocTracked,
          F::FreeTracked, F::GetOrCreateSharedMemory}},
        {"BlendShapesAnimationJob",
         {F::BurstAbort, F::PropertySetFloat, F::PropertyResolve, F::MallocTracked, F::FreeTracked,
          F::GetOrCreateSharedMemory}},
        {"BlendShapeWriteJob", {F::BurstAbort, F::PropertySetFloat, F::PropertyResolve}},
        {"GazeBlendShapesAnimationJob",
         {F::BurstAbort, F::PropertySetFloat, F::TransformResolve, F::TransformSetLocalRotation, F::PropertyResolve,
          F::PropertyGetFloat, F::TransformGetLocalRotation, F::TransformGetLocalPosition, F::StreamGetDeltaTime,
          F::TransformGetPosition, F::TransformGetRotation, F::TransformGetLocalToWorld, F::SceneHasValidTransform,
          F::SceneGetPosition}},
        {"GazeToCameraAnimationJob",
         {F::BurstAbort, F::TransformResolve, F::TransformSetLocalRotation, F::TransformGetLocalRotation,
          F::QuaternionInverse, F::TransformGetPosition, F::TransformGetLocalToWorld, F::MatrixInverse,
          F::TransformGetLocalToParent, F::QuaternionFromToRotation}},
        {"LookAtChainJob",
         {F::BurstAbort, F::TransformResolve, F::TransformSetLocalRotation, F::TransformGetLocalRotation,
          F::StreamGetDeltaTime, F::TransformGetPosition, F::TransformGetRotation, F::SceneHasValidTransform,
          F::SceneGetPosition}},
        {"InertializeAnimatorJob",
         {F::BurstAbort, F::TransformResolve, F::TransformSetLocalPosition, F::TransformSetLocalRotation,
          F::TransformGetLocalRotation, F::TransformGetLocalPosition, F::QuaternionInverse, F::StreamGetDeltaTime,
          F::MallocTracked, F::QuaternionToAxisAngleRad, F::QuaternionAngleAxis}},
        {"CalculateTransitionOffsetsJob",
         {F::BurstAbort, F::QuaternionInverse, F::MallocTracked, F::QuaternionToAxisAngleRad}},
        {"CalculateTransitionJob",
         {F::BurstAbort, F::MallocTracked, F::QuaternionToAxisAngleRad, F::QuaternionAngleAxis}},
        {"FootIKAnimationJob",
         {F::BurstAbort, F::TransformResolve, F::MatrixTRS, F::MatrixGetRotation, F::StreamGetDeltaTime,
          F::TransformGetPosition, F::TransformGetRotation, F::TransformSetRotation, F::TransformSetPosition,
          F::TransformGetLocalToWorld}},
        {"FootIKPreSolveJob", {F::BurstAbort, F::GetWorkStealingRange, F::MatrixTRS, F::MatrixGetRotation}},
        {"ApplyRBFJob", {F::BurstAbort, F::QuaternionInverse, F::MallocTracked, F::FreeTracked}},
        {"StreamedFramesJob",
         {F::BurstAbort, F::QuaternionInverse, F::MallocTracked, F::QuaternionToAxisAngleRad, F::QuaternionAngleAxis,
          F::FreeTracked, F::GetOrCreateSharedMemory}},
        {"PoseRecordingJob",
         {F::BurstAbort, F::TransformResolve, F::PropertyResolve, F::PropertyGetFloat, F::TransformGetLocalRotation,
          F::TransformGetLocalPosition, F::StreamGetDeltaTime, F::MallocTracked, F::FreeTracked,
          F::GetOrCreateSharedMemory}},
        {"PoseTrackPlaybackJob",
         {F::BurstAbort, F::PropertySetFloat, F::TransformResolve, F::TransformSetLocalPosition, F::QuaternionSlerp,
          F::TransformSetLocalRotation, F::PropertyResolve}},
        {"PoseCaptureJob",
         {F::BurstAbort, F::TransformResolve, F::PropertyResolve, F::PropertyGetFloat, F::TransformGetLocalRotation,
          F::TransformGetLocalPosition}},
        {"PoseApplyJob",
         {F::BurstAbort, F::TransformResolve, F::TransformSetLocalPosition, F::TransformSetLocalRotation,
          F::TransformSetLocalScale}},
        {"LocalPositionWriteJob", {F::BurstAbort, F::TransformResolve, F::TransformSetLocalPosition}},
        {"WorldOffsetJob", {F::BurstAbort, F::TransformResolve, F::TransformGetPosition, F::TransformSetPosition}},
        {"PoseOffsetJob",
         {F::BurstAbort, F::TransformResolve, F::TransformSetLocalPosition, F::TransformSetLocalRotation,
          F::TransformGetLocalRotation, F::TransformGetLocalPosition, F::TransformGetPosition, F::TransformSetPosition}},
        {"PoseBlendJob",
         {F::BurstAbort, F::PropertySetFloat, F::TransformResolve, F::TransformSetLocalPosition,
          F::TransformSetLocalRotation, F::PropertyResolve, F::PropertyGetFloat, F::TransformGetLocalRotation,
          F::TransformGetLocalPosition, F::StreamGetDeltaTime}},
        {"BestFrameSearchJob", {F::BurstAbort}},
        {"VirtualBoneDriverJob",
         {F::BurstAbort, F::TransformResolve, F::TransformSetLocalPosition, F::QuaternionSlerp,
          F::TransformSetLocalRotation, F::TransformGetLocalRotation, F::TransformGetLocalPosition, F::MallocTracked,
          F::TransformGetPosition, F::TransformSetPosition, F::TransformGetLocalToWorld, F::MatrixInverse}},
    };
    return lists;
}

TEST(Bindings, EachKernelAsksForItsListInOrder) {
    ASSERT_EQ(bindingLists().size(), std::size(kEntries));
    for (const auto& [job, functions] : bindingLists()) {
        engine::JobEngine::clearResolvedNames();
        bundle().kernel(job).externals(&engine::JobEngine::resolve);
        std::vector<std::string> expected;
        for (F f : functions) expected.emplace_back(kEngineFunctionNames[int(f)]);
        EXPECT_EQ(engine::JobEngine::resolvedNames(), expected) << job;
    }
}

// --- one small job through the shared paths -----------------------------------------------

// A one-bone TransformHandleDriverJob playing a single frame.
struct DriverJob {
    DriverJob(Memory& memory, TransformStreamHandle target, Vector3 position, Quaternion rotation) {
        job.drivers = memory.array(std::vector<TransformHandleDriver>{identityDriver()});
        job.targets = memory.array(std::vector<TransformStreamHandle>{target});
        job.positions = memory.list(std::vector<float>{position.x, position.y, position.z});
        job.frameRotations = memory.list(std::vector<Quaternion>{rotation});
        job.normalizedTime = memory.cell(0.0f);
        job.fromRotations = memory.zeros<Quaternion>(1);
        job.toRotations = memory.zeros<Quaternion>(1);
        job.blendedRotations = memory.zeros<Quaternion>(1);
        job.blendedRootPosition = memory.zeros<Vector3>(1);
    }
    TransformHandleDriverJob job{};
};

TEST(Entries, MethodIndexZeroDoesNothingAndOtherIndicesAbort) {
    engine::JobEngine e;
    e.addBone("hips", -1, {5, 5, 5});
    Memory memory;
    DriverJob driver(memory, e.bindTransform("hips"), {1, 2, 3}, {0, 0, 0, 1});
    const auto k = kernel("TransformHandleDriverJob");
    const AnimationStream stream = e.stream();

    EXPECT_FALSE(engine::runAnimation(k, &driver.job, &stream, 0));
    EXPECT_EQ(e.bone(0).localPosition.x, 5);
    EXPECT_EQ(driver.job.blendedRootPosition.data[0].x, 0);

    for (int32_t method : {2, -1}) {
        const auto abort = engine::runAnimation(k, &driver.job, &stream, method);
        ASSERT_TRUE(abort);
        EXPECT_EQ(abort->kind, "System.NotImplementedException");
        EXPECT_EQ(abort->message, "Invalid Animation jobs method index.");
        EXPECT_EQ(e.bone(0).localPosition.x, 5);
    }
    EXPECT_FALSE(engine::runAnimation(k, &driver.job, &stream, 1));
    EXPECT_NEAR(e.bone(0).localPosition.x, -1, 1e-5f);
}

TEST(Entries, BasisChangeMirrorsX) {
    engine::JobEngine e;
    e.addBone("hips", -1);
    Memory memory;
    const float h = std::sqrt(0.5f);
    DriverJob driver(memory, e.bindTransform("hips"), {1, 2, 3}, {0, h, 0, h});
    ASSERT_FALSE(engine::evaluate(kernel("TransformHandleDriverJob"), &driver.job, e.stream()));
    EXPECT_NEAR(e.bone(0).localPosition.x, -1, 1e-5f);
    EXPECT_NEAR(e.bone(0).localPosition.y, 2, 1e-5f);
    EXPECT_NEAR(e.bone(0).localPosition.z, 3, 1e-5f);
    // −90° about Y, in either sign.
    const Vector3 turned = rotate(e.bone(0).localRotation, {1, 0, 0});
    EXPECT_NEAR(turned.z, 1, 1e-5f);
    EXPECT_NEAR(std::fabs(e.bone(0).localRotation.y), h, 1e-5f);
}

TEST(Entries, StreamAndHandleChecks) {
    struct Case {
        const char* name;
        std::function<void(engine::JobEngine&, AnimationStream&, TransformStreamHandle&)> spoil;
        const char* message; // null: the job runs
        int expectedResolves;
    } cases[] = {
        {"valid", [](auto&, auto&, auto&) {}, nullptr, 0},
        {"old binding version resolves on access",
         [](engine::JobEngine& e, AnimationStream& s, TransformStreamHandle&) { e.rebind(); s = e.stream(); }, nullptr,
         2},
        {"unset skeleton index resolves",
         [](auto&, auto&, TransformStreamHandle& h) { h.skeletonIndex = -1; }, nullptr, 2},
        {"bone missing from the stream",
         [](engine::JobEngine& e, AnimationStream& s, TransformStreamHandle&) {
             e.removeBoneFromStream("hips");
             s = e.stream();
         },
         "The TransformStreamHandle cannot be resolved.", 1},
        {"binding version 0", [](auto&, auto&, TransformStreamHandle& h) { h.bindingVersion = 0; },
         "The TransformStreamHandle is invalid. Please use proper function to create the handle.", 0},
        {"handle index -1", [](auto&, auto&, TransformStreamHandle& h) { h.handleIndex = -1; },
         "The TransformStreamHandle is invalid. Please use proper function to create the handle.", 0},
        {"stream version 1", [](auto&, AnimationStream& s, auto&) { s.bindingVersion = 1; },
         "The AnimationStream is invalid.", 0},
        {"stream word 6 zero", [](auto&, AnimationStream& s, auto&) { s.data[5] = 0; },
         "The AnimationStream is invalid.", 0},
        {"stream word 5 is not tested", [](auto&, AnimationStream& s, auto&) { s.data[4] = 0; }, nullptr, 0},
    };
    for (const auto& c : cases) {
        engine::JobEngine e;
        e.addBone("hips", -1);
        AnimationStream stream = e.stream();
        TransformStreamHandle handle = e.bindTransform("hips");
        c.spoil(e, stream, handle);
        Memory memory;
        DriverJob driver(memory, handle, {1, 2, 3}, {0, 0, 0, 1});
        const auto abort = engine::runAnimation(kernel("TransformHandleDriverJob"), &driver.job, &stream, 1);
        if (c.message == nullptr) {
            EXPECT_FALSE(abort) << c.name << ": " << (abort ? abort->message : "");
            EXPECT_NEAR(e.bone(0).localPosition.x, -1, 1e-5f) << c.name;
            // The record's handle is never updated: a stale one is resolved on every access.
            EXPECT_EQ(driver.job.targets.data[0].bindingVersion, handle.bindingVersion) << c.name;
        } else {
            ASSERT_TRUE(abort) << c.name;
            EXPECT_EQ(abort->kind, "System.InvalidOperationException") << c.name;
            EXPECT_EQ(abort->message, c.message) << c.name;
        }
        EXPECT_EQ(e.resolveCalls(), c.expectedResolves) << c.name;
    }
}

TEST(Entries, AnAbortThatReturnsLeavesTheJobWithoutFurtherWrites) {
    engine::JobEngine e;
    e.addBone("hips", -1, {5, 5, 5});
    Memory memory;
    DriverJob driver(memory, e.bindTransform("hips"), {1, 2, 3}, {0, 0, 0, 1});
    AnimationStream stream = e.stream();
    stream.data[0] = 0;
    const auto abort =
        engine::runAnimation(kernel("TransformHandleDriverJob"), &driver.job, &stream, 1, {AbortMode::Return});
    ASSERT_TRUE(abort);
    EXPECT_EQ(abort->message, "The AnimationStream is invalid.");
    EXPECT_EQ(e.bone(0).localPosition.x, 5);
    // The outputs before the failing write are kept, as the engine's contract says.
    EXPECT_EQ(driver.job.blendedRootPosition.data[0].x, 1);
}

TEST(Entries, AnEntryBeforeItsInitialiserReturnsWithoutEffect) {
#ifndef NDEBUG
    GTEST_SKIP() << "debug builds assert on this misuse";
#endif
    // A private copy of the bundle, so its slots are still empty.
    const auto copy = std::filesystem::temp_directory_path() / ("jobkernels-uninitialised-" + std::to_string(getpid()) + ".so");
    std::filesystem::copy_file(JOBKERNELS_LIBRARY, copy, std::filesystem::copy_options::overwrite_existing);
    {
        engine::KernelLoader fresh(copy.string());
        engine::JobEngine e;
        e.addBone("hips", -1, {5, 5, 5});
        Memory memory;
        DriverJob driver(memory, e.bindTransform("hips"), {1, 2, 3}, {0, 0, 0, 1});
        const AnimationStream stream = e.stream();
        EXPECT_FALSE(engine::runAnimation(fresh.kernel("TransformHandleDriverJob"), &driver.job, &stream, 2));
        EXPECT_FALSE(engine::runAnimation(fresh.kernel("TransformHandleDriverJob"), &driver.job, &stream, 1));
        EXPECT_EQ(e.bone(0).localPosition.x, 5);
    }
    std::filesystem::remove(copy);
}

TEST(Entries, AMissingRecordOrStreamAbortsInsteadOfCrashing) {
    const auto k = kernel("TransformHandleDriverJob");
    engine::JobEngine e;
    const AnimationStream stream = e.stream();
    const auto noRecord = engine::runAnimation(k, nullptr, &stream, 1);
    ASSERT_TRUE(noRecord);
    EXPECT_EQ(noRecord->kind, "System.NullReferenceException");
    e.addBone("hips", -1);
    Memory memory;
    DriverJob driver(memory, e.bindTransform("hips"), {1, 2, 3}, {0, 0, 0, 1});
    const auto noStream = engine::runAnimation(k, &driver.job, nullptr, 1);
    ASSERT_TRUE(noStream);
    EXPECT_EQ(noStream->message, "The AnimationStream is invalid.");
}

} // namespace
} // namespace jobkernels::testing
