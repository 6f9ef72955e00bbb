#pragma once
// State that a floor above the players keeps for each player record (its view, its
// automap, its HUD widgets), by player number. A slot is made on first use for the record
// that holds the number then and made anew when another record takes the number (a
// rebuilt player manager, a test's own record), so the state always belongs to a live
// record and never outlives a rebuilt manager's records in use.
//
// Threading: game thread only.

#include <cstdint>
#include <memory>
#include <type_traits>

#include "game/core/GameSettings.h"
#include "game/player/Player.h"

template <typename T>
class qenSkarnPlayerSlots {
 public:
  // The record's state, made when missing; null for a record whose number lies outside
  // the player ids (a damaged save) or for no record.
  T* Get(const qenSkarnPlayer* player) {
    slot_s* slot = SlotOf(player);
    if (slot == nullptr) {
      return nullptr;
    }
    if (slot->record != player->RecordId() || !slot->value) {
      slot->value.reset();
      slot->record = player->RecordId();
      auto* owner = const_cast<qenSkarnPlayer*>(player);
      if constexpr (std::is_constructible_v<T, qenSkarnPlayer*>) {
        slot->value = std::make_unique<T>(owner);
      } else {
        slot->value = std::make_unique<T>();
      }
    }
    return slot->value.get();
  }

 private:
  struct slot_s {
    uint32_t record = 0;
    std::unique_ptr<T> value;
  };
  slot_s* SlotOf(const qenSkarnPlayer* player) {
    if (player == nullptr || player->m_nPlayerNum < 0 || player->m_nPlayerNum >= qenSkarnGame::MAX_PLAYERS) {
      return nullptr;
    }
    return &m_slots[player->m_nPlayerNum];
  }
  slot_s m_slots[qenSkarnGame::MAX_PLAYERS];
};
