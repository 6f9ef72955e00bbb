// Weapon classes compiled against the game's real script API: every hook logs its name
// into a script array that the tests read back. The state machine's hook points, derived
// classes' overrides, the weapon check and cycling, hooks run from inside running
// scripts, snapshots and saves through the real writers and readers, and damaged or
// foreign script data in a weapon record.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/common/vectors/BufferStream.h"
#include "engine/common/Delegate.h"
#include "engine/common/Dict.h"
#include "engine/framework/Archive.h"
#include "engine/network/NetBuffer.h"
#include "engine/network/Network.h"
#include "engine/script/ScriptManager.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/fixtures/OldSaveBlocks.h"
#include "tests/game/player/WeaponTestSupport.h"

namespace {

using namespace qenWeaponTest;

// TakeLog joins the hook names with single spaces and empties the log, so each comparison starts
// from nothing. Classes derived from Logged override one or two hooks and inherit the rest.
// Unchecked, Bare and NoFactory stand apart from Logged, so the cast in Rounds gives null for them
// and the answer is -1.
constexpr const char* MAIN_SCRIPT = R"script(
array<qStr> g_log;
void Log(const qStr &in s) { g_log.insertLast(s); }
qStr TakeLog() {
  qStr s;
  for (uint i = 0; i < g_log.length(); i++) {
    if (i > 0) { s += " "; }
    s += g_log[i];
  }
  g_log.resize(0);
  return s;
}
int g_sent = 0;
void Send(int n) { g_sent = n; }

class Logged : ScriptObjectWeapon {
  skarnWeapon@ self;
  int rounds = 0;
  Logged(skarnWeapon@ w) { @self = w; }
  void OnTick() { Log("OnTick"); }
  void OnIdle() { Log("OnIdle"); }
  bool OnProcess() { Log("OnProcess"); return true; }
  bool OnPostAnim() { Log("OnPostAnim"); return true; }
  void OnBeginFire() { Log("OnBeginFire"); self.PlayQAV(20); rounds++; }
  void OnBeginAltFire() { Log("OnBeginAltFire"); self.PlayQAV(20); }
  void OnLower() { Log("OnLower"); }
  void OnRaise() { Log("OnRaise"); }
  void OnHoldster() { Log("OnHoldster"); }
  bool OnCheckWeapon() { Log("OnCheckWeapon"); return true; }
  void OnTrigger(const int n) { Log("OnTrigger " + n); }
  void OnReset() { Log("OnReset"); }
  void OnWriteSnapshot(qBitDelta@ msg) { msg.WriteByte(uint8(g_sent + rounds)); }
  void OnReadSnapshot(qBitDelta@ msg) { Log("read " + msg.ReadByte()); }
  void OnSerialize(qDict& out d) { d.Add("rounds", "" + rounds); }
  void OnDeserialize(qDict& in d) { d.GetInt("rounds", rounds); }
}
class Stubborn : Logged {
  Stubborn(skarnWeapon@ w) { super(w); }
  bool OnProcess() override { Log("OnProcess(false)"); return false; }
}
class Holding : Logged {
  Holding(skarnWeapon@ w) { super(w); }
  bool OnPostAnim() override { Log("OnPostAnim(false)"); return false; }
}
class Unchecked {
  Unchecked(skarnWeapon@ w) {}
  void OnTick() { Log("OnTick"); }
  bool OnProcess() { Log("OnProcess"); return true; }
  bool OnPostAnim() { Log("OnPostAnim"); return true; }
  void OnIdle() { Log("OnIdle"); }
  void OnBeginFire() { Log("OnBeginFire"); }
}
class Nester : Logged {
  Nester(skarnWeapon@ w) { super(w); }
  void OnBeginFire() override {
    int kept = 7;
    qStr text = "kept";
    Log("OnBeginFire");
    self.Holdster();
    Log("resumed " + text + kept);
  }
}
class Bare { Bare(skarnWeapon@ w) {} }
class NoFactory { NoFactory() {} }
class Pauser : Logged {
  Pauser(skarnWeapon@ w) { super(w); }
  bool OnCheckWeapon() override { Log("OnCheckWeapon"); Pause(); return true; }
  void OnHoldster() override { Log("OnHoldster"); Pause(); }
}
class Thrower : Logged {
  Thrower(skarnWeapon@ w) { super(w); }
  void OnIdle() override { array<int> a; a[3] = 1; }
}
class BadFactory {
  BadFactory(skarnWeapon@ w) { int zero = 0; int n = 1 / zero; }
}

int Rounds(skarnWeapon@ w) {
  Logged@ l = cast<Logged>(w.ScriptObject().obj);
  return l is null ? -1 : l.rounds;
}
Logged@ g_kept;
void Keep(skarnWeapon@ w) { @g_kept = cast<Logged>(w.ScriptObject().obj); }
int KeptRounds() { return g_kept is null ? -1 : g_kept.rounds; }
void Drop() { @g_kept = null; }
void Forget(skarnWeapon@ w) { @w.ScriptObject().obj = null; }
qStr HolsterFromScript(skarnWeapon@ w) {
  int kept = 3;
  w.Holdster();
  return "back " + kept;
}
void main() {}
)script";

