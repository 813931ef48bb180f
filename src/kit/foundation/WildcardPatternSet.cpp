#include "kit/foundation/WildcardPatternSet.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace kit {
namespace {

constexpr size_t npos = WildcardPatternSet::npos;

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The end of `seg` (no "*") matched at text[pos], or npos. `reached`, when
// given, gets how far into the text the attempt looked.
size_t matchAt(std::string_view seg, std::string_view text, size_t pos, size_t* reached = nullptr) {
  size_t t = pos;
  for (char c : seg) {
    if (t >= text.size() || (c != '?' && text[t] != c)) {
      if (reached) *reached = t;
      return npos;
    }
    ++t;
    if (c == '?')
      while (t < text.size() && isContinuation(text[t])) ++t;
  }
  return t;
}

// The same answer as the searches below, in one pass over the text whatever
// the segment and the text: bit j of the state says that some start still in
// play has matched the segment's elements 0..j up to the current byte
// (shift-and). A "?" goes on taking the continuation bytes that follow the
// byte it took, so its bit stays put over them.
class SegmentAutomaton {
 public:
  explicit SegmentAutomaton(std::string_view seg)
      : seg_(seg), words_((seg.size() + 63) / 64), table_(256 * words_), pending_(words_) {
    for (size_t j = 0; j < seg.size(); ++j) {
      const uint64_t bit = uint64_t(1) << (j % 64);
      if (seg[j] == '?') {
        pending_[j / 64] |= bit;
        for (size_t c = 0; c < 256; ++c) table_[c * words_ + j / 64] |= bit;
      } else {
        table_[static_cast<unsigned char>(seg[j]) * words_ + j / 64] |= bit;
      }
    }
    lastBit_ = uint64_t(1) << ((seg.size() - 1) % 64);
    lastPending_ = pending_[words_ - 1] & lastBit_;
  }

  // Whether a match ends exactly at the text's end, starting at or after `from`.
  bool endsAtEnd(std::string_view text, size_t from) const {
    const size_t n = text.size();
    if (from >= n) return false;
    auto last = [&](auto state) {
      bool matched = false;
      for (size_t t = from; t < n; ++t) matched = state.step(static_cast<unsigned char>(text[t]), isContinuation(text[t]));
      return matched;
    };
    if (words_ == 1) return last(OneWord{*this});
    return last(ManyWords{*this, std::vector<uint64_t>(words_)});
  }

  size_t find(std::string_view text, size_t from) const {
    if (words_ == 1) return run(text, from, OneWord{*this});
    return run(text, from, ManyWords{*this, std::vector<uint64_t>(words_)});
  }

 private:
  // One byte's step; answers whether the last element is matched.
  struct OneWord {
    const SegmentAutomaton& a;
    uint64_t state = 0;
    bool step(unsigned char c, bool continuation) {
      const uint64_t stay = continuation ? state & a.pending_[0] : 0, moving = state & ~stay;
      state = (((moving << 1) | 1) & a.table_[c]) | stay;
      return state & a.lastBit_;
    }
    bool idle() const { return !state; }
  };
  struct ManyWords {
    const SegmentAutomaton& a;
    std::vector<uint64_t> state;
    bool step(unsigned char c, bool continuation) {
      const uint64_t* row = &a.table_[c * a.words_];
      uint64_t carry = 1;
      for (size_t w = 0; w < a.words_; ++w) {
        const uint64_t stay = continuation ? state[w] & a.pending_[w] : 0, moving = state[w] & ~stay;
        state[w] = (((moving << 1) | carry) & row[w]) | stay;
        carry = moving >> 63;
      }
      return state.back() & a.lastBit_;
    }
    bool idle() const {
      return std::all_of(state.begin(), state.end(), [](uint64_t w) { return !w; });
    }
  };

  template <class State>
  size_t run(std::string_view text, size_t from, State state) const {
    const size_t n = text.size();
    for (size_t t = from; t < n; ++t) {
      if (seg_[0] != '?' && state.idle()) {  // only a byte equal to the first element can begin a match
        const void* at = std::memchr(text.data() + t, seg_[0], n - t);
        if (!at) return npos;
        t = static_cast<size_t>(static_cast<const char*>(at) - text.data());
      }
      if (state.step(static_cast<unsigned char>(text[t]), isContinuation(text[t])) &&
          (!lastPending_ || t + 1 == n || !isContinuation(text[t + 1])))
        return t + 1;
    }
    return npos;
  }

