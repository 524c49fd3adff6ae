// The switches in the registry, "skin.ini" and the "velm.skin" files loaded into the skinSlots.
#include <algorithm>
#include <cctype>
#include <charconv>

#include <winreg.h>

#include "skin/VelmSub.h"
#include "text/Gbk.h"

namespace skin {

namespace {

// Key under HKEY_CURRENT_USER that StartSkinning creates when it is missing and from which it
// reads the "enable" and "rgnenable" DWORDs.
constexpr const char* kSwitchKey = "software\\quietprobe\\skin";
// RegistryRoot only opens this key and never creates it; its "root" string names the folder where
// skins are looked for when the config folder lacks them.
constexpr const char* kRootKey = "software\\!velm\\skin";
constexpr const char* kDefaultFont = "宋体";
constexpr int kDefaultFontSize = 9;
constexpr int kDefaultCharset = 134;
// Positions and clip values are clamped to plus or minus this, so each one fits a signed 16-bit
// range.
constexpr int kMaxPosition = 32767;
constexpr int kMaxFontSize = 200;
// The sections "button0" ... a file asks for; no file needs more than a handful.
constexpr int kMaxButtonSections = 256;
// Passed as the fallback so that Value can tell a missing key from one that is present but empty;
// a key whose value is exactly this character also reads as missing.
constexpr const char* kAbsent = "\x7F";

// Clamps in 64 bits before narrowing, so an out-of-range input cannot wrap; for example,
// Clamp(40000, -32767, 32767) gives 32767.
int Clamp(int64_t value, int64_t low, int64_t high) {
  return static_cast<int>(std::clamp(value, low, high));
}

// Keeps the trailing separator, so "C:\\a\\b.exe" gives "C:\\a\\"; a path with no separator gives
// an empty string.
std::string FolderOf(const std::string& path) {
  std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// An empty folder stays empty, so joining it with "velm.skin" names the file in the enclosing
// folder itself.
std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') {
    folder += '\\';
  }
  return folder;
}

bool FileExists(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  // A directory counts as absent, as does any path whose attributes cannot be read.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// One INI file read through the profile calls.
class Profile {
public:
  explicit Profile(std::string path) : path_(std::move(path)) {}

  [[nodiscard]] std::string Text(const char* section, const std::string& key,
                                 const char* fallback = "") const {
    // Values longer than the buffer come back truncated by the API; resizing to the returned count
    // drops the unused zero bytes.
    std::string buffer(4096, '\0');
    DWORD got = GetPrivateProfileStringA(section, key.c_str(), fallback, buffer.data(),
                                         static_cast<DWORD>(buffer.size()), path_.c_str());
    buffer.resize(got);
    return buffer;
  }
  [[nodiscard]] std::optional<std::string> Value(const char* section,
                                                 const std::string& key) const {
    std::string text = Text(section, key, kAbsent);
    if (text == kAbsent) {
      return std::nullopt;
    }
    return text;
  }
  [[nodiscard]] int32_t Integer(const char* section, const std::string& key,
                                int32_t fallback) const {
    std::optional<std::string> text = Value(section, key);
    // A key that is present but does not parse yields the fallback, just as a missing key does.
    return text ? ParseSkinInteger(*text, fallback) : fallback;
  }
  [[nodiscard]] COLORREF Colour(const char* section, const char* key, COLORREF fallback) const {
    // Missing or blank text keeps the fallback, because ParseSkinColour treats empty text that
    // way.
    return ParseSkinColour(Text(section, key), fallback);
  }
  [[nodiscard]] bool HasSection(const std::string& section) const {
    // With a null key name the API lists the section's key names, so a section with no keys counts
    // as absent; the small buffer only has to tell zero from nonzero, and truncation still returns
    // a positive count.
    char keys[16] = {};
    return GetPrivateProfileStringA(section.c_str(), nullptr, "", keys, sizeof keys,
                                    path_.c_str()) > 0;
  }
  // A per-program key: the program's file name, then that name with ".exe".
  [[nodiscard]] std::optional<std::string> ProgramValue(const char* section,
                                                        const std::string& program) const {
    // The bare name wins over the ".exe" form when both keys exist.
    if (std::optional<std::string> value = Value(section, program)) {
      return value;
    }
    return Value(section, program + ".exe");
  }

private:
  std::string path_;
};

std::optional<DWORD> ReadDword(HKEY key, const char* name) {
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof value;
  // A value of the wrong type or size is treated as missing, so the caller keeps its default.
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof value) {
    return std::nullopt;
  }
  return value;
}

std::string RegistryRoot() {
  HKEY key = nullptr;
  // Every failure returns an empty string, and LoadSkinConfig then falls back to the library's
  // folder.
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kRootKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return {};
  }
  std::string value(1024, '\0');
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(value.size());
  LONG status =
      RegQueryValueExA(key, "root", nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) {
    return {};
  }
  // The reported size usually counts the terminator; cutting at the first zero byte removes it
  // along with anything after an embedded zero. A value larger than 1024 bytes fails the query and
  // gives an empty result.
  value.resize(std::min<std::size_t>(size, value.size()));
  value.resize(std::char_traits<char>::length(value.c_str()));
  return value.empty() ? std::string() : WithSlash(value);
}