// The values are the weapon ids of the definitions loaded in SetUp, so both lists must keep the
// same order. Thrower and BadFactory have no id because binding or running them is fatal; one test
// binds them by hand.
enum variant_e { LOGGED, STUBBORN, HOLDING, UNCHECKED, NESTER, BARE, NOFACTORY, PAUSER, NUM_VARIANTS };

// Runs inside the script call that invoked Pause(), so the active context is the one executing the
// hook. Suspending it makes the execution return before the hook reaches its return statement.
void PauseScript() { AngelScript::asGetActiveContext()->Suspend(); }

// Each test gets a freshly compiled script module and a player with one weapon per script class.
// Weapons are driven directly through their own methods, and the tests read the effects back by
// calling script functions.
class WeaponScriptTest : public WeaponTestBase {
 protected:
  // The order matters: the script file and the Pause registration must be ready before Init
  // compiles the module, the animations before the weapons that name them, and the definitions
  // before InitWeapons binds each weapon to its class. The closing TakeLog drops whatever binding
  // logged.
  void SetUp() override {
    WeaponTestBase::SetUp();
    WeaponScriptFactory() = DefaultWeaponScriptFactory();
    // Pauser calls Pause(), and a script that calls an unregistered function does not compile, so
    // the delegate has to be in the list when Init runs.
    AddDelegate(qenScriptManager::GetInitDelegates(),
                qenMakeDelegate(this, &WeaponScriptTest::Register, "OnScriptObjectInit"));
    WriteDef("scripts/main.txt", MAIN_SCRIPT);
    qen::cScriptManager->Init();
    ASSERT_NE(qen::cScriptManager->GetModule(), nullptr);
    qenFixtures::BuildSquare(4096);
    MakeQAV(10, 2, 4, 8);
    qenSkarnQAV::qav_t* fire = MakeQAV(20, 3, 4, 12);
    // OnBeginFire plays animation 20, so a weapon that fires later reports "OnTrigger 5" from this
    // first frame.
    fire->frames[0].trigger[0] = 5;
    LoadWeapons(
        "Ammo 0 { max 9 }\n"
        "Weapon 0 { owned 1 ammo 0 initialQAV 10 scriptClass Logged }\n"
        "Weapon 1 { owned 1 scriptClass Stubborn }\n"
        "Weapon 2 { owned 1 scriptClass Holding }\n"
        "Weapon 3 { owned 1 scriptClass Unchecked }\n"
        "Weapon 4 { owned 1 scriptClass Nester }\n"
        "Weapon 5 { owned 1 scriptClass Bare }\n"
        "Weapon 6 { owned 1 scriptClass NoFactory }\n"
        "Weapon 7 { owned 1 scriptClass Pauser }\n");
    m_player = &Player();
    GiveBody(*m_player);
    InitWeapons(*m_player);
    m_player->m_wCurrentWeapon = 0;
    m_player->m_wPendingWeapon = -1;
    TakeLog();
  }
  // The weapons let go of their script instances while the engine still exists, and only then is
  // it shut down. The delegate points at this fixture and must be removed before the fixture dies.
  // One test has already released and shut down by itself, so both calls have to bear repeating.
  void TearDown() override {
    ReleaseWeaponScripts();
    qen::cScriptManager->Shutdown();
    RemoveDelegate(qenScriptManager::GetInitDelegates(), "OnScriptObjectInit", this);
    WeaponTestBase::TearDown();
  }
  void Register() {
    // Registration answers with a negative code on failure. The assertion leaves only this
    // function, so SetUp would still go on to compile the script.
    ASSERT_GE(qen::cScriptManager->GetEngine()->RegisterGlobalFunction("void Pause()", AngelScript::asFunctionPtr(PauseScript),
                                                                       AngelScript::asCALL_CDECL),
              0);
  }