  std::string_view seg_;
  size_t words_;
  std::vector<uint64_t> table_, pending_;
  uint64_t lastBit_;
  bool lastPending_;
};

size_t findSegmentLinear(std::string_view seg, std::string_view text, size_t from) {
  return SegmentAutomaton(seg).find(text, from);
}

// Past this much work on starts that failed, over the bytes passed, a search
// hands over to findSegmentLinear: a text made to hold long near-matches at
// every byte would otherwise cost the length of the segment at each of them.
bool overBudget(size_t work, size_t passed) { return work > 2 * passed + 64; }

// The end of the leftmost match of `seg` at or after `from`, or npos. The
// leftmost match leaves the most text to the segments after it.
size_t findSegment(std::string_view seg, std::string_view text, size_t from) {
  const size_t m = seg.size(), n = text.size();
  size_t work = 0;
  if (seg.find('?') == std::string_view::npos) {
    for (size_t s = from; s + m <= n; ++s) {
      const void* at = std::memchr(text.data() + s, seg[0], n - m + 1 - s);
      if (!at) return npos;
      s = static_cast<size_t>(static_cast<const char*>(at) - text.data());
      size_t k = 1;
      while (k < m && text[s + k] == seg[k]) ++k;
      if (k == m) return s + m;
      work += k;
      if (overBudget(work, s - from)) return findSegmentLinear(seg, text, s + 1);
    }
    return npos;
  }
  for (size_t s = from; s + m <= n; ++s) {
    size_t reached = s;
    size_t end = matchAt(seg, text, s, &reached);
    if (end != npos) return end;
    work += reached - s + 1;
    if (overBudget(work, s - from)) return findSegmentLinear(seg, text, s + 1);
  }
  return npos;
}

// The earliest place, not before `floor`, from which `elements` elements of
// a pattern can reach `end`: each takes at most one byte that is no
// continuation byte (a "?" takes one byte and every continuation byte after
// it, however many a text holds astray).
size_t earliestStart(std::string_view text, size_t end, size_t floor, size_t elements) {
  size_t s = end;
  for (size_t starts = 0; s > floor; --s)
    if (!isContinuation(text[s - 1]) && starts++ == elements) break;
  return s;
}

// Whether `tail` (no "*") matches the end of the text, starting at or after `from`.
bool matchTail(std::string_view tail, std::string_view text, size_t from) {
  if (tail.empty()) return true;
  const size_t n = text.size();
  if (n < from || n - from < tail.size()) return false;
  if (tail.find('?') == std::string_view::npos) return text.substr(n - tail.size()) == tail;
  size_t s = earliestStart(text, n, from, tail.size());
  // A long run of stray continuation bytes would make a try at each place
  // cost the rest of the run: one pass over the window answers instead.
  if (n - s > 4 * tail.size() + 4) return SegmentAutomaton(tail).endsAtEnd(text, s);
  for (; s + tail.size() <= n; ++s)
    if (matchAt(tail, text, s) == n) return true;
  return false;
}

// Pieces nearly every URL holds: filing a pattern under one would make it a
// candidate for every check. Runs of digits (ids, sizes, times) are common
// in URLs too.
bool isCommonPiece(std::string_view piece) {
  static constexpr std::string_view kCommon[] = {
      "http", "ttp:", "tp:/", "p://", "ttps", "tps:", "ps:/", "s://", "://w", "//ww", "/www", "www.", ".com",
      "com/", ".net", "net/", ".org", "org/", ".htm", "html", ".php", ".js?", "tml?", "/ind", "inde", "ndex",
      "https://", "http://w", "ttp://ww", "tp://www", "p://www.", "://www.", "ttps://w", "tps://ww", "ps://www",
      "s://www.", "//www.", ".com/", "index.ht", "ndex.htm", "dex.html", ".html?",
  };
  if (std::find(std::begin(kCommon), std::end(kCommon), piece) != std::end(kCommon)) return true;
  return std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Fixed-size copies, which compile to single loads.
uint64_t pieceAt(const char* p, size_t length) {
  if (length == 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  }
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// What a check's budget counts for a lookup in the index and for a visit
// of one pattern filed there, in bytes compared: both read memory that a
// long list keeps out of the cache, which costs far more than a byte compared
// in a line already read (measured against 10,000 patterns).
constexpr uint64_t kLookupCost = 64;
constexpr uint64_t kVisitCost = 32;

// From this length on, a check first asks which places begin a piece at all.
constexpr size_t kLongText = 1024;

// The first two bytes of a piece, the same on any byte order.
unsigned pairAt(const char* p) {
  return static_cast<unsigned char>(p[0]) | static_cast<unsigned>(static_cast<unsigned char>(p[1])) << 8;
}

}  // namespace

bool WildcardPatternSet::matches(std::string_view pattern, std::string_view text) {
  return matchCounting(pattern, text, nullptr);
}

bool WildcardPatternSet::matchCounting(std::string_view pattern, std::string_view text, uint64_t* work) {
  if (work) *work += pattern.size();
  if (pattern.empty()) return false;
  const size_t firstStar = pattern.find('*');
  if (firstStar == std::string_view::npos) return matchAt(pattern, text, 0) == text.size();
  size_t pos = matchAt(pattern.substr(0, firstStar), text, 0);
  if (pos == npos) return false;
  const size_t lastStar = pattern.rfind('*');
  // The end is quick to check, and spares the searches when it is wrong.
  const std::string_view tail = pattern.substr(lastStar + 1);
  if (!matchTail(tail, text, pos)) return false;
  for (size_t i = firstStar + 1; i < lastStar;) {
    const size_t j = pattern.find('*', i);
    std::string_view seg = pattern.substr(i, j - i);
    i = j + 1;
    if (seg.empty()) continue;
    const size_t end = findSegment(seg, text, pos);
    if (work) *work += (end == npos ? text.size() : end) - pos;
    if (end == npos) return false;
    pos = end;
  }
  return matchTail(tail, text, pos);
}

WildcardPatternSet::WildcardPatternSet(std::vector<std::string> patterns) : patterns_(std::move(patterns)) {
  long_.length = 8;
  short_.length = 4;
  filedAt_.resize(patterns_.size());
  std::unordered_map<uint64_t, uint32_t> filedUnder[2];  // long, short
  std::vector<std::pair<uint64_t, uint32_t>> filed[2];  // (piece, pattern)
  for (uint32_t i = 0; i < patterns_.size(); ++i) {
    const std::string& p = patterns_[i];
    if (p.empty()) continue;  // never matches
    bool filedOne = false;
    for (int which = 0; which < 2 && !filedOne; ++which) {
      const size_t length = which == 0 ? long_.length : short_.length;
      bool found = false;
      uint64_t best = 0, bestScore = 0;
      size_t bestAt = 0;
      size_t run = 0;  // start of the current literal run
      for (size_t k = 0; k <= p.size(); ++k) {
        if (k < p.size() && p[k] != '*' && p[k] != '?') continue;
        for (size_t s = run; s + length <= k; ++s) {
          const uint64_t piece = pieceAt(p.data() + s, length);
          auto it = filedUnder[which].find(piece);
          const std::string_view text(p.data() + s, length);
          // A run of one byte is found at every place of a longer run, each a near miss to look at.
          const bool oneByte = text.find_first_not_of(text[0]) == std::string_view::npos;
          const uint64_t score = (it == filedUnder[which].end() ? 0 : it->second) +
                                 (isCommonPiece(text) ? (uint64_t(1) << 40) : 0) + (oneByte ? (uint64_t(1) << 39) : 0);
          if (!found || score < bestScore) {
            found = true;
            best = piece;
            bestAt = s;
            bestScore = score;
          }
        }
        run = k + 1;
      }
      if (found) {
        ++filedUnder[which][best];
        filed[which].emplace_back(best, i);
        filedAt_[i] = filedSegment(p, bestAt);
        if (starts_.empty()) starts_.assign(65536 / 64, 0);
        const unsigned pair = pairAt(p.data() + bestAt);
        starts_[pair >> 6] |= uint64_t(1) << (pair & 63);
        filedOne = true;
      }
    }
    if (!filedOne) unfiled_.push_back(i);
  }
  long_.build(std::move(filed[0]), filedUnder[0].size());
  short_.build(std::move(filed[1]), filedUnder[1].size());
}

void WildcardPatternSet::Index::build(std::vector<std::pair<uint64_t, uint32_t>> filed, size_t distinct) {
  if (filed.empty()) return;
  std::sort(filed.begin(), filed.end());
  size_t capacity = 16;
  while (capacity < distinct * 2) capacity *= 2;
  slots.assign(capacity, Slot{});
  filter.assign((size_t(1) << kFilterBits) / 64, 0);
  postings.reserve(filed.size());
  for (size_t k = 0; k < filed.size();) {
    const uint64_t piece = filed[k].first;
    Slot slot{piece, static_cast<uint32_t>(postings.size()), 0};
    for (; k < filed.size() && filed[k].first == piece; ++k) postings.push_back(filed[k].second);
    slot.count = static_cast<uint32_t>(postings.size()) - slot.first;
    size_t at = hashOf(piece) & (capacity - 1);
    while (slots[at].count) at = (at + 1) & (capacity - 1);
    slots[at] = slot;
    const uint32_t bit = hashOf(piece) >> (32 - kFilterBits);
    filter[bit >> 6] |= uint64_t(1) << (bit & 63);
  }
}

const WildcardPatternSet::Slot* WildcardPatternSet::Index::find(uint64_t piece) const {
  const size_t mask = slots.size() - 1;
  for (size_t at = hashOf(piece) & mask;; at = (at + 1) & mask) {
    const Slot& s = slots[at];
    if (!s.count) return nullptr;
    if (s.piece == piece) return &s;
  }
}

WildcardPatternSet::Filed WildcardPatternSet::filedSegment(std::string_view pattern, size_t at) {
  Filed f;
  const size_t star = pattern.rfind('*', at);
  f.begin = star == std::string_view::npos ? 0 : static_cast<uint32_t>(star + 1);
  const size_t next = pattern.find('*', at);
  f.end = static_cast<uint32_t>(next == std::string_view::npos ? pattern.size() : next);
  const auto before = pattern.substr(f.begin, at - f.begin);
  f.before = static_cast<uint32_t>(before.size());
  f.loose = before.find('?') != std::string_view::npos;
  return f;
}

namespace {

// What one check knows of each pattern, kept by each thread so that a check
// clears nothing: an entry counts only when its stamp is the check's.
struct PatternState {
  uint64_t stamp = 0;
  uint64_t work = 0;  // bytes compared at near misses
  bool decided = false;
};

std::vector<PatternState>& patternStates(size_t count) {
  thread_local std::vector<PatternState> states;
  if (states.size() < count) states.resize(count);
  return states;
}

uint64_t nextCheckStamp() {
  thread_local uint64_t stamp = 0;
  return ++stamp;
}

}  // namespace

size_t WildcardPatternSet::firstMatch(std::string_view text) const {
  const size_t n = text.size();
  size_t best = npos;
  // Work is counted in bytes looked at. A check never starts what the rest
  // of its budget cannot pay for; a whole match costs at most the text.
  uint64_t budget = kBudgetPerByte * n + kBudgetBase;
  size_t unpaid = npos;  // the pattern the budget ran out on
  auto afford = [&](uint32_t i, uint64_t units) {
    if (units <= budget) return true;
    unpaid = i;
    return false;
  };
  auto decide = [&](uint32_t i) {
    if (!afford(i, n + patterns_[i].size())) return;
    uint64_t work = 0;
    if (matchCounting(patterns_[i], text, &work)) best = i;
    budget -= std::min(budget, work);
  };
  for (uint32_t i : unfiled_) {
    if (i >= best || unpaid != npos) break;
    decide(i);
  }

  const uint64_t stamp = nextCheckStamp();
  std::vector<PatternState>& states = patternStates(patterns_.size());
  // A filed pattern is decided by one whole match once the segment it is
  // filed under is found where its piece is (at once when that segment is
  // anchored at an end, which is quick to check). Until then each place
  // that holds its piece costs only a look at that segment there, so a text
  // strewn with near misses of many patterns pays no search per pattern; a
  // pattern whose near misses have cost half a search is decided by one.
  const uint64_t nearMissLimit = n / 2 + 64;
  bool pending = false;  // the last visit left a pattern undecided
  auto visit = [&](const uint32_t* it, const uint32_t* end, size_t p) {
    pending = false;
    for (; it != end && *it < best && unpaid == npos; ++it) {
      const uint32_t i = *it;
      PatternState& st = states[i];
      if (st.stamp != stamp) st = PatternState{stamp, 0, false};
      if (st.decided) continue;
      if (!afford(i, kVisitCost)) return;
      budget -= kVisitCost;
      pending = true;
      const Filed& f = filedAt_[i];
      const std::string_view pattern = patterns_[i];
      bool found = f.begin == 0 || f.end == pattern.size();
      if (!found) {
        const std::string_view seg = pattern.substr(f.begin, f.end - f.begin);
        size_t from = p >= f.before ? p - f.before : 0;
        if (f.loose) {
          // A "?" takes every continuation byte after its own, and a text
          // holding them astray can put the segment's start far back. Past
          // a walk longer than characters ever are, the whole match decides.
          const size_t walk = 4 * size_t(f.before) + 4, floor = p > walk ? p - walk : 0;
          from = earliestStart(text, p, floor, f.before);
          found = from == floor && floor > 0;
          budget -= std::min<uint64_t>(budget, p - from);
        }
        for (size_t q = from; q + f.before <= p && !found; ++q) {
          if (!afford(i, seg.size())) return;
          size_t reached = q;
          found = matchAt(seg, text, q, &reached) != npos;
          st.work += reached - q + 1;
          budget -= reached - q + 1;
        }
        if (!found && st.work <= nearMissLimit) continue;
      }
      st.decided = true;
      decide(i);
    }
  };
  // The slot last found for each length: a run of one byte holds the same
  // piece at every place, looked up once.
  uint64_t lastPiece[2] = {0, 0};
  const Slot* lastSlot[2] = {nullptr, nullptr};
  bool haveLast[2] = {false, false};
  auto look = [&](const Index& index, int which, uint64_t piece, size_t p) __attribute__((always_inline)) {
    if (!haveLast[which] || piece != lastPiece[which]) {
      lastSlot[which] = nullptr;
      lastPiece[which] = piece;
      haveLast[which] = true;
      if (index.mayHold(piece)) {
        // A lookup that gets past the filter reads a table too large to stay in the cache.
        if (budget < kLookupCost) {
          unpaid = std::min<size_t>(unpaid, 0);
          return;
        }
        budget -= kLookupCost;
        lastSlot[which] = index.find(piece);
      }
    }
    if (const Slot* s = lastSlot[which]) {
      visit(index.postings.data() + s->first, index.postings.data() + s->first + s->count, p);
      // Every pattern there is decided: the rest of a run passes it by.
      if (!pending) lastSlot[which] = nullptr;
    }
  };
  const bool haveLong = !long_.slots.empty(), haveShort = !short_.slots.empty();
  const char* d = text.data();
  // A long string first asks whether any piece begins with the two bytes at
  // each place. On URLs of ordinary length that question, answered yes at a
  // good share of places, costs more in mispredicted branches than it saves.
  const bool askStarts = n >= kLongText && !starts_.empty();
  for (size_t p = 0; p + 4 <= n && best != 0 && unpaid == npos && !starts_.empty(); ++p) {
    if (askStarts) {
      const unsigned pair = pairAt(d + p);
      if (!((starts_[pair >> 6] >> (pair & 63)) & 1)) continue;
    }
    if (haveLong && p + 8 <= n) look(long_, 0, pieceAt(d + p, 8), p);
    if (haveShort) look(short_, 1, pieceAt(d + p, 4), p);
  }
  // Only a text made to be costly runs out of budget. It is refused rather
  // than let through: the pattern left undecided answers, unless a lower one
  // matched already.
  return std::min(best, unpaid);
}

}  // namespace kit