std::string ModulePath(HMODULE module) {
  std::string path(1024, '\0');
  // A null module names the host executable; a failed call returns 0 and leaves an empty path.
  DWORD got = GetModuleFileNameA(module, path.data(), static_cast<DWORD>(path.size()));
  path.resize(std::min<std::size_t>(got, path.size()));
  return path;
}

// The bar's piece count, its size along the bar's thin side and its two pieces.
void LoadBar(TVelmSubClassInfo& slot, BarSide side, const Picture& picture, int64_t pieces) {
  // Worked example: a left picture 30x200 with pieces 3 gives length 30 and barSize 10, so pieces
  // at x=0 and x=10 are each 10x200, and the third column goes unused. A pieces value of zero or
  // less counts as 1, and then both states use the whole picture.
  SIZE size = picture.Size();
  const bool sideBySide = side == kLeft || side == kRight;
  const int64_t length = sideBySide ? size.cx : size.cy;
  pieces = std::max<int64_t>(pieces, 1);
  // Rejecting more pieces than pixels keeps barSize at one or more.
  if (length <= 0 || pieces > length) {
    return;
  }
  Bar bar;
  int barSize = static_cast<int>(length);
  if (pieces < 2) {
    bar.loaded[0] = CutPicture(picture, 0, 0, size.cx, size.cy);
    bar.loaded[1] = CutPicture(picture, 0, 0, size.cx, size.cy);
  } else {
    barSize = static_cast<int>(length / pieces);
    for (int k = 0; k < 2; ++k) {
      bar.loaded[k] = sideBySide ? CutPicture(picture, k * barSize, 0, barSize, size.cy)
                                 : CutPicture(picture, 0, k * barSize, size.cx, barSize);
    }
  }
  for (int k = 0; k < 2; ++k) {
    bar.silver[k] = SilverPicture(bar.loaded[k]);
  }
  // On failure the slot keeps whatever bar and thickness it already had for this side.
  if (!bar.loaded[0] || !bar.loaded[1]) {
    return;
  }
  slot.bars[side] = std::move(bar);
  switch (side) {
  case kTop:
    slot.top = barSize;
    break;
  case kLeft:
    slot.left = barSize;
    break;
  case kBottom:
    slot.bottom = barSize;
    break;
  case kRight:
    slot.right = barSize;
    break;
  }
}

void LoadCaptionButton(TVelmSubClassInfo& slot, const Profile& file, const std::string& folder,
                       const std::string& section, int64_t frames) {
  int32_t action = file.Integer(section.c_str(), "action", 0);
  // The action picks the slot.buttons entry, so any out-of-range value drops the whole section.
  if (action < 0 || action >= kActions) {
    return;
  }
  CaptionButton button;
  button.x = Clamp(file.Integer(section.c_str(), "x", 0), -kMaxPosition, kMaxPosition);
  button.y = Clamp(file.Integer(section.c_str(), "y", 0), -kMaxPosition, kMaxPosition);
  if (file.Integer(section.c_str(), "Align", 0) == 1) {
    button.x = -button.x;
  }
  std::string name = file.Text(section.c_str(), "buttonimage");
  // Without a buttonimage the button keeps only its position, action and default size.
  Picture picture = name.empty() ? Picture() : LoadPicture(folder + name);
  SIZE size = picture.Size();
  // A count of columns the picture cannot hold would leave columns of no width.
  if (picture && (frames <= 0 || frames > size.cx)) {
    return;
  }
  if (picture) {
    // Example: buttonimages 1 gives frames 6, and a 90-pixel-wide picture then gives 15-pixel
    // columns; leftover pixels from the integer division are ignored, and at most
    // kMaxButtonPictures columns are cut.
    const int columnWidth = static_cast<int>(size.cx / frames);
    const int kept = static_cast<int>(std::min<int64_t>(frames, kMaxButtonPictures));
    for (int k = 0; k < kept; ++k) {
      button.pictures[k] = CutPicture(picture, k * columnWidth, 0, columnWidth, size.cy);
    }
    button.width = columnWidth;
    button.height = size.cy;
  }
  // A later section with the same action replaces an earlier one.
  slot.buttons[action] = std::move(button);
}

