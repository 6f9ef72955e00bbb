#pragma once
// The AI record of a monster: its state machine (states from the AI state table, timers,
// script callbacks), recoil, sound priorities, its target and senses, and its movement
// in the map's 2048-unit angles and 16.16 fixed point. The object owns the link to its
// record; records live in one list for the level's life and are reused through a stack
// when their sprite is deleted. State scripts do most of the behaviour through the
// methods below.
//
// Threading: game thread only.

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/common/Stack.h"
#include "engine/math/Vector.h"

class qenArchive;
class qenSkarnObject;
struct skarnAIInfo_s;
struct skarnAIState_s;
struct xsprite_s;

class qenSkarnAI {
 public:
  using state_s = skarnAIState_s;

  int32_t m_nIndex = 0;
  state_s* m_pState = nullptr;
  state_s* m_pRecoilState = nullptr;
  state_s* m_pShockState = nullptr;
  state_s* m_pDeathState = nullptr;
  state_s* m_pAlertFindState = nullptr;
  state_s* m_pSpawnState = nullptr;
  qenSkarnObject* m_pObjectOwner = nullptr;
  skarnAIInfo_s* m_pAIInfo = nullptr;
  uint16_t m_wDamage = 0;
  bool m_bShocked = false;
  uint32_t m_dwSoundTime = 0;
  int32_t m_nSoundPriority = -1;
  float m_vMoveDir[2] = {};  // the horizontal velocity the AI's own movement gave the owner
  int32_t m_nAimSlope = 0;
  bool m_bInMove = false;
  float m_fAlertTimer = 0.0f;
  bool m_bActivated = false;
  bool m_bThinkActive = false;

  // State machine (AI.cpp).
  void Init(qenSkarnObject* object);
  void SetState(const state_s* state);
  void Think();
  void StateCallback(int callbackID);
  void OnDamage(qenSkarnObject* source, int damageType, int damage);
  void Recoil();
  void PlaySFX(int soundId, int channel, int priority = 1);
  // The owner's death: the target is forgotten and the death state entered.
  void OnDeath();
  void SetNewState(const char* name);
  bool IsStateSet(const char* name) const;
  int AimSlope() const { return m_nAimSlope; }
  qenSkarnObject* Owner() const { return m_pObjectOwner; }
  bool ThinkActive() const { return m_bThinkActive; }
  // Values of the AI block; 0 without one.
  int FrontSpeed() const;
  int SideSpeed() const;
  int BackSpeed() const;
  int TurnSpeed() const;
  int SeeDist() const;
  int HearDist() const;
  int Periphery() const;
  int BurnThreshold() const;

  // Targets and senses (AITarget.cpp).
  void SetTarget(qenSkarnObject* object);
  void SetTargetPos(const qenVec3& point);
  qenVec3 GetTargetOrigin() const;
  // Null for none; a target number outside the object pool counts as none.
  qenSkarnObject* GetTarget();
  bool HasTarget() const;
  void ClearTarget();
  float GetLookAtYaw(const qenVec3& point) const;
  float GetLOSAngle(const qenVec3& point) const;
  void SetAimSlope(const qenVec3& point, int distance);
  void Activate();
  void FindTarget();

  // Movement (AIMove.cpp).
  bool ProcessTurn();
  void MoveTurn() { ProcessTurn(); }
  void MoveForward();
  void MoveDodge();
  void ChooseDirection(float goal);
  bool CanMove(float angle, float range);
  void SetMoveDirection(float x, float y) {
    m_vMoveDir[0] = x;
    m_vMoveDir[1] = y;
  }
  void GetMoveDirection(float& x, float& y) const {
    x = m_vMoveDir[0];
    y = m_vMoveDir[1];
  }

  // The owner's xsprite, or null.
  xsprite_s* OwnerXSprite() const;
};

// The record list (grown by 64) and the reuse stack (128 at the first push, grown by 128).
qenArray<qenSkarnAI*>& AIRecords();
qenStack<qenSkarnAI*>& FreeAIStack();
// Gives the object a record (the top of the reuse stack, else a new one) and binds it.
qenSkarnAI* CreateAI(qenSkarnObject* object);
// Pushes the record on the reuse stack.
void PushFreeAI(qenSkarnAI* ai);
// Level end: the reuse stack's storage, every record and the list.
void FreeAllAI();
// Exit: every record and the list (the reuse stack's storage stays).
void ClearAIRecords();

// The AI save block (AISave.cpp). The layout follows the save's version: nested blocks
// before 1.9.7.
inline constexpr uint32_t SAVE_VERSION_FLAT_AI = 0x010907;
// (major << 16) | (minor << 8) | build; a part above 255 is refused with 0.
uint32_t MakeSaveVersion(uint32_t nVer, uint32_t nSubVer, uint32_t nBuildVer);
void WriteAIArchive(qenArchive& archive);
// Replaces the level's AI records with the next block's. A damaged block is reported
// ("qenSkarnAI::ReadAIArchive: damaged <what>"), the level cleared and false returned.
bool ReadAIArchive(qenArchive& archive);

// The fixed-point helpers of the state scripts; products in 64 bits, r a fresh draw of
// the game generator.
namespace SkarnMath {
float FixedToFloat16(int n);
int FloatToFixed16(float x);
int DotScale30(int a, int b, int c, int d);
// a * 1024 / b; 0 (with a developer warning) for b = 0.
int Div10(int a, int b);
int RandomMul15(int a);
int BiRandomA14(int a);
}  // namespace SkarnMath

// The walk over one sprite status list, shared by the game's own code and the scripts'
// iterators: each Get returns the next object that is bound and not queued for removal,
// null at the end. The position moves on before an object is returned, so that object
// may leave the list before the next Get. A plain value: copies walk on by themselves.
class qenSkarnStatusIterator {
 public:
  explicit qenSkarnStatusIterator(int status);
  qenSkarnObject* Get();

 private:
  int m_sprite;
};
