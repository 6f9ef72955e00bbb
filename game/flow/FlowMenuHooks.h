#pragma once
// What the game flow asks of the menus above it: every page closed (a network game that
// ends, a host's content that does not match). Compiled with the menus' call at the game's
// composition root (game/FlowBindings.cpp); tests may replace it.

struct qenSkarnFlowMenuHooks_t {
  void (*closeMenus)();
};

qenSkarnFlowMenuHooks_t& FlowMenuHooks();
const qenSkarnFlowMenuHooks_t& DefaultFlowMenuHooks();
