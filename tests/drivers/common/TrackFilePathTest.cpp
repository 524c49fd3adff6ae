// The track file path both drivers post with a play: the image's folder and the track's name,
// whole or not at all.
#include <gtest/gtest.h>

#include <string>

#include "drivers/common/TrackFilePath.h"

namespace {

// Each case runs TrackFilePath into a 256-byte field prefilled with 'x'. A false result means no
// path, and then the field is not looked at.
TEST(TrackFilePath, TheImageFolderAndTheNameWholeOrNothing) {
  struct Case {
    const char* name;
    std::string image;
    std::string track;
    std::size_t field;
    // An empty string stands for the long path built below, which a literal here could not hold.
    const char* path; // null: none
  } const kCases[] = {
      {"Windows path", R"(C:\Music\disc.qni)", "Track02.wav", 256, R"(C:\Music\Track02.wav)"},
      {"host path", "/home/u/disc.qni", "Track02.wav", 256, "/home/u/Track02.wav"},
      {"mixed, the last separator", R"(C:\a/b\c/disc.qni)", "t.wav", 256, R"(C:\a/b\c/t.wav)"},
      {"drive-relative", "D:disc.qni", "t.wav", 256, "D:t.wav"},
      {"no folder", "disc.qni", "t.wav", 256, "t.wav"},
      {"UNC", R"(\\server\share\disc.qni)", "t.wav", 256, R"(\\server\share\t.wav)"},
      {"exactly fills the field", "/" + std::string(200, 'd') + "/x.qni", std::string(54, 'n'), 256,
       nullptr},
      {"fits with its NUL", "/" + std::string(200, 'd') + "/x.qni", std::string(53, 'n'), 256, ""},
      {"empty name", "/a/x.qni", "", 256, nullptr},
      {"a NUL in the name", "/a/x.qni", std::string("a\0b", 3), 256, nullptr},
  };
  // The two long cases: "/" plus 200 plus "/" is 202 bytes. With 54 name bytes that makes 256,
  // leaving no room for the NUL, so it fails. With 53 it makes 255 and fits.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string out(c.field, 'x');
    bool made = drivers::TrackFilePath(c.image, c.track, out);
    EXPECT_EQ(made, c.path != nullptr);
    if (c.path == nullptr) {
      continue;
    }
    // The 255-byte path of "fits with its NUL", standing in for the empty marker.
    std::string expected =
        *c.path != '\0' ? c.path : "/" + std::string(200, 'd') + "/" + std::string(53, 'n');
    EXPECT_EQ(std::string(out.c_str()), expected);
    // Every byte after the path, to the field's end, must be NUL, so no 'x' survives past the
    // terminator.
    EXPECT_EQ(out.find_first_not_of('\0', expected.size()), std::string::npos);
  }
}

} // namespace
