/*
 * Checks the runtime class registry and the saving and restoring of objects through archives. Two
 * small classes, one abstract and one concrete, register beside the engine's own; the tests look
 * them up, list them, create an instance and send one through an archive and back. An app that
 * records prints and warnings takes the place of the global one, so console output can be compared
 * as text. The last tests feed hand-built records to ReadObject to pin down how bad data is turned
 * away.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/framework/Archive.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/framework/RuntimeClass.h"
#include "engine/framework/base/TaggedMemory.h"
#include "tests/support/QenTest.h"
#include "tests/support/TestApp.h"

// Test classes: an abstract base and a concrete record with two fields of its own.
class qenTestThing : public qenObject {
  QEN_DECLARE_RUNTIME_CLASS(qenTestThing)
};
QEN_IMPLEMENT_ABSTRACT_RUNTIME_CLASS(qenTestThing, qenObject);

class qenTestRecord : public qenTestThing {
  QEN_DECLARE_RUNTIME_CLASS(qenTestRecord)

 public:
  // Writes two blocks, the number and then the name, in the order Deserialize reads them. The
  // name's block includes its terminating zero, because Deserialize takes that block as a C
  // string.
  void Serialize(qenArchive& archive) override {
    archive.AddBlock(&number, sizeof(number));
    archive.AddBlock(name.c_str(), static_cast<int32_t>(name.Length() + 1));
  }
  void Deserialize(qenArchive& archive) override {
    int32_t size = 0;
    const uint8_t* block = archive.ReadBlock(&size);
    // A missing or short block leaves the number at its default. The test is for at least 4 bytes,
    // not exactly 4, because a block can report more bytes than were put in.
    if (block != nullptr && size >= 4) {
      std::memcpy(&number, block, sizeof(number));
    }
    block = archive.ReadBlock(&size);
    if (block != nullptr) {
      name = reinterpret_cast<const char*>(block);
    }
    // Assumes GetCurrentBlock gives the index of the block just read. In the round trip the record
    // has four blocks and the name is block 3, so this gives 4 - 1 - 3 = 0.
    blocksLeft = archive.GetBlockCount() - 1 - archive.GetCurrentBlock();
  }

  int32_t number = 0;
  qenStr name;
  // Stays -1 until Deserialize runs; afterwards 0 means that the whole record was consumed.
  int32_t blocksLeft = -1;
};
QEN_IMPLEMENT_RUNTIME_CLASS(qenTestRecord, qenTestThing);

namespace {

struct classPrinted_t {
  bool green;
  std::string text;
};

// Installs itself as the global app for as long as it lives, so a test limits the recording to a
// scope by declaring it there. Prints and warnings go to separate lists, in the order they arrive.
class RecordingApp : public qenTest::ThrowingApp {
 public:
  RecordingApp() { qenPlatform::cApp = this; }
  ~RecordingApp() override { qenPlatform::ResetApp(); }
  void Printf(const char* format, ...) override {
    va_list args;
    va_start(args, format);
    Record(false, format, args);
    va_end(args);
  }
  void ColorPrintf(const qenColor_t& color, const char* format, ...) override {
    va_list args;
    va_start(args, format);
    // Counts as green only when all four channels match, opaque alpha included.
    Record(color.r == 0 && color.g == 255 && color.b == 0 && color.a == 255, format, args);
    va_end(args);
  }
  void Warning(const char* format, ...) override {
    va_list args;
    va_start(args, format);
    char text[1024];
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    warnings.push_back(text);
  }
  std::vector<classPrinted_t> printed;
  std::vector<std::string> warnings;

 private:
  void Record(bool green, const char* format, va_list args) QEN_PRINTF_FORMAT(3, 0) {
    char text[1024];
    // Text longer than 1023 characters is cut, not overrun.
    std::vsnprintf(text, sizeof(text), format, args);
    printed.push_back({green, text});
  }
};

// An object record written by hand: class name, id, and nothing else.
qenArchive RecordOf(const char* className) {
  qenArchive record;
  record.AddBlock(className, static_cast<int32_t>(std::strlen(className) + 1));
  const int32_t id = 99;
  record.AddBlock(&id, 4);
  qenArchive outer;
  // The record is nested as a single block of the outer archive, the form that ReadObject unpacks.
  outer.AddArchive(record);
  return outer;
}

TEST(qenRuntimeClass, ReservedIdsFollowTheTable) {
  struct row_t {
    const char* name;
    int32_t id;
  };
  const row_t rows[] = {{"qenObject", 1},
                        {"qenNetConnectInfo", 2},
                        {"qenGameMode", 5},
                        {"qenGameState", 10},
                        {"qenSkarnGameStateOutroMovie", 16},
                        {"qenPlayLoop", 18},
                        {"qenplayloop", 0},
                        {"qenTestRecord", 0},
                        {nullptr, 0}};
  // A name in the wrong case, a class outside the table and a null name must each give 0, which
  // therefore means "no reserved id".
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name ? row.name : "(null)");
    EXPECT_EQ(qenRuntimeClass::ReservedId(row.name), row.id);
  }
  EXPECT_EQ(qenObject::s_runtimeClass.GetId(), 1);
  EXPECT_EQ(qenObject::s_runtimeClass.GetParent(), nullptr);
  // Classes outside the table come after it.
  EXPECT_GT(qenTestThing::s_runtimeClass.GetId(), 18);
  EXPECT_GT(qenTestRecord::s_runtimeClass.GetId(), 18);
  EXPECT_NE(qenTestThing::s_runtimeClass.GetId(), qenTestRecord::s_runtimeClass.GetId());
}

TEST(qenRuntimeClass, FindIsExactAndCaseSensitive) {
  EXPECT_EQ(qenRuntimeClass::Find("qenObject"), &qenObject::s_runtimeClass);
  EXPECT_EQ(qenRuntimeClass::Find("qenTestRecord"), &qenTestRecord::s_runtimeClass);
  EXPECT_EQ(qenRuntimeClass::Find("qentestrecord"), nullptr);
  EXPECT_EQ(qenRuntimeClass::Find("qenTestRecor"), nullptr);
  EXPECT_EQ(qenRuntimeClass::Find(""), nullptr);
  EXPECT_EQ(qenRuntimeClass::Find(nullptr), nullptr);

  EXPECT_EQ(qenRuntimeClass::HashName(""), 0u);
  // Each step multiplies the hash so far by 65599 and adds the next byte: 'a' gives 97, then 'b'
  // gives 97 * 65599 + 98 = 6363201.
  EXPECT_EQ(qenRuntimeClass::HashName("ab"), 97u * 65599u + 98u);
  // As a signed char the byte is -1, which wraps to the largest 32-bit value.
  EXPECT_EQ(qenRuntimeClass::HashName("\xff"), 0xffffffffu);  // bytes count as signed

  EXPECT_TRUE(qenTestRecord::s_runtimeClass.IsSubclassOf(&qenObject::s_runtimeClass));
  // The relation runs from child to parent only.
  EXPECT_FALSE(qenTestThing::s_runtimeClass.IsSubclassOf(&qenTestRecord::s_runtimeClass));
  EXPECT_TRUE(qenTestThing::s_runtimeClass.IsAbstract());
}

TEST(qenRuntimeClass, ListRuntimeClasses) {
  RecordingApp app;
  qenRuntimeClass::ListClasses();
  // The least possible output is the header, the footer and three classes: qenObject and the two
  // test classes.
  ASSERT_GE(app.printed.size(), 5u);
  EXPECT_TRUE(app.printed.front().green);
  EXPECT_EQ(app.printed.front().text, "-------------- Runtime Classes ---------------\n");
  EXPECT_TRUE(app.printed.back().green);
  EXPECT_EQ(app.printed.back().text, "----------------------------------------------\n\n");
  // qenObject last; every line "name parent id", highest id first.
  EXPECT_EQ(app.printed[app.printed.size() - 2].text, "qenObject (no parent) 1\n");
  EXPECT_EQ(app.printed.size() - 2, static_cast<size_t>(qenRuntimeClass::GetNumClasses()));
  // Starts above the ids expected, so the first class line passes the descending check.
  int previousId = 1 << 30;
  bool sawRecord = false;
  // Skips the header at index 0 and the footer at the last index.
  for (size_t i = 1; i + 1 < app.printed.size(); i++) {
    const std::string& line = app.printed[i].text;
    // The parent is whatever lies between the first and the last space, because it may contain a
    // space itself: "qenObject (no parent) 1" splits into "qenObject", "(no parent)" and 1.
    const size_t firstSpace = line.find(' ');
    const size_t lastSpace = line.rfind(' ');
    ASSERT_TRUE(firstSpace != std::string::npos && lastSpace > firstSpace && line.back() == '\n') << line;
    const std::string name = line.substr(0, firstSpace);
    const std::string parent = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const int id = std::atoi(line.c_str() + lastSpace + 1);
    EXPECT_LT(id, previousId);
    previousId = id;
    const qenRuntimeClass* cls = qenRuntimeClass::Find(name.c_str());
    ASSERT_NE(cls, nullptr) << line;
    EXPECT_EQ(parent, cls->GetParent() ? cls->GetParent()->GetName() : "(no parent)");
    EXPECT_EQ(id, cls->GetId());
    sawRecord = sawRecord || name == "qenTestRecord";
  }
  EXPECT_TRUE(sawRecord);
}

TEST(qenRuntimeClass, CommandListsTheClasses) {
  qenRuntimeClass::RegisterCommands();
  ASSERT_NE(Cmd_Find("listruntimeclasses"), nullptr);
  {
    RecordingApp app;
    // The spelling differs in case from the lookup above, and both must reach the command.
    Cmd_Execute("listRuntimeClasses");
    ASSERT_FALSE(app.printed.empty());
    EXPECT_EQ(app.printed.front().text, "-------------- Runtime Classes ---------------\n");
  }
  // Takes the command out again so that it does not stay registered for later tests.
  Cmd_RemoveAllocatedCommands();
}

TEST(qenObject, LivesInTheObjectHeap) {
  qenTaggedMemory& heap = qenMemory::ObjectHeap();
  const uint32_t allocations = heap.GetAllocationCount();
  qenObject* object = qenTestRecord::s_runtimeClass.CreateInstance();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(heap.GetAllocationCount(), allocations + 1);
  ASSERT_NE(heap.GetFirstBlock(), nullptr);
  // The newest allocation is the heap's first block, and the object starts right after that
  // block's header.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(heap.GetFirstBlock()) + qenTaggedMemory::HeaderSize,
            reinterpret_cast<const uint8_t*>(object));
  EXPECT_EQ(object->GetClass(), &qenTestRecord::s_runtimeClass);
  EXPECT_TRUE(object->IsKindOf(&qenTestThing::s_runtimeClass));
  delete object;
  // Either the heap is now empty or another block comes first. The deleted pointer is only
  // compared as an address, never read through.
  EXPECT_TRUE(heap.GetFirstBlock() == nullptr ||
              reinterpret_cast<const uint8_t*>(heap.GetFirstBlock()) + qenTaggedMemory::HeaderSize !=
                  reinterpret_cast<const uint8_t*>(object));
  // An abstract class yields null instead of an instance.
  EXPECT_EQ(qenTestThing::s_runtimeClass.CreateInstance(), nullptr);
}

TEST(qenObject, RoundTripThroughTheArchive) {
  qenTestRecord original;
  original.number = 1234;
  original.name = "saved name";
  qenArchive archive;
  // Puts an unrelated block ahead, so the object is not read from the very start of the archive.
  archive.AddBlock("before", 6);
  archive.WriteObject(&original);
  ASSERT_EQ(archive.GetBlockCount(), 2);

  // The record: class name with its zero, the id, then the object's own blocks.
  qenArchive record;
  // Steps over the "before" block; the object's record is the next one.
  archive.ReadBlock();
  ASSERT_TRUE(archive.ReadArchive(record));
  ASSERT_EQ(record.GetBlockCount(), 4);
  int32_t size = 0;
  EXPECT_STREQ(reinterpret_cast<const char*>(record.GetBlockData(0, &size)), "qenTestRecord");
  // The name takes 13 letters plus the zero, 14 bytes, but the block reports 16, so a reader must
  // not take the size as the string's length.
  EXPECT_EQ(size, 16);
  const uint8_t* id = record.GetBlockData(1, &size);
  EXPECT_EQ(size, 8);
  // The id is stored low byte first, and the test rebuilds it byte by byte so the result does not
  // depend on the machine's byte order.
  EXPECT_EQ(id[0] | (id[1] << 8) | (id[2] << 16) | (id[3] << 24), qenTestRecord::s_runtimeClass.GetId());

  // Reading the record above moved the position, so the archive goes back to the start and skips
  // the first block again.
  archive.Rewind();
  archive.ReadBlock();
  qenObject* object = archive.ReadObject();
  ASSERT_NE(object, nullptr);
  ASSERT_EQ(object->GetClass(), &qenTestRecord::s_runtimeClass);
  qenTestRecord* copy = static_cast<qenTestRecord*>(object);
  EXPECT_EQ(copy->number, 1234);
  EXPECT_STREQ(copy->name.c_str(), "saved name");
  EXPECT_EQ(copy->blocksLeft, 0);
  // The caller owns the object that ReadObject returns.
  delete object;

  // A null object appends nothing.
  const int32_t sizeBefore = archive.GetSize();
  archive.WriteObject(nullptr);
  EXPECT_EQ(archive.GetBlockCount(), 2);
  EXPECT_EQ(archive.GetSize(), sizeBefore);
}

TEST(qenObject, UnknownOrAbstractClassGivesNoObject) {
  // The first name is not registered at all; the other two are registered but abstract. Both cases
  // end in the same warning.
  for (const char* className : {"qenNoSuchClass", "qenObject", "qenTestThing"}) {
    SCOPED_TRACE(className);
    qenArchive archive = RecordOf(className);
    RecordingApp app;
    qenTest::AssertionCapture capture;
    qenObject* object = nullptr;
    // Failure shows in both the return value and the pointer, which must be null.
    EXPECT_FALSE(archive.ReadObject(object));
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(capture.Count(), 0u);  // bad data from a save, not a broken caller
    EXPECT_EQ(app.warnings, std::vector<std::string>{
                                std::string("qenArchive::ReadObject: cannot create an object of class ") +
                                className + "\n"});
  }
}

TEST(qenObject, DamagedRecordsGiveNoObject) {
  RecordingApp app;
  // A record of one block, and one whose class name has no terminator inside its block.
  qenArchive oneBlock;
  oneBlock.AddBlock("qenTestRecord", 14);
  qenArchive unterminated;
  // Eight letters with no zero. The length is already a multiple of 8, so padding like that of the
  // 14-byte name cannot supply a terminator by accident.
  unterminated.AddBlock("qenTestR", 8);
  unterminated.AddBlock("\x01\0\0\0", 4);
  qenArchive archive;
  archive.AddArchive(oneBlock);
  archive.AddArchive(unterminated);
  // A failed read still moves past its record, so the second call meets the second record instead
  // of failing on the first again.
  EXPECT_EQ(archive.ReadObject(), nullptr);
  EXPECT_EQ(archive.ReadObject(), nullptr);
  EXPECT_EQ(app.warnings,
            (std::vector<std::string>{"qenArchive::ReadObject: object record without class name and id\n",
                                      "qenArchive::ReadObject: damaged class name\n"}));
  // Past the last block: the archive's own warning.
  app.warnings.clear();
  // Both records, blocks 0 and 1, are used up, so this read asks for block 2.
  EXPECT_EQ(archive.ReadObject(), nullptr);
  EXPECT_EQ(app.warnings, std::vector<std::string>{"qenArchive::GetBlock: no block 2 (the archive holds 2)\n"});
}

}  // namespace
