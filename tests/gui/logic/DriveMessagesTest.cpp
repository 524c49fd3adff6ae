// The small rules of what comes from outside the window: an autorun.inf's icon, the log-on
// hint's target, a hand-over's path, the arrival and eject messages.
#include <dbt.h>
#include <gtest/gtest.h>

#include "gui/logic/AutorunIcon.h"
#include "gui/logic/DeviceArrival.h"
#include "gui/logic/HandOver.h"
#include "gui/logic/LogonHintTarget.h"

namespace {

using namespace qnvmain;

// The icon path is the drive root plus the first ICON value in upper case, with blanks round the
// equals sign skipped, a trailing ",0" cut off and leading backslashes collapsed. A first ICON
// line that cannot be used ends the search. NUL bytes do not stop it, and an ICON line found only
// after 70,000 bytes is not seen.
TEST(MainDriveMessages, TheAutorunIconStaysOnTheDrive) {
  struct Case {
    const char* name;
    std::string autorun;
    std::optional<std::string> icon;
  } const kCases[] = {
      {"with an index", "[autorun]\r\nopen=setup.exe\r\nICON=DISC.ICO,0\r\n", "X:\\DISC.ICO"},
      {"blanks and lower case", "[autorun]\nicon = disc.ico\n", "X:\\DISC.ICO"},
      {"in a folder", "icon=pics\\Disc.Ico", "X:\\PICS\\DISC.ICO"},
      {"the first ICON line counts", "ICON=NODOT\r\nICON=B.ICO\r\n", std::nullopt},
      {"no ICON line", "[autorun]\r\nopen=setup.exe\r\n", std::nullopt},
      {"no value", "ICON\r\n", std::nullopt},
      // The value ends three characters after its first dot: "..\." names the root.
      {"climbing out", "ICON=..\\..\\x.ico", std::nullopt},
      {"a root of its own", "ICON=\\\\srv\\share\\x.ico", "X:\\SRV\\SHARE\\X.ICO"},
      {"binary", std::string("\0\xFF\x80ICON=\x01.ICO\0", 14), "X:\\\x01.ICO"},
      {"empty", "", std::nullopt},
      {"beyond 64 KiB", std::string(70000, 'x') + "\nICON=A.ICO", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The letter goes in lower case and comes back upper case.
    EXPECT_EQ(AutorunIconPath('x', c.autorun), c.icon);
  }
}

// A UNC path yields just \\server and a drive path its letter and colon; a bare \\srv, an empty
// server name or anything else yields nothing.
TEST(MainDriveMessages, TheLogonHintOpensOnlyAComputerOrADrive) {
  struct Case {
    const char* path;
    std::optional<std::string> target;
  } const kCases[] = {
      {"\\\\srv\\share\\a.qni", "\\\\srv"},
      {"C:\\x\\a.iso", "C:"},
      {"calc.exe", std::nullopt},
      {"http://x", std::nullopt},
      {"cmd\\x.iso", std::nullopt},
      {"\\\\\\x", std::nullopt},
      {"", std::nullopt},
      {"\\\\srv", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(LogonHintTarget(c.path), c.target);
  }
}

// The payload's first byte is skipped whatever it holds. The path must end with a NUL inside
// cbData, be non-empty and stay under 1,024 bytes: 1,023 b's pass, 1,024 fail.
TEST(MainDriveMessages, AHandOverIsTakenOnlyWithAWholePath) {
  // Only the skipped first byte is a NUL, so no terminator follows within 64 KiB.
  std::string big(65536, 'a');
  big[0] = 0;
  struct Case {
    const char* name;
    std::string data;
    DWORD size; // cbData
    std::optional<std::string> path;
  } const kCases[] = {
      {"a path", std::string("\0C:\\a.iso\0", 11), 11, "C:\\a.iso"},
      {"the first byte is any byte", std::string("xC:\\a.iso\0", 10), 10, "C:\\a.iso"},
      {"bytes after the NUL", std::string("\0a\0junk", 7), 7, "a"},
      {"empty data", "", 0, std::nullopt},
      {"one byte", std::string("\0", 1), 1, std::nullopt},
      {"no NUL within cbData", std::string("\0abc\0", 5), 4, std::nullopt},
      {"an empty path", std::string("\0\0", 2), 2, std::nullopt},
      {"64 KiB without a NUL", big, 65536, std::nullopt},
      {"1,023 bytes", std::string(1, '\0') + std::string(1023, 'b') + '\0', 1025,
       std::string(1023, 'b')},
      {"1,024 bytes", std::string(1, '\0') + std::string(1024, 'b') + '\0', 1026, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Empty data goes in with a null lpData and cbData 0.
    COPYDATASTRUCT data{0, c.size, c.data.empty() ? nullptr : const_cast<char*>(c.data.data())};
    EXPECT_EQ(HandOverPath(&data), c.path);
  }
  // A null COPYDATASTRUCT is refused too.
  EXPECT_EQ(HandOverPath(nullptr), std::nullopt);
}

// An arrival counts only with DBT_DEVICEARRIVAL, a volume device type, a record not cut to a bare
// header, and the letter's bit set in dbcv_unitmask; the letter compares without case.
TEST(MainDriveMessages, ArrivalsAndEjectsNameTheirDrive) {
  // Bit 0 stands for A, so E is bit 4.
  DEV_BROADCAST_VOLUME volume{sizeof volume, DBT_DEVTYP_VOLUME, 0, 1u << ('E' - 'A'), DBTF_MEDIA};
  DEV_BROADCAST_VOLUME other = volume;
  other.dbcv_unitmask = 1u << ('D' - 'A');
  DEV_BROADCAST_VOLUME port = volume;
  // Any device type other than DBT_DEVTYP_VOLUME.
  port.dbcv_devicetype = 3;
  DEV_BROADCAST_HDR header{sizeof header, DBT_DEVTYP_VOLUME, 0};
  auto l = [](const void* p) { return reinterpret_cast<LPARAM>(p); };
  struct Case {
    const char* name;
    WPARAM wParam;
    LPARAM lParam;
    char letter;
    bool arrival;
  } const kCases[] = {
      {"E arrives", DBT_DEVICEARRIVAL, l(&volume), 'E', true},
      {"lower case letter", DBT_DEVICEARRIVAL, l(&volume), 'e', true},
      {"another drive", DBT_DEVICEARRIVAL, l(&other), 'E', false},
      {"a removal", DBT_DEVICEREMOVECOMPLETE, l(&volume), 'E', false},
      {"not a volume", DBT_DEVICEARRIVAL, l(&port), 'E', false},
      {"no record", DBT_DEVICEARRIVAL, 0, 'E', false},
      {"a header alone", DBT_DEVICEARRIVAL, l(&header), 'E', false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsVolumeArrival(c.wParam, c.lParam, c.letter), c.arrival);
  }

  struct Eject {
    WPARAM wParam;
    char letter;
  } const kEjects[] = {{'E', 'E'}, {'e', 'E'}, {'a', 0}, {0, 0}, {'Q', 0}, {0x145, 0}};
  for (const Eject& e : kEjects) {
    SCOPED_TRACE(e.wParam);
    EXPECT_EQ(EjectedDriveLetter(e.wParam, "DE"), e.letter);
  }

  // The arrival browses once per insertion, and only when asked to.
  bool pending = true;
  // Browsing needs pending set, the third flag on, the fourth off and one of the first two on;
  // pending is cleared when it browses and also when only the third flag is off.
  EXPECT_TRUE(ArrivalBrowses(pending, {true, false, true, false}));
  EXPECT_FALSE(pending);
  // With pending cleared, the same flags no longer browse.
  EXPECT_FALSE(ArrivalBrowses(pending, {true, false, true, false}));
  pending = true;
  EXPECT_TRUE(ArrivalBrowses(pending, {false, true, true, false}));
  pending = true;
  EXPECT_FALSE(ArrivalBrowses(pending, {true, false, false, false}));
  EXPECT_FALSE(pending);
  pending = true;
  EXPECT_FALSE(ArrivalBrowses(pending, {true, false, true, true}));
  pending = true;
  EXPECT_FALSE(ArrivalBrowses(pending, {false, false, true, false}));
}

} // namespace
