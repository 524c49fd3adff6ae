// The step-failure seam, in a library of its own so that the conversion graph and the playback
// graph, each loaded on its own, read the one set of failures a test chose.
#include <atomic>
#include <functional>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "qnvmedia/StepFailures.h"

namespace qnvmedia {

namespace {

struct Failures {
  std::mutex mutex; // guards steps, readAction and readActionAt
  std::vector<std::string> steps;
  std::function<void()> readAction;
  std::uint64_t readActionAt = 0;
  std::atomic<bool> readActionSet{false}; // spares every read the lock while none is set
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

void OnSourceReadAt(std::uint64_t bytes, std::function<void()> action) {
  std::lock_guard lock(TheFailures().mutex);
  TheFailures().readAction = std::move(action);
  TheFailures().readActionAt = bytes;
  TheFailures().readActionSet = TheFailures().readAction != nullptr;
}

void ClearStepFailures() {
  std::lock_guard lock(TheFailures().mutex);
  TheFailures().steps.clear();
  TheFailures().readAction = nullptr;
  TheFailures().readActionSet = false;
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

std::function<void()> TakeSourceReadAction(std::uint64_t position) {
  Failures& failures = TheFailures();
  if (!failures.readActionSet) {
    return nullptr;
  }
  std::lock_guard lock(failures.mutex);
  if (!failures.readAction || position < failures.readActionAt) {
    return nullptr;
  }
  failures.readActionSet = false;
  return std::exchange(failures.readAction, nullptr);
}

} // namespace qnvmedia
