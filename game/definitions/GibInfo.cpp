#include "game/definitions/GibInfo.h"

#include "engine/framework/DefManager.h"
#include "game/definitions/DefinitionFields.h"
#include "game/core/StartupScreen.h"

using namespace qenSkarnDefinitionFields;

namespace {

// A block naming list entries: with at least one name the entries become exactly as many,
// each filled from its block of the list file where that block exists (keys it lacks keep
// the entry's values); without names the entries stay.
template <typename Entry, typename Fill>
void ReadEntries(const qenDict& def, const char* key, const qenDefManager& list, qenArray<Entry>& entries, Fill fill) {
  qenArray<qenStr> names(8);
  def.GetStringList(key, names);
  if (names.Length() == 0) {
    return;
  }
  entries.SetLength(names.Length());
  for (uint32_t i = 0; i < names.Length(); i++) {
    if (qenSharedPtr<qenDict> block = list.FindDef(names[i].c_str())) {
      fill(*block, entries[i]);
    }
  }
}

}  // namespace

qenSkarnGibInfo::qenSkarnGibInfo() : qenSkarnReloadableResource(ORDER_GIB_INFO) {}

void qenSkarnGibInfo::OnGameStart() {
  qenSkarnStartupScreen::Printf("...Parsing gib definitions\n");
  qenIndexedDefManager gibs;
  gibs.Load("GibInfo", "defs/");
  qenDefManager list;
  list.LoadFile("defs/gibList.txt");
  const auto start = [](data_s& info, int32_t id) {
    info.fxEntries.Clear();
    info.thingEntries.Clear();
    info.sfx = -1;
    info.id = id;
  };
  ReadIndexedRecords(gibs, m_map, start, [&list](const qenDict& def, data_s& info) {
    ReadInt(def, "gib.sfx", info.sfx);
    ReadEntries(def, "gib.fxDef", list, info.fxEntries, [](const qenDict& block, fxEntry_s& e) {
      ReadInt(block, "gibfx.fx", e.fx);
      ReadInt(block, "gibfx.chance", e.chance);
      ReadInt(block, "gibfx.instances", e.instances);
      ReadInt(block, "gibfx.velocity_xy", e.velocity_xy);
      ReadInt(block, "gibfx.velocity_z", e.velocity_z);
    });
    ReadEntries(def, "gib.thingDef", list, info.thingEntries, [](const qenDict& block, thingEntry_s& e) {
      ReadInt(block, "gibthing.type", e.type);
      ReadInt(block, "gibthing.picnum", e.picnum);
      ReadInt(block, "gibthing.chance", e.chance);
      ReadInt(block, "gibthing.velocity_xy", e.velocity_xy);
      ReadInt(block, "gibthing.velocity_z", e.velocity_z);
    });
  });
}

const qenSkarnGibInfo::data_s* qenSkarnGibInfo::Find(int32_t id) const {
  const map_t::node_t* node = m_map.Find(id);
  return node ? &node->value : nullptr;
}

// Built before main so that it is listed when the game's start subscribes the resources.
qenSkarnGibInfo g_gibInfo;

qenSkarnGibInfo& GibInfo() { return g_gibInfo; }
