// Tests of archive files: both table versions, the exact end test, damage reports, hashing and entry streams.
#include <cerrno>
#include <cstring>

#include "core/durable_file.h"
#include "fixture.h"

namespace vk::test {
namespace {

void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}
std::string Header(int version, uint32_t count) {
  std::string s(version == 1 ? kArcSignatureV1 : kArcSignatureV2, 16);
  Put32(s, count);
  Put32(s, 0xDEADBEEF);  // the two free words may hold anything
  Put32(s, 0x12345678);
  return s;
}

class ArchiveTest : public ResourceTest {
 protected:
  ArchiveTable Read(const std::string& bytes) {
    Write("t.arc", bytes);
    ArchiveTable t;
    ReadArchiveFile(root + "/t.arc", t);
    return t;
  }
};

TEST_F(ArchiveTest, Version1EndsExactlyAtTheTerminator) {
  // Two entries: "abc" then "de"; the terminator closes the last one at the file's end.
  std::string v1 = Header(1, 2);
  uint32_t data = 28 + 3 * 8;
  Put32(v1, 0x10), Put32(v1, data);
  Put32(v1, 0x20), Put32(v1, data + 3);
  Put32(v1, 0), Put32(v1, data + 5);
  v1 += "abcde";
  ArchiveTable t = Read(v1);
  ASSERT_EQ(t.damage, "");
  ASSERT_EQ(t.entries.size(), 2u);
  EXPECT_EQ(t.entries[0].size, 3u);
  EXPECT_EQ(t.entries[1].offset, data + 3);
  EXPECT_EQ(t.entries[1].size, 2u);
  EXPECT_NE(Read(v1 + "x").damage, "");                     // a trailing byte
  EXPECT_NE(Read(v1.substr(0, v1.size() - 1)).damage, "");  // the last byte cut off
}

TEST_F(ArchiveTest, Version2OutOfOrderDataEndsAtTheLargestEnd) {
  // The entry with the smaller hash lies last in the file; the record order says nothing of the end.
  std::string v2 = Header(2, 2);
  uint32_t data = 28 + 2 * 12;
  Put32(v2, 0x00000005), Put32(v2, data + 4), Put32(v2, 6);
  Put32(v2, 0xF0000000), Put32(v2, data), Put32(v2, 4);
  v2 += "BBBBAAAAAA";
  ArchiveTable t = Read(v2);
  ASSERT_EQ(t.damage, "");
  EXPECT_EQ(t.data_end, v2.size());
  const ArcEntry* a = FindArcEntry(t.entries, 5);
  const ArcEntry* b = FindArcEntry(t.entries, 0xF0000000u);  // above 2^31: compared unsigned
  ASSERT_TRUE(a && b);
  EXPECT_EQ(v2.substr(a->offset, a->size), "AAAAAA");
  EXPECT_EQ(v2.substr(b->offset, b->size), "BBBB");
  EXPECT_EQ(FindArcEntry(t.entries, 6), nullptr);
  EXPECT_NE(Read(v2 + std::string(1, '\0')).damage, "");
}

TEST_F(ArchiveTest, DamagedFilesAreReportedNotTrusted) {
  std::string good_entry;
  Put32(good_entry, 1), Put32(good_entry, 40), Put32(good_entry, 1);
  std::string huge = Header(2, 0xFFFFFFFFu) + good_entry + "x";
  std::string descending = Header(1, 2);
  Put32(descending, 1), Put32(descending, 60), Put32(descending, 2), Put32(descending, 52);
  Put32(descending, 0), Put32(descending, 61);
  descending += std::string(61 - descending.size(), 'z');
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"short header", Header(2, 1).substr(0, 27)},
      {"unknown signature", "VelkanArcV3.000" + std::string(1, '\0') + Header(2, 1).substr(16) + good_entry + "x"},
      {"signature without its NUL", "VelkanArcV2.000 " + Header(2, 1).substr(16) + good_entry + "x"},
      {"no entries", Header(2, 0) + "x"},
      {"table longer than the file", Header(2, 3) + good_entry + "x"},
      {"count near 2^32", huge},
      {"version 1 offsets going back", descending},
  };
  for (auto& c : cases) {
    ArchiveTable t = Read(c.bytes);
    EXPECT_NE(t.damage, "") << c.what;
    EXPECT_TRUE(t.entries.empty()) << c.what;
  }
  EXPECT_EQ(Read(Header(2, 1) + good_entry + "x").damage, "");  // the sound one of the same shape
}

