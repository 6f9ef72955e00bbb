/*
 * Runs the game for the engine, which gets the one instance through a static initialiser. Init
 * sets up packages, the state loop, the game mode and the settings; Start then loads what play
 * needs, queues the logo movies and creates the local player. After that Tick advances the current
 * state, Draw queues its picture as render commands, and ProcessInput offers each event to the
 * movie hold, the menus, the player manager and the state in that order. They all reach the state
 * through g_pGameStateLoop, which Init creates and Stop deletes and nulls. While a state change is
 * pending, Draw leaves the picture alone.
 */
#include "game/GameInstance.h"

#include <algorithm>
#include <cstring>

#include "engine/audio/Audio.h"
#include "engine/common/Delegate.h"
#include "engine/framework/Action.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/base/Exception.h"
#include "engine/framework/Interpolation.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/movie/Movie.h"
#include "engine/music/Music.h"
#include "engine/network/Network.h"
#include "engine/platform/Input.h"
#include "engine/platform/Timer.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rendering/RenderUtils.h"
#include "engine/rendering/TextureManager.h"
#include "engine/rhi/RHI.h"
#include "engine/script/AngelScript.h"
#include "engine/script/ScriptManager.h"
#include "engine/social/SocialAchievements.h"
#include "engine/social/SocialInterfaces.h"
#include "game/definitions/Callbacks.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/PlayState.h"
#include "game/flow/Network.h"
#include "game/flow/SaveManager.h"
#include "game/flow/StateLog.h"
#include "game/hudWidgets/Hud.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/view/Viewport.h"
#include "game/player/Weapon.h"
#include "game/menu/Menu.h"
#include "game/flow/Game.h"
#include "game/flow/GameStateLoop.h"
#include "game/gameMode/GameMode.h"
#include "game/core/StartupScreen.h"
#include "game/resources/ArtTiles.h"
#include "game/music/Midi.h"
#include "game/resources/ReloadableResource.h"
#include "game/world/SFX.h"
#include "game/world/AI.h"
#include "game/core/GamePath.h"

qenCvar cvarShowIntroMovie("g_showintromovie", "1", "Play intro movies on startup", CVF_BOOL | CVF_ARCHIVE, 0.0f,
                           1.0f);
qenCvar cvarShowVirtualVram("r_showvirtualvram", "0", "Displays the virtual VRAM texture (debugging)", CVF_BOOL,
                            0.0f, 1.0f);
qenCvar cvarBrightness("r_brightness", "0.0", "Applies overall display brightness", CVF_FLOAT | CVF_ARCHIVE, 0.0f,
                       2.0f, true);

