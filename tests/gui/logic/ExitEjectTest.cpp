/*
 * Runs ExitEject over a probe table with a scripted ops object, and checks which drives are asked
 * about and which are ejected. AnsweringOps hands back its queued answers in order and records
 * each question and each forgotten letter. Only images with a password are asked about, here D
 * then F. E's open image and empty G are skipped. An eject-all or keep-all answer, or a closed box
 * (0), ends the asking.
 */
#include <gtest/gtest.h>

#include "gui/logic/ExitEject.h"
#include "tests/gui/logic/ProbeTable.h"

namespace {

using namespace qnvmain;
using qnvlogictest::Probe;
using qnvlogictest::ProbeControl;
using qnvlogictest::ResetProbe;

class AnsweringOps final : public ExitEjectOps {
public:
  explicit AnsweringOps(std::vector<int> answers) : answers_(std::move(answers)) {}
  int Ask(char letter, const std::string& name) override {
    asked.push_back(std::string(1, letter) + " " + name);
    // Once the queue is empty, every further question is answered kKeepAll.
    int answer = answers_.empty() ? kKeepAll : answers_.front();
    if (!answers_.empty()) {
      answers_.erase(answers_.begin());
    }
    return answer;
  }
  void ForgetRememberedImage(char letter) override { forgotten.push_back(letter); }
  std::vector<std::string> asked;
  std::string forgotten;

private:
  std::vector<int> answers_;
};

TEST(MainExitEject, LockedImagesAreOfferedAndTheAnswersCarryOn) {
  struct Case {
    const char* name;
    std::vector<int> answers;
    std::vector<std::string> asked;
    std::string ejected;
  } const kCases[] = {
      {"全部 ejects both", {kEjectAll}, {"D 甲"}, "DF"},
      {"取消 stops asking", {kKeepAll}, {"D 甲"}, ""},
      {"closed as 取消", {0}, {"D 甲"}, ""},
      {"是 then 否", {kEjectThis, kKeepThis}, {"D 甲", "F 乙"}, "D"},
      {"否 then 全部", {kKeepThis, kEjectAll}, {"D 甲", "F 乙"}, "F"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ResetProbe();
    Probe().virtualLetters = "DEFG";
    Probe().files["C:\\a.qni"] = {2, "甲", "pw"};
    Probe().files["C:\\open.qni"] = {2, "open", ""};
    Probe().files["C:\\b.qni"] = {2, "乙", "pw2"};
    Probe().inserted = {{'D', "C:\\a.qni"}, {'E', "C:\\open.qni"}, {'F', "C:\\b.qni"}};
    AnsweringOps ops(c.answers);
    ExitEject({'D', 'E', 'F', 'G'}, ProbeControl(), ops);
    EXPECT_EQ(ops.asked, c.asked);
    // Each ejected letter forgets its remembered image and adds one RemoveImage entry to the probe
    // log, in the same order.
    EXPECT_EQ(ops.forgotten, c.ejected);
    std::vector<std::string> removes;
    for (char letter : c.ejected) {
      removes.push_back(std::string("RemoveImage ") + letter);
    }
    EXPECT_EQ(Probe().log, removes);
  }
}

} // namespace
