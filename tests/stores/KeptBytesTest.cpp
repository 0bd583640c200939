// What a store keeps of a file it read is what its bytes were, not the bytes: a read that finds
// the same bytes again takes what was parsed, one that finds other bytes of the same size parses
// them, and a change that takes the parse while a reader holds it gets its own copy of the file
// as it is. The digest that stands for the bytes is the same however the bytes reach it, and what
// the ledger says of its files after a save is what a fresh read of them says.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "stores/Digest.h"
#include "stores/Ledger.h"
#include "stores/posix/KeptFile.h"
#include "tests/platform/Support.h"
#include "tests/stores/StoreTestSupport.h"

namespace {

using kvtplatform::Digest;
using kvtplatform::DigestValue;
using kvtplatform::KeptFile;
using kvtplatform::ReadResult;
using kvtstoretest::Folder;
using kvtstoretest::WriteAll;

TEST(Digest, IsTheSameHoweverTheBytesAreCut) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += static_cast<char>('a' + i % 26);
  const DigestValue whole = Digest::Of(text);
  for (size_t piece : {1, 3, 7, 8, 31, 32, 33, 64, 100}) {
    Digest digest;
    for (size_t at = 0; at < text.size(); at += piece) digest.Add(text.substr(at, piece));
    EXPECT_EQ(digest.Value(), whole) << "pieces of " << piece;
  }
  Digest twice;
  twice.Add(text.substr(0, 40));
  twice.Add("");
  twice.Add(text.substr(40));
  EXPECT_EQ(twice.Value(), whole);
}

TEST(Digest, TellsBytesOfTheSameSizeApart) {
  // One byte changed, at every place of a text longer than a stripe, a NUL included; and texts
  // that only a shift of their bytes tells apart.
  const std::string text(70, 'x');
  const DigestValue was = Digest::Of(text);
  for (size_t at = 0; at < text.size(); ++at) {
    for (char to : {'y', '\0'}) {
      std::string changed = text;
      changed[at] = to;
      EXPECT_NE(Digest::Of(changed), was) << "byte " << at;
    }
  }
  EXPECT_NE(Digest::Of("ab"), Digest::Of("ba"));
  EXPECT_NE(Digest::Of(std::string(40, '\0')), Digest::Of(std::string(41, '\0')));
  EXPECT_NE(Digest::Of(""), Digest::Of(std::string(1, '\0')));
}

// A parse of a file's bytes that counts the parses.
struct Parsed {
  std::string text;
};

class KeptBytes : public ::testing::Test {
 protected:
  KeptFile<Parsed>::Parse Counting() {
    return [this](const std::string& bytes, std::string*) {
      ++parses_;
      return std::make_shared<Parsed>(Parsed{bytes});
    };
  }

  std::string ReadText() {
    std::shared_ptr<const Parsed> parsed;
    kvtplatform::FileState state;
    std::string why;
    EXPECT_EQ(kept_.Read(path_, Counting(), &parsed, &state, &why), ReadResult::kRead) << why;
    return parsed ? parsed->text : "";
  }

  Folder dir_;
  const std::string path_ = dir_.At("file");
  KeptFile<Parsed> kept_;
  int parses_ = 0;
};

// Written just now, the file's stat cannot vouch for its bytes: every read reads them, and only
// other bytes are parsed.
TEST_F(KeptBytes, TheSameBytesAreParsedOnceAndOtherBytesOfTheSameSizeAgain) {
  WriteAll(path_, "file:///tmp/a A\n");
  EXPECT_EQ(ReadText(), "file:///tmp/a A\n");
  WriteAll(path_, "file:///tmp/a A\n");
  EXPECT_EQ(ReadText(), "file:///tmp/a A\n");
  EXPECT_EQ(parses_, 1);
  WriteAll(path_, "file:///tmp/b B\n");
  EXPECT_EQ(ReadText(), "file:///tmp/b B\n");
  EXPECT_EQ(parses_, 2);
}