  // Passes at most one argument: the weapon if there is one, otherwise the number, and that only
  // when the declaration contains "(int". "void Send(int)" gets it, while "int KeptRounds()" does
  // not. The returned context holds the return value only until it is prepared again, so callers
  // read it at once.
  static AngelScript::asIScriptContext* Run(const char* declaration, void* weapon = nullptr, int arg = 0) {
    EXPECT_TRUE(qen::cScriptManager->PrepareByDecl(declaration)) << declaration;
    AngelScript::asIScriptContext* context = qen::cScriptManager->GetContext();
    if (weapon != nullptr) {
      context->SetArgObject(0, weapon);
    } else if (std::strstr(declaration, "(int") != nullptr) {
      context->SetArgDWord(0, static_cast<AngelScript::asDWORD>(arg));
    }
    EXPECT_TRUE(qen::cScriptManager->Execute()) << declaration;
    return context;
  }
  static int RunInt(const char* declaration, void* weapon = nullptr) {
    // A script's -1 arrives as the unsigned word 0xFFFFFFFF, and the cast turns it back into -1.
    return static_cast<int>(Run(declaration, weapon)->GetReturnDWord());
  }
  static std::string RunText(const char* declaration, void* weapon = nullptr) {
    // The returned string belongs to the context, so its text is copied into a std::string before
    // another call can replace it.
    const auto* text = static_cast<const qenStr*>(Run(declaration, weapon)->GetReturnObject());
    return text != nullptr ? text->c_str() : "";
  }
  static std::string TakeLog() { return RunText("qStr TakeLog()"); }

  qenSkarnWeaponObject& Weapon(int id) { return m_player->m_nWeapons[static_cast<uint32_t>(id)]; }
  // Only `id` (and `pending` when given) owned; the player holds `id`, idle and still.
  void Hold(int id, int pending = -1) {
    // A pending id of -1 matches no index, so then only the held weapon is owned and a fallback
    // has nothing to switch to.
    for (int i = 0; i < NUM_VARIANTS; i++) {
      Weapon(i).m_bOwned = i == id || i == pending;
    }
    m_player->m_wCurrentWeapon = static_cast<int16_t>(id);
    m_player->m_wPendingWeapon = static_cast<int16_t>(pending);
    // The state is written directly because ResetToIdle would log OnIdle. Stopping the animation
    // leaves no time to run out, so the very next tic can get as far as OnPostAnim.
    Weapon(id).m_nState = WEAPON_STATE_IDLE;
    Weapon(id).StopQAV();
  }
  // The weapon's record written by the real writer.
  std::vector<uint8_t> Record(int id) {
    qenBufferStreamGrowable out;
    Weapon(id).WriteArchive(out);
    // The bytes are copied out because the stream's buffer ends with this function.
    return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetOffset());
  }
  bool Load(int id, std::vector<uint8_t> record) {
    // The stream reads from the by-value copy, which lives until the call returns, so the caller's
    // record can be loaded or compared again afterwards.
    qenBufferStreamDirect in(record.data(), record.size());
    return Weapon(id).ReadArchive(in);
  }

  qenSkarnPlayer* m_player = nullptr;
};

// Where the script data starts in a weapon record: after 15 fields and its length.
constexpr size_t SCRIPT_DATA = 60;

