#pragma once
// A player's weapon objects: one contiguous block made at its exact length, the index of
// each object being its weapon id. Objects are built in place and never moved or copied,
// because each one's offset interpolant points into the object itself; the block is
// only ever destroyed whole and made anew (a reload of the weapon definitions).

#include <cstdint>

class qenSkarnWeaponObject;

class qenSkarnWeaponArray {
 public:
  qenSkarnWeaponArray() = default;
  ~qenSkarnWeaponArray();
  qenSkarnWeaponArray(const qenSkarnWeaponArray&) = delete;
  qenSkarnWeaponArray& operator=(const qenSkarnWeaponArray&) = delete;

  // Destroys every object, then builds `count` new, unbound ones in place.
  void Rebuild(uint32_t count);
  uint32_t Length() const { return m_dwLength; }
  bool IsEmpty() const { return m_dwLength == 0; }
  // The object of a weapon id; null outside the array.
  qenSkarnWeaponObject* Get(int32_t id) const;
  qenSkarnWeaponObject& operator[](uint32_t index) const;

 private:
  qenSkarnWeaponObject* m_pData = nullptr;
  uint32_t m_dwLength = 0;
};