void LoadFont(const Profile& file, const char* section, std::string& name, int& size,
              BYTE& charset) {
  const std::string text = file.Text(section, "fontname", kDefaultFont);
  // The name goes through text::FitUtf8Bytes with a limit of 255, and the charset is clamped to
  // 0..255, so its BYTE cast loses nothing.
  name = std::string(text::FitUtf8Bytes(text, 255));
  size = Clamp(file.Integer(section, "fontsize", kDefaultFontSize), 1, kMaxFontSize);
  charset = static_cast<BYTE>(Clamp(file.Integer(section, "fontcharset", kDefaultCharset), 0, 255));
}

} // namespace

Library& TheLibrary() {
  // Construction happens once on first use and is thread-safe under the language's rules for local
  // statics.
  static Library* library = new Library; // outlives every static destructor a detach may follow
  return *library;
}

std::string Trim(std::string_view text) {
  // Only space, tab, CR and LF count as blanks; other whitespace stays.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && blank(text.back())) {
    text.remove_suffix(1);
  }
  return std::string(text);
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only ASCII letters change; bytes above 0x7F, such as parts of multibyte text, are left as
    // they are.
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

int32_t ParseSkinInteger(std::string_view text, int32_t fallback) {
  // Grammar after trimming: an optional sign, an optional '$' for hexadecimal, then digits that
  // must fill the rest. So "$FF" gives 255, "-$10" gives -16, "1 2" gives the fallback, and ""
  // gives the fallback.
  std::string trimmed = Trim(text);
  std::string_view digits = trimmed;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  int base = 10;
  if (!digits.empty() && digits.front() == '$') {
    base = 16;
    digits.remove_prefix(1);
  }
  if (digits.empty()) {
    return fallback;
  }
  uint64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // from_chars does not accept a sign of its own, so "+-5" fails here, as does any value beyond 64
  // bits.
  if (error != std::errc() || end != digits.data() + digits.size()) {
    return fallback;
  }
  // Hexadecimal is the bit pattern of 32 bits ("$FFFFFFFF" is -1); decimal is a value.
  if (base == 16 && !negative && value <= 0xFFFFFFFFu) {
    return static_cast<int32_t>(static_cast<uint32_t>(value));
  }
  // "2147483648" exceeds the positive limit and gives the fallback, while "-2147483648" fits;
  // "$100000000" is too wide to be a bit pattern and also fails this check.
  const uint64_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
  if (value > limit) {
    return fallback;
  }
  // The value is negated in 64 bits so that 0x80000000 can be represented before it is narrowed.
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(value))
                  : static_cast<int32_t>(value);
}

COLORREF ParseSkinColour(std::string_view text, COLORREF fallback) {
  if (Trim(text).empty()) {
    return fallback;
  }
  constexpr int32_t kNotANumber = INT32_MIN;
  // INT32_MIN marks failure, so the one text that truly means INT32_MIN is checked literally.
  int32_t value = ParseSkinInteger(text, kNotANumber);
  if (value == kNotANumber && Trim(text) != "-2147483648") {
    return fallback;
  }
  // Only the low 24 bits survive, so "-1" gives 0xFFFFFF and "$FF0000FF" gives 0x0000FF.
  return static_cast<COLORREF>(value) & 0x00FFFFFF;
}

std::optional<std::string>
FindConfigFolder(const std::string& host, const std::string& library, const std::string& root,
                 const std::function<bool(const std::string& path)>& exists) {
  // The search order is host folder, library folder, then root; empty folders are skipped, and the
  // first folder holding skin.ini wins.
  for (const std::string* folder : {&host, &library, &root}) {
    if (!folder->empty() && exists(WithSlash(*folder) + "skin.ini")) {
      return WithSlash(*folder);
    }
  }
  return std::nullopt;
}