// The key must stay the first member, since AchievementDefs copies the rest of each row from just
// behind it. QEN_NUM_ACHIEVEMENTS fixes the size: an extra row does not compile, but a missing one
// leaves a null key at the end. The number in each row equals its index.
const qenSkarnAchievement_t g_skarnAchievements[QEN_NUM_ACHIEVEMENTS] = {
    {"ACH_SUPER_SECRET", 0, "Deep Secret", "Find a super secret."},
    {"ACH_EPISODE_1", 1, "Episode One", "Complete episode 1 on any difficulty."},
    {"ACH_EPISODE_2", 2, "Episode Two", "Complete episode 2 on any difficulty."},
    {"ACH_EPISODE_3", 3, "Episode Three", "Complete episode 3 on any difficulty."},
    {"ACH_EPISODE_4", 4, "Episode Four", "Complete episode 4 on any difficulty."},
    {"ACH_EPISODE_5", 5, "Episode Five", "Complete episode 5 on any difficulty."},
    {"ACH_EPISODE_6", 6, "Episode Six", "Complete episode 6 on any difficulty."},
    {"ACH_HAND", 7, "Hands Off", "Kill a choking hand."},
    {"ACH_KILL_CULTISTS", 8, "Congregation Dismissed", "Kill 100 cultists."},
    {"ACH_SUICIDE", 9, "Again and Again", "Kill yourself 10 times in single player."},
    {"ACH_E3M1_INNOCENTS", 10, "Clean Hands", "Complete map E3M1 on any difficulty without any innocent being killed."},
    {"ACH_SECRET_LEVEL_E1", 11, "Hidden Path I", "Find the secret level of episode 1."},
    {"ACH_SECRET_LEVEL_E2", 12, "Hidden Path II", "Find the secret level of episode 2."},
    {"ACH_SECRET_LEVEL_E3", 13, "Hidden Path III", "Find the secret level of episode 3."},
    {"ACH_SECRET_LEVEL_E4", 14, "Hidden Path IV", "Find the secret level of episode 4."},
    {"ACH_SECRET_LEVEL_E5", 15, "Hidden Path V", "Find the secret level of episode 5."},
    {"ACH_SECRET_LEVEL_E6", 16, "Hidden Path VI", "Find the secret level of episode 6."},
    {"ACH_DROWN_HELLHOUND", 17, "Cold Water", "Exploit the hellhound's greatest weakness."},
    {"ACH_SPEEDRUN_E2M5", 18, "In a Hurry", "Complete map E2M5 in under 40 seconds on any difficulty."},
    {"ACH_SPEEDRUN_E6M8", 19, "Three Beasts Down",
     "Defeat the three beasts of map E6M8 in under 3 minutes on the \"Well Done\" difficulty or above."},
};

const char* const g_logoMovies[QEN_NUM_LOGO_MOVIES] = {"movie/OSTREL.avi", "movie/Corvane.avi", "movie/Qen.avi",
                                                       "movie/BELCOR.avi", "movie/VARNHOLD.avi"};

namespace {

// The service reads each record's key; the game's own fields ride behind it.
const qenSocialAchievementDef* AchievementDefs() {
  static qenSocialAchievementDef s_defs[QEN_NUM_ACHIEVEMENTS];
  // The static's initialiser fills the table once, on the first call; later calls return the same
  // array, which lives until exit.
  static const bool s_built = [] {
    static_assert(sizeof(qenSkarnAchievement_t) - sizeof(const char*) <= sizeof(qenSocialAchievementDef::game));
    for (int i = 0; i < QEN_NUM_ACHIEVEMENTS; i++) {
      s_defs[i].name = g_skarnAchievements[i].key;
      // Copies the raw bytes of the row after its key, so a reader of the game field must lay them
      // out the same way. The strings are copied as pointers to the literals above, and the
      // assertion stops the build if a row outgrows the field.
      std::memcpy(s_defs[i].game, reinterpret_cast<const uint8_t*>(&g_skarnAchievements[i]) + sizeof(const char*),
                  sizeof(qenSkarnAchievement_t) - sizeof(const char*));
    }
    return true;
  }();
  (void)s_built;
  return s_defs;
}

}  // namespace

// Only a cvar marked as clamped has its limits applied: with limits 0 and 2, a value of 5 is set
// as "2". The longest int takes 11 characters and a terminator, so 16 bytes always hold it.
void qenSkarnGame::SetIntInRange(qenCvar& cvar, int value) {
  if (cvar.IsClamped()) {
    value = std::max(value, static_cast<int>(cvar.GetMin()));
    value = std::min(value, static_cast<int>(cvar.GetMax()));
  }
  char text[16];
  std::snprintf(text, sizeof(text), "%i", value);
  cvar.Set(text);
}

