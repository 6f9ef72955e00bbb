#pragma once
// Storage for a process-wide service object whose destructor never runs. Static objects
// of any file, and threads still running while the process ends, may keep using the
// service during exit; an ordinary static would be destroyed under them. Constant
// initialisation is kept when T's constructor allows it.

#include <utility>

template <class T>
union qenNeverDestroyed {
  T object;

  template <class... Args>
  constexpr explicit qenNeverDestroyed(Args&&... args) : object(std::forward<Args>(args)...) {}
  ~qenNeverDestroyed() {}

  qenNeverDestroyed(const qenNeverDestroyed&) = delete;
  qenNeverDestroyed& operator=(const qenNeverDestroyed&) = delete;
};
