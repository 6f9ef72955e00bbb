#pragma once
// Names and versions shown in the log, the console and window titles.

#define QEN_GAME_NAME "Skarn EX"
#define QEN_GAME_VERSION_MAJOR 1
#define QEN_GAME_VERSION_MINOR 9
#define QEN_GAME_VERSION_PATCH 10
#define QEN_GAME_VERSION_STRING "1.9.10"
#define QEN_ENGINE_VERSION_STRING "3.8"
