#include "game/level/LevelHooks.h"

namespace {

bool NoArtTile(int, levelArtTile_t&) { return false; }
int32_t NoTic() { return 0; }
bool Authoritative() { return true; }

constexpr qenSkarnLevelHooks_t DEFAULT_HOOKS = {NoArtTile, NoTic, Authoritative};

}  // namespace

qenSkarnLevelHooks_t& LevelHooks() {
  static qenSkarnLevelHooks_t s_hooks = DEFAULT_HOOKS;
  return s_hooks;
}

const qenSkarnLevelHooks_t& DefaultLevelHooks() { return DEFAULT_HOOKS; }
