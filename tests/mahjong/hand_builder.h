// Builds mahjong hands for tests from a short text: "123m456p789s11z" with melds and the winning tile.
#pragma once
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "mahjong/mahjong.h"

namespace vk::test {

// Kinds of a run of digits followed by a suit letter (m characters, p circles, s bamboo,
// z honours 1-7 = East South West North white green red). "0p" is a red five.
inline std::vector<int> ParseKinds(const std::string& text, std::vector<bool>* red = nullptr) {
  std::vector<int> kinds;
  std::string digits;
  for (char ch : text) {
    if (ch >= '0' && ch <= '9') {
      digits += ch;
      continue;
    }
    int base = ch == 'm' ? 0 : ch == 'p' ? 10 : ch == 's' ? 20 : ch == 'z' ? 30 : -1;
    if (base < 0) throw std::invalid_argument("bad suit in " + text);
    for (char d : digits) {
      int n = d - '0';
      kinds.push_back(base + (n == 0 ? 5 : n));
      if (red) red->push_back(n == 0);
    }
    digits.clear();
  }
  if (!digits.empty()) throw std::invalid_argument("digits without suit in " + text);
  return kinds;
}

// Melds: "c234m" chi, "p555z" pon, "k2222m" open quad, "a5555p" closed quad.
// concealed: the thirteen (or fewer) tiles in hand; win: the tile in slot 13 ("" for 600).
inline MahjongHand BuildHand(const std::vector<std::string>& melds, const std::string& concealed,
                             const std::string& win) {
  MahjongHand h;
  int next_copy[40];
  std::fill(std::begin(next_copy), std::end(next_copy), 3);
  int next_red = 150;
  auto tile_of = [&](int kind, bool red) {
    if (red) return next_red++;
    return 10 * kind + next_copy[kind]--;
  };
  int slot = 0;
  for (const std::string& m : melds) {
    char type = m[0];
    std::vector<int> k = ParseKinds(m.substr(1));
    int flag[3];
    if (type == 'c')
      flag[0] = 1, flag[1] = 2, flag[2] = 3;
    else if (type == 'p')
      flag[0] = flag[1] = flag[2] = 4;
    else if (type == 'k')
      flag[0] = flag[1] = flag[2] = 5;
    else
      flag[0] = flag[1] = flag[2] = -1;
    for (int i = 0; i < 3; ++i) {
      h.tiles[slot] = (type == 'k' || type == 'a') ? 10 * k[0] + i : tile_of(k[i], false);
      h.meld[slot] = flag[i];
      ++slot;
    }
    if (type == 'k' || type == 'a') next_copy[k[0]] = -1;
  }
  std::vector<bool> red;
  std::vector<int> kinds = ParseKinds(concealed, &red);
  std::vector<int> tiles;
  for (size_t i = 0; i < kinds.size(); ++i) tiles.push_back(tile_of(kinds[i], red[i]));
  std::sort(tiles.begin(), tiles.end());
  if (slot + tiles.size() > 13) throw std::invalid_argument("more than thirteen tiles before slot 13: " + concealed);
  for (int t : tiles) h.tiles[slot++] = t;
  if (!win.empty()) {
    std::vector<bool> wr;
    std::vector<int> w = ParseKinds(win, &wr);
    h.tiles[13] = tile_of(w[0], wr[0]);
  }
  return h;
}

}  // namespace vk::test
