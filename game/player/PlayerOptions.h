#pragma once
// The player's gameplay options (console variables, saved with the configuration). Most
// hold one value per local user, so that each split-screen player has his own; the player
// code reads them with the player's local user number.

class qenCvar;

extern qenCvar cvarAutoCrouch;        // g_autocrouch
extern qenCvar cvarAutoAim;           // g_autoaim
extern qenCvar cvarAutoSwitchNewWeapon;  // g_autoswitchnewweapon
extern qenCvar cvarCrouchToggle;      // g_crouchtoggle
extern qenCvar cvarSlopeTilting;      // g_slopeTilting
extern qenCvar cvarExplosionQuips;    // g_explosionQuips
extern qenCvar cvarIdlingQuips;       // g_idlingQuips
extern qenCvar cvarFull3DPitch;       // g_full3DPitch
extern qenCvar cvarAutoRun;           // g_autorun
extern qenCvar cvarShowWeapons;       // g_showweapons
extern qenCvar cvarViewBobbing;       // g_viewBobbing
extern qenCvar cvarWeaponSwaying;     // g_weaponSwaying
extern qenCvar cvarShowMessages;      // g_showMessages
