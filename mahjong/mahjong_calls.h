// The mahjong system calls and the exchange of the table state with the scripts' variables.
#pragma once
#include "mahjong/table.h"

namespace vk {

// Registers every mahj_* system call; start-up calls it once.
void RegisterMahjongSystemCalls();

// The free-mode difficulty (0 to 4) and game speed (0 to 3) chosen in the window's menus.
void SetMahjongDifficulty(int difficulty);
int MahjongDifficulty();
void SetMahjongSpeed(int speed);
int MahjongSpeed();

// The module's working state: the table copied from the variables, the wall and the last evaluated hand.
MahjongTable& MahjongWorkingTable();
Wall& MahjongWall();
MahjongHand& LastEvaluatedHand();

// Copy-in and copy-back of every table variable by name hash (global, or eternal for the `#`
// integers). A missing variable gets one notice per name and keeps the module's previous value;
// array copies stay inside both the script array and the module's table.
void CopyTableIn(MahjongTable& t);
void CopyTableBack(const MahjongTable& t);
// Forgets which names were already reported (tests).
void ResetExchangeNotices();

}  // namespace vk
