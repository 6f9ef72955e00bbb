#pragma once
// The AI record of an actor, as far as the level uses it, and the stack of records free
// for reuse. The world simulation completes both. Game thread only.

#include "engine/common/Stack.h"

class qenSkarnObject;
struct skarnAIInfo_s;

class qenSkarnAI {
 public:
  qenSkarnObject* m_pObjectOwner = nullptr;
  skarnAIInfo_s* m_pAIInfo = nullptr;
  float m_vMoveDir[2] = {};  // the horizontal velocity the AI's own movement gave the owner
};

// Records free for reuse.
qenStack<qenSkarnAI*>& FreeAIStack();
// Pushes the record on the reusable-AI stack (it grows when full).
void PushFreeAI(qenSkarnAI* ai);
