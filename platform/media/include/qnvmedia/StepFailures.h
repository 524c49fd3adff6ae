// The media layer's seam for tests of the failure paths of its callers: a class whose creation
// fails, a call that fails, a source whose reads fail after some bytes, a duration that is
// reported scaled. Steps are named "create {CLSID}" or "Interface::Method" (with " name" for
// AddFilter: "IFilterGraph::AddFilter Compressor"); "SourceFile::Read" fails every read of a
// source file from then on, as a file whose medium went away.
#pragma once

#include <cstdint>
#include <string>

namespace qnvmedia {

void FailStep(const std::string& step);
void FailSourceReadsAfter(std::uint64_t bytes);
void ScaleDuration(double factor);
void ClearStepFailures();

// For the layer itself.
bool StepFails(const std::string& step);
std::uint64_t SourceReadLimit(); // UINT64_MAX: none
double DurationScale();

} // namespace qnvmedia
