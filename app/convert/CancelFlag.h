// Reads a cancel flag as the engine does: an int that another thread sets to 1 or more.
#pragma once

#include <atomic>

namespace cancelflag {

// Whether the flag is set. The flag is written by its owner only; std::atomic_ref of a const
// object cannot be formed in C++20, and a load never writes through the cast.
inline bool isSet(const int& flag) {
    return std::atomic_ref<int>(const_cast<int&>(flag)).load(std::memory_order_relaxed) >= 1;
}

}  // namespace cancelflag
