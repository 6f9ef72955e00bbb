#include "game/level/LevelHooks.h"

#include "game/level/Level.h"
#include "game/world/Object.h"

namespace {

bool NoArtTile(int, levelArtTile_t&) { return false; }
int32_t NoTic() { return 0; }
bool Authoritative() { return true; }
void NoInterpolants() {}
void NoWallInterpolation(wall_s*) {}

void DeleteAllObjects() {
  for (qenSkarnObject*& object : qenSkarnLevel::g_nObjects) {
    delete object;
    object = nullptr;
  }
}

void ForgetNetID(qenSkarnObject* object) { object->m_netID = -1; }

constexpr qenSkarnLevelHooks_t DEFAULT_HOOKS = {
    NoArtTile, NoTic, Authoritative, NoInterpolants, NoInterpolants, NoWallInterpolation,
    DeleteAllObjects, ForgetNetID,
};

}  // namespace

qenSkarnLevelHooks_t& LevelHooks() {
  static qenSkarnLevelHooks_t s_hooks = DEFAULT_HOOKS;
  return s_hooks;
}

const qenSkarnLevelHooks_t& DefaultLevelHooks() { return DEFAULT_HOOKS; }
