// The conversion graph's filters, the system device enumerator with its compressor monikers and
// the registration of the layer's classes.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "Conversion.h"
#include "qnvmedia/StepFailures.h"
#include "qnvwin32/ComClasses.h"
#include "qnvwin32/Root.h"
#include "windows.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace qnvmedia {

// ---- filters ----

namespace {

// {4D3C2B1A-7E6F-4A5B-8C9D-0E1F2A3B4C5D}: the compressors' class, one for all installed ones.
constexpr CLSID kCompressorClsid = {
    0x4D3C2B1A, 0x7E6F, 0x4A5B, {0x8C, 0x9D, 0x0E, 0x1F, 0x2A, 0x3B, 0x4C, 0x5D}};
// {4D3C2B1B-7E6F-4A5B-8C9D-0E1F2A3B4C5D}: its one property page.
constexpr CLSID kCompressorPage = {
    0x4D3C2B1B, 0x7E6F, 0x4A5B, {0x8C, 0x9D, 0x0E, 0x1F, 0x2A, 0x3B, 0x4C, 0x5D}};

// Video decoder with one MPEG video input and one picture output. The graph's planner recognises
// it by its VideoDecoder role and follows its first output pin to reach the in-place filters or
// the compressor.
class VideoDecoderFilter final : public Filter {
public:
  VideoDecoderFilter()
      : Filter(CLSID_CMpegVideoCodec, u"MPEG Video Decoder", FilterRole::VideoDecoder) {
    AddPin(u"Input", PINDIR_INPUT, {MediaKind::MpegVideo});
    AddPin(u"Output", PINDIR_OUTPUT, {MediaKind::Picture});
  }
};

// Audio decoder whose PCM output the multiplexer's inputs accept. The planner counts it only when
// the splitter's Audio pin feeds it and its output reaches the same multiplexer as the compressor.
class AudioDecoderFilter final : public Filter {
public:
  AudioDecoderFilter()
      : Filter(CLSID_CMpegAudioCodec, u"MPEG Audio Decoder", FilterRole::AudioDecoder) {
    AddPin(u"XForm In", PINDIR_INPUT, {MediaKind::MpegAudio});
    AddPin(u"XForm Out", PINDIR_OUTPUT, {MediaKind::Pcm});
  }
};

} // namespace

// Returns a new object with the one reference it starts with, owned by the caller. The
// registration factory releases that reference after its QueryInterface.
IBaseFilter* NewVideoDecoder() {
  return new VideoDecoderFilter;
}

IBaseFilter* NewAudioDecoder() {
  return new AudioDecoderFilter;
}

// The file is shared rather than owned alone, so the splitter's probe and the conversion plan read
// the same opened SourceFile.
SourceFilter::SourceFilter(std::shared_ptr<SourceFile> file)
    : Filter(CLSID_AsyncReader, u"File Source (Async.)", FilterRole::Source),
      file_(std::move(file)) {
  AddPin(u"Output", PINDIR_OUTPUT, {MediaKind::ByteStream});
}

// Pins are added in the order Input, Video, Audio. The Audio pin exists even for files without
// sound; CheckConnect refuses it in that case.
SplitterFilter::SplitterFilter()
    : Filter(CLSID_MPEG1Splitter, u"MPEG-I Stream Splitter", FilterRole::Splitter) {
  AddPin(u"Input", PINDIR_INPUT, {MediaKind::ByteStream});
  AddPin(u"Video", PINDIR_OUTPUT, {MediaKind::MpegVideo});
  AddPin(u"Audio", PINDIR_OUTPUT, {MediaKind::MpegAudio});
}

