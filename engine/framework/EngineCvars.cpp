// The engine-wide console variables that belong to no single subsystem.

#include "engine/framework/interface/Cvar.h"

// Defined outside any namespace, so other source files can reach these objects through extern
// declarations.
qenCvar cvarDeveloper("developer", "0", "Developer mode", CVF_BOOL | CVF_ARCHIVE);
// Unlike the other variables here, this one lacks CVF_ARCHIVE, so it is not marked for archiving
// with them.
qenCvar cvarBasePath("qf_basepath", "", "Base file path to look for files", CVF_STRING);
qenCvar cvarConAlwaysShowConsole("con_alwaysShowConsole", "0", "Overlays the console output to screen",
                                 CVF_BOOL | CVF_ARCHIVE);
qenCvar cvarConShowFps("con_showfps", "0", "Displays current FPS", CVF_BOOL | CVF_ARCHIVE);
qenCvar cvarSysQpkRam("sys_qpkram", "0", "Load all QPK files into RAM", CVF_BOOL | CVF_ARCHIVE);
qenCvar cvarLanguage("g_language", "", "Language localization", CVF_STRING | CVF_ARCHIVE);
