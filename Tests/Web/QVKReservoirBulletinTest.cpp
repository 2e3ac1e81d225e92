/*
 * Checks how the text of a reservoir bulletin is read into a map of storage by name with an as-of
 * text, and how a request for it reaches the installed service. The parser tests and the fake
 * service share one sample text, so a change to a row moves expectations in more than one test.
 * The installed service is global state: the last test sets it to null, then to the fake, and back
 * to null at its end.
 */
#include "Web/QVKReservoirBulletin.h"

#include "Platform/Tasks/QVKTasks.h"

#include <gtest/gtest.h>

namespace {

// The value kept from a row is the fourth number after the name, so SHASTA gives 3990.5 and not
// its second number, 4100.0.
const char* const Bulletin = "RNORR6RSA\r\n"
                             "\n"
                             "STORAGE IN MAJOR RESERVOIRS AS OF  MIDNIGHT MAR 31 2025  \n"
                             "RESERVOIR          CAPACITY   STORAGE  PCT  AVG   LAST\n"
                             "SHASTA           4552.0   4100.0  90.0  3990.5\n"
                             "NEW MELONES 2      2400.0   1900.25  1.0  1850.75\n"
                             "12.5 DAM            1.0   2.0  3.0  4.0\n"
                             "SHORT LINE         1.0   2.0  3.0\n"
                             "Shasta\t4552.0 4100.0 90.0 3991.0\n";

TEST(ReservoirBulletinTest, ReadsRowsAndTheAsOfText) {
  const FQVKReservoirBulletin b = ReadReservoirBulletin(200, Bulletin);
  EXPECT_TRUE(b.bAny);
  EXPECT_EQ(b.AsOf, "MIDNIGHT MAR 31 2025");
  // Five rows leave two entries: both Shasta rows share one key, and the DAM and SHORT LINE rows
  // drop out.
  ASSERT_EQ(b.Storage.Num(), 2u);
  // A later row of the same name (in any case) replaces the earlier value.
  EXPECT_FLOAT_EQ(*b.Storage.Find("SHASTA"), 3991.0f);
  // A whole number before the first decimal number belongs to the name.
  ASSERT_NE(b.Storage.Find("NEW MELONES 2"), nullptr);
  EXPECT_FLOAT_EQ(*b.Storage.Find("new melones 2"), 1850.75f);
  // A row whose first field is a decimal number, or with too few fields, adds nothing.
  EXPECT_EQ(b.Storage.Find("DAM"), nullptr);
  EXPECT_EQ(b.Storage.Find("SHORT LINE"), nullptr);
}

TEST(ReservoirBulletinTest, AFailedAnswerGivesNothing) {
  // The text is the one that parses at status 200, so only the status can empty the result.
  for (const int32_t status : {0, 404, 500}) {
    const FQVKReservoirBulletin b = ReadReservoirBulletin(status, Bulletin);
    EXPECT_FALSE(b.bAny) << status;
    EXPECT_TRUE(b.Storage.IsEmpty()) << status;
    EXPECT_TRUE(b.AsOf.empty()) << status;
  }
  EXPECT_FALSE(ReadReservoirBulletin(200, "no table here\n").bAny);
}

class FFakeService : public IQVKReservoirBulletinService {
public:
  void Request(FQVKReservoirBulletinCallback callback) override {
    const FQVKReservoirBulletin b = ReadReservoirBulletin(200, Bulletin);
    // Calls back before returning, so the test can check the answer without running the game
    // thread's queue.
    callback(b.bAny, b.Storage, b.AsOf);
  }
};

TEST(ReservoirBulletinTest, RequestGoesThroughTheInstalledService) {
  qvk::GameThread::SetCurrentAsGameThread();
  int calls = 0;
  // Starts as true, so the false expected below can only come from the callback.
  bool bAny = true;
  SetReservoirBulletinService(nullptr);
  RequestReservoirBulletin([&](bool any, const TQVKTextMap<float>& storage, const std::string&) {
    ++calls;
    bAny = any || !storage.IsEmpty();
  });
  EXPECT_EQ(calls, 0) << "without a service the answer still comes on the game thread";
  qvk::GameThread::RunPending();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(bAny);

  SetReservoirBulletinService(std::make_shared<FFakeService>());
  std::string asOf;
  RequestReservoirBulletin([&](bool any, const TQVKTextMap<float>&, const std::string& text) {
    bAny = any;
    asOf = text;
  });
  EXPECT_TRUE(bAny);
  EXPECT_EQ(asOf, "MIDNIGHT MAR 31 2025");
  SetReservoirBulletinService(nullptr);
}

} // namespace