// Multiplies the frame's colour by 1 + b (b 0 to 2) with up to two additive-by-colour quads.
void qenSkarnGame::DrawBrightnessPass(float brightness, bool skipUnchanged) {
  qenRHIState* state = qenRHI::cState;
  if (state == nullptr) {
    return;
  }
  // One colour over the whole window.
  qenRenderUtils::BindPlainColor();
  state->SetCull(true);
  state->SetCullMode(2);
  state->SetPolygonMode(0);
  state->SetBlend(true);
  state->SetBlendFunc(2, 1, 0, 0);
  qenRenderUtils::ResetDepthStencilState();
  const auto quad = [skipUnchanged](float amount) {
    // Cuts the fraction off: 0.5 gives 127.5 and so 127, and an amount below 1/255 gives 0, which
    // skipUnchanged leaves out.
    const auto v = static_cast<uint8_t>(static_cast<int>(std::min(amount, 1.0f) * 255.0f));
    // A quad of 0 multiplies every colour by 1: a pass over the whole window for nothing.
    if (v != 0 || !skipUnchanged) {
      qenRenderUtils::DrawScreenQuad(0.0f, 0.0f, 0.0f, 0.0f, qenColor_t{v, v, v, 255});
    }
  };
  // One colour byte can carry no more than 1.0, so the part above it goes into a second quad: a
  // brightness of 1.5 draws one of 255 and one of 127, while 1.0 or less needs just the first.
  quad(brightness);
  if (brightness > 1.0f) {
    quad(brightness - 1.0f);
  }
  if (qenRHI::cShaders != nullptr) {
    qenRHI::cShaders->BindDefaultShader();
  }
  state->SetDepthFunc(0);
  state->SetDepthTest(true);
  state->SetDepthMask(1);
  state->SetStencilTest(false);
  state->SetStencilMask(255);
  state->SetStencilFuncOp(6, 6, -1, 255, 1, 1, 1, 1, 1, 1);
}

namespace {

// The tile-page texture the renderer draws from this frame, 512 x 512 at the top left.
void TilePageView() {
  qenRHIState* state = qenRHI::cState;
  if (state == nullptr) {
    return;
  }
  qenRenderUtils::SetOrthoProjection(0.0f, 0.0f, static_cast<float>(qenPlatform::cApp->GetWindowWidth()),
                                     static_cast<float>(qenPlatform::cApp->GetWindowHeight()));
  // DrawBrightnessPass turns blending on and does not turn it off again, so this view sets its
  // own; otherwise the page could mix with the picture beneath it.
  state->SetBlend(false);
  state->SetBlendFunc(4, 5, 0, 0);
  if (qenRHI::cShaders != nullptr) {
    qenRHI::cShaders->BindDefaultShader();
  }
  ArtTiles()->GetRenderVirtualVRAM().UpdateTexture();
  qenRenderUtils::DrawScreenQuad(0.0f, 0.0f, 512.0f, 512.0f, COLOR_WHITE);
}

void FreezeObjects_f() {
  // Any one of the three is enough to refuse: a network session, a demo playing or more than one
  // player. The refusal goes to the console and, if there is a first local player, to that player
  // as well.
  if (qenNetwork::GetSessionState() != qenNetwork::STATE_OFFLINE || g_demoStore.bPlaying ||
      PlayerMgr()->GetNumPlayers() > 1) {
    if (qenSkarnPlayer* player = PlayerMgr()->GetLocalPlayer(0)) {
      player->AddMessage("Cheats are disabled in this state\n", false);
    }
    qenPlatform::cApp->Printf("Cheats are disabled in this state\n");
    return;
  }
  qenSkarnGame::g_bFreezeObjects = !qenSkarnGame::g_bFreezeObjects;
  // Reads the flag after the flip, so the message names the state now in force.
  qenSkarnDeveloperMessages::Warning(qenSkarnGame::g_bFreezeObjects ? "Game logic frozen" : "Game logic unfrozen");
}
QEN_COMMAND(freezeobjects, FreezeObjects_f);

}  // namespace

// Built on first use, so the static initialiser below can take its address whatever order the
// static objects of the program are built in.
qenSkarnGameInstance& SkarnGameInstance() {
  static qenSkarnGameInstance s_instance;
  return s_instance;
}

