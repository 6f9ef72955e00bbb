#include "engine/music/Music.h"

namespace qen {
qenMusic* cMusic = nullptr;
}  // namespace qen
