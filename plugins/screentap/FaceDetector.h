#pragma once
// Frontal faces in a BGRA frame, by OpenCV's cascade classifier. Boxes are
// normalised to the frame with the origin at the lower-left corner.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugins/screentap/CaptureSupport.h"

namespace cv {
class CascadeClassifier;
}

namespace screentap {

struct DetectedFace {
    double x = 0, y = 0, width = 0, height = 0;
    double confidence = 0;
};

// The classifier's level weight (its margin past the last stage) as a 0...1
// confidence: the logistic function 1 / (1 + e^-w), so the bare threshold
// (weight 0) reads 0.5 and stronger matches approach 1.
double confidenceFromLevelWeight(double weight);

class FaceDetector {
public:
    // The frontal-face cascade at `cascadePath` (default: the one opencv-data installs).
    explicit FaceDetector(std::string cascadePath = {});
    ~FaceDetector();

    // The faces, or none with the reason when the detector cannot run.
    std::optional<std::vector<DetectedFace>> detect(const BgraImage& frame, std::string& error);

private:
    std::string path_;
    std::unique_ptr<cv::CascadeClassifier> classifier_;
    bool loaded_ = false;
};

}  // namespace screentap