[[maybe_unused]] static const bool g_gameBound = [] {
  qen::SetGameLoop(&SkarnGameInstance());
  return true;
}();

// A qenException from a handler ends here, so a failing handler does not stop Init or Start. Other
// exception types still pass through, as do those from events fired with InvokeDelegate directly,
// such as OnTick.
void FireGameEventCatching(const char* name) {
  try {
    InvokeDelegate(GameEvents(), name);
  } catch (const qenException&) {
  }
}

// The argument is passed as void*, with its const cast away to fit. It points at the caller's own
// event, so a handler should not keep it after the call.
void FireOnProcessInput(const qenInputEvent_t* event) {
  InvokeDelegate<void*>(GameEvents(), "OnProcessInput", const_cast<qenInputEvent_t*>(event));
}

void qenSkarnGameInstance::ResetForTests() {
  m_lastMusicVolume = 1.0f;
  m_lastSynthVolume = 1.0f;
  m_movieInput.Clear();
}

void qenSkarnMovieInputHold::FrameDrawn(int64_t nowUs) {
  // fetch_sub returns the count before the subtraction, so the test holds just for the call that
  // takes it from 1 to 0. From a count of 2, the first call only counts down and the second sets
  // the end of the hold; at 0 further calls leave that time alone.
  if (m_frames.load() > 0 && m_frames.fetch_sub(1) == 1) {
    // The first frame went on screen as this pass began.
    m_untilUs.store(nowUs + static_cast<int64_t>(qenMoviePlayer::SKIP_DELAY_SECONDS * 1e6f));
  }
}

void qenSkarnGameInstance::Init() {
  qenSkarnStartupScreen::Show();
  std::fill(std::begin(qenSkarnGame::g_difficultyScales), std::end(qenSkarnGame::g_difficultyScales), 2);
  SaveManager().Init();
  qen::cPakFile->LoadZipFile("SkarnEX.qpk", true, true);
  qen::cPakFile->LoadUserPackages();
  // Deleting first lets Init run again without leaking the earlier objects; on the first run the
  // pointers are null and delete does nothing.
  delete qenSkarnGame::g_pAchievementState;
  qenSkarnGame::g_pAchievementState = new qenSkarnAchievementState;
  delete qenSkarnGame::g_pGameStateLoop;
  qenSkarnGame::g_pGameStateLoop = new qenSkarnGameStateLoop;
  // Only asks for the title screen: the switch is left to the loop's Change, which Tick calls, and
  // Draw shows nothing while the request is pending.
  qenSkarnGame::g_pGameStateLoop->m_pendingGameState = GAMESTATE_TITLESCREEN;
  qenSkarnGame::CreateGameMode();
  qenSkarnReloadableResource::SubscribeAll();
  SFX_RegisterLoaders();
  qenSkarnGame::InitGamePath();
  qenPlatform::cApp->Printf("qenSkarnGameInstance::Init: Setting game path to %s...\n",
                            qenSkarnGame::g_gamePath.c_str());
  LoadAddonQPKFiles();
  FireGameEventCatching("OnGameInit");

  qenEngineServices_t& services = qen::EngineServices();
  Action_RegisterGameActions();
  for (int user = 0; user < QEN_MAX_USERS; user++) {
    // Falls back to default.cfg for each user whose own file cannot be run, so one user may start
    // from saved settings and another from the defaults.
    if (!services.execConfigFile("qenengine.cfg", user)) {
      services.execConfigFile("default.cfg", user);
    }
  }
  // The order decides who wins: the command line overrides the config files, sv_monsterSettings is
  // then set to 1 over both, and autoexec.cfg runs last, so it can still change any of them.
  Cvar_SetFromCommandLine();  // the "+name value" arguments
  if (qenCvar* monsters = Cvar_Find("sv_monsterSettings")) {
    qenSkarnGame::SetIntInRange(*monsters, 1);
  }
  services.execConfigFile("autoexec.cfg", 0);
  if (qen::cSocialAchievements != nullptr) {
    qen::cSocialAchievements->Init(AchievementDefs(), QEN_NUM_ACHIEVEMENTS, 0);
  }
}

