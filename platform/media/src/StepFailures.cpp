// The step-failure seam, in a library of its own so that the conversion graph and the playback
// graph, each loaded on its own, read the one set of failures a test chose.
#include <atomic>
#include <limits>
#include <mutex>
#include <vector>

#include "qnvmedia/StepFailures.h"

namespace qnvmedia {

namespace {

struct Failures {
  std::mutex mutex; // guards steps
  std::vector<std::string> steps;
  std::atomic<std::uint64_t> readLimit{std::numeric_limits<std::uint64_t>::max()};
  std::atomic<double> durationScale{1.0};
};

Failures& TheFailures() {
  static auto* failures = new Failures;
  return *failures;
}

} // namespace

void FailStep(const std::string& step) {
  std::lock_guard lock(TheFailures().mutex);
  TheFailures().steps.push_back(step);
}

void FailSourceReadsAfter(std::uint64_t bytes) {
  TheFailures().readLimit = bytes;
}

void ScaleDuration(double factor) {
  TheFailures().durationScale = factor;
}

void ClearStepFailures() {
  std::lock_guard lock(TheFailures().mutex);
  TheFailures().steps.clear();
  TheFailures().readLimit = std::numeric_limits<std::uint64_t>::max();
  TheFailures().durationScale = 1.0;
}

bool StepFails(const std::string& step) {
  std::lock_guard lock(TheFailures().mutex);
  for (const std::string& s : TheFailures().steps) {
    if (s == step) {
      return true;
    }
  }
  return false;
}

std::uint64_t SourceReadLimit() {
  return TheFailures().readLimit;
}

double DurationScale() {
  return TheFailures().durationScale;
}

} // namespace qnvmedia