std::vector<std::string> SplitSkipList(std::string_view value) {
  std::vector<std::string> pieces;
  std::string rest = Trim(value);
  std::size_t start = 0;
  // Empty pieces between semicolons are kept, and only an empty last piece is dropped: "a;;b;"
  // gives {"a", "", "b"}, and empty input gives none.
  for (std::size_t cut = rest.find(';'); cut != std::string::npos; cut = rest.find(';', start)) {
    pieces.push_back(Trim(std::string_view(rest).substr(start, cut - start)));
    start = cut + 1;
  }
  std::string last = Trim(std::string_view(rest).substr(start));
  if (!last.empty()) {
    pieces.push_back(std::move(last));
  }
  return pieces;
}

std::vector<std::string> SplitSecondList(std::string_view value) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t cut = value.find(',', start);
    // Each piece is trimmed and upper-cased: "edit, , static" gives {"EDIT", "", "STATIC"}, and a
    // trailing comma adds nothing.
    std::string piece = Upper(Trim(
        value.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start)));
    if (cut == std::string_view::npos) {
      if (!piece.empty()) {
        pieces.push_back(std::move(piece));
      }
      return pieces;
    }
    pieces.push_back(std::move(piece));
    start = cut + 1;
  }
}

std::array<std::optional<int32_t>, 3> ParseStyleValue(std::string_view value) {
  std::array<std::optional<int32_t>, 3> sets;
  std::string rest = Trim(value);
  for (std::size_t k = 0; k < sets.size() && !rest.empty(); ++k) {
    // The third piece takes all remaining text, so "1,2,3,4" leaves the third entry unset because
    // "3,4" does not parse.
    std::size_t cut = k + 1 < sets.size() ? rest.find(',') : std::string::npos;
    std::string piece = Trim(std::string_view(rest).substr(0, cut));
    constexpr int32_t kNotANumber = INT32_MIN;
    int32_t parsed = ParseSkinInteger(piece, kNotANumber);
    // Empty or bad pieces stay unset, so "5,,7" sets the first and third entries only;
    // LoadSkinConfigFrom then overrides just those.
    if (parsed != kNotANumber || piece == "-2147483648") {
      sets[k] = parsed;
    }
    rest = cut == std::string::npos ? std::string() : Trim(std::string_view(rest).substr(cut + 1));
  }
  return sets;
}

std::optional<ClipEntry> ParseClipEntry(std::string_view value) {
  std::array<int32_t, 4> numbers{};
  std::string rest = Trim(value);
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    std::size_t cut = k + 1 < numbers.size() ? rest.find(',') : std::string::npos;
    // Fewer than three commas rejects the entry, and extra commas end up in the fourth piece,
    // which then fails to parse.
    if (k + 1 < numbers.size() && cut == std::string::npos) {
      return std::nullopt;
    }
    std::string piece = Trim(std::string_view(rest).substr(0, cut));
    constexpr int32_t kNotANumber = INT32_MIN;
    numbers[k] = ParseSkinInteger(piece, kNotANumber);
    if (numbers[k] == kNotANumber) {
      return std::nullopt;
    }
    numbers[k] = Clamp(numbers[k], -kMaxPosition, kMaxPosition);
    rest = cut == std::string::npos ? std::string() : Trim(std::string_view(rest).substr(cut + 1));
  }
  return ClipEntry{numbers[0], numbers[1], numbers[2], numbers[3]};
}

int64_t FramesPerButton(int64_t buttonImages) {
  // Three frames plus three per extra image: buttonimages 0 gives 3 and 1 gives 6, while -1 gives
  // 0, which LoadCaptionButton rejects when the button has a picture.
  return 3 * buttonImages + 3;
}

bool SlotUsable(int slot) {
  // at() throws for an index outside the slots; a slot counts as usable once any bar has its first
  // picture.
  const TVelmSubClassInfo& s = TheLibrary().skinSlots.at(static_cast<std::size_t>(slot));
  return std::any_of(s.bars.begin(), s.bars.end(),
                     [](const Bar& bar) { return static_cast<bool>(bar.loaded[0]); });
}