// The input side must be a SourceFilter, and probing its file fills probe_. Outputs connect only
// after a successful probe, so the input must be connected first. For example, with a video-only
// file, Video gives S_OK and Audio gives VFW_E_NO_ACCEPTABLE_TYPES.
HRESULT SplitterFilter::CheckConnect(Pin& own, Pin& other) {
  if (own.Direction() == PINDIR_INPUT) {
    auto* source = dynamic_cast<SourceFilter*>(&other.Owner());
    if (source == nullptr) {
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    // probe_ is replaced on every input attempt, including a failed one, so a failed re-probe also
    // closes both outputs.
    probe_ = ProbeMpeg1(*source->File());
    return probe_.ok ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  if (!probe_.ok) {
    return VFW_E_NOT_CONNECTED;
  }
  if (own.Name() == u"Audio" && !probe_.hasAudio) {
    return VFW_E_NO_ACCEPTABLE_TYPES;
  }
  return S_OK;
}

// Every compressor shares kCompressorClsid; instances differ only by encoder name and FourCC. The
// planner copies both, plus bitRate_ and keyFrameRate_, into the plan when Run is called.
CompressorFilter::CompressorFilter(std::u16string friendlyName, std::string encoder,
                                   std::uint32_t fourcc)
    : Filter(kCompressorClsid, std::move(friendlyName), FilterRole::Compressor),
      encoder_(std::move(encoder)), fourcc_(fourcc) {
  AddPin(u"Input", PINDIR_INPUT, {MediaKind::Picture});
  AddPin(u"Output", PINDIR_OUTPUT, {MediaKind::Compressed});
}

// On the filter itself only the property pages are answered. Stream configuration and compression
// settings are reached through the output pin.
HRESULT CompressorFilter::ExtraInterface(REFIID riid, void** object) {
  return AnswerInterface(riid, object,
                         {{&IID_ISpecifyPropertyPages, static_cast<ISpecifyPropertyPages*>(this)}});
}

// Both interfaces are implemented by the filter object. The output pin hands out the filter's own
// interface pointers, and an input pin answers nothing extra.
HRESULT CompressorFilter::PinInterface(Pin& pin, REFIID riid, void** object) {
  if (pin.Direction() != PINDIR_OUTPUT) {
    return E_NOINTERFACE;
  }
  return AnswerInterface(riid, object,
                         {{&IID_IAMStreamConfig, static_cast<IAMStreamConfig*>(this)},
                          {&IID_IAMVideoCompression, static_cast<IAMVideoCompression*>(this)}});
}

// Only the bit rate is taken from the format; size, subtype and compression are ignored. A zero
// dwBitRate keeps the current rate. memcpy into a local means the caller's buffer need not be
// aligned for VIDEOINFOHEADER.
HRESULT WINAPI CompressorFilter::SetFormat(AM_MEDIA_TYPE* pmt) {
  if (pmt == nullptr) {
    return E_POINTER;
  }
  if (!IsEqualGUID(pmt->formattype, FORMAT_VideoInfo) || pmt->pbFormat == nullptr ||
      pmt->cbFormat < sizeof(VIDEOINFOHEADER)) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  VIDEOINFOHEADER header;
  std::memcpy(&header, pmt->pbFormat, sizeof header);
  if (header.dwBitRate > 0) {
    bitRate_ = header.dwBitRate;
  }
  return S_OK;
}

// The caller owns both blocks and frees pbFormat and the type with CoTaskMemFree. Only the bit
// rate, header size and FourCC are set; width, height and subtype stay zero.
HRESULT WINAPI CompressorFilter::GetFormat(AM_MEDIA_TYPE** ppmt) {
  if (ppmt == nullptr) {
    return E_POINTER;
  }
  auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  auto* header = static_cast<VIDEOINFOHEADER*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
  // CoTaskMemFree accepts null, so freeing both blocks covers whichever allocation succeeded.
  if (type == nullptr || header == nullptr) {
    CoTaskMemFree(type);
    CoTaskMemFree(header);
    return E_OUTOFMEMORY;
  }
  std::memset(type, 0, sizeof *type);
  std::memset(header, 0, sizeof *header);
  header->dwBitRate = bitRate_;
  header->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  header->bmiHeader.biCompression = fourcc_;
  type->majortype = MEDIATYPE_Video;
  type->bTemporalCompression = TRUE;
  type->formattype = FORMAT_VideoInfo;
  type->cbFormat = sizeof(VIDEOINFOHEADER);
  type->pbFormat = reinterpret_cast<BYTE*>(header);
  *ppmt = type;
  return S_OK;
}

// Zero is accepted and there is no upper bound. The value reaches the conversion unchanged through
// the plan.
HRESULT WINAPI CompressorFilter::put_KeyFrameRate(LONG KeyFrameRate) {
  if (KeyFrameRate < 0) {
    return E_INVALIDARG;
  }
  keyFrameRate_ = KeyFrameRate;
  return S_OK;
}

HRESULT WINAPI CompressorFilter::get_KeyFrameRate(LONG* pKeyFrameRate) {
  if (pKeyFrameRate == nullptr) {
    return E_POINTER;
  }
  *pKeyFrameRate = keyFrameRate_;
  return S_OK;
}

// The caller frees pElems with CoTaskMemFree. On allocation failure cElems is zeroed, so the
// caller sees an empty list.
HRESULT WINAPI CompressorFilter::GetPages(CAUUID* pPages) {
  if (pPages == nullptr) {
    return E_POINTER;
  }
  pPages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (pPages->pElems == nullptr) {
    pPages->cElems = 0;
    return E_OUTOFMEMORY;
  }
  pPages->pElems[0] = kCompressorPage;
  pPages->cElems = 1;
  return S_OK;
}

// The output is added first, so FirstPin(PINDIR_OUTPUT) is "AVI Out". Each input accepts either
// compressed video or PCM.
MuxFilter::MuxFilter() : Filter(CLSID_AviDest, u"AVI Mux", FilterRole::Mux) {
  AddPin(u"AVI Out", PINDIR_OUTPUT, {MediaKind::Avi});
  AddPin(u"Input 01", PINDIR_INPUT, {MediaKind::Compressed, MediaKind::Pcm});
}

// The multiplexer offers a fresh input once each one is connected.
void MuxFilter::Connected(Pin& pin) {
  // Each connected input adds a new pin named from the pre-incremented inputs_, in two digits; for
  // example, a counter at 1 gives "Input 02". Byte-wise widening of the name is enough because
  // snprintf writes only ASCII here.
  if (pin.Direction() == PINDIR_INPUT) {
    char name[32];
    std::snprintf(name, sizeof name, "Input %02d", ++inputs_);
    AddPin(std::u16string(name, name + std::strlen(name)), PINDIR_INPUT,
           {MediaKind::Compressed, MediaKind::Pcm});
  }
}

// target_ is the name GetCurFile reports, and targetHost_ is the host path Commit renames to. The
// constructor creates the empty part file at once. created_ records that, and SetOutputFileName
// rejects a writer without it.
WriterFilter::WriterFilter(std::string target, std::string targetHost)
    : Filter(CLSID_FileWriter, u"File writer", FilterRole::Writer), target_(std::move(target)),
      targetHost_(std::move(targetHost)) {
  AddPin(u"in", PINDIR_INPUT, {MediaKind::Avi});
  std::FILE* part = std::fopen(PartPath().c_str(), "wb");
  if (part != nullptr) {
    std::fclose(part);
    created_ = true;
  }
}

// Deletes the part file unless Commit already renamed it.
WriterFilter::~WriterFilter() {
  Discard();
}

HRESULT WriterFilter::ExtraInterface(REFIID riid, void** object) {
  return AnswerInterface(riid, object,
                         {{&IID_IFileSinkFilter, static_cast<IFileSinkFilter*>(this)}});
}

// The media type argument is ignored. The first conversion call measures the length including the
// terminator. The caller frees the string with CoTaskMemFree.
HRESULT WINAPI WriterFilter::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* /*pmt*/) {
  if (ppszFileName == nullptr) {
    return E_POINTER;
  }
  int n = MultiByteToWideChar(CP_UTF8, 0, target_.c_str(), -1, nullptr, 0);
  auto* name = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof(OLECHAR) * static_cast<SIZE_T>(n)));
  if (name == nullptr) {
    return E_OUTOFMEMORY;
  }
  MultiByteToWideChar(CP_UTF8, 0, target_.c_str(), -1, name, n);
  *ppszFileName = name;
  return S_OK;
}

