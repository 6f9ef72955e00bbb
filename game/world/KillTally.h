#pragma once
// The level's kill tallies kept from the world's objects. An object counts while it is a
// dude's (its sprite on the dude status list), no player's, and of an actor kind that is
// counted; its flags mark its kill as counted, or as never to be taken back. Each does
// nothing for null or an object that does not count.
//
// Threading: game thread only.

class qenSkarnLevelInfo;
class qenSkarnObject;

namespace qenSkarnKillTally {

bool Counts(const qenSkarnObject* object);
// The actor died: its kill is counted once.
void AddAIKill(qenSkarnLevelInfo& info, qenSkarnObject* object);
// A counted actor alive again (health above 0, or no xsprite) leaves the kills, unless
// its kill is never taken back.
void CheckUpdateAIKill(qenSkarnLevelInfo& info, qenSkarnObject* object);
// A live actor leaving the level leaves the total.
void RemoveTotalKillsIfAlive(qenSkarnLevelInfo& info, qenSkarnObject* object);

}  // namespace qenSkarnKillTally
