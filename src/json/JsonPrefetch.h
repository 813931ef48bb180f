#pragma once
// Both decoders' arenas put a collection's members just above it in memory and their own
// members above those, so a writer walking a tree from the top goes up through memory and can
// ask for what comes next ahead of time.

#include <cstdint>

namespace tolva::json_prefetch {

// Two lines a page ahead of `collection` start the next page's translation and lines early; two
// lines a few collections ahead make sure those arrived (together they measured best on a tree
// much larger than the caches; one line each leaves gaps, as the walk moves about a line per
// collection). Then the next line of the pending sibling's first page, if any is left. Always
// inlined: prefetches count as doing nothing, so a call of a function made of them alone would
// be dropped.
[[gnu::always_inline]] inline void ahead(const void* collection, uintptr_t& sibling, unsigned& siblingLines) {
  auto at = reinterpret_cast<uintptr_t>(collection);  // may lie past the object: a prefetch never faults
  __builtin_prefetch(reinterpret_cast<const void*>(at + 4096));
  __builtin_prefetch(reinterpret_cast<const void*>(at + 4160));
  __builtin_prefetch(reinterpret_cast<const void*>(at + 384));
  __builtin_prefetch(reinterpret_cast<const void*>(at + 448));
  if (siblingLines) {
    __builtin_prefetch(reinterpret_cast<const void*>(sibling));
    sibling += 64;
    --siblingLines;
  }
}

}  // namespace tolva::json_prefetch