// All rows share one player, so each begins with Hold and its own buttons. When a change is
// pending it wins over a held attack: the log ends in OnLower and the weapon check is not asked. A
// refused check with nothing else owned leaves the weapon idle without running OnIdle.
TEST_F(WeaponScriptTest, HookPointsOfTheStateMachine) {
  const uint32_t attack = 1u << INPUT_ACTION_ATTACK;
  const uint32_t alt = 1u << INPUT_ACTION_ALTATTACK;
  // The hooks of a tic that decides to fire, in calling order. The weapon check comes before
  // OnBeginFire, so a refusal leaves no trace of a shot.
  const std::string fired = "OnTick OnProcess OnPostAnim OnCheckWeapon OnBeginFire";
  struct row_t {
    int weapon;
    int pending;
    uint32_t buttons;
    int tics;
    std::string log;
    int32_t state;
    int fires = 0, altFires = 0;  // the owner's counts of fires decided
  } rows[] = {
      {LOGGED, -1, 0, 1, "OnTick OnProcess OnPostAnim OnIdle", WEAPON_STATE_IDLE},
      {LOGGED, -1, attack, 1, fired, WEAPON_STATE_FIRE, 1},
      // The fire animation runs; its first frame's trigger arrives when that frame ends.
      {LOGGED, -1, attack, 3, fired + " OnTick OnProcess OnTrigger 5 OnTick OnProcess", WEAPON_STATE_FIRE, 1},
      {LOGGED, -1, alt, 1, "OnTick OnProcess OnPostAnim OnCheckWeapon OnBeginAltFire", WEAPON_STATE_ALTFIRE, 0, 1},
      {LOGGED, STUBBORN, attack, 1, "OnTick OnProcess OnPostAnim OnLower", WEAPON_STATE_LOWER},
      // A derived class's override is the hook called; false ends the tic each time.
      {STUBBORN, -1, attack, 2, "OnTick OnProcess(false) OnTick OnProcess(false)", WEAPON_STATE_IDLE},
      {HOLDING, -1, attack, 1, "OnTick OnProcess OnPostAnim(false)", WEAPON_STATE_IDLE},
      // Without OnCheckWeapon the weapon never attacks (and nothing else is owned).
      {UNCHECKED, -1, attack, 2, "OnTick OnProcess OnPostAnim OnTick OnProcess OnPostAnim", WEAPON_STATE_IDLE},
      {UNCHECKED, -1, 0, 1, "OnTick OnProcess OnPostAnim OnIdle", WEAPON_STATE_IDLE},
      // A hook run from inside a running hook: the outer one resumes with its locals.
      {NESTER, -1, attack, 1, fired + " OnHoldster resumed kept7", WEAPON_STATE_HOLDSTER, 1},
      {BARE, -1, attack, 1, "", WEAPON_STATE_IDLE},
      {NOFACTORY, -1, attack, 1, "", WEAPON_STATE_IDLE},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(std::to_string(row.weapon) + " buttons " + std::to_string(row.buttons) + " tics " +
                 std::to_string(row.tics));
    Hold(row.weapon, row.pending);
    m_player->m_cmd.buttons = row.buttons;
    // The counts add up over tics, so they are cleared for each row. The three-tic row still
    // expects one fire, because the later tics only run the animation.
    m_player->m_actions = {};
    for (int tic = 0; tic < row.tics; tic++) {
      // Calls the weapon's own tic rather than the player's UpdateWeapon, so a lowered weapon
      // stays in the lower state instead of being handed over to the pending one.
      Weapon(row.weapon).Tick();
    }
    EXPECT_EQ(TakeLog(), row.log);
    EXPECT_EQ(Weapon(row.weapon).m_nState, row.state);
    EXPECT_EQ(m_player->m_actions.fires, row.fires);
    EXPECT_EQ(m_player->m_actions.altFires, row.altFires);
  }
}

// A fire is counted where the weapon decides to fire; entering a state by any other way,
// the fire states included, counts nothing.
TEST_F(WeaponScriptTest, OnlyTheFireDecisionCountsAFire) {
  Hold(LOGGED);
  // Counts through the states as plain numbers, which relies on them being consecutive from idle
  // to holster with both fire states in between.
  for (int32_t state = WEAPON_STATE_IDLE; state <= WEAPON_STATE_HOLDSTER; state++) {
    SCOPED_TRACE(state);
    m_player->m_actions = {};
    Weapon(LOGGED).SetState(state);
    EXPECT_EQ(Weapon(LOGGED).m_nState, state);
    EXPECT_EQ(m_player->m_actions.fires, 0);
    EXPECT_EQ(m_player->m_actions.altFires, 0);
  }
}

// Five calls give five log entries, so each entry point runs exactly one hook here and the single
// comparison also fixes their order. The 9 shows that the trigger number reaches the script
// unchanged.
TEST_F(WeaponScriptTest, EntryPointsOutsideTheTicCallTheirHooks) {
  Hold(LOGGED);
  Weapon(LOGGED).ResetToIdle();
  Weapon(LOGGED).Raise();
  Weapon(LOGGED).Holdster();
  Weapon(LOGGED).OnTrigger(9);
  // Removal clears the ownership as well as running OnReset, which the last check confirms.
  m_player->RemoveWeapon(LOGGED);
  EXPECT_EQ(TakeLog(), "OnIdle OnRaise OnHoldster OnTrigger 9 OnReset");
  EXPECT_FALSE(Weapon(LOGGED).m_bOwned);
}

