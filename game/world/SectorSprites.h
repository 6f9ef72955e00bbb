#pragma once
// What the world does with the marker sprites a sector holds, whose objects it owns: the
// sector's sound sprites (type 709), restarted as the sector turns on or off and as its
// motion loops.
//
// Threading: game thread only.

struct sector_s;

// Each sound sprite of the sector stops its sounds and starts soundId (sent to the
// clients too); soundId -1 takes the sprite's own sound for on (data3) or off (data1), and
// 0 plays nothing.
void PlaySectorSoundSprites(const sector_s& sector, bool on, int soundId);
// The same with the sprites' loop sounds, for on (data2) or off (data4).
void LoopSectorSoundSprites(const sector_s& sector, bool on);
