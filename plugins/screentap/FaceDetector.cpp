#include "plugins/screentap/FaceDetector.h"

#include <unistd.h>

#include <cmath>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

namespace screentap {

namespace {
constexpr int kDetectionWidth = 320;
}  // namespace

double confidenceFromLevelWeight(double weight) { return 1.0 / (1.0 + std::exp(-weight)); }

FaceDetector::FaceDetector(std::string cascadePath)
    : path_(cascadePath.empty() ? SCREENTAP_FACE_CASCADE : std::move(cascadePath)),
      classifier_(std::make_unique<cv::CascadeClassifier>()) {
    useOpenCvOnCallingThreadOnly();
}

FaceDetector::~FaceDetector() = default;

std::optional<std::vector<DetectedFace>> FaceDetector::detect(const BgraImage& frame, std::string& error) {
    if (!loaded_) {
        try {
            // Checked first: OpenCV would print its own complaint to stderr.
            loaded_ = ::access(path_.c_str(), R_OK) == 0 && classifier_->load(path_);
        } catch (const cv::Exception&) {
            loaded_ = false;
        }
        if (!loaded_) {
            error = "cannot load the face cascade " + path_;
            return std::nullopt;
        }
    }
    if (frame.pixels == nullptr || frame.width <= 0 || frame.height <= 0) {
        error = "empty frame";
        return std::nullopt;
    }
    const cv::Mat bgra(frame.height, frame.width, CV_8UC4, const_cast<uint8_t*>(frame.pixels),
                       static_cast<size_t>(frame.stride));
    cv::Mat gray;
    cv::cvtColor(bgra, gray, cv::COLOR_BGRA2GRAY);
    // A face worth reporting fills a good part of a webcam frame: detecting
    // on at most 320 pixels across keeps a frame well inside its budget.
    if (gray.cols > kDetectionWidth) {
        cv::resize(gray, gray, cv::Size(kDetectionWidth, gray.rows * kDetectionWidth / gray.cols), 0, 0, cv::INTER_AREA);
    }
    cv::equalizeHist(gray, gray);
    std::vector<cv::Rect> boxes;
    std::vector<int> levels;
    std::vector<double> weights;
    const int smallest = std::max(24, std::min(gray.cols, gray.rows) / 10);
    try {
        classifier_->detectMultiScale(gray, boxes, levels, weights, 1.2, 4, 0, cv::Size(smallest, smallest),
                                      cv::Size(), true);
    } catch (const cv::Exception& e) {
        error = e.what();
        return std::nullopt;
    }
    std::vector<DetectedFace> faces;
    const double w = gray.cols;
    const double h = gray.rows;
    for (size_t i = 0; i < boxes.size(); ++i) {
        const cv::Rect& r = boxes[i];
        faces.push_back(DetectedFace{r.x / w, 1.0 - (r.y + r.height) / h, r.width / w, r.height / h,
                                     confidenceFromLevelWeight(i < weights.size() ? weights[i] : 0.0)});
    }
    return faces;
}

}  // namespace screentap
