/*
 * Checks recording demos to files in the user's demo folder and playing them back, including
 * damaged files and refused names. A record is its raw length, then its stored length, then the
 * bytes; a stored length of 0 means the bytes are not compressed, and an empty record is the raw
 * length alone. One qenNetDemo object either records or plays, and its byte and frame counters are
 * static, so they are shared by every object. Failures are seen through the state calls and the
 * printed text, not through return codes.
 */
#include "engine/network/NetDemo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/base/Stats.h"
#include "tests/fixtures/DemoWriter.h"
#include "tests/network/NetTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Gives each test the demo folder under the user path and helpers to write or record files there.
// TearDown resets the compression variable, since a test that turns it off would otherwise change
// what later tests record.
class NetDemoTest : public qenNetTest::NetTest {
 protected:
  void TearDown() override {
    cvarDemCompress.ResetToDefault();
    NetTest::TearDown();
  }
  fs::path Demos() const { return m_user.Path() / "demos"; }
  std::string DemoPath(const std::string& name) const { return (Demos() / name).string(); }
  void WriteDemo(const std::string& name, const std::string& bytes) const { m_user.Write("demos/" + name, bytes); }
  // Records everything given, stops, and returns the file's bytes.
  std::string Record(const char* name, std::initializer_list<std::string> records) {
    qenNetDemo demo;
    demo.RecordNewDemo(name);
    EXPECT_TRUE(demo.IsRecording());
    for (const std::string& r : records) {
      demo.WriteRecord(r.data(), r.size());
    }
    demo.StopRecording();
    // The file is read after StopRecording, so that everything has been written out. The name must
    // come without an extension, because ".qdem" is simply added here; a null name maps to
    // "TempDemo".
    return qenTest::ReadFileText(Demos() / (name ? std::string(name) + ".qdem" : "TempDemo"));
  }
};

TEST_F(NetDemoTest, VariablesAndStatistics) {
  const struct {
    const char* name;
    const char* value;
    const char* description;
  } rows[] = {{"dem_compress", "1", "Compress demo commands"}, {"dem_record", "0", "Record demos"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    qenCvar* cvar = Cvar_Find(row.name);
    ASSERT_NE(cvar, nullptr);
    EXPECT_STREQ(cvar->GetDefault(), row.value);
    EXPECT_STREQ(cvar->GetDescription(), row.description);
    EXPECT_EQ(cvar->GetFlags() & (CVF_BOOL | CVF_ARCHIVE), CVF_BOOL | CVF_ARCHIVE);
  }
  EXPECT_STREQ(qenNetDemo::StatGroup()->GetName(), "Network Demo Status");

  // Values that are not 0, so that the checks below prove that starting a recording zeroes both
  // counters. The frame counter is set again further down because opening a demo has to zero it
  // separately.
  qenNetDemo::ByteCount().Set(50);
  qenNetDemo::FrameCount().Set(7);
  qenNetDemo demo;
  demo.RecordNewDemo("stats");
  EXPECT_EQ(qenNetDemo::ByteCount().Get(), 0);
  EXPECT_EQ(qenNetDemo::FrameCount().Get(), 0);
  qenNetDemo::FrameCount().Set(7);
  demo.StopRecording();
  demo.OpenDemo("stats.qdem");
  EXPECT_TRUE(demo.IsPlaying());
  EXPECT_EQ(qenNetDemo::FrameCount().Get(), 0);
}

TEST_F(NetDemoTest, FileNames) {
  // An extension is replaced, not added to: "match.dem" becomes "match.qdem". A null or empty name
  // falls back to "TempDemo", which gets no extension.
  const struct {
    const char* name;
    const char* file;
  } rows[] = {{"match.dem", "match.qdem"}, {"plain", "plain.qdem"}, {nullptr, "TempDemo"}, {"", "TempDemo"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    qenNetDemo demo;
    demo.RecordNewDemo(row.name);
    EXPECT_TRUE(demo.IsRecording());
    demo.StopRecording();
    EXPECT_TRUE(fs::is_regular_file(Demos() / row.file));
  }
  EXPECT_EQ(qenNetDemo::GetDemoFolder(), (m_user.Str() + "/demos").c_str());
}

TEST_F(NetDemoTest, RecordBytes) {
  const std::string zeros(200, '\0');
  // Compressed: the lengths, then exactly zlib's default stream.
  EXPECT_EQ(Record("z", {zeros}), qenFixture::DemoRecord(zeros, true));
  // 200 is 128 + 72, so its varint is 72 | 0x80 = 0xC8, then 0x01.
  EXPECT_EQ(Record("z", {zeros}).substr(0, 2), "\xC8\x01");
  // Three bytes never shrink; an empty record is one zero byte.
  EXPECT_EQ(Record("small", {"abc", ""}), std::string("\x03\x00" "abc" "\x00", 6));
  cvarDemCompress.Set("0");
  // With compression off the same input keeps its raw length, followed by a stored length of 0 and
  // the 200 bytes as they are.
  EXPECT_EQ(Record("z", {zeros}), std::string("\xC8\x01\x00", 3) + zeros);
}

TEST_F(NetDemoTest, PlaybackReadsEveryRecordThenCloses) {
  const std::string zeros(300, '\0');
  WriteDemo("play.qdem", qenFixture::DemoRecord(zeros, true) + qenFixture::DemoRecord("abc", false) +
                             qenFixture::DemoRecord("", false));
  qenNetDemo demo;
  demo.OpenDemo("play.qdem");
  ASSERT_TRUE(demo.IsPlaying());
  const uint8_t* data = nullptr;
  ASSERT_EQ(demo.ReadRecord(data), 300u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 300), zeros);
  ASSERT_EQ(demo.ReadRecord(data), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 3), "abc");
  EXPECT_EQ(demo.ReadRecord(data), 0u);  // the empty record
  // An empty record and the end of the file both return 0, so a caller has to ask IsPlaying to
  // tell them apart.
  EXPECT_TRUE(demo.IsPlaying());
  EXPECT_EQ(demo.ReadRecord(data), 0u);  // the end
  EXPECT_FALSE(demo.IsPlaying());
  EXPECT_EQ(demo.ReadRecord(data), 0u);

  // A recording reads back as written.
  Record("round", {zeros, "abc"});
  // The same object can open another demo once it has closed the first at its end.
  demo.OpenDemo("round.qdem");
  ASSERT_EQ(demo.ReadRecord(data), 300u);
  ASSERT_EQ(demo.ReadRecord(data), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 3), "abc");
}