// Renames the part file onto the host target. It returns false when already committed, when no
// part file was created, or when the rename fails. The mutex orders it against a Discard on
// another thread, and a second Commit returns false.
bool WriterFilter::Commit() {
  std::lock_guard lock(mutex_);
  if (committed_ || !created_) {
    return false;
  }
  if (std::rename(PartPath().c_str(), targetHost_.c_str()) != 0) {
    return false;
  }
  committed_ = true;
  return true;
}

// Clearing created_ makes a later Commit return false and a repeated Discard do nothing.
void WriterFilter::Discard() {
  std::lock_guard lock(mutex_);
  if (created_ && !committed_) {
    ::unlink(PartPath().c_str());
    created_ = false;
  }
}

// ---- installed compressors ----

std::string MediaConfigPath() {
  // The file InstalledCompressors reads.
  return qnvwin32::RootPath() + "/media.ini";
}

namespace {

// Strips spaces, tabs and the CR left by getline on CRLF files. For example, "  a b \r" becomes "a
// b", and an all-blank line becomes "".
std::string Trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r");
  std::size_t e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// n counts the terminator, so n <= 1 means empty input. For example, "abc" gives n = 4, and the
// resize to 3 drops the terminator.
std::u16string Utf16(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
  if (n <= 1) {
    return u"";
  }
  std::u16string out(static_cast<std::size_t>(n), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, out.data(), n);
  out.resize(static_cast<std::size_t>(n - 1));
  return out;
}

// A line names a libavcodec encoder and a FourCC that the AVI muxer's table gives for it.
std::optional<InstalledCompressor> ParseCompressor(const std::string& line) {
  // Expected form is "name = encoder,TAG", e.g. "Codec A = mpeg4,DIVX" gives name "Codec A",
  // encoder "mpeg4", tag "DIVX". Lines without '=', with an empty name or without a comma are
  // dropped.
  std::size_t eq = line.find('=');
  if (eq == std::string::npos) {
    return std::nullopt;
  }
  std::string name = Trim(line.substr(0, eq));
  std::string value = Trim(line.substr(eq + 1));
  // Only the first comma splits, so the encoder name cannot contain one, and all text after it is
  // the tag.
  std::size_t comma = value.find(',');
  if (name.empty() || comma == std::string::npos) {
    return std::nullopt;
  }
  std::string encoder = Trim(value.substr(0, comma));
  std::string tag = Trim(value.substr(comma + 1));
  const AVCodec* codec = avcodec_find_encoder_by_name(encoder.c_str());
  // The encoder must exist in libavcodec and be a video encoder, and the tag must be exactly four
  // characters.
  if (codec == nullptr || codec->type != AVMEDIA_TYPE_VIDEO || tag.size() != 4) {
    return std::nullopt;
  }
  // MKTAG puts the first character in the lowest byte.
  std::uint32_t fourcc = MKTAG(tag[0], tag[1], tag[2], tag[3]);
  // av_codec_get_id expects a null-terminated list of tables. The FourCC must map back to the
  // encoder's own codec id.
  const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
  if (av_codec_get_id(tables, fourcc) != codec->id) {
    return std::nullopt;
  }
  return InstalledCompressor{Utf16(name), encoder, fourcc};
}

} // namespace

