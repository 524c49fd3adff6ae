// The base of an in-place video filter ("Input" to "Output", pictures changed where they lie):
// the graph's streaming thread hands each decoded picture to Transform as a sample that shares
// the picture's buffers. A filter in another module derives from it.
#pragma once

#include "qnvmedia/Filter.h"

namespace qnvmedia {

class TransInPlaceFilter : public Filter {
public:
  TransInPlaceFilter(const CLSID& clsid, std::u16string defaultName);

  // The sample's start time is in 100 ns from the stream's start. A failure aborts the stream.
  virtual HRESULT Transform(IMediaSample* sample) = 0;
};

} // namespace qnvmedia