TEST_F(WeaponScriptTest, CyclingPassesOverClassesWithoutTheWeaponCheck) {
  for (int i = 0; i < NUM_VARIANTS; i++) {
    Weapon(i).m_bOwned = i == LOGGED || i == STUBBORN || i == UNCHECKED || i == BARE || i == NOFACTORY;
  }
  m_player->m_wCurrentWeapon = UNCHECKED;
  m_player->m_wPendingWeapon = -1;
  // Going up from 3, Nester (4) is not owned, Bare (5) and NoFactory (6) have no weapon check,
  // Pauser (7) is not owned, and the walk wraps round to Logged (0).
  m_player->CycleNextWeapon();
  EXPECT_EQ(m_player->m_wPendingWeapon, LOGGED);
  // Without this the backward walk could start from the weapon just chosen instead of the current
  // one. From 3 it passes the unowned Holding (2) and stops at Stubborn (1), which inherits its
  // check from Logged.
  m_player->m_wPendingWeapon = -1;
  m_player->CyclePrevWeapon();
  EXPECT_EQ(m_player->m_wPendingWeapon, STUBBORN);
  // Three different reasons for the same refusal: a class with other hooks but no check, a class
  // with no hooks, and a class without an instance.
  for (int id : {UNCHECKED, BARE, NOFACTORY}) {
    EXPECT_FALSE(Weapon(id).CheckWeapon()) << id;
  }
}

TEST_F(WeaponScriptTest, ClassesAreBoundThroughTheirWeaponFactory) {
  EXPECT_NE(Weapon(LOGGED).ScriptObject()->GetInstance(), nullptr);
  EXPECT_STREQ(Weapon(STUBBORN).ScriptObject()->GetClassName().c_str(), "Stubborn");
  const qenSkarnScriptObjectWeapon* unchecked = Weapon(UNCHECKED).ScriptObject();
  EXPECT_NE(unchecked->TickHook(), nullptr);
  // A hook the class does not declare stays null in the table, and the weapon reads that null as
  // "not declared" when it decides whether to call it.
  EXPECT_EQ(unchecked->m_hooks[qenSkarnScriptObjectWeapon::HOOK_ONCHECKWEAPON], nullptr);
  EXPECT_EQ(unchecked->m_hooks[qenSkarnScriptObjectWeapon::HOOK_ONTRIGGER], nullptr);
  // Without the factory taking the weapon: a warning, no instance, no hook ever runs.
  EXPECT_NE(PrintedText().find("qenSkarnScriptObject::CreateInstance: NoFactory @NoFactory(skarnWeapon@) not found\n"),
            std::string::npos);
  // The warning dates from SetUp, where InitWeapons bound weapon 6. The script object itself
  // remains and still knows its class, but it has nothing to call hooks on.
  EXPECT_EQ(Weapon(NOFACTORY).ScriptObject()->GetInstance(), nullptr);
  // The base's owner type is declared nowhere: it binds, but never to an instance.
  qenSkarnScriptObject base(nullptr);
  // The base looks for a factory taking qActor@, while Logged only offers one taking skarnWeapon@.
  // Bind still succeeds because the class exists, so a true answer does not promise an instance,
  // and CallMethod must answer false.
  EXPECT_TRUE(base.Bind("Logged"));
  EXPECT_EQ(base.GetInstance(), nullptr);
  EXPECT_FALSE(base.CallMethod(base.TickHook()));
  EXPECT_NE(PrintedText().find("qenSkarnScriptObject::CreateInstance: Logged @Logged(qActor@) not found\n"),
            std::string::npos);
  // A script reaches its own instance from the weapon.
  Hold(LOGGED);
  m_player->m_cmd.buttons = 1u << INPUT_ACTION_ATTACK;
  Weapon(LOGGED).Tick();
  // One fire raises rounds from 0 to 1 in the instance the weapon holds. Bare is no Logged, so the
  // cast fails and the script answers -1.
  EXPECT_EQ(RunInt("int Rounds(skarnWeapon@)", &Weapon(LOGGED)), 1);
  EXPECT_EQ(RunInt("int Rounds(skarnWeapon@)", &Weapon(BARE)), -1);
}

