// The media layer's seam for tests of the failure paths of its callers: a class whose creation
// fails, a call that fails, a source whose reads fail after some bytes, a duration that is
// reported scaled. Steps are named "create {CLSID}" or "Interface::Method" (with " name" for
// AddFilter: "IFilterGraph::AddFilter Compressor"); "SourceFile::Read" fails every read of a
// source file from then on, as a file whose medium went away. An action can be run at a source
// position, so a fault lands while most of the stream is still to be read, however fast the
// machine converts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qnvmedia {

void FailStep(const std::string& step);
void FailSourceReadsAfter(std::uint64_t bytes);
void ScaleDuration(double factor);
// Runs action once, on the streaming thread, before the first read of the source at or past
// bytes once the stream's probe (which reads a small stream through) is done.
void OnSourceReadAt(std::uint64_t bytes, std::function<void()> action);
void ClearStepFailures();

// For the layer itself.
bool StepFails(const std::string& step);
std::uint64_t SourceReadLimit(); // UINT64_MAX: none
double DurationScale();
// The action due before a read at position, once; empty when none is due.
std::function<void()> TakeSourceReadAction(std::uint64_t position);

} // namespace qnvmedia
