/*
 * Carries input events from any thread to the main loop, and holds the gamepad names and a count
 * of pointer warps. m_head is a stub whose event is spent; the oldest waiting event sits in the
 * node after it. PushEvent appends a pooled or new node at m_tail, and PopEvent moves m_head on
 * and pools the old stub.
 */
#include "engine/platform/Input.h"

#include <atomic>
#include <new>

#include "engine/platform/PointerWarps.h"

namespace {

struct gamepadButton_t {
  const char* name;
  const char* code;
};

// The row is the button number, so the order is fixed: 14 is "D-Pad Right", 15 "Left Trigger".
constexpr gamepadButton_t kGamepadButtons[QEN_GAMEPAD_NUM_BUTTONS] = {
    {"Gamepad A", "$jb_xinput_a"},
    {"Gamepad B", "$jb_xinput_b"},
    {"Gamepad X", "$jb_xinput_x"},
    {"Gamepad Y", "$jb_xinput_y"},
    {"Back", "$jb_xinput_back"},
    {"Guide", "$jb_xinput_guide"},
    {"Start", "$jb_xinput_start"},
    {"Left Stick", "$jb_xinput_leftstick"},
    {"Right Stick", "$jb_xinput_rightstick"},
    {"Left Bumper", "$jb_xinput_leftshoulder"},
    {"Right Bumper", "$jb_xinput_rightshoulder"},
    {"D-Pad Up", "$jb_xinput_dpad_up"},
    {"D-Pad Down", "$jb_xinput_dpad_down"},
    {"D-Pad Left", "$jb_xinput_dpad_left"},
    {"D-Pad Right", "$jb_xinput_dpad_right"},
    {"Left Trigger", "$jb_xinput_lefttrigger"},
    {"Right Trigger", "$jb_xinput_righttrigger"},
};

}  // namespace

// ---------------------------------------------------------------------------
// Event queue

qenInputEventQueue::qenInputEventQueue() {
  node_t* stub = new node_t;
  stub->event.index = -1;
  m_tail.store(stub);
  m_head = stub;
}

// Nodes sit either in the list or in the pool, so both are emptied; no thread may still be
// pushing.
qenInputEventQueue::~qenInputEventQueue() {
  node_t* node = m_head;
  while (node) {
    node_t* next = node->next.load(std::memory_order_acquire);
    delete node;
    node = next;
  }
  node_t* pooled = nullptr;
  while (m_pool.try_dequeue(pooled)) {
    delete pooled;
  }
}

qenInputEventQueue::node_t* qenInputEventQueue::TakeNode() {
  node_t* node = nullptr;
  if (m_pool.try_dequeue(node)) {
    m_numPooled.fetch_sub(1);
    return node;
  }
  return new (std::nothrow) node_t;
}

bool qenInputEventQueue::PushEvent(const qenInputEvent_t& event) {
  node_t* node = TakeNode();
  if (!node) {
    return false;
  }
  // Counted before the node is linked, so PopEvent's decrement cannot come first and take the
  // count below zero.
  m_numUsed.fetch_add(1);
  node->next.store(nullptr, std::memory_order_relaxed);
  node->event = event;
  // The exchange orders producers; the link below is what publishes the node.
  node_t* previous = m_tail.exchange(node, std::memory_order_acq_rel);
  previous->next.store(node, std::memory_order_release);
  return true;
}

bool qenInputEventQueue::PopEvent(qenInputEvent_t& out) {
  // Also null while a producer has swapped m_tail but not yet linked its node; that event comes
  // out on a later call.
  node_t* next = m_head->next.load(std::memory_order_acquire);
  if (!next) {
    return false;
  }
  out = next->event;
  next->event = qenInputEvent_t{};  // the new stub
  node_t* old = m_head;
  m_head = next;
  m_numUsed.fetch_sub(1);
  // The old stub's next is set, so the producer that linked to it is done with it and the node can
  // be reused.
  m_pool.enqueue(old);
  m_numPooled.fetch_add(1);
  return true;
}

// ---------------------------------------------------------------------------
// Base behaviour

const char* qenPlatformInput::GetGamepadButtonName(int32_t button) {
  if (button < 0 || button >= QEN_GAMEPAD_NUM_BUTTONS) {
    return nullptr;
  }
  return kGamepadButtons[button].name;
}

const char* qenPlatformInput::GetGamepadButtonCode(int32_t button) {
  if (button < 0 || button >= QEN_GAMEPAD_NUM_BUTTONS) {
    return nullptr;
  }
  return kGamepadButtons[button].code;
}

qenGamepadHandle* qenPlatformInput::GetGamepadHandle() {
  static qenGamepadHandle emptyHandle;
  return &emptyHandle;
}

namespace {
// constinit sets the zero at compile time, so a warp noted during static initialisation is not
// wiped later.
constinit std::atomic<uint32_t> g_pointerWarps{0};
}  // namespace

uint32_t qenPlatform::PointerWarps() { return g_pointerWarps.load(); }

void qenPlatform::NotePointerWarp() { g_pointerWarps.fetch_add(1); }