bool LoadSkinFile(const std::string& path, int slot) {
  // Library-wide fields such as rgnEnable, captionShadow, the clips and the shared pictures are
  // written by either slot, so loading slot 1 overwrites the values slot 0 set.
  if (slot < 0 || slot > 1 || !FileExists(path)) {
    return false;
  }
  Library& lib = TheLibrary();
  TVelmSubClassInfo& s = lib.skinSlots[static_cast<std::size_t>(slot)];
  const std::string folder = FolderOf(path);
  Profile file(path);

  // Buttons are reset on every load, so none from an earlier file survive, even when skinning is
  // disabled.
  for (CaptionButton& button : s.buttons) {
    button = CaptionButton();
  }
  // Sections are numbered from zero, and numbers without a section are skipped.
  const int buttons = Clamp(file.Integer("maininfo", "buttons", 0), 0, kMaxButtonSections);
  // The key overrides the registry switch only when present; otherwise the earlier value stays.
  if (std::optional<std::string> rgn = file.Value("maininfo", "rgnenable")) {
    lib.rgnEnable = ParseSkinInteger(*rgn, 0) != 0;
  }
  const int64_t frames = FramesPerButton(file.Integer("maininfo", "buttonimages", 0));
  // While disabled, no caption buttons or bars are loaded, but fonts, colours, clips and caps are
  // still read.
  if (lib.enable) {
    for (int n = 0; n < buttons; ++n) {
      std::string section = "button" + std::to_string(n);
      if (file.HasSection(section)) {
        LoadCaptionButton(s, file, folder, section, frames);
      }
    }
  }

  LoadFont(file, "title", s.titleFontName, s.titleFontSize, s.titleFontCharset);
  LoadFont(file, "button", s.buttonFontName, s.buttonFontSize, s.buttonFontCharset);

  s.useDialogColour = file.Integer("button", "usedlgcolor", 0) != 0;
  s.dialogColour = file.Colour("button", "dlgcolor", 0xC0C0C0);
  if (s.useDialogColour) {
    // The old brush is deleted before a new one is made, so each slot owns at most one; when
    // usedlgcolor is 0 the existing brush is left alone.
    if (s.dialogBrush != nullptr) {
      DeleteObject(s.dialogBrush);
    }
    s.dialogBrush = CreateSolidBrush(s.dialogColour);
  }

  // The current setting is the default, so a missing key keeps it.
  lib.captionShadow = file.Integer("title", "captionshadow", lib.captionShadow ? 1 : 0) != 0;
  s.color1 = file.Colour("title", "color1", 0xFFFFFF);
  s.color2 = file.Colour("title", "color2", 0x808080);
  s.color3 = file.Colour("title", "color3", 0x808080);
  s.color4 = file.Colour("title", "color4", 0x808080);
  s.captionBackColour = file.Colour("title", "backcolor", 0x808080);

  // The clip table holds 101 entries; a negative count cuts nothing at all.
  lib.rectCount = std::min(file.Integer("maininfo", "RectCount", 0), kMaxClipEntries);
  // Keys "0" up to rectCount-1 in [clip] are read; malformed entries are skipped, so clips may end
  // up with fewer entries than rectCount.
  lib.clips.clear();
  for (int n = 0; n < lib.rectCount; ++n) {
    if (std::optional<ClipEntry> entry = ParseClipEntry(file.Text("clip", std::to_string(n)))) {
      lib.clips.push_back(*entry);
    }
  }

  // These two are stored as parsed, with no range check.
  s.titleDrawMode = file.Integer("title", "Drawmode", 0);
  s.titleAlign = file.Integer("title", "align", 0);
  s.titleLeft = Clamp(file.Integer("title", "left", 0), -kMaxPosition, kMaxPosition);
  s.titleTop = Clamp(file.Integer("title", "top", 0), -kMaxPosition, kMaxPosition);
  s.titleRight = Clamp(file.Integer("title", "right", 0), -kMaxPosition, kMaxPosition);

  // A missing or unreadable bitmap keeps the picture loaded earlier.
  if (Picture buttonPicture = LoadPicture(folder + "buttons.bmp")) {
    lib.buttonPicture = std::move(buttonPicture);
  }
  if (Picture checkPicture = LoadPicture(folder + "checkbox.bmp")) {
    lib.checkPicture = std::move(checkPicture);
  }

  if (lib.enable) {
    struct BarKeys {
      BarSide side;
      const char* file;
      const char* pieces;
    };
    // Bars are not reset before this loop, so a side whose key is empty or whose picture fails
    // keeps any bar the slot held before.
    constexpr BarKeys kBars[] = {{kLeft, "leftbmp", "leftbmps"},
                                 {kRight, "rightbmp", "rightbmps"},
                                 {kTop, "topbmp", "topbmps"},
                                 {kBottom, "bottombmp", "bottombmps"}};
    for (const BarKeys& keys : kBars) {
      std::string name = file.Text("bmps", keys.file);
      if (name.empty()) {
        continue;
      }
      if (Picture picture = LoadPicture(folder + name)) {
        LoadBar(s, keys.side, picture, file.Integer("bmps", keys.pieces, 1));
      }
    }
  }

  // Caps reach at most across their bar's picture.
  struct CapKeys {
    int index;
    BarSide side;
    const char* key;
  };
  constexpr CapKeys kCaps[] = {{0, kTop, "topbmp1"},       {1, kTop, "topbmp2"},
                               {2, kLeft, "leftbmp1"},     {3, kLeft, "leftbmp2"},
                               {4, kRight, "rightbmp1"},   {5, kRight, "rightbmp2"},
                               {6, kBottom, "bottombmp1"}, {7, kBottom, "bottombmp2"}};
  for (const CapKeys& cap : kCaps) {
    // Caps are clamped to the first piece's width for top and bottom and to its height for left
    // and right; for example, topbmp1=50 with a 40-pixel-wide top piece gives 40.
    SIZE size = s.bars[cap.side].loaded[0].Size();
    const bool across = cap.side == kTop || cap.side == kBottom;
    s.caps[static_cast<std::size_t>(cap.index)] =
        Clamp(file.Integer("bmps", cap.key, 0), 0, across ? size.cx : size.cy);
  }
  // The casts keep only the low 8 bits, so 257 becomes 1.
  s.modes[kTop] = static_cast<BYTE>(file.Integer("bmps", "topmode", 0));
  s.modes[kLeft] = static_cast<BYTE>(file.Integer("bmps", "leftmode", 0));
  s.modes[kRight] = static_cast<BYTE>(file.Integer("bmps", "rightmode", 0));
  s.modes[kBottom] = static_cast<BYTE>(file.Integer("bmps", "Bottommode", 0));
  return true;
}

