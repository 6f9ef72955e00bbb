// The weapons' script API: the "skarnWeapon" type (the weapon object itself), the
// interface weapon classes may implement, and the script object type whose "obj" holds
// a weapon's instance. Methods naming game types that are not registered yet
// ("skarnObject", "skarnPlayer") are left out until those types exist.

#include "engine/script/ScriptBinding.h"
#include "engine/script/ScriptManager.h"
#include "game/player/Player.h"
#include "game/player/Weapon.h"

using namespace AngelScript;

namespace {

qenSkarnWeaponObject* WeaponOfPlayer(qenSkarnPlayer* player, int32_t id) { return player->GetWeaponObject(id); }

bool Registered(asIScriptEngine* engine, const char* type) { return engine->GetTypeInfoByName(type) != nullptr; }

}  // namespace

void RegisterWeaponScriptAPI(asIScriptEngine* engine) {
  if (engine == nullptr) {
    return;
  }
  const char* type = "skarnWeapon";
  if (Registered(engine, type)) {
    return;  // once per engine
  }
  qenScript::CheckRegistration(engine->RegisterObjectType(type, 0, asOBJ_REF | asOBJ_NOCOUNT), type, type);
  qenScript::RegisterMethod(engine, type, "void PlayQAV(const int, const bool = false)",
                            qenScript::Method<&qenSkarnWeaponObject::ScriptPlayQAV>());
  qenScript::RegisterMethod(engine, type, "void StopQAV(void)", qenScript::Method<&qenSkarnWeaponObject::StopQAV>());
  qenScript::RegisterMethod(engine, type, "bool CheckAmmo(const int) const",
                            qenScript::Method<&qenSkarnWeaponObject::CheckAmmo>());
  qenScript::RegisterMethod(engine, type, "int AmmoCount() const",
                            qenScript::Method<&qenSkarnWeaponObject::AmmoCount>());
  qenScript::RegisterMethod(engine, type, "const int PlayingQAV(void) const",
                            qenScript::Method<&qenSkarnWeaponObject::PlayingQAV>());
  qenScript::RegisterMethod(engine, type, "const float Duration(void) const",
                            qenScript::Method<&qenSkarnWeaponObject::Duration>());
  qenScript::RegisterMethod(engine, type, "const bool IsHidden(void) const",
                            qenScript::Method<&qenSkarnWeaponObject::IsHidden>());
  qenScript::RegisterMethod(engine, type, "void ToggleHidden(const bool)",
                            qenScript::Method<&qenSkarnWeaponObject::ToggleHidden>());
  qenScript::RegisterMethod(engine, type, "void Holdster(void)", qenScript::Method<&qenSkarnWeaponObject::Holdster>());
  if (Registered(engine, "skarnObject")) {
    qenScript::RegisterMethod(engine, type, "skarnObject@ ObjectOwner() const",
                              qenScript::Method<&qenSkarnWeaponObject::ObjectOwner>());
  }
  if (Registered(engine, "skarnPlayer")) {
    qenScript::RegisterMethod(engine, type, "skarnPlayer@ Owner()", qenScript::Method<&qenSkarnWeaponObject::Owner>());
    qenScript::RegisterMethod(engine, "skarnPlayer", "skarnWeapon@ GetWeaponObject(const int)",
                              qenScript::ObjFirst<&WeaponOfPlayer>());
  }

  const char* iface = "ScriptObjectWeapon";
  if (!Registered(engine, iface)) {
    qenScript::CheckRegistration(engine->RegisterInterface(iface), iface, iface);
    for (const char* method : {"void OnIdle(void)", "void OnBeginFire(void)", "bool OnProcess(void)",
                               "bool OnPostAnim(void)", "void OnBeginAltFire(void)", "void OnLower(void)",
                               "void OnRaise(void)", "void OnHoldster(void)", "bool OnCheckWeapon(void)"}) {
      qenScript::CheckRegistration(engine->RegisterInterfaceMethod(iface, method), iface, method);
    }
  }

  const char* object = "qSkarnScriptObjectWeapon";
  if (!Registered(engine, object) && Registered(engine, "ref")) {
    qenScript::CheckRegistration(engine->RegisterObjectType(object, 0, asOBJ_REF | asOBJ_NOCOUNT), object, object);
    const qenSkarnScriptObjectWeapon probe(nullptr);
    const auto offset = reinterpret_cast<const char*>(&probe.m_instance) - reinterpret_cast<const char*>(&probe);
    qenScript::RegisterProperty(engine, object, "ref @obj", static_cast<int>(offset));
    qenScript::RegisterMethod(engine, type, "qSkarnScriptObjectWeapon@ ScriptObject(void)",
                              qenScript::Method<&qenSkarnWeaponObject::ScriptObject>());
  }
}
