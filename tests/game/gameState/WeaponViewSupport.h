#pragma once
// What the first-person weapon tests draw: a one-tile QAV and a player whose body stands
// in a square room.

#include <cstdint>
#include <string>

#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/world/Object.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/fixtures/QavWriter.h"

namespace qenWeaponViewTest {

// QAV 1's data: one frame of one layer showing tile 1 centred on the animation's position,
// in the layer palette given.
inline std::string OneTileQav(uint8_t palette = 0) {
  qenFixture::qavSpec_t spec;
  spec.ticksPerFrame = 4;
  spec.duration = 4;
  qenFixture::qavFrameSpec_t frame;
  qenFixture::qavLayerSpec_t layer;
  layer.tile = 1;
  layer.palette = palette;
  frame.layers = {layer};
  spec.frames.push_back(frame);
  return qenFixture::MakeQav(spec);
}

// A 1024 square (sector 0) with the player's body in its middle; returns the body's sprite.
inline sprite_s* AddPlayerBody(qenSkarnPlayer& player) {
  qenFixtures::BuildSquare(1024);
  sprite_s* sprite = qenFixtures::LevelBuilder::AddSprite(0, 512, 512, 0, 231, 6);
  qenSkarnLevel::ResizeObjectPool(qenSkarnLevel::g_nSprites.Length());
  sprite->object = qenSkarnLevel::g_nObjects[sprite->index];
  sprite->object->m_pSpriteOwner = sprite;
  player.m_pObject = sprite->object;
  return sprite;
}

// Unlinks what AddPlayerBody linked (the level itself is cleared by its owner).
inline void RemovePlayerBody(qenSkarnPlayer& player, sprite_s* sprite) {
  player.m_pObject = nullptr;
  if (sprite != nullptr && sprite->object != nullptr) {
    sprite->object->m_pSpriteOwner = nullptr;
  }
}

}  // namespace qenWeaponViewTest