void LoadSkinConfigFrom(const std::string& hostFolder, const std::string& programName,
                        const std::string& libraryFolder, const std::string& rootFolder) {
  Library& lib = TheLibrary();
  // The steps run in order: find skin.ini, choose the main skin, apply style and lock, load slot 0
  // and check it, load slot 1, then the skip lists, the hook and the reframe. Any failure before
  // slot 1 calls StopSkinning instead.
  LoadCursors();
  std::optional<std::string> config =
      FindConfigFolder(hostFolder, libraryFolder, rootFolder, FileExists);
  if (!config) {
    StopSkinning();
    return;
  }
  const std::string root = WithSlash(rootFolder);
  Profile ini(*config + "skin.ini");
  lib.fix = ini.Integer("skin", "fix", 1) != 0;
  const std::string skinName = ini.Text("skin", "skin");
  const std::string appName = ini.ProgramValue("app", programName).value_or("");
  std::string main;
  if (!skinName.empty()) {
    main = *config + WithSlash(skinName) + "velm.skin";
  }
  if (!appName.empty()) {
    // An entry in [app] for this program overrides the general skin name.
    main = *config + WithSlash(appName) + "velm.skin";
  }
  if (std::optional<std::string> style = ini.ProgramValue("style", programName)) {
    std::array<std::optional<int32_t>, 3> sets = ParseStyleValue(*style);
    for (std::size_t k = 0; k < sets.size(); ++k) {
      if (sets[k]) {
        lib.styleSets[k] = *sets[k];
      }
    }
  }
  if (std::optional<std::string> lock = ini.ProgramValue("lock", programName)) {
    lib.lock = ParseSkinInteger(*lock, 0) != 0;
  }
  if (main.empty() || !FileExists(main)) {
    // An empty [skin] skin names the root's own "velm.skin", as skin2 does.
    std::vector<std::string> tries;
    // Under the root the program's own skin is tried before the general one.
    if (!appName.empty()) {
      tries.push_back(root + WithSlash(appName) + "velm.skin");
    }
    tries.push_back(root + WithSlash(skinName) + "velm.skin");
    auto found = std::find_if(tries.begin(), tries.end(), FileExists);
    if (found == tries.end()) {
      StopSkinning();
      return;
    }
    main = *found;
  }
  // The result is not checked; SlotUsable decides instead, which also catches a file that loads
  // but yields no bar.
  LoadSkinFile(main, 0);
  // A skin that leaves slot 0 without a bar would leave windows without a frame at all.
  if (!SlotUsable(0)) {
    StopSkinning();
    return;
  }
  lib.secondClasses = SplitSecondList(ini.Text("skin", "second"));
  const std::string second = ini.Text("skin", "skin2");
  // skin2 is looked for in the config folder first, then under the root; if neither file exists,
  // slot 1 keeps whatever it held.
  for (const std::string& path :
       {*config + WithSlash(second) + "velm.skin", root + WithSlash(second) + "velm.skin"}) {
    if (FileExists(path)) {
      LoadSkinFile(path, 1);
      break;
    }
  }
  lib.skipClasses = SplitSkipList(ini.Text("skip", "class"));
  lib.skipTitles = SplitSkipList(ini.Text("skip", "name"));
  // The hook is installed only once StartSkinning has run and skinning is enabled.
  if (lib.started && lib.enable) {
    InstallHook();
  }
  // Runs after every successful load, so open windows pick up the new settings.
  ReframeWindows();
}

