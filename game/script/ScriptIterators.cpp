// Object iterators in scripts: one value type per sprite status list and one over the
// sprites of a sector. They are the world's own walkers (qenSkarnStatusIterator,
// skarnObjSectorIterator) seen as plain values, so a script's copy walks on by itself.
// A sector number from a script that is outside the level ends the script with an
// exception; a walk that finds the lists shorter than its position (a new level) ends.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "game/level/Level.h"
#include "game/script/ScriptChecks.h"
#include "game/script/ScriptRegistrar.h"
#include "game/script/ScriptingLoader.h"
#include "game/world/AI.h"
#include "game/world/SectorIterator.h"

using namespace AngelScript;

namespace {

static_assert(sizeof(qenSkarnStatusIterator) == sizeof(int32_t),
              "a status-list iterator is its sprite number");
static_assert(sizeof(skarnObjSectorIterator) == 2 * sizeof(int32_t) &&
                  offsetof(skarnObjSectorIterator, current) == 0 &&
                  offsetof(skarnObjSectorIterator, sector) == 4,
              "a sector iterator is its sprite number, then its sector");

template <int Status>
void StatusIteratorConstruct(void* memory) {
  new (memory) qenSkarnStatusIterator(Status);
}
template <int Status>
void StatusIteratorReset(qenSkarnStatusIterator* iterator) {
  *iterator = qenSkarnStatusIterator(Status);
}

template <int Status>
void RegisterStatusIterator(qenSkarnScriptRegistrar& reg, const char* type) {
  reg.ValueType(type, sizeof(qenSkarnStatusIterator));
  reg.Constructor(type, "void f()", asFUNCTION(StatusIteratorConstruct<Status>));
  reg.Method(type, "skarnObject@ Get(void)", asMETHOD(qenSkarnStatusIterator, Get));
  reg.ObjFirstMethod(type, "void Reset(void)", asFUNCTION(StatusIteratorReset<Status>));
}

void SectorIteratorConstruct(int sector, void* memory) {
  const int64_t last = static_cast<int64_t>(qenSkarnLevel::g_nSectors.Length()) - 1;
  if (!qenSkarnScript::ValueInRange(sector, 0, last, "skarnObjSectorIterator::skarnObjSectorIterator",
                                    "sector")) {
    const int32_t empty[2] = {-1, sector};  // yields nothing
    std::memcpy(memory, empty, sizeof(empty));
    return;
  }
  new (memory) skarnObjSectorIterator(sector);
}

}  // namespace

void qenSkarnScript::RegisterSectorIterator(qenSkarnScriptRegistrar& reg) {
  const char* t = "skarnObjSectorIterator";
  reg.ValueType(t, sizeof(skarnObjSectorIterator));
  reg.Constructor(t, "void f(const int)", asFUNCTION(SectorIteratorConstruct));
  reg.Method(t, "skarnObject@ Get(const bool = false)", asMETHOD(skarnObjSectorIterator, Get));
  reg.Method(t, "void Reset(void)", asMETHOD(skarnObjSectorIterator, Reset));
}

void qenSkarnScript::RegisterStatusIterators(qenSkarnScriptRegistrar& reg) {
  RegisterStatusIterator<0>(reg, "skarnDecorationIterator");
  RegisterStatusIterator<1>(reg, "skarnFxIterator");
  RegisterStatusIterator<2>(reg, "skarnExplosionIterator");
  RegisterStatusIterator<3>(reg, "skarnPickupIterator");
  RegisterStatusIterator<4>(reg, "skarnThingIterator");
  RegisterStatusIterator<5>(reg, "skarnMissileIterator");
  RegisterStatusIterator<6>(reg, "skarnDudeIterator");
  RegisterStatusIterator<7>(reg, "skarnActiveIterator");
  RegisterStatusIterator<8>(reg, "skarnInActiveIterator");
  RegisterStatusIterator<9>(reg, "skarnUnknown8Iterator");
  RegisterStatusIterator<10>(reg, "skarnMarkerIterator");
  RegisterStatusIterator<11>(reg, "skarnTrapsIterator");
  RegisterStatusIterator<12>(reg, "skarnAmbienceIterator");
  RegisterStatusIterator<13>(reg, "skarnInvisibleIterator");
  RegisterStatusIterator<14>(reg, "skarnAttachIterator");
  RegisterStatusIterator<15>(reg, "skarnDebrisIterator");
  RegisterStatusIterator<16>(reg, "skarnPathMarkersIterator");
  RegisterStatusIterator<STAT_FREE>(reg, "skarnFreeListIterator");
}