// Fatal errors arrive here as C++ exceptions. BadFactory and Missing already fail in Bind, so the
// hook call is reached only by Thrower, whose OnIdle writes element 3 of an empty array.
TEST_F(WeaponScriptTest, ScriptExceptionsAndUnknownClassesAreFatal) {
  struct row_t {
    const char* className;
    std::string fatal;
  } rows[] = {
      {"Thrower", "Script exception has occured:\nException: Index out of bounds\nFunction: OnIdle\n"},
      {"BadFactory", "Script exception has occured:\nException: Divide by zero\nFunction: BadFactory\n"},
      {"Missing", "qenSkarnScriptObject::Spawn: Missing not found\n"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.className);
    // A separate script object for each row, so the failing class does not replace the one bound
    // to the weapon itself.
    qenSkarnScriptObjectWeapon script(&Weapon(LOGGED));
    std::string fatal;
    try {
      script.Bind(row.className);
      script.RunHook(qenSkarnScriptObjectWeapon::HOOK_ONIDLE, 0, nullptr);
    } catch (const qenGameTest::fatalError_t& e) {
      fatal = e.message;
    }
    // The host's exception report (its line and column follow).
    EXPECT_EQ(fatal.substr(0, row.fatal.size()), row.fatal);
    // The context is free again: the next call runs.
    EXPECT_EQ(TakeLog(), "");
  }
  // The instances have to go before the engine does. The bind that follows then finds no module,
  // which is reported with its own message and not as an unknown class.
  ReleaseWeaponScripts();
  qen::cScriptManager->Shutdown();
  qenSkarnScriptObjectWeapon script(&Weapon(LOGGED));
  try {
    script.Bind("Logged");
    ADD_FAILURE() << "no fatal error";
  } catch (const qenGameTest::fatalError_t& e) {
    EXPECT_EQ(e.message, "qenSkarnScriptObject::Spawn: attempted to spawn Logged while no script is loaded");
  }
}

TEST_F(WeaponScriptTest, ARunThatDoesNotFinishIsNoAnswerAndHandsTheContextBack) {
  // The weapon check paused in the middle: no answer, so the weapon is not usable.
  EXPECT_FALSE(Weapon(PAUSER).CheckWeapon());
  // The hook logs before it pauses, so the entry proves that it started and that its "return true"
  // was not taken as an answer. TakeLog is itself a script call and could not run if the paused
  // hook still held the context.
  EXPECT_EQ(TakeLog(), "OnCheckWeapon");
  // Paused inside a hook nested in a running script: the script goes on with its locals.
  EXPECT_EQ(RunText("qStr HolsterFromScript(skarnWeapon@)", &Weapon(PAUSER)), "back 3");
  EXPECT_EQ(TakeLog(), "OnHoldster");
  // Nested the same way, a finished hook.
  EXPECT_EQ(RunText("qStr HolsterFromScript(skarnWeapon@)", &Weapon(LOGGED)), "back 3");
  EXPECT_EQ(TakeLog(), "OnHoldster");
}

TEST_F(WeaponScriptTest, SnapshotsCarryWhatTheScriptWrote) {
  m_player->m_pObject->m_netID = 3;
  m_player->m_bActive = true;
  // Each writing class sends g_sent plus its own rounds, so 40 is the base value and one fire
  // makes Logged send 41.
  Run("void Send(int)", nullptr, 40);
  Hold(LOGGED);
  m_player->m_cmd.buttons = 1u << INPUT_ACTION_ATTACK;
  Weapon(LOGGED).Tick();  // one round
  // Drops the hooks of the firing tic, so the final comparison sees only what the read hooks log.
  TakeLog();
  qenBitDeltaBuffer msg;
  m_player->WriteSnapshot(msg);
  // Read back as a client that does not hold the player: each class that wrote reads its
  // own byte (Logged 40 + its round, the other classes with the writing hook 40).
  Run("void Send(int)", nullptr, 0);
  // A connected session without a local player makes the read behave as on a remote client. Both
  // settings outlive this test unless they are put back, which is done right after the read.
  qenNetwork::SetSessionState(qenNetwork::STATE_CONNECTED);
  PlayerMgr()->SetLocalUserActive(0, false);
  msg.SetPosition(0);
  m_player->ReadSnapshot(msg);
  qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
  PlayerMgr()->SetLocalUserActive(0, true);
  EXPECT_FALSE(msg.HasError());
  // Nothing left over means that every weapon read as much as it wrote. Five classes have the hook
  // (Logged, Stubborn, Holding, Nester and Pauser), which gives the five reads expected below.
  EXPECT_EQ(msg.BytesLeft(), 0u);
  EXPECT_EQ(TakeLog(), "read 41 read 40 read 40 read 40 read 40");
}

