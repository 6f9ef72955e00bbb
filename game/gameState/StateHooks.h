#pragma once
// Every call of the game states (play loop, title screen, level and game changes) into
// the rooms below them, one named entry each: the game modes, the players, the saves,
// demos and network frames, the menus, the world, the level, sound and music, the view and
// the HUD. The defaults (StateHooks.cpp) are those rooms' own calls. Tests put recorders
// in every entry and check the order of a level start, a tic, a level end, a frame and a
// state's steps.
//
// Threading: the thread that runs the tics (Draw's entries: the game thread's frame).

#include <cstdint>

struct qenInputEvent_t;
class qenGameMode;
class qenSkarnObject;
class qenSkarnPlayer;
class qenSkarnQAVObject;
class qenSkarnScriptFunction;

// What the weapon view reads of a player's current weapon slot.
struct playLoopWeapon_t {
  bool bHidden = true;
  float x = 0.0f, y = 0.0f;
  qenSkarnQAVObject* pAnimation = nullptr;
};

struct qenSkarnStateHooks_t {
  // Game modes: the live mode (its operations are the modes' own).
  qenGameMode* (*gameMode)();
  // Player records and the player manager.
  bool (*playerInUse)(int32_t id);
  qenSkarnPlayer* (*player)(int32_t id);
  // The local user playing this record, or -1.
  int32_t (*localUserOf)(int32_t id);
  bool (*localUserActive)(int32_t user);
  qenSkarnPlayer* (*localPlayer)(int32_t user);
  int32_t (*numLocalUsers)();
  // Save manager: a saved game being restored, and its pending load cleared.
  bool (*loadPending)();
  void (*clearPendingLoad)();
  // Game network frames and demos.
  void (*clearPrevFrame)();
  bool (*demoRecordWanted)();
  bool (*demoPlaying)();
  void (*startDemoRecording)(const char* name);
  void (*stopDemoRecording)();
  void (*clearNetworkObjects)();
  void (*readNetworkFrame)();
  void (*writeNetworkFrame)();
  bool (*networkGame)();
  // Menus: a page open with the menus enabled.
  bool (*menuPageOpen)();
  // Triggers, the event queue, the level and the objects.
  void (*buildRxBuckets)();
  void (*initTriggerLevel)();
  void (*clearTriggerLevel)();
  void (*processBusy)();
  void (*processEventQueue)();
  void (*buildAnimationLists)();
  void (*clearMovedFlags)();
  void (*processSectorLighting)();
  void (*processPanning)();
  void (*processSectorMotion)();
  void (*stopIdleInterpolations)();
  void (*runObjectPass)();
  void (*processStatusChanges)();
  void (*processDude)(qenSkarnObject* object);
  void (*freeAllAI)();
  void (*clearLevel)();
  void (*advanceGameRandom)();
  // Scripts: the module's function of that declaration, or null.
  qenSkarnScriptFunction* (*findScript)(const char* declaration);
  // Sound and music.
  void (*playMusicStream)(const char* path);
  void (*stopMusicStream)();
  void (*playMidiSong)(const char* map);
  void (*stopMidi)();
  void (*clearReverb)();
  void (*processAmbience)();
  void (*releaseSoundChannels)();
  void (*stopAllSounds)();
  void (*precacheAmbience)();
  // The sky, the views, the automap.
  void (*buildSky)();
  void (*updateViewFromPlayer)(int32_t user, qenSkarnPlayer* player);
  void (*drawLocalPlayerViews)();
  void (*setViewRect)(qenSkarnPlayer* player);
  bool (*viewInChaseMode)(qenSkarnPlayer* player);
  bool (*automapActive)(qenSkarnPlayer* player);
  void (*resetAutomap)(qenSkarnPlayer* player);
  // HUD.
  void (*createHudWidgets)(int32_t user, qenSkarnPlayer* player);
  void (*hudTick)();
  void (*hudDraw)();
  bool (*hudInputEvent)(const qenInputEvent_t& event);
  void (*hudRemoveAllWidgets)();
  uint32_t (*hudStyle)();
  // Weapons: the player's current slot.
  playLoopWeapon_t (*currentWeapon)(qenSkarnPlayer* player);
  // Engine: the input's capture request and menu cursor, the action states, and the
  // wait for the main thread's pass over the recorded render commands.
  void (*setMouseCapture)(bool capture);
  void (*setMenuCursor)(bool show);
  void (*recenterMouse)();
  void (*clearActionStates)();
  void (*waitForRenderCommands)();
  // Title screen: the return to the title sent to clients and a recording demo (only when
  // hosting or recording), a console command run for local user 0 with an empty argument
  // buffer, one menu tick, the menus' swallow flag cleared (also by the credits), the
  // scoreboard.
  void (*sendReturnToTitle)();
  void (*runMenuCommand)(const char* command);
  void (*menuTick)();
  void (*clearMenuSwallow)();
  void (*drawScoreboard)(bool bottomRows);
  // Level and game changes: the map load, the network game's end, the menus' error notice,
  // the game reload (false when the add-on folder was not found).
  bool (*loadMap)(const char* file);
  void (*shutdownNetwork)();
  void (*showMenuError)(const char* title, const char* text);
  bool (*reloadGame)();
  // Intermission, credits and cut scenes: a non-positional game sound, the scores sent to
  // clients and a recording demo, the players in use, the team scores (blue, red), the next
  // level asked for by episode and map (both 0-based), the menus closed and enabled, and a
  // movie played to its end on the thread that executes render commands.
  void (*playLocalSound)(int32_t id, int32_t volume);
  void (*sendScores)();
  int32_t (*numPlayers)();
  void (*teamScores)(int32_t scores[2]);
  void (*changeLevelByNumber)(int32_t episode, int32_t map, bool withIntro);
  void (*closeMenus)();
  void (*setMenusEnabled)(bool enabled);
  void (*playMovie)(const char* path);
};

qenSkarnStateHooks_t& StateHooks();
const qenSkarnStateHooks_t& DefaultStateHooks();
