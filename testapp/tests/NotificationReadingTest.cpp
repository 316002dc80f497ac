// A notification put together from the FN's blocks: whole ones, none left,
// a failure, and a misbehaving FN whose blocks would never end the reading.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/Forms.h"
#include "testapp/untNotificationReading.h"

namespace {

struct TAnswer {
  int Result = 0;
  TNotificationBlock Block;
};

// The answers in turn; past them the last one again and again.
class TPlannedBlocks : public INotificationBlocks {
 public:
  explicit TPlannedBlocks(std::vector<TAnswer> Answers) : FAnswers(std::move(Answers)) {}
  int ReadBlock(TNotificationBlock& Block) override {
    // A reading that does not end fails here instead of hanging.
    if (++Reads > 100000) throw std::runtime_error("the reading does not end");
    const TAnswer& a = FAnswers[std::min(FNext++, FAnswers.size() - 1)];
    if (a.Result == 0) Block = a.Block;
    return a.Result;
  }
  int Reads = 0;

 private:
  std::vector<TAnswer> FAnswers;
  size_t FNext = 0;
};

TAnswer Block(int Number, int Size, int Offset, const std::string& Data) {
  return {0, {Number, Size, Offset, Data}};
}
const TAnswer kNoneLeft{8, {}};

TEST(NotificationReading, BlocksMakeOneNotificationAfterAnother) {
  const std::string bin("\x01\x00\xAB\xCD\x98\xFF", 6);
  TPlannedBlocks blocks({Block(10, 6, 0, bin.substr(0, 4)), Block(10, 6, 4, bin.substr(4)),
                         Block(11, 3, 0, "xyz"), kNoneLeft});
  std::optional<TReadNotification> n = ReadNotification(blocks);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->Number, 10);
  EXPECT_EQ(n->Data, bin);
  n = ReadNotification(blocks);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->Number, 11);
  EXPECT_EQ(n->Data, "xyz");
  EXPECT_FALSE(ReadNotification(blocks));
  EXPECT_EQ(blocks.Reads, 4);
}

TEST(NotificationReading, NoneLeftOrAMisbehavingFNGivesNothing) {
  const struct {
    const char* Name;
    std::vector<TAnswer> Answers;
    int Reads;
  } cases[] = {
      {"none left", {kNoneLeft}, 1},
      {"none left half-way: the part dropped", {Block(3, 8, 0, "abcd"), kNoneLeft}, 2},
      {"the first block past 0", {Block(3, 8, 4, "efgh")}, 1},
      {"endless empty blocks", {Block(3, 8, 0, "")}, 1},
      {"empty blocks half-way", {Block(3, 8, 0, "abc"), Block(3, 8, 3, "")}, 2},
      {"past the size", {Block(3, 5, 0, "abc"), Block(3, 5, 3, "def")}, 2},
      // A repeated block (as the driver's DataBlock stays after an empty
      // one) runs past the size too.
      {"the same block again and again", {Block(3, 8, 0, "abc")}, 3},
      {"an empty notification", {Block(3, 0, 0, "")}, 1},
      {"a size that shrinks", {Block(3, 8, 0, "abcd"), Block(3, 2, 4, "ef")}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TPlannedBlocks blocks(c.Answers);
    EXPECT_FALSE(ReadNotification(blocks));
    EXPECT_EQ(blocks.Reads, c.Reads);
  }
}

TEST(NotificationReading, AFailureEndsTheAction) {
  for (const int result : {-1, 2, 0x14}) {
    TPlannedBlocks blocks({Block(3, 8, 0, "abcd"), {result, {}}});
    EXPECT_THROW(ReadNotification(blocks), velkor::ui::EAbort) << result;
  }
}

}  // namespace
