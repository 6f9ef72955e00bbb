#include "game/gameState/TitleScreen.h"

QEN_IMPLEMENT_RUNTIME_CLASS(qenTitleScreen, qenGameState);
static const qenGameStateRegistration g_registerTitleScreen(GAMESTATE_TITLESCREEN, &qenTitleScreen::s_runtimeClass);