TEST_F(NetDemoTest, DamagedRecordsStopPlayback) {
  const std::string good = qenFixture::DemoRecord("abc", false);
  const std::string zlib = qenFixture::DemoRecord(std::string(100, 'q'), true);
  // 16 MiB + 1 is one past the largest raw length accepted. Stored 4 for raw 3 is refused because
  // compression is used just when it makes a record smaller. Where a length runs past the end, the
  // good record added behind supplies too few bytes to fill it.
  const struct {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"raw length above 16 MiB", qenFixture::DemoRecordRaw(16 * 1024 * 1024 + 1, 0, "x")},
      {"stored longer than raw", qenFixture::DemoRecordRaw(3, 4, "abcd")},
      {"stored past the end", qenFixture::DemoRecordRaw(100, 50, "abc")},
      {"raw past the end", qenFixture::DemoRecordRaw(100, 0, "abc")},
      {"not a zlib stream", qenFixture::DemoRecordRaw(10, 4, "abcd")},
      {"zlib stream cut short", zlib.substr(0, zlib.size() - 3)},
      {"length cut short", std::string("\x80", 1)},
      {"stored length missing", std::string("\x05", 1)},
      {"eleven-byte length", std::string(10, '\x80') + "\x01"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    qenNetTest::Printed().clear();
    // The good record in front shows that playback works up to the damage. The one behind must not
    // be reached, as reading stops instead of looking for the next record.
    WriteDemo("bad.qdem", good + row.bytes + good);
    qenNetDemo demo;
    demo.OpenDemo("bad.qdem");
    const uint8_t* data = nullptr;
    EXPECT_EQ(demo.ReadRecord(data), 3u);
    EXPECT_EQ(demo.ReadRecord(data), 0u);
    // The pointer is cleared on failure, so it no longer points to the record read before.
    EXPECT_EQ(data, nullptr);
    EXPECT_FALSE(demo.IsPlaying());
    EXPECT_TRUE(qenNetTest::WasPrinted("qenNetDemo::ReadRecord: damaged record in " + DemoPath("bad.qdem") + "\n"));
  }
}

TEST_F(NetDemoTest, NamesOutsideTheFolderAreRefused) {
  // Sits one level above the demo folder and is a valid recording, so the first name would open it
  // if ".." were followed.
  m_user.Write("secret.qdem", qenFixture::DemoRecord("abc", false));
  const char* names[] = {"../secret.qdem", "a/b", "a\\b", "/tmp/x", "..", "c:x"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // Emptied for each name, so a message left by an earlier row cannot satisfy the checks.
    qenNetTest::Printed().clear();
    qenNetDemo demo;
    demo.OpenDemo(name);
    EXPECT_FALSE(demo.IsPlaying());
    EXPECT_TRUE(qenNetTest::WasPrinted(std::string("qenNetDemo::OpenDemo: bad demo name ") + name + "\n"));
    demo.RecordNewDemo(name);
    EXPECT_FALSE(demo.IsRecording());
    EXPECT_TRUE(qenNetTest::WasPrinted(std::string("qenNetDemo::RecordNewDemo: bad demo name ") + name + "\n"));
  }
  // The name is refused before the folder is made, so a bad name leaves nothing on disk.
  EXPECT_FALSE(fs::exists(Demos()));
  EXPECT_FALSE(fs::exists(m_user.Path() / "secret.qdem.qdem"));
}

TEST_F(NetDemoTest, OpenAndCreateFailuresWarn) {
  qenNetDemo demo;
  demo.OpenDemo("missing.qdem");
  EXPECT_FALSE(demo.IsPlaying());
  EXPECT_TRUE(qenNetTest::WasPrinted("qenNetDemo::OpenDemo: Failed to open recording " + DemoPath("missing.qdem") + "\n"));

  // "demos" taken by a file: no folder, no recording.
  m_user.Write("demos", "not a folder");
  demo.RecordNewDemo("x");
  EXPECT_FALSE(demo.IsRecording());
  EXPECT_TRUE(qenNetTest::WasPrinted("Couldn't create " + Demos().string() + ". No demos will be stored.\n"));
  demo.WriteRecord("abc", 3);  // idle: nothing happens
}

}  // namespace