TEST_F(ArchiveTest, UnsortedTableStillFindsEveryEntry) {
  std::string v2 = Header(2, 3);
  uint32_t data = 28 + 3 * 12;
  Put32(v2, 30), Put32(v2, data), Put32(v2, 1);
  Put32(v2, 10), Put32(v2, data + 1), Put32(v2, 1);
  Put32(v2, 20), Put32(v2, data + 2), Put32(v2, 1);
  v2 += "cab";
  ArchiveTable t = Read(v2);
  ASSERT_EQ(t.damage, "");
  for (auto [hash, byte] : {std::pair{10u, 'a'}, {20u, 'b'}, {30u, 'c'}}) {
    const ArcEntry* e = FindArcEntry(t.entries, hash);
    ASSERT_NE(e, nullptr) << hash;
    EXPECT_EQ(v2[e->offset], byte);
  }
}

TEST_F(ArchiveTest, NamesHashLowerCasedWithoutFolder) {
  EXPECT_EQ(ResourceNameHash("BG01.PNG"), NameHash("bg01.png"));
  EXPECT_EQ(ResourceNameHash("data\\bg01.png"), NameHash("bg01.png"));
  EXPECT_EQ(ResourceNameHash("data/BG01.png"), NameHash("bg01.png"));
  // ア is 0x83 0x41: its trail byte is in the range of A-Z and stays as it is.
  EXPECT_EQ(ResourceNameHash("\x83\x41.PNG"), NameHash("\x83\x41.png"));
  EXPECT_NE(ResourceNameHash("\x83\x41.png"), NameHash("\x83\x61.png"));
  // 表 is 0x95 0x5C: a trail byte that looks like a backslash is no folder separator.
  EXPECT_EQ(ResourceNameHash("\x95\x5C.png"), NameHash("\x95\x5C.png"));
  EXPECT_FALSE(HasFolderPart("\x95\x5C.png"));
  // The same names as found on disk in UTF-8 hash as their CP932 form.
  EXPECT_EQ(DiskNameHash("ア.PNG"), NameHash("\x83\x41.png"));
  EXPECT_EQ(DiskNameHash("表.png"), NameHash("\x95\x5C.png"));
}

TEST_F(ArchiveTest, FindsEntriesByAnySpellingOfTheName) {
  Arc("data.arc", 2, {{"foo.png", "FOO"}, {"bar.png", "BAR"}});
  ASSERT_EQ(MountResource("data", false), 1);
  EXPECT_EQ(Load("Foo.PNG"), "FOO");
  EXPECT_EQ(ResourceSize("sub\\foo.png"), 3u);
  EXPECT_TRUE(ResourceExists("BAR.png"));
  EXPECT_FALSE(ResourceExists("baz.png"));
}

TEST_F(ArchiveTest, EntryStreamsAreIndependent) {
  Arc("data.arc", 1, {{"a.bin", "0123456789"}, {"b.bin", "abcdefghij"}});
  ASSERT_EQ(MountResource("data", false), 1);
  FILE* a = Ffopen("a.bin", "rb");
  FILE* b = Ffopen("b.bin", "rb");
  FILE* a2 = Ffopen("a.bin", "rb");
  char buf[4] = {};
  ASSERT_EQ(std::fread(buf, 1, 3, a), 3u);
  EXPECT_EQ(std::string(buf, 3), "012");
  ASSERT_EQ(std::fread(buf, 1, 3, b), 3u);
  EXPECT_EQ(std::string(buf, 3), "abc");
  ASSERT_EQ(std::fread(buf, 1, 2, a2), 2u);
  EXPECT_EQ(std::string(buf, 2), "01");
  ASSERT_EQ(std::fread(buf, 1, 3, a), 3u);
  EXPECT_EQ(std::string(buf, 3), "345");
  std::fclose(a), std::fclose(b), std::fclose(a2);
}

TEST_F(ArchiveTest, DamagedArchiveNamesTheMount) {
  Write("data3.arc", Header(2, 1));
  try {
    MountResource("data3", false);
    FAIL() << "a damaged archive must not mount";
  } catch (const FatalBoxShown& box) {
    EXPECT_EQ(box.text, Sjis("ファイル[data3]が破損しています。再インストールしてください"));
  }
  // There is no falling back to a folder of the same name.
  Write("data4/x.png", "x");
  Write("data4.arc", "VelkanArcV2.000");
  EXPECT_THROW(MountResource("data4", false), FatalBoxShown);
}