TEST_F(WeaponScriptTest, ASavedWeaponKeepsItsScriptState) {
  Hold(LOGGED);
  m_player->m_cmd.buttons = 1u << INPUT_ACTION_ATTACK;
  Weapon(LOGGED).Tick();
  const std::vector<uint8_t> record = Record(LOGGED);
  // The script data: the class name with its zero, then an archive whose one block is
  // the dictionary.
  qenArchive data(record.data() + SCRIPT_DATA, record.size() - SCRIPT_DATA);
  // Block 0 is the class name and block 1 the saved state. The name is compared over 7 bytes, six
  // letters and the closing zero.
  ASSERT_EQ(data.GetBlockCount(), 2);
  int32_t size = 0;
  EXPECT_EQ(std::memcmp(data.GetBlockData(0, &size), "Logged\0", 7), 0);
  const uint8_t* image = data.GetBlockData(1, &size);
  qenArchive dictionary(image, static_cast<uint64_t>(size));
  EXPECT_EQ(dictionary.GetBlockCount(), 1);

  // Hold puts the weapon back to idle with the attack still pressed, so the first tic fires and
  // rounds becomes 2, while the second only runs the animation. The assertion makes sure there is
  // a change for the load to undo.
  Hold(LOGGED);
  Weapon(LOGGED).Tick();
  Weapon(LOGGED).Tick();
  ASSERT_NE(RunInt("int Rounds(skarnWeapon@)", &Weapon(LOGGED)), 1);
  ASSERT_TRUE(Load(LOGGED, record));
  EXPECT_EQ(RunInt("int Rounds(skarnWeapon@)", &Weapon(LOGGED)), 1);
  // Writing the loaded weapon again must give the same bytes, which covers the weapon's own fields
  // as well as the script data.
  EXPECT_EQ(Record(LOGGED), record);
}

TEST_F(WeaponScriptTest, WithoutTheSaveHookTheDataIsTheNameAndTheEmptyArchive) {
  for (int id : {BARE, NOFACTORY}) {
    SCOPED_TRACE(id);
    const std::vector<uint8_t> record = Record(id);
    const std::string name = Weapon(id).ScriptObject()->GetClassName().c_str();
    qenArchive data(record.data() + SCRIPT_DATA, record.size() - SCRIPT_DATA);
    ASSERT_EQ(data.GetBlockCount(), 2);
    int32_t size = 0;
    const uint8_t* stored = data.GetBlockData(0, &size);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored)), name);
    const uint8_t* image = data.GetBlockData(1, &size);
    // Both blocks are written even when there is nothing to save, so the layout stays the same for
    // every class and the reader can insist on two blocks.
    EXPECT_EQ(std::vector<uint8_t>(image, image + size), (std::vector<uint8_t>{0, 0, 0, 0, 8, 0, 0, 0}));
    EXPECT_TRUE(Load(id, record));
  }
  EXPECT_EQ(TakeLog(), "");
}

TEST_F(WeaponScriptTest, TheOlderWeaponBlockHandsItsLastBlocksToTheScript) {
  // The weapon's own values in the older layout, then script blocks of the test's making.
  const auto fields = [&] { return qenFixtures::OldWeaponFields(Weapon(LOGGED)); };
  qenDict dict;
  dict.Add("rounds", "5");
  qenArchive data;
  data.WriteDict(dict);
  // Each call of the lambda builds a new archive, so adding the script blocks here leaves the cut
  // one without them.
  qenArchive good = fields();
  good.AddBlock("Logged", 7);
  good.AddArchive(data);
  qenArchive cut = fields();
  struct row_t {
    const char* what;
    const qenArchive& block;
    bool read;
  } rows[] = {{"name and data", good, true}, {"no script blocks", cut, false}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    qenArchive player;
    // The older reader takes the weapon's block out of an enclosing archive, so the block is
    // wrapped in one first.
    player.AddArchive(row.block);
    EXPECT_EQ(Weapon(LOGGED).ReadArchiveLegacy(player), row.read) << PrintedText();
  }
  // The row without script blocks is read last and fails, yet rounds is still the 5 of the good
  // row, so a failed read leaves the instance's state as it was.
  EXPECT_EQ(RunInt("int Rounds(skarnWeapon@)", &Weapon(LOGGED)), 5);
  EXPECT_NE(PrintedText().find("qenSkarnScriptObject::Deserialize: damaged class name\n"), std::string::npos);
}

