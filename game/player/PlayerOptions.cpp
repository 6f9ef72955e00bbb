/*
 * Defines the player's option variables as global objects, each built from a console name, a
 * default value as text, a help text and one of two flag sets. The flag set decides whether an
 * option holds a value per local user or a single one for all. Being globals, they are constructed
 * during static initialisation, whose order between source files is not fixed, so another file's
 * static initialiser must not read them.
 */
#include "game/player/PlayerOptions.h"

#include "engine/framework/interface/Cvar.h"

namespace {
// Differs from SHARED_OPTION by CVF_PERUSER alone. Moving an option from one set to the other also
// changes how its readers must ask for it, with or without a local user number.
constexpr uint32_t PER_USER_OPTION = CVF_BOOL | CVF_ARCHIVE | CVF_PERUSER;
constexpr uint32_t SHARED_OPTION = CVF_BOOL | CVF_ARCHIVE;
}  // namespace

qenCvar cvarAutoCrouch("g_autocrouch", "1", "Automatically crouch when near crawl spaces", PER_USER_OPTION);
qenCvar cvarAutoAim("g_autoaim", "1", "Enables auto-aiming", PER_USER_OPTION);
qenCvar cvarAutoSwitchNewWeapon("g_autoswitchnewweapon", "1", "Automatically switch to the weapon that was picked up",
                                PER_USER_OPTION);
qenCvar cvarCrouchToggle("g_crouchtoggle", "1",
                         "If enabled, then crouching can be toggled instead of holding down the crouch action",
                         PER_USER_OPTION);
qenCvar cvarSlopeTilting("g_slopeTilting", "1", "Adjusts view pitch when standing on slopes", PER_USER_OPTION);
qenCvar cvarExplosionQuips("g_explosionQuips", "1", "If enabled, Tavik will speak various dialog when things explode",
                           PER_USER_OPTION);
qenCvar cvarIdlingQuips("g_idlingQuips", "1", "If enabled, Tavik will speak various dialog when standing still",
                        PER_USER_OPTION);
// The one option here that starts off; the others start at 1.
qenCvar cvarFull3DPitch("g_full3DPitch", "0", "Enables full 3D looking up/down", PER_USER_OPTION);
qenCvar cvarAutoRun("g_autorun", "1", "If enabled, player runs by default", PER_USER_OPTION);
qenCvar cvarShowWeapons("g_showweapons", "1",
                        "If enabled, the icon of the weapon possessed by a player will appear over the player's head",
                        SHARED_OPTION);
qenCvar cvarViewBobbing("g_viewBobbing", "1", "Enables view bobbing", PER_USER_OPTION);
qenCvar cvarWeaponSwaying("g_weaponSwaying", "1", "Enables weapon swaying", PER_USER_OPTION);
qenCvar cvarShowMessages("g_showMessages", "1", "Draw or hide messages", SHARED_OPTION);