TEST_F(ArchiveTest, DamagedArchiveEndsTheProcessWith255) {
  Write("data3.arc", Header(1, 1));
  SetResourceBoxes(nullptr);  // the engine's own box, then the end
  EXPECT_EXIT(MountResource("data3", false), testing::ExitedWithCode(255), "");
}

TEST_F(ArchiveTest, WriterRefusesTwoFilesOfOneHash) {
  std::vector<ArcSource> twice = {{ResourceNameHash("a.png"), "1"}, {ResourceNameHash("A.PNG"), "2"}};
  EXPECT_NE(WriteArchive(root + "/x.arc", 2, twice), "");
  EXPECT_FALSE(std::filesystem::exists(root + "/x.arc"));
}

TEST_F(ArchiveTest, ArchiveOfEmptyFilesOpens) {
  Arc("data.arc", 2, {{"empty.txt", ""}});
  ASSERT_EQ(MountResource("data", false), 1);
  EXPECT_TRUE(ResourceExists("empty.txt"));
  EXPECT_EQ(ResourceSize("empty.txt"), 0u);
}

// An extraction that fails at any file step leaves the file of that name as it was (or, past the rename, whole
// and new), with no temporary beside it; the next try writes the whole entry.
TEST_F(ArchiveTest, AFailedExtractionKeepsTheOlderFile) {
  const std::string entry_bytes(70000, 'n');  // more than one write's worth
  Arc("data.arc", 2, {{"pic.png", entry_bytes}, {"empty.txt", ""}});
  ArchiveTable t;
  ASSERT_TRUE(ReadArchiveFile(root + "/data.arc", t));
  const ArcEntry* e = FindArcEntry(t.entries, ResourceNameHash("pic.png"));
  ASSERT_NE(e, nullptr);
  const std::string out = root + "/out/pic.png";
  auto contents = [&] {
    std::ifstream in(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  Write("out/pic.png", "the older file");
  InjectFileFault(0, 0);
  ASSERT_TRUE(ExtractArcEntry(root + "/data.arc", *e, out));
  const int steps = FileStepsTaken();
  ASSERT_GE(steps, 4);
  EXPECT_TRUE(contents() == entry_bytes);
  struct Fault {
    int error;
    bool half;
  } faults[] = {{EIO, false}, {ENOSPC, true}, {0, true}};
  for (int n = 1; n <= steps; ++n) {
    for (const Fault& f : faults) {
      SCOPED_TRACE("step " + std::to_string(n) + " of " + std::to_string(steps) + (f.half ? ", half" : ""));
      Write("out/pic.png", "the older file");
      std::string why;
      InjectFileFault(n, f.error, f.half);
      bool ok = ExtractArcEntry(root + "/data.arc", *e, out, &why);
      ClearFileFault();
      EXPECT_FALSE(std::filesystem::exists(TemporaryFileFor(out)));
      if (f.error == 0) {  // a short transfer alone is carried on to the end
        EXPECT_TRUE(ok) << why;
        EXPECT_TRUE(contents() == entry_bytes);
        continue;
      }
      if (f.half && n == steps) continue;  // the fault fell on no step
      EXPECT_FALSE(ok);
      EXPECT_NE(why.find("cannot write " + out), std::string::npos) << why;
      // Before the rename the older file is certain to stay; a half step may make the next one fail instead.
      if (!f.half && n <= steps - 2)
        EXPECT_TRUE(contents() == "the older file");
      else
        EXPECT_TRUE(contents() == "the older file" || contents() == entry_bytes);
      EXPECT_TRUE(ExtractArcEntry(root + "/data.arc", *e, out));
      EXPECT_TRUE(contents() == entry_bytes);
    }
  }
  // An empty entry gives an empty file.
  ASSERT_TRUE(ExtractArcEntry(root + "/data.arc", *FindArcEntry(t.entries, ResourceNameHash("empty.txt")),
                              root + "/out/empty.txt"));
  EXPECT_EQ(std::filesystem::file_size(root + "/out/empty.txt"), 0u);
}

}  // namespace
}  // namespace vk::test
