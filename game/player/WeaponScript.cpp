// The weapons' script API: the "skarnWeapon" type (the weapon object itself) and its
// methods, the interface weapon classes implement, the two scripted-object types whose
// "ref @obj" holds an instance, then the methods that hand those out.

#include "engine/script/ScriptBinding.h"
#include "engine/script/ScriptManager.h"
#include "game/player/Player.h"
#include "game/player/Weapon.h"

using namespace AngelScript;

namespace {

// The player comes first because ObjFirst binds this free function as a script method, passing the
// object the script calls it on as the first argument.
qenSkarnWeaponObject* WeaponOfPlayer(qenSkarnPlayer* player, int32_t id) { return player->GetWeaponObject(id); }

// Asks the engine itself rather than a static flag, so a second engine still gets its own
// registration.
bool Registered(asIScriptEngine* engine, const char* type) { return engine->GetTypeInfoByName(type) != nullptr; }

}  // namespace

// AngelScript parses each declaration as it is registered, so every type a declaration names must
// exist by then. That fixes the order here, and it means skarnObject, skarnPlayer and ref must be
// registered before this runs.
void RegisterWeaponScriptAPI(asIScriptEngine* engine) {
  const char* type = "skarnWeapon";
  // The presence of skarnWeapon stands for the whole set, as it is the first thing registered
  // below.
  if (engine == nullptr || Registered(engine, type)) {
    return;  // once per engine
  }
  // Without reference counting, a handle kept by a script does not keep the weapon alive; its
  // lifetime is up to the C++ side.
  qenScript::CheckRegistration(engine->RegisterObjectType(type, 0, asOBJ_REF | asOBJ_NOCOUNT), type, type);
  // The default lives only in this string: a script's PlayQAV(5) reaches the C++ method as (5,
  // false).
  qenScript::RegisterMethod(engine, type, "void PlayQAV(const int, const bool = false)",
                            qenScript::Method<&qenSkarnWeaponObject::ScriptPlayQAV>());
  qenScript::RegisterMethod(engine, type, "void StopQAV(void)", qenScript::Method<&qenSkarnWeaponObject::StopQAV>());
  qenScript::RegisterMethod(engine, type, "bool CheckAmmo(const int) const",
                            qenScript::Method<&qenSkarnWeaponObject::CheckAmmo>());
  qenScript::RegisterMethod(engine, type, "int AmmoCount() const",
                            qenScript::Method<&qenSkarnWeaponObject::AmmoCount>());
  qenScript::RegisterMethod(engine, type, "skarnObject@ ObjectOwner() const",
                            qenScript::Method<&qenSkarnWeaponObject::ObjectOwner>());
  qenScript::RegisterMethod(engine, type, "skarnPlayer@ Owner()", qenScript::Method<&qenSkarnWeaponObject::Owner>());
  qenScript::RegisterMethod(engine, type, "const int PlayingQAV(void) const",
                            qenScript::Method<&qenSkarnWeaponObject::PlayingQAV>());
  qenScript::RegisterMethod(engine, type, "const float Duration(void) const",
                            qenScript::Method<&qenSkarnWeaponObject::Duration>());
  qenScript::RegisterMethod(engine, type, "const bool IsHidden(void) const",
                            qenScript::Method<&qenSkarnWeaponObject::IsHidden>());
  qenScript::RegisterMethod(engine, type, "void ToggleHidden(const bool)",
                            qenScript::Method<&qenSkarnWeaponObject::ToggleHidden>());
  qenScript::RegisterMethod(engine, type, "void Holdster(void)", qenScript::Method<&qenSkarnWeaponObject::Holdster>());

  const char* iface = "ScriptObjectWeapon";
  qenScript::CheckRegistration(engine->RegisterInterface(iface), iface, iface);
  // A script class that names the interface must implement each of these with the same signature
  // or it fails to compile, so adding one here breaks existing weapon scripts.
  for (const char* method : {"void OnIdle(void)", "void OnBeginFire(void)", "bool OnProcess(void)",
                             "bool OnPostAnim(void)", "void OnBeginAltFire(void)", "void OnLower(void)",
                             "void OnRaise(void)", "void OnHoldster(void)", "bool OnCheckWeapon(void)"}) {
    qenScript::CheckRegistration(engine->RegisterInterfaceMethod(iface, method), iface, method);
  }

  // Both scripted-object types show the same handle: the base's "obj".
  const qenSkarnScriptObject probe(nullptr);
  // Byte distance from the object's start to the field: a field 8 bytes in gives 8. Using it for
  // both types relies on the weapon's object having the base at its very start.
  const auto offset = reinterpret_cast<const char*>(&probe.m_instance) - reinterpret_cast<const char*>(&probe);
  for (const char* object : {"qSkarnScriptObject", "qSkarnScriptObjectWeapon"}) {
    qenScript::CheckRegistration(engine->RegisterObjectType(object, 0, asOBJ_REF | asOBJ_NOCOUNT), object, object);
    qenScript::RegisterProperty(engine, object, "ref @obj", static_cast<int>(offset));
  }
  // Registered after the loop, since its return type exists only from there on.
  qenScript::RegisterMethod(engine, type, "qSkarnScriptObjectWeapon@ ScriptObject(void)",
                            qenScript::Method<&qenSkarnWeaponObject::ScriptObject>());
  qenScript::RegisterMethod(engine, "skarnPlayer", "skarnWeapon@ GetWeaponObject(const int)",
                            qenScript::ObjFirst<&WeaponOfPlayer>());
}
