/*
 * Tests the GBK text helpers: conversion from UTF-8 under a byte limit, decoding back to UTF-8,
 * fixed char-array fields, and the two functions that cut byte strings without splitting a
 * character. Most tests run a table of named cases under SCOPED_TRACE, so a failure names its
 * case. Two edges recur throughout. One is a limit that falls inside a two-byte character. The
 * other is a character whose trail byte is 0x5C, a backslash, which must stay part of its
 * character when reading and cutting.
 */
#include "text/Gbk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// 中 in GBK, two bytes.
const std::string kZhongGbk = "\xD6\xD0";
// Three bytes in UTF-8 against two in GBK, so the same characters hit different limits in the two
// encodings.
const std::string kZhongUtf8 = "中";

// n of zero or less gives an empty string.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += s;
  }
  return out;
}

// Worked limits: "x" plus 127 characters is 1 + 127 × 2 = 255 GBK bytes and fits exactly. With 128
// characters the last one would take bytes 256 and 257, so it is dropped whole rather than halved.
TEST(Gbk, EncodeAndFitCases) {
  struct Case {
    const char* name;
    std::string utf8;
    std::size_t maxBytes;
    std::string gbk;
  } const kCases[] = {
      {"ascii", "Disc 1", 255, "Disc 1"},
      {"chinese", "中文", 255, "\xD6\xD0\xCE\xC4"},
      {"no gbk form gives ?", "a\xF0\x9F\x98\x80" "b", 255, "a?b"}, // U+1F600
      {"malformed utf-8 gives ?", "a\xC3(b", 255, "a?(b"},
      {"exactly 255 bytes of Chinese", Repeat(kZhongUtf8, 127) + "x", 255,
       Repeat(kZhongGbk, 127) + "x"},
      {"a character split at byte 255 is cut before it", "x" + Repeat(kZhongUtf8, 128), 255,
       "x" + Repeat(kZhongGbk, 127)},
      {"trail byte 0x5C", "誠", 255, "\xD5\x5C"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text::GbkFromUtf8(c.utf8, c.maxBytes), c.gbk);
  }
}

// Decoding returns a string for any input. A lone lead byte at the end is dropped. An invalid byte
// becomes U+FFFD (EF BF BD in UTF-8). A lead byte followed by a non-trail byte gives U+FFFD, and
// the second byte is then decoded on its own.
TEST(Gbk, DecodeNeverFailsAsAWhole) {
  struct Case {
    const char* name;
    std::string gbk;
    std::string utf8;
  } const kCases[] = {
      {"ascii", "Disc 1", "Disc 1"},
      {"chinese", "\xD6\xD0\xCE\xC4", "中文"},
      {"lone lead byte at the end is dropped", "ab\xD6", "ab"},
      {"invalid byte becomes U+FFFD", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"lead byte with a bad trail keeps the trail", "\xD6\x20x", "\xEF\xBF\xBD x"},
      {"trail byte 0x5C stays inside its character", "\xD5\x5C\\", "誠\\"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text::Utf8FromGbk(c.gbk), c.utf8);
  }
}

// The 'Z' fill shows that storing overwrites every byte of the field. Of 200 characters, 127 fit
// in 255 bytes, and the last byte is always the NUL.
TEST(Gbk, FixedFieldsHoldAtMostTheirSizeLessOne) {
  char title[256];
  std::memset(title, 'Z', sizeof title);
  text::StoreGbkField(title, "x" + Repeat(kZhongUtf8, 200));
  // 1 + 127 x 2 = 255 bytes of text, then NULs only: nothing of the old content stays.
  EXPECT_EQ(std::string(title, 255), "x" + Repeat(kZhongGbk, 127));
  EXPECT_EQ(title[255], '\0');
  EXPECT_EQ(text::LoadGbkField(title), "x" + Repeat(kZhongUtf8, 127));

  // Short text is padded with NULs to the field's end, not merely terminated.
  char shortField[8];
  text::StoreGbkField(shortField, "ab");
  EXPECT_EQ(std::string(shortField, 8), std::string("ab\0\0\0\0\0\0", 8));
}

