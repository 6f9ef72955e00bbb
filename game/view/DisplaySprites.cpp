// The extra display sprites around a player's body, built for one frame on the scene's
// stack of temporary sprites: the team flag carried, the weapon icon over the head in
// multiplayer games and the muzzle flash.

#include "engine/common/Stack.h"
#include "engine/framework/interface/Cvar.h"
#include "game/core/GameSettings.h"
#include "game/core/GameUnits.h"
#include "game/definitions/ActorInfo.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/player/PlayerOptions.h"
#include "game/player/Weapon.h"
#include "game/resources/Tables.h"
#include "game/view/SpriteEffects.h"
#include "game/view/Viewport.h"
#include "game/world/Object.h"

namespace {

constexpr int16_t MUZZLE_FLASH_TILE = 2605;

}  // namespace

// Acts only for the sprite that is the player's own body, matched by index; for another sprite it
// pushes nothing. The checks below are independent, so one player can get flags, icon and flash in
// the same frame.
void AddPlayerEffectSprites(qenSkarnPlayer& player, const qenVec3& position, qenStack<sprite_s>& stack,
                            sprite_s& source, sector_s* sector) {
  const qenSkarnObject* body = player.m_pObject;
  if (body == nullptr || body->m_pSpriteOwner == nullptr || body->m_pSpriteOwner->index != source.index) {
    return;
  }
  const int sectorNumber = sector != nullptr ? static_cast<int>(sector->index) : source.sectnum;
  // Sprite units are 8 per world unit across and 128 in height, with y and z reversed: position
  // (10, 5, 2) becomes (80, -40, -256).
  const int32_t x = TruncToInt(position.x * 8.0f);
  const int32_t y = TruncToInt(position.y * -8.0f);
  const int32_t z = TruncToInt(position.z * -128.0f);

  if (player.m_flags & PF_REDFLAG) {
    BuildEffectSprite(PushDefaultSprite(stack), position, source, sectorNumber, SPRITE_EFFECT_4);
  }
  if (player.m_flags & PF_BLUEFLAG) {
    BuildEffectSprite(PushDefaultSprite(stack), position, source, sectorNumber, SPRITE_EFFECT_5);
  }

  const qenSkarnWeaponObject* weapon = player.CurrentWeapon();
  // The icon waits until no weapon change is pending. A player without a view counts as not hiding
  // the icons.
  if (qenSkarnGame::g_eGameMode != GAMEMODE_SINGLEPLAYER && cvarShowWeapons.GetBool() &&
      player.m_wPendingWeapon == -1 && weapon != nullptr &&
      !(PlayerView(&player) != nullptr && PlayerView(&player)->m_bHideWeaponIcons)) {
    sprite_s& icon = PushDefaultSprite(stack);
    icon.x = x;
    icon.y = y;
    icon.z = z;
    icon.cstat = source.cstat;
    icon.statnum = source.statnum;
    icon.ang = source.ang;
    icon.sectnum = static_cast<int16_t>(sectorNumber);
    icon.pal = 0;
    icon.shade = 0;
    icon.xrepeat = icon.yrepeat = 24;
    float top = 0.0f, bottom = 0.0f;
    // Rests the icon's lower edge on the top of the body. With a top of 40 and an icon bottom of
    // -6, z changes by -5120 and then -768, which puts the icon's origin 46 up. The tile must be
    // set before the second GetExtents, because that call measures the icon.
    source.GetExtents(top, bottom);
    icon.z += TruncToInt(top * -128.0f);
    icon.picnum = static_cast<int16_t>(weapon->m_pWeaponInfo ? weapon->m_pWeaponInfo->tileIcon : -1);
    icon.GetExtents(top, bottom);
    icon.z += TruncToInt(bottom * 128.0f);
  }

  if (player.m_muzzleFlashTime > 0) {
    sprite_s& flash = PushDefaultSprite(stack);
    // A body without a posture has no muzzle offset.
    const int64_t m = player.m_pPosture != nullptr ? player.m_pPosture->muzzleOffset : 0;
    const int a = source.ang;
    // The product is taken in 64 bits because a 32-bit one could overflow before the shift. A
    // product of 536870912 moves the flash by 2 units.
    flash.x = x + static_cast<int32_t>((static_cast<int64_t>(BCos(a)) * m) >> 28);
    flash.y = y + static_cast<int32_t>((static_cast<int64_t>(BSin(a)) * m) >> 28);
    flash.z = TruncToInt(player.m_fWeaponHeight * -128.0f);
    flash.sectnum = static_cast<int16_t>(sectorNumber);
    flash.picnum = MUZZLE_FLASH_TILE;
    flash.shade = -128;
    flash.xrepeat = flash.yrepeat = 64;
    flash.ang = source.ang;
  }
}