// Only lines inside "[video compressors]" sections are kept. Any other header ends the section,
// and repeated sections all count. Lines starting with ';' are comments. Invalid lines are dropped
// silently.
std::vector<InstalledCompressor> InstalledCompressors() {
  std::ifstream in(MediaConfigPath());
  std::vector<std::string> lines;
  bool inSection = false;
  bool found = false;
  std::string line;
  // A missing file fails the stream at once, leaving found false, so the built-in entry is used.
  while (in && std::getline(in, line)) {
    std::string t = Trim(line);
    if (!t.empty() && t.front() == '[') {
      inSection = t == "[video compressors]";
      // found stays true once any matching header was seen.
      found = found || inSection;
      continue;
    }
    if (inSection && !t.empty() && t.front() != ';') {
      lines.push_back(t);
    }
  }
  // An existing but empty section yields no entries and no built-in default, so enumeration of
  // compressors gives S_FALSE.
  if (!found) {
    lines = {"DivX MPEG-4 Video Codec = mpeg4,DIVX"};
  }
  std::vector<InstalledCompressor> compressors;
  for (const std::string& l : lines) {
    if (auto c = ParseCompressor(l)) {
      compressors.push_back(*c);
    }
  }
  return compressors;
}

namespace {

// Read-only bag with the single property FriendlyName; Write always fails.
class CompressorBag final : public IPropertyBag, public RefCounted {
public:
  explicit CompressorBag(std::u16string name) : name_(std::move(name)) {}
  HRESULT WINAPI QueryInterface(REFIID riid, void** object) override {
    return AnswerInterface(riid, object, {{&IID_IPropertyBag, this}});
  }
  QNV_COM_REFCOUNT
  HRESULT WINAPI Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog*) override {
    if (pszPropName == nullptr || pVar == nullptr) {
      return E_POINTER;
    }
    if (std::u16string_view(pszPropName) != u"FriendlyName") {
      return E_INVALIDARG;
    }
    // The caller owns the BSTR. On allocation failure vt is already VT_BSTR with a null bstrVal.
    pVar->vt = VT_BSTR;
    pVar->bstrVal = SysAllocString(name_.c_str());
    return pVar->bstrVal != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT WINAPI Write(LPCOLESTR, VARIANT*) override { return E_FAIL; }

private:
  std::u16string name_;
};

// Keeps its own copy of the entry. Each BindToObject makes a new, independent filter with its own
// bit rate and key frame settings.
class CompressorMoniker final : public IMoniker, public RefCounted {
public:
  explicit CompressorMoniker(InstalledCompressor compressor) : c_(std::move(compressor)) {}
  HRESULT WINAPI QueryInterface(REFIID riid, void** object) override {
    return AnswerInterface(riid, object, {{&IID_IMoniker, this}});
  }
  QNV_COM_REFCOUNT
  HRESULT WINAPI BindToObject(IBindCtx*, IMoniker*, REFIID riid, void** object) override {
    // The filter starts with one reference. QueryInterface adds the caller's and Release drops the
    // creation one, so a failed query destroys the filter.
    auto* filter = new CompressorFilter(c_.friendlyName, c_.encoder, c_.fourcc);
    HRESULT hr = filter->QueryInterface(riid, object);
    filter->Release();
    return hr;
  }
  HRESULT WINAPI BindToStorage(IBindCtx*, IMoniker*, REFIID riid, void** object) override {
    auto* bag = new CompressorBag(c_.friendlyName);
    HRESULT hr = bag->QueryInterface(riid, object);
    bag->Release();
    return hr;
  }
  HRESULT WINAPI GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override {
    if (name == nullptr) {
      return E_POINTER;
    }
    // The display name is "@device:cm:" followed by the friendly name. The copy includes the
    // terminator, and the caller frees it with CoTaskMemFree.
    std::u16string text = u"@device:cm:" + c_.friendlyName;
    *name = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (*name == nullptr) {
      return E_OUTOFMEMORY;
    }
    std::memcpy(*name, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
    return S_OK;
  }

private:
  InstalledCompressor c_;
};

class MonikerEnumerator final : public IEnumMoniker, public RefCounted {
public:
  // The list is a snapshot taken when the enumerator was created; next_ is the cursor into it.
  explicit MonikerEnumerator(std::vector<InstalledCompressor> list) : list_(std::move(list)) {}
  HRESULT WINAPI QueryInterface(REFIID riid, void** object) override {
    return AnswerInterface(riid, object, {{&IID_IEnumMoniker, this}});
  }
  QNV_COM_REFCOUNT
  HRESULT WINAPI Next(ULONG count, IMoniker** out, ULONG* fetched) override {
    if (out == nullptr) {
      return E_POINTER;
    }
    ULONG n = 0;
    while (n < count && next_ < list_.size()) {
      out[n++] = new CompressorMoniker(list_[next_++]);
    }
    if (fetched != nullptr) {
      *fetched = n;
    }
    return n == count ? S_OK : S_FALSE;
  }
  // Clamps at the end and reports S_FALSE once the cursor reaches it; with two entries, Skip(2)
  // gives S_FALSE.
  HRESULT WINAPI Skip(ULONG count) override {
    next_ = std::min(list_.size(), next_ + count);
    return next_ < list_.size() ? S_OK : S_FALSE;
  }
  HRESULT WINAPI Reset() override {
    next_ = 0;
    return S_OK;
  }

private:
  std::vector<InstalledCompressor> list_;
  std::size_t next_ = 0;
};

// Only the video compressor category has devices. The list is re-read from the configuration on
// every call, so file edits show in the next enumerator.
class SystemDeviceEnum final : public ICreateDevEnum, public RefCounted {
public:
  HRESULT WINAPI QueryInterface(REFIID riid, void** object) override {
    return AnswerInterface(riid, object, {{&IID_ICreateDevEnum, this}});
  }
  QNV_COM_REFCOUNT
  // A category without devices gives S_FALSE and no enumerator, as DirectShow's does.
  HRESULT WINAPI CreateClassEnumerator(REFCLSID category, IEnumMoniker** out, DWORD) override {
    if (out == nullptr || category == nullptr) {
      return E_POINTER;
    }
    *out = nullptr;
    // When StepFails reports this step name, the call fails before looking at the category.
    if (StepFails("ICreateDevEnum::CreateClassEnumerator")) {
      return E_FAIL;
    }
    if (!IsEqualCLSID(*category, CLSID_VideoCompressorCategory)) {
      return S_FALSE;
    }
    std::vector<InstalledCompressor> list = InstalledCompressors();
    if (list.empty()) {
      return S_FALSE;
    }
    *out = new MonikerEnumerator(std::move(list));
    return S_OK;
  }
};

// The step name is "create " plus the class GUID's string, and a reported failure looks like an
// unregistered class. The maker must return an object holding one reference; QueryInterface then
// Release leaves only the caller's, or destroys the object if the query fails.
template <typename Make> qnvwin32::ComFactory Factory(const CLSID& clsid, Make make) {
  return [clsid, make](REFIID riid, void** object) -> HRESULT {
    if (StepFails("create " + qnvwin32::GuidString(clsid))) {
      return REGDB_E_CLASSNOTREG;
    }
    IUnknown* made = make();
    HRESULT hr = made->QueryInterface(riid, object);
    made->Release();
    return hr;
  };
}

} // namespace

// Creators defined with the graph, used by the registrations below.
IUnknown* NewCaptureGraphBuilder();
IUnknown* NewFilterGraph();

namespace {

// The layer's classes are in the process's class table from the moment it is loaded.
[[maybe_unused]] const bool kRegistered = [] {
  // Runs during static initialisation of this translation unit; kRegistered exists only to run the
  // lambda. No compressor class is registered here: compressor filters come from the enumerator's
  // monikers.
  qnvwin32::RegisterComClass(CLSID_CaptureGraphBuilder2,
                             Factory(CLSID_CaptureGraphBuilder2, NewCaptureGraphBuilder));
  qnvwin32::RegisterComClass(CLSID_FilterGraph, Factory(CLSID_FilterGraph, NewFilterGraph));
  qnvwin32::RegisterComClass(CLSID_SystemDeviceEnum,
                             Factory(CLSID_SystemDeviceEnum, []() -> IUnknown* {
                               return static_cast<ICreateDevEnum*>(new SystemDeviceEnum);
                             }));
  qnvwin32::RegisterComClass(CLSID_MPEG1Splitter, Factory(CLSID_MPEG1Splitter, []() -> IUnknown* {
                               return static_cast<IBaseFilter*>(new SplitterFilter);
                             }));
  qnvwin32::RegisterComClass(
      CLSID_CMpegVideoCodec,
      Factory(CLSID_CMpegVideoCodec, []() -> IUnknown* { return NewVideoDecoder(); }));
  qnvwin32::RegisterComClass(
      CLSID_CMpegAudioCodec,
      Factory(CLSID_CMpegAudioCodec, []() -> IUnknown* { return NewAudioDecoder(); }));
  return true;
}();

} // namespace

} // namespace qnvmedia
