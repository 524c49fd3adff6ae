// "Filterqn.ax": the effect filter of the converter. It passes pictures through unchanged and
// remembers the setting last given and the start of the last picture it saw; the converter
// reads that as its progress.
#pragma once

#include "dshow.h"

// {FBE36CA3-454D-4CAA-97B5-B11E264765AB}
struct IEffectFilterSettings : IUnknown {
  virtual HRESULT WINAPI GetSettings(LONG* kind, LONGLONG* value, double* limit) = 0;
  virtual HRESULT WINAPI SetSettings(LONG code, LONGLONG value, double limit) = 0;
  virtual HRESULT WINAPI GetPosition(LONGLONG* seconds) = 0;

protected:
  ~IEffectFilterSettings() = default;
};

inline constexpr IID IID_IEffectFilterSettings = {
    0xFBE36CA3, 0x454D, 0x4CAA, {0x97, 0xB5, 0xB1, 0x1E, 0x26, 0x47, 0x65, 0xAB}};
inline constexpr CLSID CLSID_EffectFilter = {
    0x0A56563B, 0x276D, 0x489B, {0x9A, 0xB4, 0x31, 0x30, 0x0A, 0xFF, 0xB7, 0x18}};
