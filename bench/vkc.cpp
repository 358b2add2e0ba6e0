// Compile speed of the script compiler: a generated 20,000-line script, compiled in memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "tools/vkc/codegen.cpp"
#include "tools/vkc/driver.cpp"
#include "tools/vkc/lexer.cpp"
#include "tools/vkc/parser.cpp"

namespace {

// A mix of what game scripts are made of: declarations, arithmetic, loops, switches,
// calls of script functions and system calls, and many lines of story text.
std::string MakeScript(int lines) {
  std::string s = "int @score;\nint[] @tiles#;\nstring %name;\nconst int LIMIT = 40;\n";
  int f = 0;
  while (std::count(s.begin(), s.end(), '\n') < lines) {
    s += "int $scene" + std::to_string(f) + "(int _a, string _b) {\n";
    s += "  int _i;\n  int _t = _a * 3 + LIMIT;\n  float _x = 1.5;\n";
    s += "  for (_i = 0; _i < _a; _i++) {\n    @score += _i % 7;\n    _x *= 1.01;\n  }\n";
    s += "  switch (_t) {\n    case 1: _t = 2; break;\n    case 2..9: _t--; break;\n    case 10, 11: _t += 3; break;\n"
         "    default: debug_print(\"other\", _t);\n  }\n";
    s += "  if (_b == \"taro\" && @score > 10 || _t < 0) {\n    %name = _b + \"さん\";\n  } else {\n"
         "    @tiles#[_i & 3] = _t;\n  }\n";
    s += "> 太郎「こんにちは、{%name}。今日は{@score}点だ。」\\p\\n\n";
    s += "> \\c(0xFF0000, -1)赤い文字\\c(0xFFFFFF, -1)と普通の文字。\\p\\w\n";
    s += "  while (_t > 0) { _t -= rand(5) + 1; }\n";
    if (f > 0) s += "  $scene" + std::to_string(f - 1) + "(_t, _b);\n";
    s += "  return _t;\n}\n";
    ++f;
  }
  return s;
}

void BM_Compile20000Lines(benchmark::State& state) {
  std::string text = MakeScript(20000);
  size_t bytes = 0;
  for (auto _ : state) {
    vk::vkc::Diagnostics diag;
    diag.to_stderr = false;
    vk::vkc::ObjectFile obj;
    if (!vk::vkc::CompileText("bench.vks", text, &diag, &obj)) {
      state.SkipWithError(diag.text().c_str());
      return;
    }
    bytes = obj.code.size();
    benchmark::DoNotOptimize(obj.code.data());
  }
  state.counters["code_bytes"] = double(bytes);
  state.counters["lines"] = double(std::count(text.begin(), text.end(), '\n'));
}
BENCHMARK(BM_Compile20000Lines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
