#include "game/world/AI.h"

qenStack<qenSkarnAI*>& FreeAIStack() {
  static qenStack<qenSkarnAI*> s_stack(128);
  return s_stack;
}

void PushFreeAI(qenSkarnAI* ai) { FreeAIStack().Push(ai); }