// The zeroed array gives a NUL after the lone lead byte, and decoding drops the unfinished
// character.
TEST(Gbk, StoredFieldEndingInALoneLeadByteDecodesWithoutIt) {
  // A track-file name made elsewhere: 127 bytes whose last is the first half of a character.
  char name[128] = {};
  std::string stored = std::string(126, 'a') + "\xD6";
  std::memcpy(name, stored.data(), stored.size());
  EXPECT_EQ(text::LoadGbkField(name), std::string(126, 'a'));
}

// With no NUL, reading stops at the array's 4 bytes.
TEST(Gbk, FieldWithoutNulIsReadWithinItsBounds) {
  char field[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(text::LoadGbkField(field), "abcd");
}

// The 0x5C byte inside 誠 must survive both directions unchanged.
TEST(Gbk, NameWithTrailByte5CRoundTrips) {
  const std::string name = "誠實1.WAV";
  std::string gbk = text::GbkFromUtf8(name);
  EXPECT_EQ(gbk.substr(0, 2), "\xD5\x5C");
  EXPECT_EQ(text::Utf8FromGbk(gbk), name);
}

// With maxBytes 2 the D5 5C pair is kept whole: 0x5C is read as a trail, so it is not mistaken for
// a lead that needs a further byte.
TEST(Gbk, FitGbkBytesNeverSplitsACharacter) {
  struct Case {
    const char* name;
    std::string gbk;
    std::size_t maxBytes;
    std::string fitted;
  } const kCases[] = {
      {"fits whole", "a\xD6\xD0", 3, "a\xD6\xD0"},
      {"cut before the character", "a\xD6\xD0", 2, "a"},
      {"lone lead byte at the end is not kept", "ab\xD6", 3, "ab"},
      {"trail byte 0x5C is not taken for a lead", "\xD5\x5C" "b", 2, "\xD5\x5C"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text::FitGbkBytes(c.gbk, c.maxBytes), c.fitted);
  }
}

// A complete sequence either fits whole or is cut off. A truncated sequence counts as just its
// bytes. A stray continuation byte is one unit on its own.
TEST(Gbk, FitUtf8BytesCutsBeforeTheFirstCharacterThatDoesNotFit) {
  struct Case {
    const char* name;
    std::string utf8;
    std::size_t maxBytes;
    std::string fitted;
  } const kCases[] = {
      {"fits whole", "a中", 4, "a中"},
      {"three-byte character cut before", "a中", 3, "a"},
      {"two-byte character at the edge", "ab\xC3\xA9", 3, "ab"},
      {"four-byte character", "\xF0\x9F\x98\x80z", 4, "\xF0\x9F\x98\x80"},
      {"nothing fits", "中", 2, ""},
      {"a truncated sequence counts as its bytes", "a\xE4\xB8", 3, "a\xE4\xB8"},
      {"a stray continuation byte is one byte", "\x80\x80", 1, "\x80"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text::FitUtf8Bytes(c.utf8, c.maxBytes), c.fitted);
  }
  // 127 Chinese characters are 381 bytes of UTF-8: 255 bytes take 85 of them whole.
  std::string wide;
  for (int i = 0; i < 127; ++i) {
    wide += "中";
  }
  // A view into wide, so wide must outlive it.
  std::string_view fitted = text::FitUtf8Bytes(wide, 255);
  EXPECT_EQ(fitted.size(), 255u);
  EXPECT_EQ(fitted, wide.substr(0, 255));
  // 254 bytes hold 84 whole three-byte characters, which is 252 bytes; the 85th would end at byte
  // 255.
  EXPECT_EQ(text::FitUtf8Bytes(wide, 254).size(), 252u);
}

} // namespace