TEST_F(KeptBytes, AChangeKeepsWhatItWroteAndThenFindsItUnparsed) {
  WriteAll(path_, "one\n");
  EXPECT_EQ(ReadText(), "one\n");
  KeptFile<Parsed>::Taken taken;
  std::string why;
  ASSERT_EQ(kept_.Take(path_, Counting(), &taken, &why), ReadResult::kRead) << why;
  taken.parsed->text = "two\n";
  WriteAll(path_, "two\n");
  kept_.Keep({std::move(taken.parsed), std::string("two\n"), taken.state});
  EXPECT_EQ(ReadText(), "two\n");
  EXPECT_EQ(parses_, 1);
  // A change that writes nothing hands back what it took, which still stands for the file.
  ASSERT_EQ(kept_.Take(path_, Counting(), &taken, &why), ReadResult::kRead) << why;
  kept_.Keep(std::move(taken));
  EXPECT_EQ(ReadText(), "two\n");
  EXPECT_EQ(parses_, 1);
}

TEST_F(KeptBytes, AChangeTakingWhatAReaderHoldsGetsACopyOfTheFile) {
  WriteAll(path_, "one\n");
  std::shared_ptr<const Parsed> held;
  kvtplatform::FileState state;
  std::string why;
  ASSERT_EQ(kept_.Read(path_, Counting(), &held, &state, &why), ReadResult::kRead) << why;
  for (bool vouched : {false, true}) {
    KeptFile<Parsed>::Taken taken;
    const ReadResult read = vouched ? kept_.TakeKept(path_, Counting(), &taken, &why)
                                    : kept_.Take(path_, Counting(), &taken, &why);
    ASSERT_EQ(read, ReadResult::kRead) << why;
    ASSERT_NE(taken.parsed.get(), held.get()) << (vouched ? "vouched" : "read");
    EXPECT_EQ(taken.parsed->text, "one\n");
    taken.parsed->text = "changed";
    EXPECT_EQ(held->text, "one\n");
    taken.parsed->text = "one\n";
    kept_.Keep(std::move(taken));
    // The reader's next read holds what was handed back.
    ASSERT_EQ(kept_.Read(path_, Counting(), &held, &state, &why), ReadResult::kRead) << why;
  }
  EXPECT_EQ(parses_, 3);
}

// What the list compares to tell that the ledger's files are as it last had them.
std::string FreshBytes(const char* list) {
  kvtplatform::Ledger fresh(list);
  std::string why;
  EXPECT_TRUE(fresh.Load(false, &why)) << why;
  return fresh.Bytes();
}

TEST(LedgerBytes, AfterEachSaveAreThoseOfAFreshRead) {
  Folder state;
  kvttest::ScopedEnv home("XDG_STATE_HOME", state.path().c_str());
  const char list[] = "KeptBytes";
  kvtplatform::Ledger ledger(list);
  std::string why;
  ASSERT_TRUE(ledger.Load(true, &why)) << why;
  EXPECT_EQ(ledger.Bytes(), FreshBytes(list)) << "no files";
  // Lines added one change at a time, the state file written, then the identifier file written
  // whole (promises taken back), then lines added to that.
  const std::vector<std::function<void()>> changes = {
      [&] { ledger.Assign("file:///tmp/a"); },
      [&] { ledger.SetProperty("file:///tmp/a", "hidden", "b:true"); },
      [&] { ledger.SetFile("file:///tmp/a", "2049 12\nA"); },
      [&] { ledger.SetProperty("", "RecentItemsMaxAmount", "i:10"); },
      [&] {
        ledger.Promise("file:///tmp/b");
        ledger.DropPromises();
      },
      [&] { ledger.Assign("file:///tmp/c"); },
      [&] { ledger.Forget("file:///tmp/a"); },
  };
  std::string before = ledger.Bytes();
  for (size_t i = 0; i < changes.size(); ++i) {
    changes[i]();
    ASSERT_TRUE(ledger.Save(&why)) << why;
    EXPECT_EQ(ledger.Bytes(), FreshBytes(list)) << "change " << i;
    EXPECT_NE(ledger.Bytes(), before) << "change " << i;
    before = ledger.Bytes();
  }
  // Another writer's line makes them differ.
  std::ofstream(kvtplatform::Ledger::IdsPath(list), std::ios::app) << "- file:///tmp/c\n";
  EXPECT_NE(ledger.Bytes(), FreshBytes(list));
}

}  // namespace
