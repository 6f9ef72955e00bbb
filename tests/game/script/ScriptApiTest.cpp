// The game's script API through the real script host: a package whose "scripts/main.txt"
// holds test functions, a level from the level builder and a generated cosine table.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/common/Delegate.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/resources/Tables.h"
#include "game/script/ScriptingLoader.h"
#include "tests/fixtures/CosineTable.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/script/ScriptTestSupport.h"

namespace {

// A file that can't be opened gives an empty string, not an error, because inserting the buffer of
// a failed stream adds no characters. The first test below would notice: its lookup of
// ContractSprite would then return null.
std::string ContractScript() {
  // The environment variable wins when it is set. The fallback climbs from this source file's own
  // folder, tests/game/script, up to tests, so it depends on the path the compiler recorded in
  // __FILE__ still being reachable from the working directory.
  const char* root = std::getenv("QEN_TEST_SOURCE_DIR");
  const std::filesystem::path path =
      root != nullptr
          ? std::filesystem::path(root) / "tests/fixtures/scripts/ScriptApiContract.txt"
          : std::filesystem::path(__FILE__).parent_path() / "../../fixtures/scripts/ScriptApiContract.txt";
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Every test starts from two sectors, eight walls, two xsector and two xwall records, and one
// sprite. These are global tables that the script functions read and write directly, so a test can
// set a record natively and see it from a script, or the other way round. Tests that need an
// xsprite record make one with ResizeXSprites.
class ScriptApiTest : public qenTest::ScriptTest {
 protected:
  // The base set-up runs first, and the level is built before its extra records are sized. No
  // script is compiled here: each test calls Start with its own text.
  void SetUp() override {
    ScriptTest::SetUp();
    qenFixtures::FillCosineTable();
    qenFixtures::BuildPortalPair(64);
    qenSkarnLevel::g_nXSectors.SetLength(2);
    qenSkarnLevel::g_nXWalls.SetLength(2);
    // Sector 1 refers to xsector record 1, which is why the table above needs a length of at least
    // 2.
    qenSkarnLevel::g_nSectors[1].extra = 1;
    m_sprite = qenFixtures::LevelBuilder::AddSprite(0, 32, 32, 0);
  }
  void TearDown() override {
    ScriptTest::TearDown();
    qenSkarnLevel::Clear();
    // The cosine table is a global that outlives the fixture. Zeroing it keeps a later test from
    // passing on values left behind by this one.
    std::fill(std::begin(g_cCosineLoader.m_cosineTable), std::end(g_cCosineLoader.m_cosineTable), 0);
  }

  // Runs a script function that should end in an exception; returns the fatal text.
  std::string RunFailing(const char* declaration) {
    // A declaration that isn't found is reported here without stopping the function, so Execute is
    // still reached.
    EXPECT_TRUE(qen::cScriptManager->PrepareByDecl(declaration)) << declaration;
    try {
      qen::cScriptManager->Execute();
    } catch (const qenTest::FatalError& e) {
      return e.what();
    }
    // A script that ends normally gives an empty string. The callers search the result for a
    // non-empty message, so a missing exception makes their check fail instead of slipping
    // through.
    return "";
  }
  // Does for start-up what RunFailing does for a call: it turns the fatal error of a refused
  // registration or a failed compile into text. The engine may be left half started, so callers
  // shut the script manager down before the next Start.
  std::string StartFailing(const std::string& main) {
    try {
      Start(main);
    } catch (const qenTest::FatalError& e) {
      return e.what();
    }
    return "";
  }

  // Runs every math row (functions E0, E1, ... of MathRowFunctions) and compares.
  void ExpectMathRows();

  // Points at the sprite that scripts get from GetSprite(0). The level owns it, so the pointer is
  // only good until the level is rebuilt or cleared.
  sprite_s* m_sprite = nullptr;
};

TEST_F(ScriptApiTest, PassPrintsItsLinesAndTheContractCompiles) {
  Start(ContractScript() + "void main() {}\n");
  const std::string printed = PrintedText();
  // Types have to be registered before the compiler meets their names, so this line must come out
  // ahead of the compile line.
  const size_t first = printed.find("...Registering Skarn script object types\n");
  const size_t last = printed.find("...Compiling scripts\n");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(last, std::string::npos);
  EXPECT_LT(first, last);
  // The search starts at the compile line, so an earlier copy of the text would not count.
  EXPECT_NE(printed.find("Script System Initialized", last), std::string::npos);
  // Finding a function by its full declaration shows that the contract text was really compiled,
  // and that the sprite handle type is known to the module.
  EXPECT_NE(qen::cScriptManager->GetModule()->GetFunctionByDecl("int ContractSprite(sprite@)"), nullptr);
}

// What an engine holds, by kind of declaration.
struct declarations_t {
  // Counts registered object types other than interfaces, which have their own two counters.
  int types = 0;
  int interfaces = 0;
  int interfaceMethods = 0;
  int properties = 0;
  int methods = 0;
  int constructors = 0;
  int functions = 0;
  int constants = 0;
  int enums = 0;
  int enumValues = 0;

  // Walks the engine's registered declarations. The object type and enum lists hold what the
  // application registered, not what a script module declares, so the script text passed to Start
  // does not change the numbers.
  static declarations_t Of(AngelScript::asIScriptEngine* engine) {
    declarations_t d;
    for (AngelScript::asUINT i = 0; i < engine->GetObjectTypeCount(); i++) {
      AngelScript::asITypeInfo* type = engine->GetObjectTypeByIndex(i);
      // AngelScript marks a registered interface with the script object flag, while ordinary
      // application types lack it. The flag therefore decides which pair of counters a type feeds.
      const bool isInterface = (type->GetFlags() & AngelScript::asOBJ_SCRIPT_OBJECT) != 0;
      (isInterface ? d.interfaces : d.types)++;
      (isInterface ? d.interfaceMethods : d.methods) += static_cast<int>(type->GetMethodCount());
      d.properties += static_cast<int>(type->GetPropertyCount());
      // Constructors are behaviours and are not part of GetMethodCount, so they need their own
      // loop. Other behaviours, such as destructors and factories, are passed over.
      for (AngelScript::asUINT b = 0; b < type->GetBehaviourCount(); b++) {
        AngelScript::asEBehaviours behaviour;
        type->GetBehaviourByIndex(b, &behaviour);
        d.constructors += behaviour == AngelScript::asBEHAVE_CONSTRUCT ? 1 : 0;
      }
    }
    d.functions = static_cast<int>(engine->GetGlobalFunctionCount());
    d.constants = static_cast<int>(engine->GetGlobalPropertyCount());
    for (AngelScript::asUINT i = 0; i < engine->GetEnumCount(); i++) {
      d.enums++;
      d.enumValues += static_cast<int>(engine->GetEnumByIndex(i)->GetEnumValueCount());
    }
    return d;
  }
  // Gives the difference as one sentence, so a single string comparison covers all ten counters
  // and a mismatch shows every number at once. Here o is the smaller, earlier count.
  std::string Minus(const declarations_t& o) const {
    return std::to_string(types - o.types) + " types, " + std::to_string(properties - o.properties) +
           " properties, " + std::to_string(methods - o.methods) + " methods, " +
           std::to_string(constructors - o.constructors) + " constructors, " + std::to_string(functions - o.functions) +
           " functions, " + std::to_string(constants - o.constants) + " constants, " +
           std::to_string(enums - o.enums) + " enumerations with " + std::to_string(enumValues - o.enumValues) +
           " values, " + std::to_string(interfaces - o.interfaces) + " interface with " +
           std::to_string(interfaceMethods - o.interfaceMethods) + " methods";
  }
};

TEST_F(ScriptApiTest, ThePassDeclaresTheWholeApi) {
  // The first start runs without the game's listener, so its count is the baseline that the host
  // brings by itself. Counting once with the listener attached would mix both sets of
  // declarations.
  RemoveDelegate(ScriptEvents(), "OnScriptObjectInit", &g_scriptingLoader);
  Start("void main() {}\n");
  const declarations_t before = declarations_t::Of(qen::cScriptManager->GetEngine());
  // The first engine has to go before the second start, and the listener must be back before it
  // too, since registration happens while the engine starts. Adding it again also leaves the
  // global event as later tests expect it.
  qen::cScriptManager->Shutdown();
  AddDelegate(ScriptEvents(), qenMakeDelegate(&g_scriptingLoader, &qenSkarnScriptingLoader::RegisterTypes,
                                              "OnScriptObjectInit"));
  Start("void main() {}\n");
  const declarations_t after = declarations_t::Of(qen::cScriptManager->GetEngine());
  // Any declaration added to or dropped from the game's pass changes this text, so the numbers
  // have to be updated along with the registration code.
  EXPECT_EQ(after.Minus(before),
            "44 types, 239 properties, 259 methods, 20 constructors, 87 functions, 12 constants, "
            "21 enumerations with 231 values, 1 interface with 9 methods");
}

// The first two rows declare a local by value, which a type reached only through handles must
// refuse. The last two assign to global constants. All four are compile errors, so Start itself
// fails and no function is run.
TEST_F(ScriptApiTest, HandleTypesCannotBeCreatedAndConstantsCannotBeAssigned) {
  struct row_t {
    const char* body;
    const char* message;
  } rows[] = {
      {"void F() { sector s; }", "Data type can't be 'sector'"},
      {"void F() { sprite s; }", "Data type can't be 'sprite'"},
      {"void F() { SkarnTimer::g_fDeltaTime = 1.0f; }", "Reference is read-only"},
      {"void F() { SkarnMath::g_angle90 = 1; }", "Reference is read-only"},
  };
  for (const row_t& row : rows) {
    qen::ResetPakFile();  // each row mounts its own scripts
    qen::cPakFile->Init();
    const std::string fatal = StartFailing(std::string(row.body) + "\nvoid main() {}\n");
    EXPECT_NE(fatal.find(row.message), std::string::npos) << row.body << "\n" << fatal;
    // Each row needs a new engine, because the failed start leaves the manager in an unfinished
    // state.
    qen::cScriptManager->Shutdown();
  }
}

// The rows fall into two groups: a bad index passed straight to an accessor, and a bad index
// written into a live record that a later method follows. The message names the method, the field,
// the value and the limit. In the Inside row, the wall count of 4 is fine alone, but starting at
// wall 7 it would reach past the eight walls.
TEST_F(ScriptApiTest, AccessorsAndRecordMethodsRefuseIndicesOutsideTheLevel) {
  struct row_t {
    const char* body;
    const char* message;
  } rows[] = {
      {"SkarnGame::GetSector(-1);", "SkarnGame::GetSector: index -1 outside the level's 2 sectors"},
      {"SkarnGame::GetSector(2);", "SkarnGame::GetSector: index 2 outside the level's 2 sectors"},
      {"SkarnGame::GetWall(8);", "SkarnGame::GetWall: index 8 outside the level's 8 walls"},
      {"SkarnGame::GetXSector(5);", "SkarnGame::GetXSector: index 5 outside the level's 2 xsectors"},
      {"SkarnGame::GetXWall(-3);", "SkarnGame::GetXWall: index -3 outside the level's 2 xwalls"},
      {"SkarnGame::GetXSprite(7);", "SkarnGame::GetXSprite: index 7 outside the level's 0 xsprites"},
      {"wall@ w = SkarnGame::GetWall(0); w.point2 = 9000; w.GetAngle();",
       "wall::GetAngle: point2 9000 outside the level's 8 walls"},
      {"wall@ w = SkarnGame::GetWall(1); w.point2 = -2; int a, b; w.GetNormal(a, b);",
       "wall::GetNormal: point2 -2 outside the level's 8 walls"},
      {"wall@ w = SkarnGame::GetWall(1); w.nextwall = 300; w.MoveWallPoint(0, 0);",
       "wall::MoveWallPoint: nextwall 300 outside the level's 8 walls"},
      {"wall@ w = SkarnGame::GetWall(1); w.prevPoint = 30; w.MoveWallPoint(0, 0);",
       "wall::MoveWallPoint: prevPoint 30 outside the level's 8 walls"},
      {"wall@ w = SkarnGame::GetWall(2); w.nextsector = 99; w.CanHaveDecals();",
       "wall::CanHaveDecals: nextsector 99 outside the level's 2 sectors"},
      {"wall@ w = SkarnGame::GetWall(2); w.extra = 40; w.GetXWall();",
       "wall::GetXWall: extra 40 outside the level's 2 xwalls"},
      {"sector@ s = SkarnGame::GetSector(0); s.wallptr = 7; s.Inside(1.0f, 1.0f);",
       "sector::Inside: wallnum 4 outside the level's 8 walls"},
      {"sector@ s = SkarnGame::GetSector(0); s.wallptr = -1; s.FloorPlane();",
       "sector::FloorPlane: wallptr -1 outside the level's 8 walls"},
      {"SkarnGame::GetWall(5).point2 = 77; SkarnGame::GetSector(1).GetZOfCeilingPlane(qVec3(0, 0, 0));",
       "sector::GetZOfCeilingPlane: point2 77 outside the level's 8 walls"},
      {"sector@ s = SkarnGame::GetSector(1); s.extra = 3; s.GetXSector();",
       "sector::GetXSector: extra 3 outside the level's 2 xsectors"},
      {"sprite@ s = SkarnGame::GetSprite(0); s.extra = 12; s.GetXSprite();",
       "sprite::GetXSprite: extra 12 outside the level's 0 xsprites"},
      {"sprite@ s = SkarnGame::GetSprite(0); s.extra = 12; s.ValidGameMode();",
       "sprite::ValidGameMode: extra 12 outside the level's 0 xsprites"},
      {"sprite@ s = SkarnGame::GetSprite(0); s.sectnum = 500; s.Delete();",
       "sprite::Delete: sectnum 500 outside the level's 2 sectors"},
      {"sprite@ s = SkarnGame::GetSprite(0); s.statnum = 2000; s.ChangeStat(1);",
       "sprite::ChangeStat: statnum 2000 outside the level's 1025 status lists"},
      {"sprite@ s = SkarnGame::GetSprite(0); s.sectnum = -7; s.ChangeSector(1);",
       "sprite::ChangeSector: sectnum -7 outside the level's 2 sectors"},
      {"sprite@ s = SkarnGame::GetSprite(0); s.picnum = -5; int w, h; s.GetDimentions(w, h);",
       "sprite::GetDimentions: picnum -5 outside the 32768 tiles"},
  };
  std::string main = "void main() {}\n";
  // Function F<i> holds row i, and the loop below rebuilds the same name from the same index. All
  // rows share one module, so one body that doesn't compile makes the whole test fail at Start.
  for (size_t i = 0; i < std::size(rows); i++) {
    main += "void F" + std::to_string(i) + "() { " + rows[i].body + " }\n";
  }
  Start(main);
  for (size_t i = 0; i < std::size(rows); i++) {
    // The rows damage the live records, for example by leaving point2 at 9000, so without the
    // rebuild a later row could stop on an earlier row's value. The extra tables and the sprite
    // are set up again because rows use them as well.
    qenFixtures::BuildPortalPair(64);  // every row starts from a sound level
    qenSkarnLevel::g_nXSectors.SetLength(2);
    qenSkarnLevel::g_nXWalls.SetLength(2);
    qenFixtures::LevelBuilder::AddSprite(0, 32, 32, 0);
    const std::string declaration = "void F" + std::to_string(i) + "()";
    EXPECT_NE(RunFailing(declaration.c_str()).find(rows[i].message), std::string::npos) << rows[i].body;
  }
}

// A missing extra record is a normal answer, unlike the out-of-range values in the test above,
// which end the script. For sprites -1 means none, while 0 is a real record, so the last function
// checks that record 0 is not mistaken for null.
TEST_F(ScriptApiTest, ExtraRecordsThatMeanNoneGiveNull) {
  // Record 0 must exist, or an extra of 0 would be refused as out of range.
  qenSkarnLevel::ResizeXSprites(1);
  Start(
      "int XSectorNull() { return SkarnGame::GetSector(0).GetXSector() is null ? 1 : 0; }\n"
      "int XSectorOne() { return SkarnGame::GetSector(1).GetXSector() is SkarnGame::GetXSector(1) ? 1 : 0; "
      "}\n"
      "int XSpriteNone() { sprite@ s = SkarnGame::GetSprite(0); s.extra = -1; return s.GetXSprite() is null "
      "? 1 : 0; }\n"
      "int XSpriteZero() { sprite@ s = SkarnGame::GetSprite(0); s.extra = 0;\n"
      "  return s.GetXSprite() is SkarnGame::GetXSprite(0) && s.GetXSprite() !is null ? 1 : 0; }\n"
      "void main() {}\n");
  EXPECT_EQ(RunInt("int XSectorNull()"), 1);
  EXPECT_EQ(RunInt("int XSectorOne()"), 1);
  EXPECT_EQ(RunInt("int XSpriteNone()"), 1);
  EXPECT_EQ(RunInt("int XSpriteZero()"), 1);
}

// The values are picked near the edges of the fields' types, so a property bound with the wrong
// width or sign would come back changed. For instance, 60000 does not fit a signed 16-bit field,
// -100 does not survive an unsigned byte, and 4000000000 needs all 32 unsigned bits.
TEST_F(ScriptApiTest, PropertiesWriteTheLiveRecordsInPlace) {
  qenSkarnLevel::ResizeXSprites(1);
  Start(
      "void Write() {\n"
      "  sector@ s = SkarnGame::GetSector(1);\n"
      "  s.floor.z = 5; s.ceiling.shade = -100; s.ceiling.pal = 250; s.hitag = -30000; s.dirtyFlags = 200;\n"
      "  s.floor.fVelocity = 2.5f;\n"
      "  xsector@ x = SkarnGame::GetXSector(1);\n"
      "  x.busy = -70000; x.data4 = 65000; x.offToOn.bSendOn = true; x.onToOff.waitTime = -12;\n"
      "  x.lighting.amplitude = -100; x.motionFx.windAngle = 60000; x.contMotion.theta = 40000;\n"
      "  wall@ w = SkarnGame::GetWall(3); w.x = -2000000000; w.cstat = 50000; w.shade = -120; w.index = "
      "4000000000;\n"
      "  xwall@ xw = SkarnGame::GetXWall(1); xw.panX = -100; xw.yPanFrac = -5; xw.bRestState = true;\n"
      "  sprite@ sp = SkarnGame::GetSprite(0); sp.z = -123456; sp.xoffset = -100; sp.type = 60000; sp.ang = "
      "-5;\n"
      "  xsprite@ xs = SkarnGame::GetXSprite(0); xs.respawnType = 300; xs.health = -1600; xs.eRespawnStatus "
      "= 3;\n"
      "  xs.vTargetPos = qVec3(1, 2, 3); xs.txID = -2;\n"
      "}\n"
      "int ReadRespawn() { return SkarnGame::GetXSprite(0).respawnType; }\n"
      "void main() {}\n");
  // The script works on handles to the level's own records, so the native reads below see the
  // writes with no step to copy them back.
  Run("void Write()");
  const sector_s& s = qenSkarnLevel::g_nSectors[1];
  EXPECT_EQ(s.floor.z, 5);
  EXPECT_EQ(s.ceiling.shade, -100);
  EXPECT_EQ(s.ceiling.pal, 250);
  EXPECT_EQ(s.hitag, -30000);
  EXPECT_EQ(s.dirtyFlags, 200);
  EXPECT_EQ(s.floor.fVelocity, 2.5f);
  const xsector_s& x = qenSkarnLevel::g_nXSectors[1];
  EXPECT_EQ(x.busy, -70000);
  EXPECT_EQ(x.data4, 65000);
  // The script name bSendOn is bound to the native field bSend; the two names differ on purpose of
  // the binding, not of this test.
  EXPECT_TRUE(x.offToOn.bSend);
  EXPECT_EQ(x.onToOff.waitTime, -12);
  EXPECT_EQ(x.lighting.amplitude, -100);
  EXPECT_EQ(x.motionFx.windAngle, 60000);
  EXPECT_EQ(x.contMotion.theta, 40000);
  const wall_s& w = qenSkarnLevel::g_nWalls[3];
  EXPECT_EQ(w.x, -2000000000);
  EXPECT_EQ(w.cstat, 50000);
  EXPECT_EQ(w.shade, -120);
  EXPECT_EQ(w.index, 4000000000u);
  const xwall_s& xw = qenSkarnLevel::g_nXWalls[1];
  EXPECT_EQ(xw.panX, -100);
  EXPECT_EQ(xw.yPanFrac, -5);
  EXPECT_TRUE(xw.bRestState);
  EXPECT_EQ(m_sprite->z, -123456);
  EXPECT_EQ(m_sprite->xoffset, -100);
  EXPECT_EQ(m_sprite->type, 60000);
  EXPECT_EQ(m_sprite->ang, -5);
  const xsprite_s& xs = *qenSkarnLevel::g_nXSprites[0];
  EXPECT_EQ(xs.respawnType, 300);
  EXPECT_EQ(xs.health, -1600);
  EXPECT_EQ(xs.eRespawnStatus, 3);
  EXPECT_EQ(xs.vTargetPos.y, 2.0f);
  EXPECT_EQ(xs.txID, -2);
  // Reading back in a second call checks the getter as well. A getter that was one byte wide would
  // give 44, the low byte of 300.
  EXPECT_EQ(RunInt("int ReadRespawn()"), 300);
}

TEST_F(ScriptApiTest, RefusedDeclarationEndsTheStartNamingIt) {
  // The game's listener is taken off so that only the clash object below registers the types. With
  // both attached, the pass would run twice.
  RemoveDelegate(ScriptEvents(), "OnScriptObjectInit", &g_scriptingLoader);
  struct clash_t {
    void Register() {
      // Taking the name first makes the game's own registration of sectorPlane the second one.
      // AngelScript answers a repeated type with asALREADY_REGISTERED, the -13 in the expected
      // message.
      qen::cScriptManager->GetEngine()->RegisterObjectType(
          "sectorPlane", 0, AngelScript::asOBJ_REF | AngelScript::asOBJ_NOCOUNT);
      g_scriptingLoader.RegisterTypes();
    }
  } clash;
  OnScriptObjectInit(&clash, &clash_t::Register);
  const std::string fatal = StartFailing("void main() {}\n");
  EXPECT_NE(
      fatal.find("qenSkarnScriptingLoader::RegisterTypes: RegisterObjectType refused \"sectorPlane\" (-13)"),
      std::string::npos)
      << fatal;
  qen::cScriptManager->Shutdown();
  // The listener is a local object, so the global event must drop it before this function returns.
  // The game's listener is then put back for the tests that follow.
  RemoveDelegate(ScriptEvents(), "OnScriptObjectInit", &clash);
  AddDelegate(ScriptEvents(), qenMakeDelegate(&g_scriptingLoader, &qenSkarnScriptingLoader::RegisterTypes,
                                              "OnScriptObjectInit"));
}

}  // namespace

namespace {

// One line of the table. The expression is pasted after "return" in an int function, so float and
// bool results are turned into an int inside the expression, often as a comparison giving 1 or 0.
struct mathRow_t {
  const char* expression;  // an int expression
  int expected;
};

// Script helpers the math rows call: the rotation hands its point back through outputs.
constexpr const char* kRotateHelpers =
    "int RotX(int x, int y, int a, int cx, int cy) { SkarnMath::BRotateXY(x, y, a, cx, cy, x, y); return x; }\n"
    "int RotY(int x, int y, int a, int cx, int cy) { SkarnMath::BRotateXY(x, y, a, cx, cy, x, y); return y; }\n";

// The position in this table names the script function, E0 for the first row, and both users below
// count through it in the same order. Some results to trace: DotScalar16 of zeros is 1 << 13
// because it adds 1 << 29 before shifting by 16. FloatToFixed8(1.999f) is 511, since 511.7 is cut,
// not rounded. Dist(-3, 16) is 17 although the true length is about 16.3.
const std::vector<mathRow_t>& MathRows() {
  // In the rows that turn about a centre, (1100, 50) about (100, 50) is an offset of (1000, 0). A
  // quarter turn makes that (0, 1000), and adding the centre gives (100, 1050). In the last row,
  // -2147483648 less 1 wraps to 2147483647, and adding 1 wraps it back.
  static const std::vector<mathRow_t> s_rows = {
      {"SkarnTimer::TimeToTicks(5)", 60},
      {"SkarnMath::Mul16(65536, 65536)", 65536},
      {"SkarnMath::Mul16(-1, 1)", -1},
      {"SkarnMath::Mul30(1 << 30, -7)", -7},
      {"SkarnMath::Div16(1, 2)", 32768},
      {"SkarnMath::Div16(-1, 2)", -32768},
      {"SkarnMath::Div8(5, 0)", 0},
      {"SkarnMath::MulDiv(7, 9, 0)", 0},
      {"SkarnMath::MulDiv(-2147483648, 2, 4)", -1073741824},
      {"SkarnMetrics::FloatToFixed16(-0.5f)", -32768},
      {"SkarnMetrics::FloatToFixed8(1.999f)", 511},
      {"SkarnMetrics::ZToBuild(1.0f)", -128},
      {"SkarnMetrics::XYToBuild(-2.5f)", -20},
      {"int(SkarnMetrics::ZToQen(128))", -1},
      {"SkarnMetrics::ZToQen(128) == -1.0f ? 1 : 0", 1},
      {"SkarnMath::OrientAngleToQenLevel(1536) == 0.0f ? 1 : 0", 1},
      {"SkarnMath::OrientQenLevelYawToBAngle(0.0f)", 1536},
      {"SkarnMath::RadToBAngle(-SkarnMath::g_angleRad * 3000.0f)", -3000},
      {"SkarnMath::Len4(0, -16)", 1},
      {"SkarnMath::Len4(-2147483648, 0)", -134217728},
      {"SkarnMath::Dist(8, 0)", 8},
      {"SkarnMath::Dist(8, 8)", 11},
      {"SkarnMath::Dist(-3, 16)", 17},
      {"SkarnMath::DotScale8(256, 3, 256, 4)", 7},
      {"SkarnMath::DotScalar8(0, 0, 0, 0)", 1 << 21},
      {"SkarnMath::DotScalar16(0, 0, 0, 0)", 1 << 13},
      {"SkarnMath::DotScalar30(1 << 15, 1 << 14, 0, 0)", 1},
      // The sum passes 2^63: wrapping keeps the x86 low bits.
      {"SkarnMath::DotScale30(2147483647, 2147483647, 2147483647, 2147483647)", -8},
      {"SkarnMath::DotScalar30(-2147483648, -2147483648, -2147483648, -2147483648)", 0},
      {"SkarnMath::BCos(0)", 1073741824},
      {"SkarnMath::BSin(512)", 1073741824},
      {"SkarnMath::BCos(2048 + 1024)", -1073741824},
      {"SkarnMath::g_angleMask + SkarnMath::g_angle360 + SkarnMath::g_angle180 + SkarnMath::g_angle90", 5631},
      {"SkarnTimer::g_fDeltaTime == 0.016666668f ? 1 : 0", 1},
      {"SkarnMath::g_angleRad == 0.0030679617f ? 1 : 0", 1},
      // The point goes in and comes back: angle 0 keeps it, 512 turns it a quarter.
      {"RotX(1234, -5678, 0, 0, 0)", 1234},
      {"RotY(1234, -5678, 0, 0, 0)", -5678},
      {"RotX(1024, 0, 512, 0, 0)", 0},
      {"RotY(1024, 0, 512, 0, 0)", 1024},
      {"RotX(1100, 50, 512, 100, 50)", 100},
      {"RotY(1100, 50, 512, 100, 50)", 1050},
      {"RotX(0, 1024, 1024, 0, 0)", 0},
      {"RotY(0, 1024, 1024, 0, 0)", -1024},
      // The translation wraps to 32 bits both ways.
      {"RotX(-2147483648, 0, 0, 1, 0)", -2147483647 - 1},
  };
  return s_rows;
}

// Needs a module started with the text of MathRowFunctions. The streamed expression tells which
// row failed, as the function name alone would not.
void ScriptApiTest::ExpectMathRows() {
  const std::vector<mathRow_t>& rows = MathRows();
  for (size_t i = 0; i < rows.size(); i++) {
    const std::string declaration = "int E" + std::to_string(i) + "()";
    EXPECT_EQ(RunInt(declaration.c_str()), rows[i].expected) << rows[i].expression;
  }
}

// The rotation helpers go into the same text because the rows call them by name.
std::string MathRowFunctions() {
  std::string text = kRotateHelpers;
  const std::vector<mathRow_t>& rows = MathRows();
  for (size_t i = 0; i < rows.size(); i++) {
    text += "int E" + std::to_string(i) + "() { return " + rows[i].expression + "; }\n";
  }
  return text;
}

// The sine, cosine and rotation rows rely on the table that SetUp filled.
TEST_F(ScriptApiTest, MathAndConversionsMatchTheGameUnits) {
  Start(MathRowFunctions() + "void main() {}\n");
  ExpectMathRows();
}

// The host's portable switch makes its own types bind through generic wrappers; the game's
// natives keep the native calling convention (the library builds support it), so every
// kind of declaration still reaches its native with the right arguments.
TEST_F(ScriptApiTest, NativesKeepTheNativeConventionWhenTheHostIsForcedPortable) {
  // The switch is set before Start, because binding happens while the engine starts. The assertion
  // stops the test if the switch had no effect, since the rest would then prove nothing new.
  qenScript::SetMaxPortabilityForTests(1);
  ASSERT_TRUE(qen::cScriptManager->IsMaxPortability());
  qenSkarnLevel::ResizeXSprites(1);
  // Each extra function covers one kind of binding: a property, a write through a nested record, a
  // method on an object, a constructor, output references and a constructor with an argument.
  Start(MathRowFunctions() + ContractScript() +
        "int Property() { return SkarnGame::GetSector(1).extra; }\n"
        "int WriteInPlace() { SkarnGame::GetSector(0).floor.z = -77; return SkarnGame::GetSector(0).floor.z; }\n"
        "int ObjFirst() { return SkarnGame::GetSector(0).GetXSector() is null ? 1 : 0; }\n"
        "int Constructed() { clipInfo c; return c.contactSector + c.contactWall + int(c.fraction * 10.0f); }\n"
        "int OutRefs() { int nx, ny; SkarnGame::GetWall(1).GetNormal(nx, ny); return nx * 3 + ny; }\n"
        "int Method() { return SkarnGame::GetSprite(0).ValidStat() ? 1 : 0; }\n"
        "int Iterated() { skarnObjSectorIterator it(0); return it.Get() is null ? 1 : 0; }\n"
        "void main() {}\n");
  ExpectMathRows();
  EXPECT_EQ(RunInt("int Property()"), 1);
  EXPECT_EQ(RunInt("int WriteInPlace()"), -77);
  EXPECT_EQ(qenSkarnLevel::g_nSectors[0].floor.z, -77);
  EXPECT_EQ(RunInt("int ObjFirst()"), 1);
  // A new clipInfo has -1 for both contact fields and a fraction of 1, so the sum is -1 - 1 + 10 =
  // 8.
  EXPECT_EQ(RunInt("int Constructed()"), -2 + 10);
  int32_t nx = 0;
  int32_t ny = 0;
  qenSkarnLevel::g_nWalls[1].GetNormal(nx, ny);
  // A zero normal would let outputs that were never written pass. The weight of 3 in the script
  // also tells nx and ny apart when they differ, so swapped outputs show up.
  ASSERT_TRUE(nx != 0 || ny != 0);
  EXPECT_EQ(RunInt("int OutRefs()"), nx * 3 + ny);
  EXPECT_EQ(RunInt("int Method()"), m_sprite->ValidStat() ? 1 : 0);
  EXPECT_EQ(RunInt("int Iterated()"), 1);
}

// The generator's formula, kept apart from the game's own code.
int NextDraw(uint32_t& seed) {
  // Unsigned arithmetic wraps at 32 bits by definition, which the generator depends on; the same
  // product in a signed int would be undefined.
  seed = seed * 1103515245u + 12345u;
  // Keeps 15 bits, so a draw lies in 0..32767. From seed 1 the new seed is 1103527590, and the
  // first draw is 16838.
  return static_cast<int>((seed >> 16) & 0x7fff);
}

// Each script call is matched by the same number of NextDraw calls on a local copy of the seed.
// The order of these pairs matters: one draw too many or too few shifts every later expectation.
TEST_F(ScriptApiTest, RandomFunctionsDrawFromTheGameSeed) {
  Start(
      "int Two() { return SkarnMath::Random() * 32768 + SkarnMath::Random(); }\n"
      "int Mul15(int n) { return SkarnMath::RandomMul15(n); }\n"
      "int BiA15(int n) { return SkarnMath::BiRandomA15(n); }\n"
      "int BiB8(int n) { return SkarnMath::BiRandomB8(n); }\n"
      "int ChanceOf(int p) { return SkarnMath::Chance(uint16(p)) ? 1 : 0; }\n"
      "void main() {}\n");
  const uint32_t seeds[] = {1u, 0x12345678u, 0xffffffffu};
  for (uint32_t start : seeds) {
    uint32_t seed = start;
    SetRandomSeed(start);
    const int first = NextDraw(seed);
    const int second = NextDraw(seed);
    // The factor 32768 keeps both 15-bit draws apart in one int, so the result also shows which
    // was drawn first. The largest value, 2^30 - 1, still fits.
    EXPECT_EQ(RunInt("int Two()"), first * 32768 + second) << start;

    AngelScript::asIScriptContext* context = nullptr;
    // The function must be prepared before its argument is set, and the result is read before the
    // next call prepares the context again.
    const auto runWith = [&](const char* declaration, int n) {
      EXPECT_TRUE(qen::cScriptManager->PrepareByDecl(declaration));
      context = qen::cScriptManager->GetContext();
      context->SetArgDWord(0, static_cast<AngelScript::asDWORD>(n));
      EXPECT_TRUE(qen::cScriptManager->Execute());
      return static_cast<int>(context->GetReturnDWord());
    };
    int r = NextDraw(seed);
    EXPECT_EQ(runWith("int Mul15(int)", 1000), static_cast<int>((1000LL * r) >> 15));
    r = NextDraw(seed);
    EXPECT_EQ(runWith("int BiA15(int)", 1000), static_cast<int>((1000LL * r) >> 15) - 1000);
    const int r1 = NextDraw(seed);
    const int r2 = NextDraw(seed);
    EXPECT_EQ(runWith("int BiB8(int)", 3), static_cast<int>((3LL * (r1 + r2)) >> 8) - 3);
    r = NextDraw(seed);
    // The limit counts as a hit: a draw equal to 16000 gives 1.
    EXPECT_EQ(runWith("int ChanceOf(int)", 16000), r <= 16000 ? 1 : 0);
    // No draw exceeds 32767, so this call must succeed whatever the seed. It still uses up a draw,
    // which the NextDraw below accounts for.
    EXPECT_EQ(runWith("int ChanceOf(int)", 32767), 1);
    NextDraw(seed);
    // Comparing the whole seed catches a wrong number of draws even where the returned values
    // happened to agree.
    EXPECT_EQ(GetRandomSeed(), seed);
  }
}

}  // namespace