TEST_F(WeaponScriptTest, DamagedScriptDataFailsTheLoad) {
  const std::vector<uint8_t> record = Record(LOGGED);
  // Keeps the first 56 bytes, the weapon's own fields. The 4 bytes after them hold the length of
  // the script data, which withData writes anew to suit each row.
  const std::vector<uint8_t> fields(record.begin(), record.begin() + SCRIPT_DATA - 4);
  // Only the script data differs from a real record, and its length matches what follows, so a
  // refusal comes from the blocks themselves. The good archive loaded at the end proves that a
  // record put together this way is accepted.
  const auto withData = [&](const qenArchive& data) {
    std::vector<uint8_t> out = fields;
    const int32_t length = data.GetSize();
    out.insert(out.end(), reinterpret_cast<const uint8_t*>(&length), reinterpret_cast<const uint8_t*>(&length) + 4);
    out.insert(out.end(), data.GetData(), data.GetData() + length);
    return out;
  };
  qenArchive good;
  good.AddBlock("Logged", 7);
  good.AddArchive(qenArchive());
  const uint8_t damagedImage[16] = {1, 0, 0, 0, 200, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0};
  // Each size is the number of bytes stored, not the length of the text. "LoggedXY" with 8 leaves
  // out the literal's closing zero, while "Logged" with 7 includes it.
  struct row_t {
    const char* what;
    std::vector<const void*> blocks;
    std::vector<int32_t> sizes;
    const char* message;
  } rows[] = {
      {"no blocks", {}, {}, "damaged class name"},
      {"unterminated name", {"LoggedXY"}, {8}, "damaged class name"},
      {"name only", {"Logged"}, {7}, "damaged script data"},
      {"data no archive", {"Logged", damagedImage}, {7, 16}, "damaged script data"},
      {"data too short", {"Logged", damagedImage}, {7, 4}, "damaged script data"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    // Earlier messages are cleared, or a row could pass on the text printed for the row before it.
    qenGameTest::Printed().clear();
    qenArchive data;
    for (size_t i = 0; i < row.blocks.size(); i++) {
      data.AddBlock(row.blocks[i], row.sizes[i]);
    }
    EXPECT_FALSE(Load(LOGGED, withData(data)));
    EXPECT_NE(PrintedText().find(std::string("qenSkarnScriptObject::Deserialize: ") + row.message),
              std::string::npos)
        << PrintedText();
  }
  EXPECT_TRUE(Load(LOGGED, withData(good)));
}

TEST_F(WeaponScriptTest, DataOfAnotherClassLeavesTheBoundClassAlone) {
  Hold(LOGGED);
  m_player->m_cmd.buttons = 1u << INPUT_ACTION_ATTACK;
  Weapon(LOGGED).Tick();
  std::vector<uint8_t> record = Record(LOGGED);
  // A class mismatch is only a warning and the load still succeeds. The saved rounds of 1 is not
  // applied, though Stubborn inherits the very field, so the count stays 0.
  ASSERT_TRUE(Load(STUBBORN, record));
  EXPECT_NE(PrintedText().find("qenSkarnScriptObject::Deserialize: saved class Logged differs from Stubborn\n"),
            std::string::npos);
  EXPECT_EQ(RunInt("int Rounds(skarnWeapon@)", &Weapon(STUBBORN)), 0);
  EXPECT_STREQ(Weapon(STUBBORN).ScriptObject()->GetClassName().c_str(), "Stubborn");
  const std::vector<uint8_t> again = Record(STUBBORN);
  // The name's text begins 16 bytes into the script data. Saving again writes the bound class, not
  // the name that was loaded.
  EXPECT_EQ(std::memcmp(again.data() + SCRIPT_DATA + 16, "Stubborn", 8), 0);
}

TEST_F(WeaponScriptTest, AnInstanceKeptByAScriptOutlivesItsWeapon) {
  Hold(LOGGED);
  m_player->m_cmd.buttons = 1u << INPUT_ACTION_ATTACK;
  Weapon(LOGGED).Tick();
  Run("void Keep(skarnWeapon@)", &Weapon(LOGGED));
  // Destroys the player's weapons while the script still holds a handle to one instance. The count
  // of 1 must stay readable through that handle, and Weapon(id) must not be used from here on.
  m_player->m_nWeapons.Rebuild(0);
  EXPECT_EQ(RunInt("int KeptRounds()"), 1);
  Run("void Drop()");
  EXPECT_EQ(RunInt("int KeptRounds()"), -1);
}

TEST_F(WeaponScriptTest, AnInstanceAScriptLetGoOfRunsNoMoreHooks) {
  // "obj" held the only reference: the instance is gone, and the weapon must not call it.
  Run("void Forget(skarnWeapon@)", &Weapon(LOGGED));
  EXPECT_EQ(Weapon(LOGGED).ScriptObject()->GetInstance(), nullptr);
  Hold(LOGGED);
  m_player->m_cmd.buttons = 1u << INPUT_ACTION_ATTACK;
  // An attack that would normally log five hooks logs none, the same outcome as for a class that
  // got no instance when it was bound.
  Weapon(LOGGED).Tick();
  EXPECT_EQ(TakeLog(), "");
  EXPECT_FALSE(Weapon(LOGGED).CheckWeapon());
}

}  // namespace
