// The pending drive event of both drivers: which posts replace, which wait for an empty slot,
// and what taking the event leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/common/DriveEventSlot.h"

namespace {

using drivers::DriveEventSlot;
using Rule = DriveEventSlot::StatusRule;

// One step of a case's script: a play, an eject, a status or a Take. A kind reads only its own
// fields and the others keep their defaults. kPlay reads drive only. kStatus reads code, drive,
// rule and posted.
struct Post {
  enum { kPlay, kEject, kStatus, kTake } kind;
  std::uint32_t code = 0; // kStatus
  std::uint32_t drive = 0;
  Rule rule = Rule::AnyDrive;
  // The value PostStatus must return. It is false when the slot still holds an event, or when the
  // rule turns the drive away.
  bool posted = true; // kStatus: whether it was taken up
};

TEST(DriveEventSlotTest, PostsAndTakes) {
  struct Case {
    const char* name;
    std::vector<Post> posts;
    std::uint32_t code, drive, startFrame;
    std::string trackFile;
    char letter;
  } const kCases[] = {
      {"nothing pending", {}, DRIVE_EVENT_NONE, 0, 0, "", 0},
      {"a play", {{Post::kPlay, 0, 2}}, DRIVE_EVENT_PLAY, 2, 75, "C:\\t2.wav", 0},
      {"the second of two plays", {{Post::kPlay, 0, 1}, {Post::kPlay, 0, 2}}, DRIVE_EVENT_PLAY, 2,
       75, "C:\\t2.wav", 0},
      {"an eject replaces a play", {{Post::kPlay, 0, 2}, {Post::kEject, 0, 0}}, DRIVE_EVENT_EJECT,
       2, 75, "C:\\t2.wav", 'E'},
      {"a status waits for an empty slot",
       {{Post::kPlay, 0, 2}, {Post::kStatus, DRIVE_EVENT_STOPPED, 2, Rule::AnyDrive, false}},
       DRIVE_EVENT_PLAY, 2, 75, "C:\\t2.wav", 0},
      {"a status after the play was taken",
       {{Post::kPlay, 0, 2}, {Post::kTake}, {Post::kStatus, DRIVE_EVENT_PAUSED, 2}},
       DRIVE_EVENT_PAUSED, 2, 75, "C:\\t2.wav", 0},
      {"any drive's status",
       {{Post::kPlay, 0, 2}, {Post::kTake}, {Post::kStatus, DRIVE_EVENT_RESUMED, 4}},
       DRIVE_EVENT_RESUMED, 4, 75, "C:\\t2.wav", 0},
      {"only the pending drive's status",
       {{Post::kPlay, 0, 2},
        {Post::kTake},
        {Post::kStatus, DRIVE_EVENT_STOPPED, 4, Rule::PendingDrive, false}},
       DRIVE_EVENT_NONE, 2, 75, "C:\\t2.wav", 0},
  };
  // Every case starts from a new, reset slot, runs its script, then takes once and checks the
  // whole record. In "an eject replaces a play" the record still holds the play's drive, frame and
  // file; only the code and the letter are new.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DriveEventSlot slot;
    slot.Reset();
    for (const Post& p : c.posts) {
      switch (p.kind) {
      case Post::kPlay:
        // Every play starts at frame 75. Drive 1 gets another file than drive 2, so "the second of
        // two plays" shows that the later post replaced the file as well.
        slot.PostPlay(p.drive, 75, p.drive == 1 ? "C:\\t1.wav" : "C:\\t2.wav");
        break;
      case Post::kEject:
        slot.PostEject('E');
        break;
      case Post::kStatus:
        EXPECT_EQ(slot.PostStatus(p.code, p.drive, p.rule), p.posted);
        break;
      case Post::kTake:
        (void)slot.Take();
        break;
      }
    }
    DriveEvent event = slot.Take();
    // The unary plus hands gtest a value copy of each numeric field rather than a reference to it.
    EXPECT_EQ(+event.code, c.code);
    EXPECT_EQ(+event.driveIndex, c.drive);
    EXPECT_EQ(+event.startFrame, c.startFrame);
    EXPECT_EQ(std::string(event.trackFile), c.trackFile);
    EXPECT_EQ(event.driveLetter, c.letter);
    // Taking empties the slot and keeps the rest of the record.
    DriveEvent again = slot.Take();
    EXPECT_EQ(+again.code, DRIVE_EVENT_NONE);
    EXPECT_EQ(+again.driveIndex, c.drive);
    // NamesDrive holds for the expected drive in every case. That includes "nothing pending",
    // where the drive is 0 after the reset.
    EXPECT_EQ(slot.NamesDrive(c.drive), true);
  }
}

// A 255-byte file name is followed by an 8-byte one. The second post must clear the whole field,
// not just overwrite its head.
TEST(DriveEventSlotTest, APlayReplacesALongerTrackFileWhole) {
  DriveEventSlot slot;
  slot.PostPlay(0, 1, std::string(255, 'x'));
  slot.PostPlay(0, 2, "C:\\a.wav");
  DriveEvent event = slot.Take();
  EXPECT_EQ(std::string(event.trackFile), "C:\\a.wav");
  // "C:\a.wav" takes 8 bytes and its NUL the ninth. Offsets 9 to 255 are therefore the rest of a
  // 256-byte field and must all be zero, with no 'x' left from the first post.
  EXPECT_EQ(std::string(event.trackFile + 9, 247), std::string(247, '\0'));
}

} // namespace
