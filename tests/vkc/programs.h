// Programs that run on the script machine, with the values they must leave in their variables.
#pragma once

namespace vk::vkc::test {

// Supplies small script programs together with the values their variables must hold at the end.
// Two parameterised suites read the same table: run_test.cpp runs each program in the machine
// fixture and looks the variables up by hash, while headless_test.cpp appends a debug_print per
// variable and runs the engine binary. A new row therefore becomes a test in both and must give
// the same values in both. Only the main code is started, so functions in a row run only when that
// code calls them.
struct Program {
  // Becomes the test's name with everything but letters and digits turned into '_', so names must
  // still differ after that change. Both suites compare against "decide handler taken" to arrange
  // the click that program needs, so renaming that row means changing them too.
  const char* name;
  // Adjacent literals join without a line break between them. The headless suite adds its prints
  // after the last statement, so the main code has to get to its end for the values to be logged.
  const char* source;    // main code setting the variables below
  // Read with >> and cut at the first '=', so a value cannot contain white space. A name without a
  // group means @GLOBAL, as in "#e=1" beside "#e@CONFIG=2". The headless suite also expects the
  // values in the order given here.
  const char* expected;  // "@r=5 @s=text @x=2.5 ..." (values as the variables' text)
};

// Some totals encode which branches ran. In "switch cases" _v takes 21 values: two fall below -10
// (20000), one is 1 (1), 8 and 15 add 100 and fall through to 10000 (20200), four reach 99
// (4000000) and twelve take the default (1200000000), giving 1204040201. Other rows fix rules of
// the language: -7 / 0 gives -70000 and the program goes on, "ab" equals "AB", and in "exit
// target" the += 1 after exit still counts while += 1000 does not, so 1 + 100 = 101.
inline const Program kPrograms[] = {
    {"precedence", "int @r; int _a = 2, _b = 3, _c = 4; @r = _a + _b * _c - 10 / _b;", "@r=11"},
    {"integer ops",
     "int @r1, @r2, @r3, @r4, @r5; int _a = -7, _b = 2, _z = 0;"
     "@r1 = _a / _b; @r2 = _a % _b; @r3 = _a >> 1; @r4 = _a / _z; @r5 = (_a ^ _b) & ~_b | 1;",
     "@r1=-3 @r2=-1 @r3=-4 @r4=-70000 @r5=-7"},
    {"comparisons give one",
     "int @r; int _a = 3, _b = 2; float _x = 1.5, _y = 2.5;"
     "@r = (_a >= _b) + (_x < _y) * 10 + (_x >= _x) * 100 + (_a < _b) * 1000 + (_a != _b) * 10000;",
     "@r=10111"},
    {"floats and mixing", "float @x; int @t; float _f = 2.5; int _i = 3; @x = _f * _i + 1; @t = _f * _i;",
     "@x=8.5 @t=7"},
    {"texts",
     "string @s; int @eq, @lt; string _a = \"ab\", _b = \"AB\"; @s = _a + \"-\" + _b; @eq = _a == _b; @lt = _a < "
     "\"b\";",
     "@s=ab-AB @eq=1 @lt=1"},
    {"text append", "string @s; @s = \"日本\"; @s += \"語\"; string _t = (@s += \"!\");", "@s=日本語!"},
    {"compound assignment",
     "int @r, @k; @r = 10; @r *= 3; @r -= 4; @r /= 2; @r %= 5; @r <<= 4; @r |= 1; @r ^= 3; @r &= 0xFE; @k = (@r += "
     "100);",
     "@r=150 @k=150"},
    {"float compound", "float @x, @y; @x = 1; @x += 0.5; @x *= 4; @x -= 1; @x /= 2; @y = (@x *= 2);", "@x=5 @y=5"},
    {"increments", "int @a, @b, @c, @d, @i; @i = 5; @a = @i++; @b = @i; @c = --@i; @d = @i--;",
     "@a=5 @b=6 @c=5 @d=5 @i=4"},
    {"float step", "float @x; @x = 0.5; @x++; ++@x;", "@x=2.5"},
    {"unary forms", "int @a, @b, @c, @d; int _v = 6; @a = -_v; @b = !_v; @c = ~_v; @d = !(_v - 6) + -(_v + 1);",
     "@a=-6 @b=0 @c=-7 @d=-6"},
    {"array elements",
     "int @r, @w; int[] _a#; _a#[0] = 5; _a#[0] *= 3; _a#[0] += 4; _a#[0] -= 1; _a#[0] <<= 1;"
     "_a#[0] /= 2; @r = _a#[0]; @w = _a#[7];",
     "@r=18 @w=18"},
    {"element values",
     "int @m, @p; string @s; int[] _a#; string[] _t#; _a#[0] = 4; @m = (_a#[0] *= 5); @p = (_a#[0] += 1);"
     "_t#[0] = \"x\"; @s = (_t#[0] += \"y\");",
     "@m=20 @p=21 @s=xy"},
    {"float elements",
     "float @x, @y; float[] _f#; _f#[0] = 1.5; _f#[0] *= 2.5; @x = _f#[0]; _f#[0] = 2; _f#[0] *= 3; @y = _f#[0];",
     "@x=3.75 @y=6"},
    {"element increments", "int @a, @b; int[] _v#; _v#[0] = 1; @a = _v#[0]++; @b = ++_v#[0];", "@a=1 @b=3"},
    {"arrays are shared", "int @r; int[] _a#; int[] _b#; _b# = _a#; _b#[0] = 9; @r = _a#[0] + (_a# == _b#) * 100;",
     "@r=109"},
    {"loops",
     "int @w, @f, @d; int _i = 0; while (_i < 5) { @w += _i; _i++; }"
     "for (int _k = 0; _k < 10; _k++) { if (_k == 2) continue; if (_k == 6) break; @f += _k; }"
     "do { @d++; } while (@d < 3);",
     "@w=10 @f=13 @d=3"},
    {"nested loops",
     "int @r; for (int _a = 0; _a < 3; _a++) for (int _b = 0; _b < 3; _b++) { if (_b == 2) break; @r += 10 * _a + _b; "
     "}",
     "@r=63"},
    {"switch cases",
     "int @r; int _v;"
     "for (_v = -20; _v <= 120; _v += 7) { switch (_v) { case 1: @r += 1; break; case 8..15: @r += 100; "
     "case < -10: @r += 10000; break; case >= 99: @r += 1000000; break; default: @r += 100000000; } }",
     "@r=1204040201"},
    {"switch fallthrough and default",
     "int @r; int _v = 2; switch (_v) { case 1: @r += 1; case 2: @r += 2; case 3: @r += 3; break; default: @r += 100; "
     "}",
     "@r=5"},
    {"switch on text",
     "int @r; string _s = \"Hanako\"; switch (_s) { case \"taro\": @r = 1; break; case \"HANAKO\": @r = 2; break; "
     "default: @r = 3; }",
     "@r=2"},
    {"dense switch",
     "int @r; int _v; for (_v = -1; _v <= 9; _v++) switch (_v) { case 2: @r += 1; break; case 3: @r += 10; break;"
     "case 4: @r += 100; case 5: @r += 1000; break; case 7: @r += 10000; break; default: @r += 1000000; }",
     "@r=6012111"},
    {"functions",
     "int @r, @s; string @t; float @h;"
     "int $sub(int _a, int _b) { return _a - _b; }"
     "int $fib(int _n) { if (_n < 2) return _n; return $fib(_n - 1) + $fib(_n - 2); }"
     "string $twice(string _x) { return _x + _x; }"
     "float $half(float _v) { return _v / 2; }"
     "void $bump() { @s += 1; }"
     "@r = $sub(10, 3) * 100 + $fib(10); $bump(); $bump(); @t = $twice(\"ab\"); @h = $half(9);",
     "@r=755 @s=2 @t=abab @h=4.5"},
    {"default result",
     "int @r; string @t; int $none() { } string $empty() { } @r = $none() + 5; @t = $empty() + \"x\";", "@r=5 @t=x"},
    {"short circuit",
     "int @calls, @r; int $side() { @calls++; return 1; }"
     "if (0 && $side()) @r = 1; if (1 || $side()) @r += 10; @r += ($side() && $side()) * 100; int _z = 0;"
     "@r += (_z && $side()) * 1000; @r += (_z || $side()) * 10000;",
     "@calls=3 @r=10110"},
    {"choice", "int @r; int _a = 5; @r = _a > 3 ? _a * 2 : 0; @r += _a < 3 ? 1 : 100;", "@r=110"},
    {"goto", "int @r; again: @r++; if (@r < 5) goto again;", "@r=5"},
    {"constants",
     "const int N = 6; const string NAME = \"v\" + \"k\"; const float F = N / 4.0; int @r; string @s; float @x;"
     "@r = N * N; @s = NAME; @x = F;",
     "@r=36 @s=vk @x=1.5"},
    {"enums",
     "enum { TITLE, FIRST = 10, SECOND, LAST = FIRST * 3, };"
     "int @a, @b, @c, @d; void $f() { enum { INNER = SECOND + 1 }; @d = INNER; }"
     "@a = TITLE; @b = SECOND; @c = LAST; $f();",
     "@a=0 @b=11 @c=30 @d=12"},
    {"scopes and groups",
     "int #e; int #e@CONFIG; int %t; int @g@TITLE; #e = 1; #e@CONFIG = 2; %t = 3; @g@TITLE = #e + #e@CONFIG + %t;",
     "#e=1 #e@CONFIG=2 %t=3 @g@TITLE=6"},
    {"locals per call", "int @r; int $acc(int _n) { int _t; _t += _n; return _t; } @r = $acc(3) + $acc(4);", "@r=7"},
    {"decide handler taken", "int @r; @r = 1; on decide goto skip; @r = 2; skip: @r += 10;", "@r=11"},
    {"exit target", "int @r; void $deep() { exit; @r += 1; } on exit goto out; $deep(); @r += 1000; out: @r += 100;",
     "@r=101"},
    {"resume on return",
     "int @r; int $f() { on return goto again; @r = 1; return 5; again: @r += 10; return 7; } @r = $f() + @r * 1000;",
     "@r=11007"},
};

}  // namespace vk::vkc::test
