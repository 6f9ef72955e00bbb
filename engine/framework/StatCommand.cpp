// The `stat` console command: switches a stat group's overlay on and off.

#include "engine/framework/interface/Cmd.h"
#include "engine/framework/base/Stats.h"
#include "engine/platform/services/PlatformApp.h"

// Without an argument it lists the registered keys. GetStatGroupMap first takes in newly
// constructed groups, so these are found too.
void Stat_f() {
  qenStatGroupMap& groups = GetStatGroupMap();
  if (Cmd_Argc() < 2) {
    qenPlatform::cApp->ColorPrintf(COLOR_GREEN, "List of stats:\n");
    for (const auto& node : groups) {
      qenPlatform::cApp->ColorPrintf(COLOR_CYAN, "%s\n", node.key.c_str());
    }
    qenPlatform::cApp->ColorPrintf(COLOR_CYAN, "\n");
    return;
  }
  const char* key = Cmd_Argv(1);
  qenStatGroupMap::node_t* node = groups.Find(key);
  if (node == nullptr) {
    qenPlatform::cApp->Warning("%s is not a registered stat group\n", key);
    return;
  }
  // Flips the group's present state, so the same command turns it on and off; the new value
  // reaches nested stats as well.
  SetEnabled(node->value, !node->value->IsEnabled());
}

QEN_COMMAND(stat, Stat_f);
