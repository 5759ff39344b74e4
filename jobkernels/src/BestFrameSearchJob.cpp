// Finds the candidate frame closest to a query frame by a weighted squared distance.
#include "Runtime.h"
#include "jobkernels/Poses.h"

namespace jobkernels::detail {
namespace {

// Scans all candidates in order and keeps the cheapest, stepping through features and poses
// together, each with its own stride. The results are the float offsets at which the winning frame
// starts in the two arrays.
constexpr EngineFunction kBindings[] = {EngineFunction::BurstAbort};

void execute(void* record) {
    auto& job = *static_cast<BestFrameSearchJob*>(record);
    int32_t& bestFeature = cell(job.bestFeatureOffset, "bestFeatureOffset");
    int32_t& bestPose = cell(job.bestPoseOffset, "bestPoseOffset");
    // Set before any early return, so an empty search reports -1 instead of an old result.
    bestFeature = bestPose = -1;
    if (job.candidateFeatures.length <= 0) return;
    const int64_t f = job.queryFeatures.length, q = job.queryPose.length;
    // The cost reads query features 0 … 2, pose floats 3 … 6 and the 32 pose floats ending at F.
    if (f < 32 || f > q) outOfRange("queryFeatures");
    requireLength(job.queryPose, q, "queryPose");
    requireLength(job.candidateFeatures, job.candidateFeatures.length, "candidateFeatures");
    requireLength(job.candidatePoses, std::max(job.candidatePoses.length, 0), "candidatePoses");
    const float* qf = job.queryFeatures.data;
    const float* qp = job.queryPose.data;
    float best = std::numeric_limits<float>::max();
    // With f = 32 and q = 40 the frames start at (0, 0), (32, 40), (64, 80).
    for (int64_t i = 0, j = 0; j < job.candidatePoses.length; i += f, j += q) {
        if (i + 3 > job.candidateFeatures.length || j + q > job.candidatePoses.length) break;
        const float* cf = job.candidateFeatures.data + i;
        const float* cp = job.candidatePoses.data + j;
        float cost = 0;
        for (int k = 0; k < 3; ++k) cost += (qf[k] - cf[k]) * (qf[k] - cf[k]);
        for (int k = 3; k <= 6; ++k) cost += 0.5f * ((qp[k] - cp[k]) * (qp[k] - cp[k]));
        // For f below 39 this range overlaps the one above: at f = 32 it starts at 0, so pose
        // floats 3 to 6 weigh 0.5 + 0.3 = 0.8.
        for (int64_t k = f - 32; k < f; ++k) cost += 0.3f * ((qp[k] - cp[k]) * (qp[k] - cp[k]));
        // The strict comparison keeps the earliest of equal frames, and a NaN cost never wins.
        if (cost < best) {
            best = cost;
            bestFeature = int32_t(i);
            bestPose = int32_t(j);
        }
        if (i + f >= job.candidateFeatures.length) break;
    }
}

constexpr Bindings kJob{kBindings, int(std::size(kBindings))};

} // namespace
} // namespace jobkernels::detail

JOBKERNELS_PLAIN_ENTRY(a4fe6526f9342a890bcbae4b39863f73, jobkernels::detail::kJob, jobkernels::detail::execute)
