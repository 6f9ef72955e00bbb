#pragma once
// What the world does with the marker sprites a sector holds, whose objects it owns: the
// sector's sound sprites (type 709), restarted as the sector turns on or off and as its
// motion loops; and the link markers a point passes through to the sector drawn above or
// below, a marker standing at its object's height.
//
// Threading: game thread only.

class qenVec3;
struct sector_s;

// The point through the sector's floor link (when at or below its floor marker) or its
// ceiling link (at or above its ceiling marker): moved to the linked sector's place, with
// that sector and the target marker's type; else false, the sector itself and type 0.
bool CheckSectorLink(const sector_s& sector, qenVec3& point, int& sectorOut, int& markerType);
// The point moved through the sector's floor link (or ceiling link) to the linked sector's
// place wherever it stands, with that sector; false when the sector has no such link.
bool MoveThroughSectorLink(const sector_s& sector, bool floor, qenVec3& point, int& sectorOut);

// Each sound sprite of the sector stops its sounds and starts soundId (sent to the
// clients too); soundId -1 takes the sprite's own sound for on (data3) or off (data1), and
// 0 plays nothing.
void PlaySectorSoundSprites(const sector_s& sector, bool on, int soundId);
// The same with the sprites' loop sounds, for on (data2) or off (data4).
void LoopSectorSoundSprites(const sector_s& sector, bool on);