void qenSkarnGameInstance::Start() {
  ArtTiles()->OnGameInit();
  FireGameEventCatching("OnGameStart");
  // Right after "OnGameStart": the scripts see every data table that event loads.
  qen::cScriptManager->Init();
  LoadCallbackDefinitions();
  InitWeaponSlots();
  Midi_InitFluidsynth();
  qenSkarnStartupScreen::Printf("...Precaching Sounds\n");
  // Every sound is read here, once: a sound first heard in play would otherwise add its
  // samples to the process then, minutes into a level.
  SFX()->PrecacheAllSfx();
  qenSkarnStartupScreen::SetFinished(true);
  // FindArg gives 0 or less when the argument is absent, so the movies play only with the cvar on
  // and no -skipmovies.
  if (cvarShowIntroMovie.GetBool() && qenPlatform::cApp->FindArg("-skipmovies") <= 0) {
    for (const char* movie : g_logoMovies) {
      qen::cMoviePlayer->StartVideoStream(movie);
    }
    // Begins the hold during which ProcessInput swallows every event; Draw counts it down through
    // FrameDrawn. It is started only when movies were queued.
    m_movieInput.Start();
  }
  qenSkarnGame::OpenEpisodeINI();
  if (qenPlatform::cInput != nullptr) {
    qenPlatform::cInput->m_bWantMouseCapture = true;
  }
  qen::EngineLocal().m_bCursorVisible = false;
  PlayerMgr()->InitLocalPlayers(1);
  Hud().Init();
  InvokeDelegate(GameEvents(), "OnPostGameStart");
  // The network layer needs the game's interface; until it exists the game stays local.
  if (qenNetGameInterface* game = CreateSkarnNetInterface()) {
    qenNetwork::Init(game);
  }
}

void qenSkarnGameInstance::Tick(int64_t /*milliseconds*/) {
  InvokeDelegate(GameEvents(), "OnTick");
  qenSkarnGameStateLoop* loop = qenSkarnGame::g_pGameStateLoop;
  // A true result from Change ends the tic here: no commands, menus or sound update, though OnTick
  // has already fired.
  if (loop == nullptr || loop->Change()) {
    return;
  }
  PlayerMgr()->BuildLocalCommands();
  // Must come before TickState, which moves the values on: saved afterwards, the previous values
  // would equal the new ones and Draw would have nothing to interpolate between.
  if (qen::cInterpolantManager != nullptr) {
    qen::cInterpolantManager->SaveAllPrevious();
  }
  loop->TickState();
  // A client's message of the tic, with the places the tic left its bodies in.
  NetworkMessages().SendLocalInput();
  // The players' views follow them at the end of each tic.
  PlayerMgr()->EndTickCommands();
  UpdateLocalPlayerViews();
  Menu_Tick();
  UpdateSound();
  qenSkarnDeveloperMessages::Tick();
  qenNetwork::CheckStartupConnect();
  StateLog_Tick();
}

void qenSkarnGameInstance::UpdateSound() {
  const float volume = cvarSndMusicVolume.GetFloat();
  if (volume != m_lastMusicVolume) {
    m_lastMusicVolume = volume;
    if (qen::cMusic != nullptr) {
      qen::cMusic->SetVolume(volume);
    }
  }
  if (qen::cAudio != nullptr) {
    static constexpr float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    std::memcpy(qen::cAudio->m_listener, identity, sizeof(identity));
  }
  // The synthesiser follows the same cvar at an eighth of its value: a volume of 0.5 gives a gain
  // of 0.0625. It keeps its own last value, so each output is told only when the volume changes.
  if (volume != m_lastSynthVolume) {
    m_lastSynthVolume = volume;
    Midi_SetGain(0.125f * volume);
  }
  InvokeDelegate(GameEvents(), "OnSoundUpdate");
}

