// The streaming thread of a conversion graph: demux, decode, the in-place filters, encode and
// multiplex, on FFmpeg's libraries.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Conversion.h"
#include "qnvmedia/TransInPlaceFilter.h"

namespace qnvmedia {

// What Run found in the graph. The filters are AddRef'ed for the thread; the plan releases them.
struct ConversionPlan {
  ConversionPlan() = default;
  ConversionPlan(ConversionPlan&& other) noexcept;
  ConversionPlan& operator=(ConversionPlan&&) = delete;
  ConversionPlan(const ConversionPlan&) = delete;
  ~ConversionPlan();

  std::shared_ptr<SourceFile> source;
  StreamProbe probe;
  std::vector<TransInPlaceFilter*> inPlace;
  std::string encoder;
  std::uint32_t fourcc = 0;
  std::uint32_t bitRate = 0;
  long keyFrameRate = 0;
  bool audio = false;
  WriterFilter* writer = nullptr;
  std::atomic<LONGLONG>* position = nullptr; // the graph's current position, 100 ns
};

// Runs the conversion to its end; true when the target was written whole. stop ends it early
// (false, the target is not written); it is set under stopMutex, so a stop either comes before
// the commit and keeps the target or after it.
bool RunConversion(ConversionPlan& plan, const std::atomic<bool>& stop, std::mutex& stopMutex);

} // namespace qnvmedia
