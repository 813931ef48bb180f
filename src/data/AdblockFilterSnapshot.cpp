/*
 * Builds a filter snapshot. predicates_ is declared first and so is initialised first, and the
 * wildcard set is then built over its patterns in the same order. An index the set returns is
 * therefore an index into predicates_, and lookups turn it back into a predicate.
 */
#include "data/AdblockFilterSnapshot.h"

#include <string>

namespace tolva {
namespace {

std::vector<std::string> patternsOf(const std::vector<kit::Ref<AdblockPredicate>>& predicates) {
  std::vector<std::string> out;
  out.reserve(predicates.size());
  for (const auto& p : predicates) out.push_back(p->pattern());
  return out;
}

}  // namespace

AdblockFilterSnapshot::AdblockFilterSnapshot(std::vector<kit::Ref<AdblockPredicate>> predicates, uint64_t generation)
    : predicates_(std::move(predicates)), set_(patternsOf(predicates_)), generation_(generation) {
  // emplace leaves an existing key alone, so a repeated pattern keeps the index of its earliest
  // entry.
  for (size_t i = 0; i < predicates_.size(); ++i) byPattern_.emplace(predicates_[i]->pattern(), i);
}

AdblockPredicate* AdblockFilterSnapshot::firstWithPattern(std::string_view pattern) const {
  auto it = byPattern_.find(pattern);
  return it == byPattern_.end() ? nullptr : predicates_[it->second].get();
}

AdblockPredicate* AdblockFilterSnapshot::firstMatch(std::string_view url) const {
  size_t i = set_.firstMatch(url);
  return i == kit::WildcardPatternSet::npos ? nullptr : predicates_[i].get();
}

}  // namespace tolva
