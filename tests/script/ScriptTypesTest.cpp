/*
 * Checks the types and globals that the host gives to scripts: object refs, dictionaries, Sys and
 * the bit buffer. Native objects are passed by address into script functions through RunWith, so a
 * test can look at the same object from both sides afterwards. Several script functions pack their
 * answers into one number, with a decimal place for each, so that one comparison covers them all.
 * The fixture adds two helpers of its own while the host starts, a reference counter and a global
 * dictionary.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "engine/common/Dict.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/math/Vector.h"
#include "engine/network/NetBuffer.h"
#include "engine/platform/Input.h"
#include "engine/script/ScriptObjHandle.h"
#include "tests/script/ScriptTestSupport.h"

namespace {

using namespace AngelScript;

qenCvar g_testSecret("t_scriptSecret", "hunter2", "A secret no script may read", CVF_STRING | CVF_SECRET);

// References held on the object a ref holds (one taken and given back to read it).
int RefCount(qenScript::ScriptRef<const qenScriptObjHandle> handle) {
  // AddRef is there only to make the Release legal: what Release returns is the count before the
  // pair.
  auto* object = static_cast<asIScriptObject*>(handle->GetObject());
  if (object == nullptr) {
    return 0;
  }
  object->AddRef();
  return object->Release();
}

// Static because the engine keeps its address as the script global mem; SetUp empties it so that
// no keys pass from one test to the next.
qenDict g_memDict;

class ScriptTypesTest : public qenTest::ScriptBindingTest {
 protected:
  void SetUp() override {
    ScriptBindingTest::SetUp();
    // Has to come before Start: the scripts name RefCount and mem, so both must be registered by
    // the time they are compiled.
    OnScriptObjectInit(this, &ScriptTypesTest::RegisterHelpers);
    g_memDict.Empty();
  }
  void RegisterHelpers() {
    asIScriptEngine* engine = qen::cScriptManager->GetEngine();
    ASSERT_GE(engine->RegisterGlobalFunction("int RefCount(const ref &in)", asFUNCTION(RefCount), asCALL_CDECL), 0);
    ASSERT_GE(engine->RegisterGlobalProperty("qDictMem mem", &g_memDict), 0);
  }

  // Runs a function of the core module with object arguments given by address.
  asIScriptContext* RunWith(const char* declaration, std::initializer_list<void*> arguments) {
    EXPECT_TRUE(qen::cScriptManager->PrepareByDecl(declaration)) << declaration;
    asUINT index = 0;
    for (void* argument : arguments) {
      // Only the address goes in, so the object must outlive Execute, and what the script writes
      // through &out lands in the caller's object.
      qen::cScriptManager->GetContext()->SetArgAddress(index++, argument);
    }
    EXPECT_TRUE(qen::cScriptManager->Execute()) << declaration;
    return qen::cScriptManager->GetContext();
  }
};

TEST_P(ScriptTypesTest, ARefHoldsOneReferenceWhateverItIsAssigned) {
  Start(
      "class Obj { int v = 0; }\n"
      "int Counts() {\n"
      "  Obj o;\n"
      "  ref@ r = o;\n"
      "  int held = RefCount(r);\n"  // o and r
      "  @r = r;\n"
      "  int self = RefCount(r);\n"
      "  ref@ s = o;\n"
      "  @r = s;\n"
      "  int same = RefCount(r);\n"  // o, r and s
      "  @r = null;\n"
      "  int released = RefCount(s);\n"
      "  return held * 1000 + self * 100 + same * 10 + released;\n"
      "}\n"
      "int Compare() {\n"
      "  Obj o; Obj other;\n"
      "  ref@ r = o; ref@ s = o; ref@ t = other;\n"
      "  return (r == s ? 1 : 0) + (r is o ? 10 : 0) + (r is other ? 100 : 0) + (r == t ? 1000 : 0);\n"
      "}\n"
      "int Casts() {\n"
      "  Obj o; o.v = 7;\n"
      "  ref@ r = o;\n"
      "  Obj@ back = cast<Obj>(r);\n"
      "  ref@ empty;\n"
      "  Obj@ none = cast<Obj>(empty);\n"
      "  return back.v + (none is null ? 10 : 0);\n"
      "}\n");
  // held is 2 (o and r), self stays 2, same is 3 (o, r and s), and released is 2 once r lets go,
  // which makes 2232. An assignment that forgot to release, or released too much, changes its own
  // digit.
  EXPECT_EQ(RunInt("int Counts()"), 2000 + 200 + 30 + 2);
  // 1 for r == s and 10 for r is o; a false match with the other object would add 100 or 1000.
  EXPECT_EQ(RunInt("int Compare()"), 11);
  EXPECT_EQ(RunInt("int Casts()"), 17);
}

TEST_P(ScriptTypesTest, ScriptCopiesOfADictionaryAreIndependentAndTheHooksReachTheNativeOne) {
  Start(
      "void OnSerialize(qDict &out d) {\n"
      "  d.Add(\"written\", \"yes\");\n"
      "  qDict copy = d;\n"
      "  for (int i = 0; i < 60; i++) copy.Add(\"key\" + i, \"x\");\n"
      "  copy.SetValue(\"kept\", \"changed in the copy\");\n"
      "  copy.Empty();\n"
      "  qDict assigned; assigned = d; assigned.Add(\"only\", \"here\");\n"
      "}\n"
      "void OnDeserialize(qDict &in d) {\n"
      "  qStr value;\n"
      "  d.GetString(\"kept\", value);\n"
      "  Sys.Print(value);\n"
      "}\n"
      "int Local() { qDict d; d.Add(\"n\", \"41\"); int n; d.GetInt(\"n\", n); return n + (d.HasKey(\"m\") ? 100 : 1); }\n");
  qenDict native;
  native.Add("kept", "native value");
  RunWith("void OnSerialize(qDict &out)", {&native});
  // These are "kept" and "written". The sixty extra keys, the changed value and the Empty call
  // went to the copy; shared storage would show here or in the text below.
  EXPECT_EQ(native.Num(), 2u);
  qenStr value;
  EXPECT_TRUE(native.GetString("kept", value));
  EXPECT_STREQ(value.c_str(), "native value");
  EXPECT_TRUE(native.GetString("written", value));
  EXPECT_FALSE(native.HasKey("only"));

  RunWith("void OnDeserialize(qDict &in)", {&native});
  EXPECT_TRUE(WasPrinted("native value\n"));
  EXPECT_EQ(RunInt("int Local()"), 42);
}

TEST_P(ScriptTypesTest, DictionaryReadersGiveDefaultsForMissingKeys) {
  // Missing adds 2.5 for the float default, 0 for the int and the bool, and 1000 for the untouched
  // text, so 1002.5 is expected. The four reads are joined with ||, and all of them run because
  // each returns false. SetValue must not create the key, or HasKey would add 10000.
  Start(
      "qVec3 Vector(qDict &in d, const qStr &in key) { qVec3 v(9, 9, 9); d.GetVector(key, v); return v; }\n"
      "int Bool(qDict &in d, const qStr &in key) { bool b = true; return d.GetBool(key, b) ? (b ? 1 : 0) : -1; }\n"
      "float Missing(qDict &in d) { float f = 1; int i = 1; bool b = true; qStr s = \"set\";\n"
      "  bool any = d.GetFloat(\"none\", f, 2.5f) || d.GetInt(\"none\", i) || d.GetBool(\"none\", b) || d.GetString(\"none\", s);\n"
      "  d.SetValue(\"none\", \"x\");\n"
      "  return f + i * 10 + (b ? 100 : 0) + (s == \"set\" ? 1000 : 0) + (any ? 10000 : 0) + (d.HasKey(\"none\") ? 10000 : 0); }\n"
      "int MemReader() { int n = 0; float f = 0; mem.GetInt(\"n\", n); mem.GetFloat(\"f\", f, 1); return n + int(f * 10); }\n"
      "qStr MemText() { qStr a = \"kept\"; qStr b = \"old\"; mem.GetString(\"none\", a); mem.GetString(\"t\", b);\n"
      "  return a + \" \" + b; }\n");
  qenDict dict;
  dict.Add("v", "1 2");
  dict.Add("b0", "0");
  dict.Add("b5", "5");
  dict.Add("babc", "abc");

  struct vectorRow_t {
    const char* key;
    qenVec3 expected;
  };
  // The script starts from 9, 9, 9, so the zeros show that a component absent from the text, and a
  // whole absent vector, are overwritten.
  for (const vectorRow_t& row : {vectorRow_t{"v", {1, 2, 0}}, vectorRow_t{"none", {0, 0, 0}}}) {
    SCOPED_TRACE(row.key);
    qenStr key(row.key);
    auto* context = RunWith("qVec3 Vector(qDict &in, const qStr &in)", {&dict, &key});
    EXPECT_EQ(*static_cast<qenVec3*>(context->GetReturnObject()), row.expected);
  }
  struct boolRow_t {
    const char* key;
    int expected;
  };
  // A non-zero number counts as true, text without a number as false. -1 marks a missing key,
  // which tells it from a stored false.
  for (const boolRow_t& row : {boolRow_t{"b0", 0}, boolRow_t{"b5", 1}, boolRow_t{"babc", 0}, boolRow_t{"none", -1}}) {
    SCOPED_TRACE(row.key);
    qenStr key(row.key);
    EXPECT_EQ(static_cast<int>(RunWith("int Bool(qDict &in, const qStr &in)", {&dict, &key})->GetReturnDWord()),
              row.expected);
  }
  // The defaults are stored; a missing text leaves the caller's.
  EXPECT_EQ(RunWith("float Missing(qDict &in)", {&dict})->GetReturnFloat(), 1002.5f);

  g_memDict.Add("n", "4");
  g_memDict.Add("f", "0.5");
  EXPECT_EQ(RunInt("int MemReader()"), 9);
  g_memDict.Add("t", "new");
  EXPECT_STREQ(qenScript::ScriptObject<const qenStr>(Run("qStr MemText()")->GetReturnObject())->c_str(), "kept new");
}

TEST_P(ScriptTypesTest, SysPrintsScriptTextVerbatimAndAnswersAboutTheProgram) {
  m_app.SetVideoSize(640, 480);
  qenPlatform::cInput->m_pointerX = 12;
  qenPlatform::cInput->m_pointerY = 34;
  cvarDeveloper.Set("0");
  Start(
      "void Texts() { Sys.Print(\"100% %s %d %n\"); Sys.Warning(\"careful %s\"); }\n"
      "int Numbers() { return Sys.VideoWidth() * 1000000 + Sys.VideoHeight() * 1000 + Sys.Mouse_X() + Sys.Mouse_Y() * 100; }\n"
      "qStr Cvar(const qStr &in name) { qStr value = \"before\"; bool found = Sys.GetCvarValue(name, value);\n"
      "  return value + (found ? \" found\" : \" not found\"); }\n");
  Run("void Texts()");
  // The percent signs must come out as they are: script text used as a format string would read
  // arguments that were never passed.
  EXPECT_TRUE(WasPrinted("100% %s %d %n\n"));
  EXPECT_EQ(PrintedText(true), "careful %s");
  EXPECT_EQ(RunInt("int Numbers()"), 640480000 + 12 + 3400);

  struct row_t {
    const char* name;
    const char* expected;
  };
  // The name is matched in any letter case. The secret cvar exists, but the script gets the same
  // answer as for an unknown name and keeps its "before".
  for (const row_t& row : {row_t{"developer", "0 found"}, row_t{"DEVELOPER", "0 found"},
                           row_t{"no_such_cvar", "before not found"},
                           row_t{"t_scriptSecret", "before not found"}}) {
    SCOPED_TRACE(row.name);
    qenStr name(row.name);
    auto* context = RunWith("qStr Cvar(const qStr &in)", {&name});
    EXPECT_STREQ(qenScript::ScriptObject<const qenStr>(context->GetReturnObject())->c_str(), row.expected);
  }
  // The input object is global, so the pointer position would otherwise carry over into later
  // tests.
  qenPlatform::cInput->m_pointerX = 0;
  qenPlatform::cInput->m_pointerY = 0;
}

TEST_P(ScriptTypesTest, ABitDeltaReadPastItsEndGivesZeroAndSetsTheErrorFlag) {
  Start(
      "int Read(qBitDelta@ msg) { int a = msg.ReadByte(); int b = msg.ReadByte(); int c = msg.ReadByte();\n"
      "  int d = msg.ReadByte(); return a * 1000 + b * 100 + c * 10 + d; }\n"
      "void Write(qBitDelta@ msg) { for (int i = 0; i < 100; i++) msg.WriteByte(uint8(i + 1)); }\n");
  qenBitDeltaBuffer buffer(16);
  RunWith("void Write(qBitDelta@)", {&buffer});
  EXPECT_EQ(buffer.GetSize(), 100u);
  EXPECT_EQ(buffer.GetData()[99], 100);

  qenBitDeltaBuffer shortBuffer;
  shortBuffer.WriteByte(7);
  shortBuffer.WriteByte(8);
  shortBuffer.SetPosition(0);  // reads and writes share the position
  // 7 * 1000 + 8 * 100, with 0 for each of the two reads past the end.
  EXPECT_EQ(static_cast<int>(RunWith("int Read(qBitDelta@)", {&shortBuffer})->GetReturnDWord()), 7800);
  EXPECT_TRUE(shortBuffer.HasError());
  // Once the flag is set, bytes that exist are not read either.
  shortBuffer.WriteByte(9);
  EXPECT_EQ(shortBuffer.ReadByte(), 0);
}

INSTANTIATE_TEST_SUITE_P(Bindings, ScriptTypesTest, ::testing::Bool(), qenTest::BindingName);

}  // namespace