void qenSkarnGameInstance::Draw() {
  // The sticks are sampled again each frame: what they held last frame is gone.
  PlayerMgr()->ClearGamepadAxes();
  qenSkarnGameStateLoop* loop = qenSkarnGame::g_pGameStateLoop;
  // The axes are cleared above even when nothing is drawn, so old stick values do not last through
  // a state change.
  if (loop == nullptr || loop->m_pendingGameState != GAMESTATE_NONE) {
    return;
  }
  m_movieInput.FrameDrawn(Timer_Microseconds());
  EnqueueRenderCommand([] {
    if (qenRHI::cState != nullptr) {
      qenRHI::cState->Clear(7);
    }
  });
  if (qen::cInterpolantManager != nullptr) {
    qen::cInterpolantManager->Update();
  }
  InvokeDelegate(GameEvents(), "OnDraw");
  // Asked a second time because an OnDraw handler may have requested a new state since the check
  // above.
  if (loop->m_pendingGameState == GAMESTATE_NONE) {
    loop->GetState()->Draw();
  }
  const float brightness = std::clamp(cvarBrightness.GetFloat(), 0.0f, 2.0f);
  // The value is captured by copy because the command may run after Draw has returned. It is
  // queued ahead of Menu_Draw, so what the menus and developer messages queue comes after the
  // pass.
  EnqueueRenderCommand([brightness] { qenSkarnGame::DrawBrightnessPass(brightness, true); });
  Menu_Draw();
  qenSkarnDeveloperMessages::Draw();
  if (cvarShowVirtualVram.GetBool()) {
    EnqueueRenderCommand([] { TilePageView(); });
  }
}

bool qenSkarnGameInstance::ProcessInput(const qenInputEvent_t& event) {
  if (m_movieInput.Holds(Timer_Microseconds())) {
    return true;
  }
  // The release of the key that opened or closed the menus is the menus' alone: it is not
  // for the game or the page that comes next.
  const bool changeKeyReleased = Menu_ChangeKeyReleased(event);
  if (Menu_InputEvent(event) || changeKeyReleased) {
    return true;
  }
  // The manager takes what it reads and leaves the event to the game state as well.
  PlayerMgr()->OnInputEvent(event);
  FireOnProcessInput(&event);
  qenSkarnGameStateLoop* loop = qenSkarnGame::g_pGameStateLoop;
  return loop != nullptr && loop->GetState()->ProcessInput(event);
}

void qenSkarnGameInstance::Stop() {
  qenSkarnGameStateLoop* loop = qenSkarnGame::g_pGameStateLoop;
  if (loop == nullptr) {
    // The engine stops the game from both StopGame and Quit: the second has nothing left.
    return;
  }
  Midi_Shutdown();
  qenEngineServices_t& services = qen::EngineServices();
  // User 0's file holds everything; each further active user adds its own options.
  const int32_t users = std::clamp(PlayerMgr()->GetNumLocalPlayers(), 1, QEN_MAX_USERS);
  for (int user = 0; user < users; user++) {
    services.writeConfigFile(user);
  }
  // The state is reached through the loop, so it has to stop before the loop is deleted. The null
  // pointer then makes a second Stop return early and turns later ticks and draws into near
  // no-ops; OnShutdown handlers already find it null.
  loop->GetState()->Stop();
  delete loop;
  qenSkarnGame::g_pGameStateLoop = nullptr;
  m_movieInput.Clear();
  InvokeDelegate(GameEvents(), "OnShutdown");
  qenSkarnReloadableResource::UnsubscribeAll();
  // The AI records live until the program ends.
  ClearAIRecords();
  // The rules live in a heap the engine purges after this; the next start makes new ones.
  qenSkarnGame::DestroyGameMode();
}
