/*
 * Checks, case by case, that ReadClientColorText returns the Color value under the Client section
 * of a skin file, or no text when the file, section or value is missing. It also checks that
 * ClientColorFromText turns that text into a number and gives 0 for text it refuses, including a
 * negative value, trailing characters and values above 32 bits.
 */
#include "gui/logic/ClientColor.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>

#include "testing/TestRoot.h"

namespace {

using qnvmain::ClientColorFromText;
using qnvmain::ReadClientColorText;

TEST(ClientColor, TheKeysTextAsAColour) {
  struct Case {
    const char* name;
    const char* file; // nullptr: no file
    bool read;
    // The expected number, or 0 where the text is refused. For example, the 20-digit text is cut
    // to its first 14 characters, 00000000015198, which gives 15198.
    std::uint32_t colour;
  } const kCases[] = {
      {"look 1", "[skin]\r\nskin=facette\\child\r\n[Client]\r\nColor=15198183\r\n", true, 15198183},
      {"no file", nullptr, false, 0},
      {"no section", "[skin]\r\nskin=x\r\n", false, 0},
      {"empty", "[Client]\r\nColor=\r\n", false, 0},
      {"not a number", "[Client]\r\nColor=abc\r\n", true, 0},
      {"negative", "[Client]\r\nColor=-5\r\n", true, 0},
      {"trailing text", "[Client]\r\nColor=12px\r\n", true, 0},
      // The buffer holds 14 characters: the rest of the value is never seen.
      {"20 digits", "[Client]\r\nColor=00000000015198183999\r\n", true, 15198},
      {"above 32 bits", "[Client]\r\nColor=99999999999\r\n", true, 0},
      {"case of names", "[client]\r\ncolor=255\r\n", true, 255},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh root for each case, so the "no file" case never finds a file written by an earlier
    // case.
    qnvwin32::testing::TestRoot root;
    std::string host = root.Scratch() + "/sKIN.INI";
    if (c.file != nullptr) {
      std::ofstream(host, std::ios::binary) << c.file;
    }
    std::optional<std::string> text = ReadClientColorText(host);
    EXPECT_EQ(text.has_value(), c.read);
    // A missing text is passed on as an empty string and must still give 0.
    EXPECT_EQ(ClientColorFromText(text.value_or("")), c.colour);
  }
}

} // namespace
