/*
 * Keeps each source's waiting packets in a deque of its own and ranks the sources in two ordered
 * sets, one by turn and one by memory held. A push first drops old packets to make room, then
 * queues the new one; a pop serves the source at the front of the turn set and moves it to the
 * next round once its share is used. The set entries are built from the source's fields, so unlist
 * must run before those fields change and list after.
 */
#include "io/ktv_osc_receive_queue.h"

#include <algorithm>

void ktv_osc_receive_queue::list(t_source& s) {
  if (s.packets.empty()) return;
  turns_.emplace(s.round, s.packets.front().arrival, &s);
  sizes_.emplace(s.cost, ~s.heard, &s);
}

void ktv_osc_receive_queue::unlist(t_source& s) {
  if (s.packets.empty()) return;
  turns_.erase(t_turn{s.round, s.packets.front().arrival, &s});
  sizes_.erase(t_size{s.cost, ~s.heard, &s});
}

void ktv_osc_receive_queue::drop_oldest(t_source& s) {
  unlist(s);
  const size_t n = s.packets.front().data.size();
  s.packets.pop_front();
  s.bytes -= n;
  s.cost -= cost_of(n);
  bytes_ -= cost_of(n);
  --packets_;
  list(s);
}

void ktv_osc_receive_queue::forget(t_source& s) {
  // Only the source's fixed overhead is left in its cost here, since each packet's cost went with
  // the packet.
  bytes_ -= s.cost;
  sources_.erase(s.key);
}

bool ktv_osc_receive_queue::push(std::vector<char> data, const t_osc_endpoint& endpoint, t_osc_channel channel,
                                 std::vector<t_drop>& dropped) {
  const size_t size = data.size();
  const t_key key{channel, endpoint};
  auto [at, added] = sources_.try_emplace(key);
  t_source& s = at->second;
  if (added) {
    s.key = key;
    s.round = round_;  // joins the round under way
    s.cost = kSourceOverheadBytes;
    bytes_ += kSourceOverheadBytes;
  }
  size_t own = 0;
  // The source's own bound: its oldest packets make room.
  while (!s.packets.empty() && (s.packets.size() >= limits_.source_packets || s.bytes + size > limits_.source_bytes)) {
    drop_oldest(s);
    ++own;
  }
  bool queued = false;
  if (size <= limits_.source_bytes) {
    // A 100-byte packet costs 164 bytes; the overhead of a new source is already in bytes_.
    const size_t cost = cost_of(size);
    // The sum of all: the source holding the most gives room, whichever it is.
    std::vector<std::pair<t_key, size_t>> others;
    while (bytes_ + cost > limits_.total_bytes && !sizes_.empty()) {
      // Among equal costs the inverted arrival sorts the source heard longest ago last.
      t_source& victim = *std::get<2>(*sizes_.rbegin());
      drop_oldest(victim);
      if (&victim == &s) {
        ++own;
        continue;
      }
      auto it = std::find_if(others.begin(), others.end(),
                             [&](const auto& o) { return !(o.first < victim.key) && !(victim.key < o.first); });
      if (it == others.end()) {
        others.emplace_back(victim.key, 1);
      } else {
        ++it->second;
      }
      if (victim.packets.empty()) forget(victim);
    }
    for (const auto& [k, n] : others) dropped.push_back({k.channel, k.endpoint, n});
    if (bytes_ + cost <= limits_.total_bytes) {
      unlist(s);
      s.packets.push_back(t_osc_packet{std::move(data), endpoint, ++arrivals_});
      s.bytes += size;
      s.cost += cost;
      s.heard = arrivals_;
      bytes_ += cost;
      ++packets_;
      list(s);
      queued = true;
    }
  }
  if (!queued) ++own;
  if (own > 0) dropped.push_back({channel, endpoint, own});
  if (s.packets.empty()) forget(s);
  return queued;
}

bool ktv_osc_receive_queue::pop(t_osc_packet& out) {
  if (turns_.empty()) return false;
  t_source& s = *std::get<2>(*turns_.begin());
  unlist(s);
  round_ = s.round;
  out = std::move(s.packets.front());
  s.packets.pop_front();
  const size_t n = out.data.size();
  s.bytes -= n;
  s.cost -= cost_of(n);
  bytes_ -= cost_of(n);
  --packets_;
  // The round's packets shared among the sources with packets waiting, at least one each.
  const size_t share = std::max<size_t>(1, limits_.round_packets / sources_.size());
  // With 64 packets a round, 3 sources get 21 each and 100 sources get one each. The source being
  // served is still in sources_, so the division never meets zero.
  if (++s.taken >= share) {
    ++s.round;
    s.taken = 0;
  }
  if (s.packets.empty()) {
    forget(s);
  } else {
    list(s);
  }
  return true;
}
