// Fuzz target: NUL-separated words as the engine's command line; what parses writes back to words that parse the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/options.h"

namespace {

// Answers compare in order as well as by value, so the writing back in Words must keep their
// order.
bool Same(const vk::EngineOptions& a, const vk::EngineOptions& b) {
  return a.game_dir == b.game_dir && a.headless == b.headless && a.quit_after_ms == b.quit_after_ms &&
         a.screenshot == b.screenshot && a.input == b.input && a.answers == b.answers &&
         a.config_dir == b.config_dir && a.log_stderr == b.log_stderr && a.debug_link == b.debug_link &&
         a.debug_handle == b.debug_handle && a.help == b.help && a.version == b.version;
}

// The words that ask for the record again, every value in the "--name=value" form and the folder after "--".
std::vector<std::string> Words(const vk::EngineOptions& o) {
  std::vector<std::string> w{"velkan"};
  if (o.headless) w.push_back("--headless");
  if (o.log_stderr) w.push_back("--log-stderr");
  if (o.help) w.push_back("--help");
  if (o.version) w.push_back("--version");
  // -1 is the lowest value the target accepts and stands for no time limit given, so 0 is still
  // written as "--quit-after=0" while -1 leaves the word out.
  if (o.quit_after_ms >= 0) w.push_back("--quit-after=" + std::to_string(o.quit_after_ms));
  if (!o.screenshot.empty()) w.push_back("--screenshot=" + o.screenshot);
  if (!o.input.empty()) w.push_back("--input=" + o.input);
  if (!o.config_dir.empty()) w.push_back("--config-dir=" + o.config_dir);
  for (const std::string& a : o.answers) w.push_back("--answer=" + a);
  // The handle travels only with the link: a handle set while debug_link is false would be lost
  // here and fail the comparison in Same.
  if (o.debug_link) w.push_back("/DEBUG:" + std::to_string(o.debug_handle));
  if (!o.game_dir.empty()) {
    w.push_back("--");
    w.push_back(o.game_dir);
  }
  return w;
}

// argv borrows the characters of words, so the vector must outlive the call; a temporary such as
// Words(o) lasts until the whole expression ends.
bool Parse(const std::vector<std::string>& words, vk::EngineOptions* o, std::string* error) {
  std::vector<const char*> argv;
  for (const std::string& s : words) argv.push_back(s.c_str());
  return vk::ParseOptions(int(argv.size()), argv.data(), o, error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words{"velkan"};
  std::string word;
  // Empty words are kept: the bytes "a", NUL, NUL, "b" give "a", "" and "b".
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += char(data[i]);
    }
  }
  // Input ending in NUL adds a last empty word, while empty input leaves only the program name.
  if (size > 0) words.push_back(word);
  if (words.size() > 64) return 0;

  vk::EngineOptions o;
  std::string error;
  // A refusal must say why, and a success must leave the error empty.
  if (!Parse(words, &o, &error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  if (!error.empty()) __builtin_trap();
  if (o.quit_after_ms < -1 || o.debug_handle < 0) __builtin_trap();
  for (const std::string& a : o.answers)
    if (a.empty() || a.find(',') != std::string::npos) __builtin_trap();

  vk::EngineOptions again;
  if (!Parse(Words(o), &again, &error) || !Same(o, again)) __builtin_trap();

  // Every named path becomes absolute and keeps its own name at the end.
  vk::EngineOptions absolute = o;
  // This works on a copy, because o keeps the paths as given for the comparison below.
  vk::MakeOptionPathsAbsolute(&absolute);
  const std::string* before[] = {&o.game_dir, &o.screenshot, &o.input, &o.config_dir};
  const std::string* after[] = {&absolute.game_dir, &absolute.screenshot, &absolute.input, &absolute.config_dir};
  for (int i = 0; i < 4; ++i) {
    if (before[i]->empty() != after[i]->empty()) __builtin_trap();
    if (before[i]->empty()) continue;
    if ((*after[i])[0] != '/') __builtin_trap();
    // The given path must survive as the exact tail: "shots/a.png" may become "/home/shots/a.png",
    // but "../a.png" may not have its dots folded away.
    if (after[i]->compare(after[i]->size() - before[i]->size(), std::string::npos, *before[i]) != 0) __builtin_trap();
  }
  return 0;
}