void LoadSkinConfig() {
  Library& lib = TheLibrary();
  const std::string host = ModulePath(nullptr);
  // The program name keeps its extension, for example "edit.exe" from "C:\\Apps\\edit.exe", so
  // ProgramValue tries "edit.exe" and then "edit.exe.exe".
  std::string program = host.substr(FolderOf(host).size());
  const std::string libraryFolder = FolderOf(ModulePath(lib.module));
  std::string root = RegistryRoot();
  if (root.empty()) {
    root = libraryFolder;
  }
  LoadSkinConfigFrom(FolderOf(host), program, libraryFolder, root);
}

void StartSkinning() {
  Library& lib = TheLibrary();
  HKEY key = nullptr;
  // The key is created when missing, and each flag changes only when its DWORD is present and well
  // formed.
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kSwitchKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                      &key, nullptr) == ERROR_SUCCESS) {
    // A value of another type than a DWORD keeps its default.
    if (std::optional<DWORD> enable = ReadDword(key, "enable")) {
      lib.enable = *enable != 0;
    }
    if (std::optional<DWORD> rgn = ReadDword(key, "rgnenable")) {
      lib.rgnEnable = *rgn != 0;
    }
    RegCloseKey(key);
  }
  // The process and thread are recorded only on the first call, so later calls keep the ones from
  // the start.
  if (!lib.started) {
    lib.started = true;
    lib.processId = GetCurrentProcessId();
    lib.threadId = GetCurrentThreadId();
  }
  if (lib.enable) {
    LoadCursors();
    InstallHook();
  }
  LoadSkinConfig();
}

void LoadCursors() {
  Library& lib = TheLibrary();
  // A non-null arrow marks the set as loaded; if it failed to load, the next call tries again.
  if (lib.cursors[0] != nullptr) {
    return;
  }
  const LPCSTR kNames[] = {IDC_ARROW, IDC_SIZENWSE, IDC_SIZENS, IDC_SIZENESW, IDC_SIZEWE};
  for (std::size_t k = 0; k < lib.cursors.size(); ++k) {
    lib.cursors[k] = LoadCursorA(nullptr, kNames[k]);
  }
}

HCURSOR SkinCursor(int index) {
  LoadCursors();
  // The cursors are ordered arrow, NW-SE, N-S, NE-SW, W-E; at() throws for any other index.
  return TheLibrary().cursors.at(static_cast<std::size_t>(index));
}

void FreeSkin() {
  Library& lib = TheLibrary();
  // Brushes are deleted before the slot is reset, since the fresh slot no longer holds their
  // handles. The switches, cursors, hook, style sets and lock are left untouched.
  for (TVelmSubClassInfo& slot : lib.skinSlots) {
    if (slot.dialogBrush != nullptr) {
      DeleteObject(slot.dialogBrush);
    }
    slot = TVelmSubClassInfo();
  }
  lib.buttonPicture = Picture();
  lib.checkPicture = Picture();
  lib.clips.clear();
  lib.rectCount = 0;
  lib.secondClasses.clear();
  lib.skipClasses.clear();
  lib.skipTitles.clear();
}

} // namespace skin
